// The records of runs in a SQLite file on Windows: SQLite compiled from its
// amalgamation, a file whose folder and name are Chinese, records written
// and read back by another opening of the file, and numbers taken by several
// threads at once.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WinFixtures.h"
#include "WinRecordFixtures.h"
#include "records/RecordFixtures.h"
#include "core/win32/WideText.h"
#include "records/RecordStore.h"
#include "records/SqliteStore.h"

namespace {

namespace fs = std::filesystem;

// A whole record as a Windows station writes it: a Windows path, the largest
// number a counter gives (past SQLite's own integer).
SRunRecord WindowsRecord()
{
    SRunRecord record = FullRecord(NewRunId());
    record.strPort = "COM21";
    record.strFileName = "C:\\固件\\主板 v2.hex";
    record.nSerialNumber = std::numeric_limits<uint64_t>::max();
    return record;
}

class WinRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        const std::string strFolder = m_dir.File("生产记录");
        ASSERT_TRUE(fs::create_directory(WidePath(strFolder)));
        m_strPath = JoinPath(strFolder, "产线 一.sqlite");
    }

    std::unique_ptr<CSqliteStore> OpenStore()
    {
        CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(m_strPath);
        EXPECT_TRUE(store) << store.Reason();
        return store ? std::move(*store) : nullptr;
    }

    CWinTempDir m_dir;
    std::string m_strPath;
};

TEST_F(WinRecordsTest, RecordsWrittenAreReadBackFromAChineseNamedFile)
{
    const SRunRecord record = WindowsRecord();
    {
        std::unique_ptr<CSqliteStore> store = OpenStore();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->Begin(Begun(record)));
        ASSERT_TRUE(store->Finish(record));
        EXPECT_NE(store->Describe().find("产线 一.sqlite"), std::string::npos) << store->Describe();
    }
    // The file has the name given, as the system's wide names show it: not
    // one made through a code page.
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(WidePath(JoinPath(m_dir.Path(), "生产记录"))))
        names.push_back(entry.path().filename().wstring());
    EXPECT_NE(std::find(names.begin(), names.end(), Utf8ToWide("产线 一.sqlite")), names.end());

    std::unique_ptr<CSqliteStore> reopened = OpenStore();
    ASSERT_TRUE(reopened);
    CResult<std::vector<SRunRecord>> listed = reopened->List({});
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    ExpectSameRecord(listed->front(), record);
    // A file is found by its base name after a Windows folder separator.
    CResult<std::vector<SRunRecord>> byName = reopened->List({"", "", "主板 v2.hex", ""});
    ASSERT_TRUE(byName) << byName.Reason();
    EXPECT_EQ(byName->size(), 1u);
}

TEST_F(WinRecordsTest, ListsWhatEachFilterTakes)
{
    std::unique_ptr<CSqliteStore> store = OpenStore();
    ASSERT_TRUE(store);
    ExpectListFilters(*store);
}

TEST_F(WinRecordsTest, ThreadsSharingTheFileNeverTakeOneNumberTwice)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    // Each thread opens the file itself, as separate stations' runs do.
    const STakenAtOnce taken = TakeNumbersAtOnce(kThreads, kEach, 1000, 2, [&](int) {
        CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(m_strPath);
        return store ? CResult<std::unique_ptr<CRecordStore>>(std::move(*store)) : store.Failure();
    });
    EXPECT_TRUE(taken.failures.empty()) << taken.failures.front();
    // Every number once, none skipped: 1000, 1002, ... in all.
    EXPECT_EQ(taken.nTaken, static_cast<size_t>(kThreads * kEach));
    ASSERT_EQ(taken.numbers.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(*taken.numbers.begin(), 1000u);
    EXPECT_EQ(*taken.numbers.rbegin(), 1000u + 2 * (kThreads * kEach - 1));

    std::unique_ptr<CSqliteStore> store = OpenStore();
    ASSERT_TRUE(store);
    CResult<uint64_t> next = store->NextSerial("serial", 1000);
    ASSERT_TRUE(next) << next.Reason();
    EXPECT_EQ(*next, 1000u + 2 * kThreads * kEach);
}

TEST_F(WinRecordsTest, AFileThatIsNoDatabaseIsRefusedWithItsName)
{
    ASSERT_TRUE(WriteBytes(m_strPath, std::string(4096, 'x')));
    CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(m_strPath);
    ASSERT_FALSE(store);
    EXPECT_NE(store.Reason().find("产线 一.sqlite"), std::string::npos) << store.Reason();
}

}  // namespace
