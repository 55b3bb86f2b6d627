// A server that goes away and comes back: the station's records wait in its
// spool, numbers are refused meanwhile, and every run reaches the server
// exactly once.
#include <filesystem>

#include "postgres_fixture.h"
#include "records/PostgresStore.h"
#include "records/ServerStore.h"
#include "records/SqliteStore.h"

namespace {

using CPostgresSpoolTest = CPostgresFixture;

const char kNoServer[] = "the records server cannot be reached: a serial number is only ever taken from it";

// What the spool file holds, by run id and outcome.
std::vector<std::string> SpoolHolds(const std::string& strSpool)
{
    CResult<std::unique_ptr<CSqliteStore>> spool = CSqliteStore::Open(strSpool);
    if (!spool) {
        ADD_FAILURE() << spool.Reason();
        return {};
    }
    CResult<std::vector<SRunRecord>> records = (*spool)->List(SRecordFilter());
    if (!records) {
        ADD_FAILURE() << records.Reason();
        return {};
    }
    std::vector<std::string> held;
    for (const SRunRecord& record : *records)
        held.push_back(record.strRunId + ":" + record.strOutcome);
    return held;
}

TEST_F(CPostgresSpoolTest, ServerStoppedMidwayTakesTheRecordsWhenBackEachOnce)
{
    const std::string strSpool = m_dir.Path("spool.sqlite");
    CResult<std::unique_ptr<CRecordStore>> opened = OpenServerStore(m_server.Target(), strSpool);
    ASSERT_TRUE(opened) << opened.Reason();
    CRecordStore& store = **opened;
    CResult<uint64_t> taken = store.TakeSerial("serial", 7, 1, "run-1");
    ASSERT_TRUE(taken) << taken.Reason();
    EXPECT_EQ(*taken, 7u);
    ASSERT_TRUE(store.Begin(BegunRecord("run-1")));
    ASSERT_TRUE(store.Finish(EndedRecord("run-1", "passed")));
    EXPECT_FALSE(std::filesystem::exists(strSpool)) << "no spool while the server is there";

    // The store's connection is lost under it.
    ASSERT_TRUE(m_server.Stop()) << m_server.Problem();
    CResult<uint64_t> refused = store.TakeSerial("serial", 7, 1, "run-2");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.Reason().starts_with(kNoServer)) << refused.Reason();
    CResult<uint64_t> noNext = store.NextSerial("serial", 7);
    ASSERT_FALSE(noNext);
    EXPECT_TRUE(noNext.Reason().starts_with(kNoServer)) << noNext.Reason();
    EXPECT_FALSE(store.List(SRecordFilter()));
    ASSERT_TRUE(store.Begin(BegunRecord("run-2")));
    ASSERT_TRUE(store.Finish(EndedRecord("run-2", "verify")));
    ASSERT_TRUE(store.Begin(BegunRecord("run-3")));
    EXPECT_EQ(SpoolHolds(strSpool), (std::vector<std::string> {"run-2:verify", "run-3:"}));
    EXPECT_NE(store.Describe().find("cannot be reached"), std::string::npos) << store.Describe();

    ASSERT_TRUE(m_server.Start()) << m_server.Problem();
    ASSERT_TRUE(store.Finish(EndedRecord("run-3", "passed")));
    EXPECT_EQ(m_server.Sql("SELECT run_id, outcome, serial_number FROM vantrel_runs ORDER BY run_id"),
              "run-1|passed|7\nrun-2|verify|\nrun-3|passed|\n");
    EXPECT_EQ(SpoolHolds(strSpool), std::vector<std::string> {});
    CResult<uint64_t> again = store.TakeSerial("serial", 7, 1, "run-4");
    ASSERT_TRUE(again) << again.Reason();
    EXPECT_EQ(*again, 8u);
}

TEST_F(CPostgresSpoolTest, OpenedWhileTheServerIsDownTheSpoolIsSentAtTheNextOpen)
{
    const std::string strSpool = m_dir.Path("spool.sqlite");
    ASSERT_TRUE(m_server.Stop()) << m_server.Problem();
    {
        CResult<std::unique_ptr<CRecordStore>> store = OpenServerStore(m_server.Target(), strSpool);
        ASSERT_TRUE(store) << store.Reason();
        ASSERT_TRUE((*store)->Finish(EndedRecord("run-9", "passed")));
        CResult<uint64_t> refused = (*store)->TakeSerial("serial", 1, 1, "run-10");
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.Reason().starts_with(kNoServer)) << refused.Reason();
    }
    // Without a spool the records would have nowhere to go.
    CResult<std::unique_ptr<CRecordStore>> noSpool = OpenServerStore(m_server.Target(), "");
    ASSERT_FALSE(noSpool);
    EXPECT_NE(noSpool.Reason().find("no spool file was given"), std::string::npos) << noSpool.Reason();

    ASSERT_TRUE(m_server.Start()) << m_server.Problem();
    CResult<std::unique_ptr<CRecordStore>> store = OpenServerStore(m_server.Target(), strSpool);
    ASSERT_TRUE(store) << store.Reason();
    EXPECT_EQ(CountOnServer("run-9"), "1\n");
    EXPECT_EQ(SpoolHolds(strSpool), std::vector<std::string> {});
}

// A process that ended after the server took a spooled record and before
// the spool dropped it leaves the record in both: sent again, it is still one.
TEST_F(CPostgresSpoolTest, ARecordBothOnTheServerAndInTheSpoolIsStoredOnce)
{
    struct SCase {
        const char* pszRunId;
        bool bSpoolEnded;  // the spool holds the ended record, or only its Begin
    };
    for (const SCase& c : {SCase {"run-ended", true}, SCase {"run-begun", false}}) {
        const std::string strSpool = m_dir.Path(std::string(c.pszRunId) + ".sqlite");
        const SRunRecord ended = EndedRecord(c.pszRunId, "passed");
        {
            CResult<std::unique_ptr<CPostgresStore>> server = CPostgresStore::Create(m_server.Target());
            ASSERT_TRUE(server) << server.Reason();
            ASSERT_TRUE((*server)->Finish(ended));
            CResult<std::unique_ptr<CSqliteStore>> spool = CSqliteStore::Open(strSpool);
            ASSERT_TRUE(spool) << spool.Reason();
            ASSERT_TRUE(c.bSpoolEnded ? (*spool)->Finish(ended) : (*spool)->Begin(BegunRecord(c.pszRunId)));
        }
        CResult<std::unique_ptr<CRecordStore>> store = OpenServerStore(m_server.Target(), strSpool);
        ASSERT_TRUE(store) << store.Reason();
        EXPECT_EQ(CountOnServer(c.pszRunId), "1\n");
        CResult<std::vector<SRunRecord>> listed = (*store)->List(SRecordFilter {"", "", "", ""});
        ASSERT_TRUE(listed) << listed.Reason();
        const auto found = std::find_if(listed->begin(), listed->end(),
                                        [&](const SRunRecord& record) { return record.strRunId == c.pszRunId; });
        ASSERT_NE(found, listed->end());
        ExpectSameRecord(*found, ended);
        EXPECT_EQ(SpoolHolds(strSpool), std::vector<std::string> {}) << c.pszRunId;
    }
}

}  // namespace
