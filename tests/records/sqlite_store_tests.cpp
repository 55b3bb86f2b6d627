// The SQLite store in one process: records written and read back whole,
// written once by run id, listed by filter; counters up to 2^64-1; and the
// files it refuses at the open, with the reason.
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "RecordFixtures.h"
#include "common/TempDir.h"
#include "core/FileSystem.h"
#include "records/SqliteDatabase.h"
#include "records/SqliteStore.h"

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
// This is 2^63-1, the largest signed 64-bit value; the cases below check numbers on both sides of
// it, where a signed integer column would overflow.
constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

class SqliteStoreTest : public ::testing::Test {
protected:
    // m_dir is declared before m_strPath and members are built in declaration order, so m_dir
    // exists when its Path is called here.
    SqliteStoreTest() : m_strPath(m_dir.Path("runs.sqlite")) {}

    std::unique_ptr<CSqliteStore> OpenStore()
    {
        CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(m_strPath);
        EXPECT_TRUE(store) << store.Reason();
        // On failure the EXPECT has already logged the reason, and nullptr is returned so the
        // caller's ASSERT_TRUE on the pointer stops the test.
        return store ? std::move(*store) : nullptr;
    }

    std::vector<SRunRecord> All(CSqliteStore& store)
    {
        // The tests use a default filter to mean every record in the file.
        CResult<std::vector<SRunRecord>> records = store.List({});
        EXPECT_TRUE(records) << records.Reason();
        // A failed List yields an empty vector, so the size checks that follow fail after the
        // reason has been logged.
        return records ? *records : std::vector<SRunRecord>();
    }

    // A full record written in one opening of the file comes back whole in
    // the next.
    void ExpectRoundTrip()
    {
        const SRunRecord record = FullRecord(NewRunId());
        {
            // The store is closed at the end of this block, before the reopen, so the record has
            // to survive a close of the file.
            std::unique_ptr<CSqliteStore> store = OpenStore();
            ASSERT_TRUE(store);
            ASSERT_TRUE(store->Finish(record));
            EXPECT_EQ(store->Describe(), m_strPath);
        }
        std::unique_ptr<CSqliteStore> again = OpenStore();
        ASSERT_TRUE(again);
        const std::vector<SRunRecord> records = All(*again);
        ASSERT_EQ(records.size(), 1u);
        ExpectSameRecord(records[0], record);
    }

    CTempDir m_dir;
    std::string m_strPath;
};

TEST_F(SqliteStoreTest, ARecordComesBackWholeFromAnotherOpening)
{
    ExpectRoundTrip();
}

TEST_F(SqliteStoreTest, ARunIsOneRecordHoweverOftenItIsWritten)
{
    std::unique_ptr<CSqliteStore> store = OpenStore();
    ASSERT_TRUE(store);
    const SRunRecord ended = FullRecord(NewRunId());
    SRunRecord failedFirst = ended;
    failedFirst.strOutcome = "verify";
    failedFirst.nExitStatus = 5;

    ASSERT_TRUE(store->Begin(Begun(ended)));
    ASSERT_TRUE(store->Begin(Begun(ended)));  // sent again from a spool
    std::vector<SRunRecord> records = All(*store);
    ASSERT_EQ(records.size(), 1u);
    // After only Begin calls the run is not ended, and the record equals the begun form of the
    // run, not the full one.
    EXPECT_FALSE(RecordEnded(records[0]));
    ExpectSameRecord(records[0], Begun(ended));

    // Finish replaces what the store holds, a second Finish too.
    ASSERT_TRUE(store->Finish(failedFirst));
    // The second Finish wins: the one record left matches ended, not failedFirst with its exit
    // status 5.
    ASSERT_TRUE(store->Finish(ended));
    records = All(*store);
    ASSERT_EQ(records.size(), 1u);
    ExpectSameRecord(records[0], ended);

    // A Begin sent late (a spool's) leaves the ended run ended.
    ASSERT_TRUE(store->Begin(Begun(ended)));
    records = All(*store);
    ASSERT_EQ(records.size(), 1u);
    ExpectSameRecord(records[0], ended);

    // A run without an id (no random bytes) is refused, never stored.
    CResult<> noId = store->Finish(FullRecord(""));
    ASSERT_FALSE(noId);
    EXPECT_EQ(noId.Reason(), "the run has no id: the system's random source gave none");

    // A Finish whose Begin never came makes the record whole.
    const SRunRecord alone = FullRecord(NewRunId());
    ASSERT_TRUE(store->Finish(alone));
    // There are two records, ended and alone; a Finish with no Begin adds a record rather than
    // failing.
    EXPECT_EQ(All(*store).size(), 2u);

    ASSERT_TRUE(store->Remove(ended));
    // Removing a run that is no longer stored still succeeds.
    ASSERT_TRUE(store->Remove(ended));  // nothing left to drop
    // Sent while begun, ended since (by another process sharing a spool):
    // it stays, to be sent again.
    ASSERT_TRUE(store->Remove(Begun(alone)));
    // Only alone remains, because ended was removed, and the begun form of alone did not remove
    // its ended record.
    records = All(*store);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strRunId, alone.strRunId);
}

TEST_F(SqliteStoreTest, SerialNumbersUpTo2To64Minus1ComeBackAsWritten)
{
    std::unique_ptr<CSqliteStore> store = OpenStore();
    ASSERT_TRUE(store);
    const std::optional<uint64_t> numbers[] = {std::nullopt, 0, 1, kInt64Max, kInt64Max + 1, kMax - 1, kMax};
    std::vector<SRunRecord> written;
    for (const std::optional<uint64_t>& nNumber : numbers) {
        SRunRecord record = FullRecord(NewRunId());
        // Each record gets a distinct, later start second (0 to 6), so List returns them in the
        // order written, which the index-by-index check below relies on.
        record.strStartUtc = "2026-12-13T01:02:0" + std::to_string(written.size()) + ".000Z";
        record.nSerialNumber = nNumber;
        ASSERT_TRUE(store->Finish(record));
        written.push_back(record);
    }
    const std::vector<SRunRecord> records = All(*store);
    ASSERT_EQ(records.size(), written.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].nSerialNumber, written[i].nSerialNumber) << i;
}

// For example, "past the end" gives kMax-4 and then kMax-1; the next would be kMax+2, beyond
// 2^64-1, so the take is refused. "to the end" stops the same way after reaching kMax exactly.
TEST_F(SqliteStoreTest, ACounterGivesEachNumberOnceAcross2To63AndEndsAt2To64Minus1)
{
    std::unique_ptr<CSqliteStore> store = OpenStore();
    ASSERT_TRUE(store);
    struct SCase {
        const char* pCounter;
        uint64_t nStart, nStep;
        // These numbers are taken in order, one per run id, and the take after them is refused
        // only when bEnds is set.
        std::vector<uint64_t> expected;  // then refused
        bool bEnds;
    } const cases[] = {
        {"plain", 1000, 1, {1000, 1001, 1002}, false},
        {"by ten", 5, 10, {5, 15, 25}, false},
        {"across 2^63", kInt64Max - 1, 1, {kInt64Max - 1, kInt64Max, kInt64Max + 1, kInt64Max + 2}, false},
        {"to the end", kMax - 4, 2, {kMax - 4, kMax - 2, kMax}, true},
        {"past the end", kMax - 4, 3, {kMax - 4, kMax - 1}, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pCounter);
        CResult<uint64_t> next = store->NextSerial(c.pCounter, c.nStart);
        ASSERT_TRUE(next) << next.Reason();
        // Before any take, NextSerial reports the start value of a new counter; the final check on
        // "plain" shows that it reports without taking.
        EXPECT_EQ(*next, c.nStart);
        for (uint64_t nExpected : c.expected) {
            CResult<uint64_t> number = store->TakeSerial(c.pCounter, c.nStart, c.nStep, NewRunId());
            ASSERT_TRUE(number) << number.Reason();
            EXPECT_EQ(*number, nExpected);
        }
        // For a counter that has not ended, this extra take succeeds and uses up one more number,
        // which is why "plain" is next at 1004 rather than 1003.
        CResult<uint64_t> after = store->TakeSerial(c.pCounter, c.nStart, c.nStep, NewRunId());
        EXPECT_EQ(after.HasValue(), !c.bEnds);
        if (c.bEnds) {
            EXPECT_EQ(after.Reason(), std::string("the counter ") + c.pCounter +
                                          " is used up: its next number would pass 18446744073709551615");
            // Once a counter is used up, NextSerial fails as well, not only TakeSerial.
            EXPECT_FALSE(store->NextSerial(c.pCounter, c.nStart));
        }
    }
    CResult<uint64_t> noStep = store->TakeSerial("no step", 1, 0, NewRunId());
    ASSERT_FALSE(noStep);
    EXPECT_EQ(noStep.Reason(), "a step of 0 would give one number to every board");
    // A take with no run id is refused before it uses a number, because stillNext below is
    // unchanged at 1004.
    CResult<uint64_t> noRun = store->TakeSerial("plain", 1, 1, "");
    ASSERT_FALSE(noRun);
    EXPECT_EQ(noRun.Reason(), "the run has no id: the system's random source gave none");
    CResult<uint64_t> stillNext = store->NextSerial("plain", 1000);
    ASSERT_TRUE(stillNext);
    EXPECT_EQ(*stillNext, 1004u);  // 1000 to 1003 were taken above
}

TEST_F(SqliteStoreTest, ATakenNumberIsInItsRunsRecordBeforeTheRunBegins)
{
    std::unique_ptr<CSqliteStore> store = OpenStore();
    ASSERT_TRUE(store);
    // A process that ends right after taking its number leaves a record of it.
    const std::string strKilled = NewRunId();
    // The number 7 is tied to strKilled even though that run never calls Begin or Finish.
    ASSERT_TRUE(store->TakeSerial("serial", 7, 1, strKilled));
    // The next run takes its number, then begins without it and ends.
    SRunRecord record = FullRecord(NewRunId());
    CResult<uint64_t> number = store->TakeSerial("serial", 7, 1, record.strRunId);
    ASSERT_TRUE(number);
    // The run begins and ends without its number or board data, yet the store keeps the 8 it took,
    // as the check below shows.
    record.nSerialNumber.reset();
    record.strBoardData.clear();
    ASSERT_TRUE(store->Begin(Begun(record)));
    record.strOutcome = "verify";
    record.nExitStatus = 5;
    ASSERT_TRUE(store->Finish(record));

    const std::vector<SRunRecord> records = All(*store);
    ASSERT_EQ(records.size(), 2u);
    for (const SRunRecord& found : records) {
        SCOPED_TRACE(found.strRunId);
        // The killed run holds 7 and the next run holds 8, each in its own record.
        EXPECT_EQ(found.nSerialNumber, found.strRunId == strKilled ? 7u : 8u);
        // Only the run that went on to Finish counts as ended; the killed run's record stays
        // begun.
        EXPECT_EQ(RecordEnded(found), found.strRunId != strKilled);
    }
}

TEST_F(SqliteStoreTest, ListTakesWhatTheFilterNamesOldestFirst)
{
    std::unique_ptr<CSqliteStore> store = OpenStore();
    ASSERT_TRUE(store);
    ExpectListFilters(*store);
}

TEST_F(SqliteStoreTest, WorksUnderAChineseFolderAndName)
{
    // UTF-8 names, as the programs hand them on (on Windows too).
    const std::string strFolder = m_dir.Path("记录 2026");
    // The path is built as a u8string so std::filesystem reads the bytes as UTF-8 whatever the
    // platform's narrow encoding is.
    const std::u8string strWide(strFolder.begin(), strFolder.end());
    std::filesystem::create_directories(std::filesystem::path(strWide));
    m_strPath = JoinPath(strFolder, "产线 一号.sqlite");
    ExpectRoundTrip();
    // The round trip made a regular file under exactly this UTF-8 name.
    CResult<EPathKind> kind = PathKindOf(m_strPath);
    ASSERT_TRUE(kind) << kind.Reason();
    EXPECT_EQ(*kind, EPathKind::kRegularFile);
}

TEST_F(SqliteStoreTest, RefusesAFileItCannotKeepRecordsIn)
{
    {
        // Opening the store once first creates the file with its vantrel_schema table, whose
        // version is then changed below.
        std::unique_ptr<CSqliteStore> store = OpenStore();
        ASSERT_TRUE(store);
    }
    // A newer tool's file.
    {
        CResult<std::unique_ptr<CSqliteDatabase>> db = CSqliteDatabase::Open(m_strPath, 1000);
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->Execute("UPDATE vantrel_schema SET version = 2"));
    }
    // The file is 200 x's plus a newline, "not a database" (14 bytes) and another newline, 216
    // bytes in all, the size checked at the end to show the refused file is untouched.
    const std::string strText = m_dir.Write("notes.sqlite", std::string(200, 'x') + "\nnot a database\n");
    const std::string strOther = m_dir.Path("other.sqlite");
    {
        CResult<std::unique_ptr<CSqliteDatabase>> db = CSqliteDatabase::Open(strOther, 1000);
        ASSERT_TRUE(db);
        // This is a valid SQLite file, but it holds only an unrelated table and no vantrel_schema
        // table.
        ASSERT_TRUE((*db)->Execute("CREATE TABLE parts (name text)"));
    }
    struct SCase {
        std::string strPath;
        std::string strReason;
    } const cases[] = {
        {m_strPath, m_strPath + " holds records of schema version 2; this Vantrel writes version 1"},
        {strText, strText + " is not a SQLite database: give the records a file of their own"},
        {strOther, strOther + " holds a SQLite database of something else: give the records a file of their own"},
        {m_dir.Path(""), m_dir.Path("") + " is a folder: give the records a file"},
        {m_dir.Path("missing/runs.sqlite"),
         m_dir.Path("missing/runs.sqlite") + ": its folder " + m_dir.Path("missing") + " does not exist"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strPath);
        // Each of these opens must fail, and each reason must begin with the path it was given.
        CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(c.strPath);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.Reason(), c.strReason);
    }
    // What was refused is left as it was.
    EXPECT_EQ(std::filesystem::file_size(strText), 216u);
}

}  // namespace
