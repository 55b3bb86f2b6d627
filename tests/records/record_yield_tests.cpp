// The yield summary as a line reads it: runs and how they ended per file and
// station, and the boards that passed at their first attempt, a board known
// by its USB serial, else its serial number, else its run.
#include <gtest/gtest.h>

#include "records/RecordYield.h"

namespace {

// A run as the table below writes it: start time, file, station, outcome
// ("" for unended), USB serial, serial number (0: none).
struct SRun {
    const char* pStart;
    const char* pFile;
    const char* pStation;
    const char* pOutcome;
    const char* pUsbSerial;
    uint64_t nSerial;
};

std::vector<SRunRecord> Records(const std::vector<SRun>& runs)
{
    std::vector<SRunRecord> records;
    for (const SRun& run : runs) {
        SRunRecord& record = records.emplace_back();
        record.strRunId = "run-" + std::to_string(records.size());
        record.strStartUtc = run.pStart;
        record.strFileName = run.pFile;
        record.strStation = run.pStation;
        record.strOutcome = run.pOutcome;
        record.nExitStatus = *run.pOutcome ? 0 : -1;
        record.strUsbSerial = run.pUsbSerial;
        if (run.nSerial != 0)
            record.nSerialNumber = run.nSerial;
    }
    return records;
}

// What a row says, as one comparable value.
struct SExpected {
    std::string strFile;
    std::string strStation;
    int nRuns, nPassed;
    std::map<std::string, int> failed;
    int nBoards, nFirstPassed, nUnended;
};

void ExpectRows(const std::vector<SYieldRow>& rows, const std::vector<SExpected>& expected)
{
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].strFile + " at " + expected[i].strStation);
        EXPECT_EQ(rows[i].strFileName, expected[i].strFile);
        EXPECT_EQ(rows[i].strStation, expected[i].strStation);
        EXPECT_EQ(rows[i].nRuns, expected[i].nRuns);
        EXPECT_EQ(rows[i].nPassed, expected[i].nPassed);
        EXPECT_EQ(rows[i].failedByOutcome, expected[i].failed);
        EXPECT_EQ(rows[i].nBoards, expected[i].nBoards);
        EXPECT_EQ(rows[i].nFirstPassed, expected[i].nFirstPassed);
        EXPECT_EQ(rows[i].nUnended, expected[i].nUnended);
    }
}

TEST(RecordYield, BoardKeyTakesUsbSerialThenSerialNumberThenRun)
{
    struct SCase {
        const char* pUsbSerial;
        uint64_t nSerial;
        const char* pExpected;
    } const cases[] = {
        {"A5XK3", 42, "usb:A5XK3"}, {"A5XK3", 0, "usb:A5XK3"},
        {"", 42, "serial:42"},      {"", UINT64_MAX, "serial:18446744073709551615"},
        {"", 0, "run:run-1"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pExpected);
        EXPECT_EQ(
            BoardKeyOf(
                Records({{"2026-12-01T08:00:00.000Z", "fw.hex", "A", "success", c.pUsbSerial, c.nSerial}}).front()),
            c.pExpected);
    }
}

TEST(RecordYield, CountsRunsOutcomesAndFirstPassesPerFileAndStation)
{
    struct SCase {
        const char* pName;
        std::vector<SRun> runs;
        std::vector<SExpected> expected;
    } const cases[] = {
        {"no records", {}, {}},
        {"three boards by USB serial, one retried after a verify failure",
         {{"2026-12-01T08:00:00.000Z", "fw.hex", "A", "success", "U1", 0},
          {"2026-12-01T08:01:00.000Z", "fw.hex", "A", "verify", "U2", 0},
          {"2026-12-01T08:02:00.000Z", "fw.hex", "A", "success", "U2", 0},
          {"2026-12-01T08:03:00.000Z", "fw.hex", "A", "success", "U3", 0}},
         {{"fw.hex", "A", 4, 3, {{"verify", 1}}, 3, 2, 0}}},
        {"the store's order is not the time order: the earlier failure is the first attempt",
         {{"2026-12-01T08:05:00.000Z", "fw.hex", "A", "success", "U1", 0},
          {"2026-12-01T08:00:00.000Z", "fw.hex", "A", "write", "U1", 0}},
         {{"fw.hex", "A", 2, 1, {{"write", 1}}, 1, 0, 0}}},
        {"a board failed at one station and passed at another: no first pass of either",
         {{"2026-12-01T08:00:00.000Z", "fw.hex", "A", "connection", "U1", 0},
          {"2026-12-01T09:00:00.000Z", "fw.hex", "B", "success", "U1", 0},
          {"2026-12-01T09:01:00.000Z", "fw.hex", "B", "success", "U9", 0}},
         {{"fw.hex", "A", 1, 0, {{"connection", 1}}, 1, 0, 0}, {"fw.hex", "B", 2, 2, {}, 1, 1, 0}}},
        {"without a USB serial the serial number keys; without either each run is a board",
         {{"2026-12-01T08:00:00.000Z", "fw.hex", "A", "verify", "", 7},
          {"2026-12-01T08:01:00.000Z", "fw.hex", "A", "success", "", 7},
          {"2026-12-01T08:02:00.000Z", "fw.hex", "A", "write", "", 0},
          {"2026-12-01T08:03:00.000Z", "fw.hex", "A", "success", "", 0}},
         {{"fw.hex", "A", 4, 2, {{"verify", 1}, {"write", 1}}, 3, 1, 0}}},
        {"unended runs are counted apart and never decide a first pass",
         {{"2026-12-01T08:00:00.000Z", "fw.hex", "A", "", "U1", 0},
          {"2026-12-01T08:01:00.000Z", "fw.hex", "A", "success", "U1", 0},
          {"2026-12-01T08:02:00.000Z", "fw.hex", "A", "", "U2", 0}},
         {{"fw.hex", "A", 1, 1, {}, 1, 1, 2}}},
        {"one board written with two files has a first attempt with each",
         {{"2026-12-01T08:00:00.000Z", "boot.hex", "A", "success", "U1", 0},
          {"2026-12-01T08:01:00.000Z", "app.hex", "A", "verify", "U1", 0},
          {"2026-12-01T08:02:00.000Z", "app.hex", "A", "success", "U1", 0}},
         {{"app.hex", "A", 2, 1, {{"verify", 1}}, 1, 0, 0}, {"boot.hex", "A", 1, 1, {}, 1, 1, 0}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        ExpectRows(SummarizeYield(Records(c.runs)), c.expected);
    }
}

TEST(RecordYield, FirstPassYieldIsInPercentOfBoards)
{
    SYieldRow row;
    EXPECT_EQ(FirstPassYieldPercent(row), 0.0);
    row.nBoards = 8;
    row.nFirstPassed = 6;
    EXPECT_DOUBLE_EQ(FirstPassYieldPercent(row), 75.0);
    row.nFirstPassed = 8;
    EXPECT_DOUBLE_EQ(FirstPassYieldPercent(row), 100.0);
}

}  // namespace
