// The records of runs on a PostgreSQL server from the Windows build: the
// system's ODBC and the PostgreSQL ODBC driver, against a throw-away server
// that with-postgres.sh starts (VANTREL_TEST_PG_PORT; ODBCINI names the
// data source "vantrel_test").
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WinFixtures.h"
#include "WinRecordFixtures.h"
#include "records/RecordFixtures.h"
#include "records/RecordStore.h"
#include "records/SqliteStore.h"
#include "records/win32/OdbcLink.h"

namespace {

std::string ServerPort()
{
    const char* pszPort = std::getenv("VANTREL_TEST_PG_PORT");
    return pszPort ? pszPort : "";
}

std::string Uri(const std::string& strDatabase)
{
    return "postgresql://vantrel@127.0.0.1:" + ServerPort() + "/" + strDatabase;
}

// A whole record of a new run, as a Windows station writes it.
SRunRecord Ended(const std::string& strStation)
{
    SRunRecord record = FullRecord(NewRunId());
    record.strStation = strStation;
    record.strPort = "COM21";
    record.strFileName = "D:\\固件\\主板.hex";
    return record;
}

// Each test has a database of its own on the one server.
class WinOdbcRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ServerPort().empty()) << "run under with-postgres.sh";
        std::string strId = NewRunId();
        std::erase(strId, '-');
        m_strDatabase = "vt_" + strId;
        ASSERT_TRUE(Admin("CREATE DATABASE " + m_strDatabase));
        m_strSpool = m_dir.File("暂存 记录.sqlite");
    }

    // Runs strSql on the server's own database, outside any store.
    static CResult<std::vector<COdbcRow>> Admin(const std::string& strSql, const std::string& strDatabase = "postgres")
    {
        auto connected = COdbcConnection::Connect(Uri(strDatabase));
        if (auto* pFailure = std::get_if<COdbcConnection::SFailure>(&connected))
            return CFailure {pFailure->strReason};
        return std::get<COdbcConnection>(connected).Exec(strSql);
    }

    std::unique_ptr<CRecordStore> Open(const std::string& strTarget)
    {
        CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(strTarget, m_strSpool);
        EXPECT_TRUE(store) << store.Reason();
        return store ? std::move(*store) : nullptr;
    }

    CWinTempDir m_dir;
    std::string m_strDatabase;
    std::string m_strSpool;
};

TEST_F(WinOdbcRecordsTest, ARecordBegunAndFinishedIsOneWholeRecord)
{
    std::unique_ptr<CRecordStore> store = Open(Uri(m_strDatabase));
    ASSERT_TRUE(store);
    SRunRecord ended = Ended("工位 7");
    ended.nSerialNumber = std::numeric_limits<uint64_t>::max();
    ASSERT_TRUE(store->Begin(Begun(ended)));
    ASSERT_TRUE(store->Finish(ended));
    // A Begin sent again (from a spool) leaves the ended record as it is.
    ASSERT_TRUE(store->Begin(Begun(ended)));

    CResult<std::vector<SRunRecord>> listed = store->List({});
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    ExpectSameRecord(listed->front(), ended);
}

TEST_F(WinOdbcRecordsTest, ListsWhatEachFilterTakes)
{
    std::unique_ptr<CRecordStore> store = Open(Uri(m_strDatabase));
    ASSERT_TRUE(store);
    ExpectListFilters(*store);
}

TEST_F(WinOdbcRecordsTest, StationsTakingNumbersAtOnceNeverShareOne)
{
    constexpr int kStations = 4;
    constexpr int kEach = 20;
    // libpq's key=value form, as a settings file may give it.
    const std::string strTarget = "host=127.0.0.1 port=" + ServerPort() + " dbname=" + m_strDatabase + " user=vantrel";
    const STakenAtOnce taken = TakeNumbersAtOnce(kStations, kEach, 100, 3, [&](int nStation) {
        return OpenRecordStore(strTarget, m_dir.File("spool" + std::to_string(nStation) + ".sqlite"));
    });
    EXPECT_TRUE(taken.failures.empty()) << taken.failures.front();
    EXPECT_EQ(taken.nTaken, static_cast<size_t>(kStations * kEach));
    const std::set<uint64_t>& numbers = taken.numbers;
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kStations * kEach));
    EXPECT_EQ(*numbers.begin(), 100u);
    EXPECT_EQ(*numbers.rbegin(), 100u + 3 * (kStations * kEach - 1));

    // Each number is spent by the run that took it: the records hold them all.
    std::unique_ptr<CRecordStore> store = Open(strTarget);
    ASSERT_TRUE(store);
    CResult<std::vector<SRunRecord>> listed = store->List({});
    ASSERT_TRUE(listed) << listed.Reason();
    std::set<uint64_t> recorded;
    for (const SRunRecord& record : *listed)
        if (record.nSerialNumber)
            recorded.insert(*record.nSerialNumber);
    EXPECT_EQ(recorded, numbers);
    CResult<uint64_t> next = store->NextSerial("serial", 100);
    ASSERT_TRUE(next) << next.Reason();
    EXPECT_EQ(*next, 100u + 3 * kStations * kEach);
}

TEST_F(WinOdbcRecordsTest, AnOdbcDataSourceNamesTheServer)
{
    // The data source holds where the server is (and, on a real station,
    // the password): the target names only it, and the database here.
    std::unique_ptr<CRecordStore> store = Open("DSN=vantrel_test;Database=" + m_strDatabase);
    ASSERT_TRUE(store);
    EXPECT_NE(store->Describe().find("vantrel_test"), std::string::npos) << store->Describe();
    const SRunRecord record = Ended("工位 9");
    ASSERT_TRUE(store->Finish(record));
    CResult<std::vector<SRunRecord>> listed = Open(Uri(m_strDatabase))->List({});
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().strRunId, record.strRunId);
}

TEST_F(WinOdbcRecordsTest, RecordsMadeWhileTheServerIsAwayAreSentOnceItIsBack)
{
    const SRunRecord record = Ended("工位 1");
    {
        // Nothing listens on port 1: the records go to the spool, and no
        // number is made up.
        std::unique_ptr<CRecordStore> away = Open("postgresql://vantrel@127.0.0.1:1/" + m_strDatabase);
        ASSERT_TRUE(away);
        ASSERT_TRUE(away->Begin(record));
        ASSERT_TRUE(away->Finish(record));
        CResult<uint64_t> number = away->TakeSerial("serial", 1, 1, NewRunId());
        ASSERT_FALSE(number);
        EXPECT_NE(
            number.Reason().find("the records server cannot be reached: a serial number is only ever taken from it"),
            std::string::npos)
            << number.Reason();
    }
    {
        CResult<std::unique_ptr<CSqliteStore>> spool = CSqliteStore::Open(m_strSpool);
        ASSERT_TRUE(spool) << spool.Reason();
        CResult<std::vector<SRunRecord>> spooled = (*spool)->List({});
        ASSERT_TRUE(spooled) << spooled.Reason();
        EXPECT_EQ(spooled->size(), 1u);
    }
    // Back: the spool is sent as the store opens, and left empty.
    std::unique_ptr<CRecordStore> back = Open(Uri(m_strDatabase));
    ASSERT_TRUE(back);
    CResult<std::vector<SRunRecord>> listed = back->List({});
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().strRunId, record.strRunId);
    EXPECT_EQ(listed->front().strOutcome, "passed");
    CResult<std::unique_ptr<CSqliteStore>> spool = CSqliteStore::Open(m_strSpool);
    ASSERT_TRUE(spool) << spool.Reason();
    CResult<std::vector<SRunRecord>> left = (*spool)->List({});
    ASSERT_TRUE(left) << left.Reason();
    EXPECT_TRUE(left->empty());
}

TEST_F(WinOdbcRecordsTest, AConnectionLostMidwayIsMadeAgainAndNoRecordIsLostOrDoubled)
{
    std::unique_ptr<CRecordStore> store = Open(Uri(m_strDatabase));
    ASSERT_TRUE(store);
    const SRunRecord finished = Ended("工位 2");
    ASSERT_TRUE(store->Begin(Begun(finished)));
    // The server ends the station's session, as a restart of it does.
    CResult<std::vector<COdbcRow>> ended =
        Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + m_strDatabase + "'");
    ASSERT_TRUE(ended) << ended.Reason();
    ASSERT_EQ(ended->size(), 1u);
    // The write that meets the lost connection keeps its record (in the
    // spool); the next one connects again and sends it.
    ASSERT_TRUE(store->Finish(finished));
    const SRunRecord next = Ended("工位 2");
    ASSERT_TRUE(store->Finish(next));
    CResult<std::vector<SRunRecord>> listed = store->List({});
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->at(0).strRunId == finished.strRunId ? listed->at(0).strOutcome : listed->at(1).strOutcome,
              "passed");
    CResult<uint64_t> number = store->TakeSerial("serial", 7, 1, NewRunId());
    ASSERT_TRUE(number) << number.Reason();
    EXPECT_EQ(*number, 7u);
}

TEST_F(WinOdbcRecordsTest, TargetsThatCannotServeAreRefusedWithTheReason)
{
    // A database holding records of a later schema.
    ASSERT_TRUE(Admin("CREATE TABLE vantrel_schema (version integer NOT NULL); "
                      "INSERT INTO vantrel_schema (version) VALUES (2)",
                      m_strDatabase));
    const struct {
        std::string strTarget;
        const char* pszReason;
    } cases[] = {
        {Uri(m_strDatabase), "holds records of schema version 2; this Vantrel writes version 1"},
        {Uri("no_such_database"), "database \"no_such_database\" does not exist"},
        {"host=127.0.0.1 port", "connection text cannot be read: \"port\" has no \"=\" after it"},
        {"host=127.0.0.1 nosuchkey=1", "connection text cannot be read: invalid connection option \"nosuchkey\""},
        {"postgresql://vantrel@127.0.0.1/db?nosuchkey=1", "invalid connection option \"nosuchkey\""},
        {"DSN=vantrel_test;PWD=secret", "holds a password (pwd="},
        {"Driver={PostgreSQL Unicode};pqopt={host=127.0.0.1 password=secret}", "holds a password (password="},
    };
    for (const auto& c : cases) {
        CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(c.strTarget, m_strSpool);
        ASSERT_FALSE(store) << c.strTarget;
        EXPECT_NE(store.Reason().find(c.pszReason), std::string::npos) << store.Reason();
        EXPECT_EQ(store.Reason().find("secret"), std::string::npos) << store.Reason();
    }
}

}  // namespace
