/*
 * Shared helpers for the record-store tests. FullRecord builds a run record with every field set,
 * and Begun blanks what only a finished run sets, giving the record as Begin writes it.
 * ExpectSameRecord compares field by field, so a failure names the field that differs.
 * ExpectListFilters writes four runs through Finish and checks the start times that List returns
 * for each filter. Taking any CRecordStore holds two stores to the same order and filter rules.
 */
#pragma once
// What the store tests share: a full record to write, and a comparison that
// names the field that differs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/RecordStore.h"

// A run's record with every field set, as a finished run writes it; the
// texts hold quotes and SQL so that only bound values get through whole.
inline SRunRecord FullRecord(const std::string& strRunId)
{
    // The station and file name hold non-ASCII text, and the operator holds quotes and SQL text.
    // The hash is 64 characters.
    SRunRecord record;
    record.strRunId = strRunId;
    record.strStartUtc = "2026-12-13T01:02:03.456Z";
    record.strEndUtc = "2026-12-13T01:02:09.789Z";
    record.strStation = "工位 3 'east'";
    record.strOperator = "o'brien\"; DROP TABLE vantrel_runs; --";
    record.strPort = "/dev/ttyUSB0";
    record.strUsbVendor = "0403";
    record.strUsbProduct = "6001";
    record.strUsbSerial = "A50285BI";
    record.strFileName = "/srv/firmware/固件 v1.hex";
    record.strFileSha256 = std::string(64, 'a');
    record.strVersionWritten = "1.2.3";
    record.strDeviceVersionBefore = "1.2.2";
    record.nSerialNumber = 42;
    record.strBoardData = "SERIAL 0x001000=2A000000; PATCH 0x002000=DEADBEEF";
    record.strOutcome = "passed";
    record.nExitStatus = 0;
    record.nBytes = 65536;
    record.dSeconds = 6.333;
    record.nRetries = 2;
    return record;
}

// The record as Begin writes it: as the run starts.
inline SRunRecord Begun(SRunRecord record)
{
    // An unfinished run has no end or outcome, an exit status of -1 and zero counts.
    record.strEndUtc.clear();
    record.strOutcome.clear();
    record.nExitStatus = -1;
    record.nBytes = 0;
    record.dSeconds = 0;
    record.nRetries = 0;
    return record;
}

inline void ExpectSameRecord(const SRunRecord& actual, const SRunRecord& expected)
{
    EXPECT_EQ(actual.strRunId, expected.strRunId);
    EXPECT_EQ(actual.strStartUtc, expected.strStartUtc);
    EXPECT_EQ(actual.strEndUtc, expected.strEndUtc);
    EXPECT_EQ(actual.strStation, expected.strStation);
    EXPECT_EQ(actual.strOperator, expected.strOperator);
    EXPECT_EQ(actual.strPort, expected.strPort);
    EXPECT_EQ(actual.strUsbVendor, expected.strUsbVendor);
    EXPECT_EQ(actual.strUsbProduct, expected.strUsbProduct);
    EXPECT_EQ(actual.strUsbSerial, expected.strUsbSerial);
    EXPECT_EQ(actual.strFileName, expected.strFileName);
    EXPECT_EQ(actual.strFileSha256, expected.strFileSha256);
    EXPECT_EQ(actual.strVersionWritten, expected.strVersionWritten);
    EXPECT_EQ(actual.strDeviceVersionBefore, expected.strDeviceVersionBefore);
    EXPECT_EQ(actual.nSerialNumber, expected.nSerialNumber);
    EXPECT_EQ(actual.strBoardData, expected.strBoardData);
    EXPECT_EQ(actual.strOutcome, expected.strOutcome);
    EXPECT_EQ(actual.nExitStatus, expected.nExitStatus);
    EXPECT_EQ(actual.nBytes, expected.nBytes);
    // dSeconds is compared within a few units in the last place, so small rounding through the
    // store still matches.
    EXPECT_DOUBLE_EQ(actual.dSeconds, expected.dSeconds);
    EXPECT_EQ(actual.nRetries, expected.nRetries);
}

// Writes four runs into store and checks what each filter lists, oldest
// first: both stores must list alike, as the records command reads either.
inline void ExpectListFilters(CRecordStore& store)
{
    struct SRun {
        const char* pStart;
        const char* pStation;
        const char* pFile;
        const char* pOutcome;
    } const runs[] = {
        {"2026-12-02T08:00:00.000Z", "east", "/srv/fw/a.hex", "passed"},
        {"2026-11-30T08:00:00.000Z", "west", "C:\\fw\\a.hex", "verify"},
        {"2026-12-01T00:00:00.000Z", "east", "b.hex", "passed"},
        {"2026-12-03T08:00:00.000Z", "west", "/srv/fw/b.hex", "record"},
    };
    for (const SRun& run : runs) {
        // Each run gets a new id from NewRunId and is written by Finish alone, with no Begin
        // first.
        SRunRecord record = FullRecord(NewRunId());
        record.strStartUtc = run.pStart;
        record.strStation = run.pStation;
        record.strFileName = run.pFile;
        record.strOutcome = run.pOutcome;
        ASSERT_TRUE(store.Finish(record));
    }
    // Results come oldest first whatever the writing order. A bare day as since includes a run at
    // midnight of that day, and a full timestamp includes the run that starts at it. A bare name
    // matches the last path part after either / or \, so "a.hex" finds two runs. A path must match
    // whole, so "fw/b.hex" finds none. Filters combine, and the quoted SQL text in station matches
    // nothing.
    struct SCase {
        SRecordFilter filter;
        std::vector<const char*> starts;
    } const cases[] = {
        {{}, {runs[1].pStart, runs[2].pStart, runs[0].pStart, runs[3].pStart}},
        {{"2026-12-01", "", "", ""}, {runs[2].pStart, runs[0].pStart, runs[3].pStart}},
        {{"2026-12-02T08:00:00.000Z", "", "", ""}, {runs[0].pStart, runs[3].pStart}},
        {{"", "east", "", ""}, {runs[2].pStart, runs[0].pStart}},
        {{"", "", "a.hex", ""}, {runs[1].pStart, runs[0].pStart}},
        {{"", "", "/srv/fw/b.hex", ""}, {runs[3].pStart}},
        {{"", "", "fw/b.hex", ""}, {}},
        {{"", "", "", "passed"}, {runs[2].pStart, runs[0].pStart}},
        {{"2026-12-01", "west", "b.hex", "record"}, {runs[3].pStart}},
        {{"", "' OR ''='", "", ""}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.filter.strSinceUtc + "|" + c.filter.strStation + "|" + c.filter.strFileName + "|" +
                     c.filter.strOutcome);
        CResult<std::vector<SRunRecord>> records = store.List(c.filter);
        ASSERT_TRUE(records) << records.Reason();
        std::vector<std::string> starts;
        for (const SRunRecord& record : *records)
            starts.push_back(record.strStartUtc);
        EXPECT_EQ(starts, std::vector<std::string>(c.starts.begin(), c.starts.end()));
    }
}
