/*
 * Turns run records and yield rows into lines of text in one of three forms: a padded table with
 * translated headings and a closing line, CSV with a header row and CRLF line ends, or one JSON
 * object per line. RecordLines and YieldLines each choose the form with a switch. The CSV and JSON
 * branches return at once, so the table is built after the switch, for kText. Records go through
 * RecordFields, and both the CSV header and the JSON keys take their names from kRecordFieldNames
 * by index. Table columns line up by ShownWidth, which counts terminal columns rather than bytes.
 */
#include "cli/RecordsOutput.h"

#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/CsvReport.h"
#include "cli/JsonEvents.h"
#include "records/RunColumns.h"
#include "text/Catalog.h"

namespace {

constexpr const char* kCsvLineEnd = "\r\n";  // as RFC 4180 has it

// A table of columns padded to their widest cell, two blanks apart; the
// last column is not padded.
std::vector<std::string> TableLines(const std::vector<std::vector<std::string>>& cells)
{
    // There is one width per column index, and the list grows as longer rows appear, so rows of
    // different lengths still share widths. Each width is the largest ShownWidth in that column
    // over all rows, headings included.
    std::vector<size_t> widths;
    for (const auto& row : cells) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], ShownWidth(row[i]));
    }
    std::vector<std::string> lines;
    for (const auto& row : cells) {
        std::string strLine;
        for (size_t i = 0; i < row.size(); ++i) {
            strLine += row[i];
            // widths[i] is never below this cell's width, so the blank count cannot wrap. For
            // example, a column 7 wide holding a 3-wide cell gets 4 + 2 = 6 blanks. A row's last
            // cell gets none, so lines carry no trailing blanks.
            if (i + 1 < row.size())
                strLine += std::string(widths[i] - ShownWidth(row[i]) + 2, ' ');
        }
        lines.push_back(strLine + "\n");
    }
    return lines;
}

// Each field goes through CsvField, and the fields are joined by commas; the line ends in
// kCsvLineEnd. An empty list gives just the line end.
std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string strLine;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            strLine += ',';
        strLine += CsvField(fields[i]);
    }
    return strLine + kCsvLineEnd;
}

std::string SerialText(const SRunRecord& record)
{
    // A record with no serial number gives an empty text, so its table or CSV cell is empty.
    return record.nSerialNumber ? std::to_string(*record.nSerialNumber) : std::string();
}

std::string SecondsText(double dSeconds)
{
    // Three decimals for CSV: 1.23456 becomes 1.235.
    return fmt::format("{:.3f}", dSeconds);
}

// "2026-12-13T01:02:03.456Z" as a table shows it: "2026-12-13 01:02:03".
std::string ShownTime(const std::string& strUtc)
{
    // A string of 10 characters or fewer is kept whole, and a string without a T at index 10 keeps
    // the character it has there.
    std::string strShown = strUtc.substr(0, 19);
    if (strShown.size() > 10 && strShown[10] == 'T')
        strShown[10] = ' ';
    return strShown;
}

// CSV rows and RecordObject pair these fields by index with kRecordFieldNames, so their order and
// count must follow that list. Numbers become text here; only RecordObject turns them back into
// numbers.
std::vector<std::string> RecordFields(const SRunRecord& record)
{
    return {record.strRunId,
            record.strStartUtc,
            record.strEndUtc,
            record.strStation,
            record.strOperator,
            record.strPort,
            record.strUsbVendor,
            record.strUsbProduct,
            record.strUsbSerial,
            record.strFileName,
            record.strFileSha256,
            record.strVersionWritten,
            record.strDeviceVersionBefore,
            SerialText(record),
            record.strBoardData,
            record.strOutcome,
            std::to_string(record.nExitStatus),
            std::to_string(record.nBytes),
            SecondsText(record.dSeconds),
            std::to_string(record.nRetries)};
}

nlohmann::json RecordObject(const SRunRecord& record)
{
    nlohmann::json object = nlohmann::json::object();
    const std::vector<std::string> fields = RecordFields(record);
    // Every field first goes in as text under its schema name. The numeric keys are assigned again
    // after the loop, so they end up as JSON numbers whatever text the loop put there.
    for (size_t i = 0; i < fields.size(); ++i)
        object[kRecordFieldNames[i]] = fields[i];
    // Numbers as numbers; a board given no serial number has null.
    object["serial_number"] = record.nSerialNumber ? nlohmann::json(*record.nSerialNumber) : nlohmann::json();
    object["exit_status"] = record.nExitStatus;
    object["bytes"] = record.nBytes;
    object["seconds"] = record.dSeconds;
    object["retries"] = record.nRetries;
    return object;
}

std::string OutcomeShown(const SRunRecord& record)
{
    // A record that RecordEnded does not count as ended shows unended instead of the outcome text
    // it holds.
    return RecordEnded(record) ? record.strOutcome : "unended";
}

std::string FailedText(const SYieldRow& row, const char* pBetween)
{
    std::string strText;
    // Each entry becomes the outcome followed by its count, with the separator before all but the
    // first. For example, timeout 2 and verify 1 with ", " give "timeout 2, verify 1". An empty
    // breakdown gives an empty text.
    for (const auto& [strOutcome, nRuns] : row.failedByOutcome)
        strText += fmt::format("{}{} {}", strText.empty() ? "" : pBetween, strOutcome, nRuns);
    return strText;
}

int FailedRuns(const SYieldRow& row)
{
    // Every run that did not pass counts as failed, whatever its outcome.
    return row.nRuns - row.nPassed;
}

std::string PercentText(const SYieldRow& row)
{
    // With no boards, no yield is computed and the cell shows "-". Otherwise it has one decimal,
    // so 66.666 shows as 66.7.
    return row.nBoards == 0 ? std::string("-") : fmt::format("{:.1f}", FirstPassYieldPercent(row));
}

}  // namespace

const std::vector<std::string> kRecordFieldNames(std::begin(kRunColumns), std::end(kRunColumns));

size_t ShownWidth(const std::string& strText)
{
    size_t nWidth = 0;
    // UTF-8 is decoded by hand. The lead byte gives the sequence length: below 0x80 one byte, from
    // 0xC0 two, from 0xE0 three, from 0xF0 four. A stray continuation byte counts as one character
    // of width 1. For example, "é" is two bytes but has width 1, while a code point inside the
    // listed ranges has width 2.
    for (size_t i = 0; i < strText.size();) {
        const auto c = static_cast<unsigned char>(strText[i]);
        const size_t nLength = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The mask 0xFF >> (nLength + 1) keeps the lead byte's payload bits: five for a two-byte
        // sequence, four for three, three for four. Each following byte then adds six bits.
        char32_t nCode = nLength == 1 ? c : c & (0xFF >> (nLength + 1));
        // k stops at the string's end, so a sequence cut short decodes from the bytes that are
        // there. i then steps past the end and the outer loop ends.
        for (size_t k = 1; k < nLength && i + k < strText.size(); ++k)
            nCode = (nCode << 6) | (static_cast<unsigned char>(strText[i + k]) & 0x3F);
        const bool bWide = (nCode >= 0x1100 && nCode <= 0x115F) || (nCode >= 0x2E80 && nCode <= 0xA4CF) ||
                           (nCode >= 0xAC00 && nCode <= 0xD7A3) || (nCode >= 0xF900 && nCode <= 0xFAFF) ||
                           (nCode >= 0xFE30 && nCode <= 0xFE4F) || (nCode >= 0xFF00 && nCode <= 0xFF60) ||
                           (nCode >= 0xFFE0 && nCode <= 0xFFE6) || nCode >= 0x20000;
        nWidth += bWide ? 2 : 1;
        i += nLength;
    }
    return nWidth;
}

std::vector<std::string> RecordLines(const std::vector<SRunRecord>& records, ERecordsFormat format)
{
    std::vector<std::string> lines;
    switch (format) {
    case ERecordsFormat::kCsv:
        // The header row is the schema names, the same list RecordFields follows.
        lines.push_back(CsvLine(kRecordFieldNames));
        for (const SRunRecord& record : records)
            lines.push_back(CsvLine(RecordFields(record)));
        return lines;
    case ERecordsFormat::kJson:
        // JSON Lines has no header; each record is one whole object on its own line.
        for (const SRunRecord& record : records)
            lines.push_back(JsonLine(RecordObject(record)) + "\n");
        return lines;
    case ERecordsFormat::kText: break;
    }
    // The table shows only some of the fields, in its own order, under translated headings.
    std::vector<std::vector<std::string>> cells {
        {std::string(text::Tr("START (UTC)")), std::string(text::Tr("STATION")), std::string(text::Tr("FILE")),
         std::string(text::Tr("SERIAL")), std::string(text::Tr("USB SERIAL")), std::string(text::Tr("OUTCOME")),
         std::string(text::Tr("EXIT")), std::string(text::Tr("SECONDS")), std::string(text::Tr("RUN ID"))}};
    for (const SRunRecord& record : records) {
        // An unended run shows "-" for its exit status and its seconds. Here seconds have one
        // decimal, against three in CSV.
        cells.push_back({ShownTime(record.strStartUtc), record.strStation, record.strFileName, SerialText(record),
                         record.strUsbSerial, OutcomeShown(record),
                         RecordEnded(record) ? std::to_string(record.nExitStatus) : "-",
                         RecordEnded(record) ? fmt::format("{:.1f}", record.dSeconds) : "-", record.strRunId});
    }
    // A count line follows the table. records.size() is passed twice: once to pick the plural form
    // and once as the number shown.
    lines = TableLines(cells);
    // The original says "1 runs"; a catalog gives its language's forms.
    lines.push_back(text::TrFormatPlural("{} runs", "{} runs", records.size(), records.size()) + "\n");
    return lines;
}

std::vector<std::string> YieldLines(const std::vector<SYieldRow>& rows, ERecordsFormat format)
{
    std::vector<std::string> lines;
    switch (format) {
    case ERecordsFormat::kCsv:
        // The CSV keeps the failure breakdown in a column of its own, its parts joined by "; "
        // inside one field. It leaves first_pass_yield empty when there are no boards, where the
        // table shows "-".
        lines.push_back(CsvLine({"file_name", "station", "runs", "passed", "failed", "failed_by_outcome", "boards",
                                 "first_pass", "first_pass_yield", "unended"}));
        for (const SYieldRow& row : rows) {
            lines.push_back(
                CsvLine({row.strFileName, row.strStation, std::to_string(row.nRuns), std::to_string(row.nPassed),
                         std::to_string(FailedRuns(row)), FailedText(row, "; "), std::to_string(row.nBoards),
                         std::to_string(row.nFirstPassed), row.nBoards == 0 ? "" : PercentText(row),
                         std::to_string(row.nUnended)}));
        }
        return lines;
    case ERecordsFormat::kJson:
        for (const SYieldRow& row : rows) {
            // The breakdown becomes a JSON object keyed by outcome. A yield over no boards becomes
            // null, so a reader never meets text where a number belongs.
            nlohmann::json failed = nlohmann::json::object();
            for (const auto& [strOutcome, nRuns] : row.failedByOutcome)
                failed[strOutcome] = nRuns;
            const nlohmann::json object = {
                {"file_name", row.strFileName},
                {"station", row.strStation},
                {"runs", row.nRuns},
                {"passed", row.nPassed},
                {"failed", FailedRuns(row)},
                {"failed_by_outcome", failed},
                {"boards", row.nBoards},
                {"first_pass", row.nFirstPassed},
                {"first_pass_yield", row.nBoards == 0 ? nlohmann::json() : nlohmann::json(FirstPassYieldPercent(row))},
                {"unended", row.nUnended}};
            lines.push_back(JsonLine(object) + "\n");
        }
        return lines;
    case ERecordsFormat::kText: break;
    }
    std::vector<std::vector<std::string>> cells {
        {std::string(text::Tr("FILE")), std::string(text::Tr("STATION")), std::string(text::Tr("RUNS")),
         std::string(text::Tr("PASSED")), std::string(text::Tr("FAILED")), std::string(text::Tr("BOARDS")),
         std::string(text::Tr("FIRST PASS")), std::string(text::Tr("FPY %")), std::string(text::Tr("UNENDED"))}};
    for (const SYieldRow& row : rows) {
        const std::string strFailed = FailedText(row, ", ");
        // With an empty breakdown the FAILED cell reads 0. Otherwise it holds the failed count
        // followed by its parts, e.g. 3 (timeout 2, verify 1).
        cells.push_back({row.strFileName, row.strStation, std::to_string(row.nRuns), std::to_string(row.nPassed),
                         strFailed.empty() ? "0" : fmt::format("{} ({})", FailedRuns(row), strFailed),
                         std::to_string(row.nBoards), std::to_string(row.nFirstPassed), PercentText(row),
                         std::to_string(row.nUnended)});
    }
    lines = TableLines(cells);
    // The footnote after the table says how FIRST PASS is counted.
    lines.push_back(std::string(text::Tr("first pass: boards whose first run of the file passed; a board is known by "
                                         "its USB serial, else its serial number, else it is its run")) +
                    "\n");
    return lines;
}
