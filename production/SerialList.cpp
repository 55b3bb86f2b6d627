/*
 * Turns a list file into numbers, one a line, and refuses a bad or repeated line; the SHA-256 of
 * the file's bytes then names the counter kept for the list.
 */
#include "production/SerialList.h"

#include <map>

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "core/Sha256.h"
#include "core/TextNumber.h"
#include "text/Catalog.h"

CResult<std::vector<uint64_t>> ParseSerialList(std::string_view text, const std::string& strName)
{
    std::vector<uint64_t> vecValues;
    std::map<uint64_t, int> mapLineOf;
    // Blank lines are counted too, so the line numbers in messages are the file's own.
    int nLine = 0;
    while (!text.empty()) {
        ++nLine;
        const size_t nEnd = text.find('\n');
        const std::string_view line = TrimWhiteSpace(text.substr(0, nEnd));
        // A last line without '\n' takes the rest of the text; a text ending in '\n' stops there,
        // with no empty line after it.
        text.remove_prefix(nEnd == std::string_view::npos ? text.size() : nEnd + 1);
        if (line.empty())
            continue;
        uint64_t nValue = 0;
        if (!ParseUnsigned(line, nValue)) {
            return CFailure {text::TrFormat("{} line {}: '{}' is no number (decimal, or hexadecimal after 0x)", strName,
                                            nLine, EscapedText(line, 40))};
        }
        // Values are compared, not texts: 16 and 0x10 are one value and refused as a repeat, the
        // map giving the first one's line.
        if (const auto [it, bNew] = mapLineOf.emplace(nValue, nLine); !bNew) {
            return CFailure {text::TrFormat("{} gives {} twice, on lines {} and {}: each value is for one board",
                                            strName, EscapedText(line, 40), it->second, nLine)};
        }
        vecValues.push_back(nValue);
    }
    return vecValues;
}

CResult<SSerialList> LoadSerialList(const std::string& strPath)
{
    if (!PathExists(strPath))
        return CFailure {text::TrFormat("the serial list {} is not there", strPath)};
    const CResult<std::string> bytes = ReadFileBytes(strPath);
    if (!bytes)
        return CFailure {text::TrFormat("the serial list {} cannot be read: {}", strPath, bytes.Reason())};
    CResult<std::vector<uint64_t>> values = ParseSerialList(*bytes, strPath);
    if (!values)
        return values.Failure();
    if (values->empty())
        return CFailure {text::TrFormat("the serial list {} holds no value", strPath)};
    // The hash is of the raw bytes, so the same list at any path shares a counter, but any changed
    // byte, even an added blank line, starts a new one.
    return SSerialList {strPath, Sha256Hex(*bytes), std::move(*values)};
}

std::string SerialListCounter(const SSerialList& list)
{
    return "list:" + list.strSha256;
}
