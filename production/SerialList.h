#pragma once
// The serial numbers a list file gives, one a line, each given once: the
// numbers an operator has been handed (a block of MAC addresses, a customer's
// own numbers) rather than counted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

struct SSerialList {
    std::string strPath;
    std::string strSha256;            // of the file's bytes: which list this is, wherever it lies
    std::vector<uint64_t> vecValues;  // in the order of the lines
};

// The values of a list's text, one number a line, decimal or 0x-hexadecimal;
// blank lines are passed over. A bad line, or a value given twice (both line
// numbers named), refuses the whole list: a list that gives a number twice
// would give it to two boards.
CResult<std::vector<uint64_t>> ParseSerialList(std::string_view text, const std::string& strName);

// The list file at strPath, read and parsed; refused when it cannot be read,
// holds a bad line or no value at all.
CResult<SSerialList> LoadSerialList(const std::string& strPath);

// The name under which the records store counts how far into this list the
// boards have come: the same list under another name or path keeps its place.
std::string SerialListCounter(const SSerialList& list);
