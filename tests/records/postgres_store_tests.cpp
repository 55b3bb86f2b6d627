// The PostgreSQL store against a real server: records kept whole, listings
// filtered, numbers taken, and targets or servers it must refuse.
#include <filesystem>
#include <limits>

#include "postgres_fixture.h"
#include "records/PostgresStore.h"
#include "records/ServerStore.h"

namespace {

using CPostgresStoreTest = CPostgresFixture;

std::unique_ptr<CPostgresStore> ConnectedStore(const std::string& strTarget)
{
    CResult<std::unique_ptr<CPostgresStore>> store = CPostgresStore::Create(strTarget);
    if (!store) {
        ADD_FAILURE() << store.Reason();
        return nullptr;
    }
    if (CResult<> connected = (*store)->Connect(); !connected) {
        ADD_FAILURE() << connected.Reason();
        return nullptr;
    }
    return std::move(*store);
}

TEST_F(CPostgresStoreTest, KeepsEveryFieldAndFinishReplacesBeginOnce)
{
    std::unique_ptr<CPostgresStore> store = ConnectedStore(m_server.Target());
    ASSERT_TRUE(store);
    const SRunRecord begun = BegunRecord("run-a");
    ASSERT_TRUE(store->Begin(begun));
    CResult<std::vector<SRunRecord>> listed = store->List(SRecordFilter());
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    ExpectSameRecord(listed->front(), begun);
    EXPECT_FALSE(RecordEnded(listed->front()));

    SRunRecord ended = EndedRecord("run-a", "passed");
    ended.nSerialNumber = std::numeric_limits<uint64_t>::max();
    ASSERT_TRUE(store->Finish(ended));
    // The Begin again, as a spool sends it late: the run stays ended.
    ASSERT_TRUE(store->Begin(begun));
    std::unique_ptr<CPostgresStore> other = ConnectedStore(m_server.Target());
    ASSERT_TRUE(other);
    listed = other->List(SRecordFilter());
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    ExpectSameRecord(listed->front(), ended);
    EXPECT_EQ(CountOnServer("run-a"), "1\n");
    EXPECT_EQ(m_server.Sql("SELECT serial_number FROM vantrel_runs"), "18446744073709551615\n");
}

TEST_F(CPostgresStoreTest, ListTakesWhatTheFilterNamesOldestFirst)
{
    std::unique_ptr<CPostgresStore> store = ConnectedStore(m_server.Target());
    ASSERT_TRUE(store);
    ExpectListFilters(*store);
}

TEST_F(CPostgresStoreTest, ANumberTakenIsSpentAndRecordedByItsRun)
{
    std::unique_ptr<CPostgresStore> store = ConnectedStore(m_server.Target());
    ASSERT_TRUE(store);
    EXPECT_EQ(*store->NextSerial("serial", 100), 100u);
    CResult<uint64_t> first = store->TakeSerial("serial", 100, 10, "run-1");
    CResult<uint64_t> second = store->TakeSerial("serial", 100, 10, "run-2");
    ASSERT_TRUE(first) << first.Reason();
    ASSERT_TRUE(second) << second.Reason();
    EXPECT_EQ(*first, 100u);
    EXPECT_EQ(*second, 110u);
    EXPECT_EQ(*store->NextSerial("serial", 100), 120u);
    // The run's own record, written without the number, keeps it.
    ASSERT_TRUE(store->Finish(EndedRecord("run-1", "verify")));
    EXPECT_EQ(m_server.Sql("SELECT run_id, serial_number, outcome FROM vantrel_runs ORDER BY run_id"),
              "run-1|100|verify\nrun-2|110|\n");
    CResult<uint64_t> noStep = store->TakeSerial("serial", 100, 0, "run-3");
    ASSERT_FALSE(noStep);
    EXPECT_EQ(noStep.Reason(), "a step of 0 would give one number to every board");
}

// A line's stations need not own the tables: once the schema is made, a role
// that may only read the schema version and insert and update records and
// counters keeps records and takes numbers.
TEST_F(CPostgresStoreTest, AStationRoleWithOnlyInsertAndUpdateRightsDoesItsWork)
{
    ASSERT_TRUE(ConnectedStore(m_server.Target()));
    ASSERT_EQ(m_server.Sql("CREATE ROLE station LOGIN; "
                           "GRANT SELECT ON vantrel_schema TO station; "
                           "GRANT SELECT, INSERT, UPDATE ON vantrel_runs, vantrel_counters TO station"),
              "");
    std::unique_ptr<CPostgresStore> store = ConnectedStore(m_server.Target() + " user=station");
    ASSERT_TRUE(store);
    CResult<uint64_t> taken = store->TakeSerial("serial", 5, 1, "run-1");
    ASSERT_TRUE(taken) << taken.Reason();
    EXPECT_EQ(*taken, 5u);
    ASSERT_TRUE(store->Begin(BegunRecord("run-1")));
    ASSERT_TRUE(store->Finish(EndedRecord("run-1", "passed")));
    CResult<std::vector<SRunRecord>> listed = store->List(SRecordFilter());
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().nSerialNumber, 5u);
    EXPECT_EQ(m_server.Sql("SELECT has_table_privilege('station', 'vantrel_runs', 'DELETE')"), "f\n");
}

TEST_F(CPostgresStoreTest, MalformedTargetIsRefusedWithTheReasonAndNothingSpooled)
{
    struct SCase {
        std::string strTarget;
        std::string strReasonPart;
    };
    const SCase cases[] = {
        {"host=/tmp port", "missing \"=\" after \"port\""},
        {"host=/tmp nosuchkey=1", "invalid connection option \"nosuchkey\""},
        {"postgresql://[::1/db", "IPv6 host address"},
        {"host=/tmp connect_timeout=soon", "invalid integer value \"soon\""},
        {"postgresql://u:sekrit@[::1/db", "not shown here, as it holds a password"},
    };
    const std::string strSpool = m_dir.Path("spool.sqlite");
    for (const SCase& c : cases) {
        CResult<std::unique_ptr<CRecordStore>> store = OpenServerStore(c.strTarget, strSpool);
        ASSERT_FALSE(store) << c.strTarget;
        EXPECT_TRUE(store.Reason().starts_with("the records server's connection text cannot be read: "))
            << store.Reason();
        EXPECT_NE(store.Reason().find(c.strReasonPart), std::string::npos) << store.Reason();
        EXPECT_EQ(store.Reason().find("sekrit"), std::string::npos) << store.Reason();
        EXPECT_FALSE(std::filesystem::exists(strSpool)) << c.strTarget;
    }
    // Through the one door the programs use, a server's text written wrong
    // is still a server's, not a file's name.
    CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore("host=/tmp port", strSpool);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.Reason(), "the records server's connection text cannot be read: missing \"=\" after \"port\" in "
                              "connection info string");
}

TEST_F(CPostgresStoreTest, AServerThatAnswersAndRefusesIsRefusedAtOpenNotSpooled)
{
    // A store made once, whose schema then says another version.
    ASSERT_TRUE(ConnectedStore(m_server.Target()));
    ASSERT_EQ(m_server.Sql("UPDATE vantrel_schema SET version = 2"), "");
    struct SCase {
        std::string strMore;  // keys after the server's own (the later one counts)
        std::string strReasonPart;
    };
    const SCase cases[] = {
        {"", "holds records of schema version 2; this Vantrel writes version 1"},
        {" user=nobody", "role \"nobody\" does not exist"},
        {" dbname=nosuch", "database \"nosuch\" does not exist"},
    };
    const std::string strSpool = m_dir.Path("spool.sqlite");
    for (const SCase& c : cases) {
        CResult<std::unique_ptr<CRecordStore>> store = OpenServerStore(m_server.Target() + c.strMore, strSpool);
        ASSERT_FALSE(store) << c.strMore;
        EXPECT_NE(store.Reason().find(c.strReasonPart), std::string::npos) << store.Reason();
        EXPECT_FALSE(std::filesystem::exists(strSpool)) << c.strMore;
    }
}

}  // namespace
