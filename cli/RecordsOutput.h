#pragma once
// What `vantrel-cli records` prints: the records of runs, or their yield,
// as a table to read, CSV for a spreadsheet, or JSON Lines for a program.
// Each text is a list of lines, each with its line end, so that the caller
// can stop at the first one a closed pipe refuses.
#include <string>
#include <vector>

#include "records/RecordYield.h"
#include "records/RunRecord.h"

enum class ERecordsFormat { kText, kCsv, kJson };

// The record's fields in the schema's order and names (run_id first), as CSV
// and JSON give them.
extern const std::vector<std::string> kRecordFieldNames;

std::vector<std::string> RecordLines(const std::vector<SRunRecord>& records, ERecordsFormat format);
std::vector<std::string> YieldLines(const std::vector<SYieldRow>& rows, ERecordsFormat format);

// How wide a text shows in a terminal: a column per character, two for the
// wide ones (Chinese, Japanese, Korean), so that tables line up.
size_t ShownWidth(const std::string& strText);
