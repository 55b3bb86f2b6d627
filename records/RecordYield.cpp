/*
 * Groups run records into yield rows per file and station. The records are sorted by start time,
 * and each ended run is tallied into its row by outcome. A set of (file, board key) pairs lets
 * only the earliest ended run of each board on a file count towards boards and first passes.
 * BoardKeyOf gives the board key, and FirstPassYieldPercent turns a row's counts into a
 * percentage.
 */
#include "records/RecordYield.h"

#include <algorithm>
#include <set>
#include <utility>

// The prefixes keep the three kinds of key apart: a USB serial "123" and a serial number 123 give
// "usb:123" and "serial:123", two boards rather than one.
std::string BoardKeyOf(const SRunRecord& record)
{
    if (!record.strUsbSerial.empty())
        return "usb:" + record.strUsbSerial;
    if (record.nSerialNumber)
        return "serial:" + std::to_string(*record.nSerialNumber);
    return "run:" + record.strRunId;
}

std::vector<SYieldRow> SummarizeYield(const std::vector<SRunRecord>& records)
{
    // Oldest first, whatever order the store gave: a board's first run is
    // its earliest. Ties keep the store's order.
    std::vector<const SRunRecord*> byStart;
    for (const SRunRecord& record : records)
        byStart.push_back(&record);
    // Start times are compared as text, which orders them as times for the fixed-width form
    // RecordTimeNow writes.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const SRunRecord* pA, const SRunRecord* pB) { return pA->strStartUtc < pB->strStartUtc; });

    std::map<std::pair<std::string, std::string>, SYieldRow> rows;
    std::set<std::pair<std::string, std::string>> seenBoards;  // (file, board) already counted
    for (const SRunRecord* pRecord : byStart) {
        // operator[] makes the row on first use, so a file and station whose runs are all unended
        // still get a row.
        SYieldRow& row = rows[{pRecord->strFileName, pRecord->strStation}];
        row.strFileName = pRecord->strFileName;
        row.strStation = pRecord->strStation;
        // Unended runs leave before the board check, so a board's first run is its earliest ended
        // one, even when an unended run started before it.
        if (!RecordEnded(*pRecord)) {
            ++row.nUnended;
            continue;
        }
        ++row.nRuns;
        const bool bPassed = pRecord->strOutcome == kPassedOutcome;
        if (bPassed)
            ++row.nPassed;
        else
            ++row.failedByOutcome[pRecord->strOutcome];
        // second is true only the first time a (file, board) pair is met. Example: a board fails
        // at station A, then passes at B. A's row gets nBoards 1 and nFirstPassed 0, and B's row
        // gets the run but no board.
        if (seenBoards.emplace(pRecord->strFileName, BoardKeyOf(*pRecord)).second) {
            ++row.nBoards;
            if (bPassed)
                ++row.nFirstPassed;
        }
    }
    std::vector<SYieldRow> result;
    for (auto& [key, row] : rows)
        result.push_back(std::move(row));
    return result;
}

double FirstPassYieldPercent(const SYieldRow& row)
{
    // Example: 3 first passes among 4 boards give 75.0. The 100.0 makes the division
    // floating-point.
    return row.nBoards == 0 ? 0.0 : 100.0 * row.nFirstPassed / row.nBoards;
}
