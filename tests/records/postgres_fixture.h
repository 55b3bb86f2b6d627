#pragma once
// A throwaway server for each test, and what the tests read back from it
// with psql, apart from the store under test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/PostgresServer.h"
#include "common/TempDir.h"
#include "RecordFixtures.h"
#include "records/RecordStore.h"

class CPostgresFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_server.Problem(), ""); }

    // The number of records of strRunId on the server, counted by psql.
    std::string CountOnServer(const std::string& strRunId)
    {
        return m_server.Sql("SELECT count(*) FROM vantrel_runs WHERE run_id = '" + strRunId + "'");
    }

    // A finished run's record that carries no serial number of its own.
    static SRunRecord EndedRecord(const std::string& strRunId, const std::string& strOutcome)
    {
        SRunRecord record = FullRecord(strRunId);
        record.nSerialNumber.reset();
        record.strOutcome = strOutcome;
        return record;
    }
    static SRunRecord BegunRecord(const std::string& strRunId) { return Begun(EndedRecord(strRunId, "")); }

    CPostgresServer m_server;
    CTempDir m_dir;
};
