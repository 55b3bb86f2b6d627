#pragma once
// A throwaway server for each test, and what the tests read back from it
// with psql, apart from the store under test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/PostgresServer.h"
#include "common/TempDir.h"
#include "records/RecordStore.h"

class CPostgresFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_server.Problem(), ""); }

    // The number of records of strRunId on the server, counted by psql.
    std::string CountOnServer(const std::string& strRunId)
    {
        return m_server.Sql("SELECT count(*) FROM vantrel_runs WHERE run_id = '" + strRunId + "'");
    }

    // A record with every field set, as a finished run leaves it.
    static SRunRecord EndedRecord(const std::string& strRunId, const std::string& strOutcome)
    {
        SRunRecord record;
        record.strRunId = strRunId;
        record.strStartUtc = "2026-12-13T01:02:03.456Z";
        record.strEndUtc = "2026-12-13T01:02:09.001Z";
        record.strStation = "工位 3";
        record.strOperator = "o'brien";
        record.strPort = "/dev/ttyUSB0";
        record.strUsbVendor = "0403";
        record.strUsbProduct = "6001";
        record.strUsbSerial = "A10K3XYZ";
        record.strFileName = "/srv/固件/board v2.hex";
        record.strFileSha256 = std::string(64, 'a');
        record.strVersionWritten = "1.2.3";
        record.strDeviceVersionBefore = "1.2.2";
        record.strBoardData = "SERIAL 0x001000=00000042";
        record.strOutcome = strOutcome;
        record.nExitStatus = strOutcome == "passed" ? 0 : 3;
        record.nBytes = 65536;
        record.dSeconds = 6.125;
        record.nRetries = 2;
        return record;
    }
    static SRunRecord BegunRecord(const std::string& strRunId)
    {
        SRunRecord record = EndedRecord(strRunId, "");
        record.strEndUtc.clear();
        record.nExitStatus = -1;
        return record;
    }

    CPostgresServer m_server;
    CTempDir m_dir;
};

// Every field of two records, for a readable difference.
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
    EXPECT_EQ(actual.dSeconds, expected.dSeconds);
    EXPECT_EQ(actual.nRetries, expected.nRetries);
}
