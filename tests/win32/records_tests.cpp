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
#include "core/win32/WideText.h"
#include "records/RecordStore.h"
#include "records/SqliteStore.h"

namespace {

namespace fs = std::filesystem;

SRunRecord EndedRecord()
{
    SRunRecord record;
    record.strRunId = NewRunId();
    record.strStartUtc = "2026-12-13T01:02:03.456Z";
    record.strEndUtc = "2026-12-13T01:02:09.001Z";
    record.strStation = "工位 3";
    record.strOperator = "张三";
    record.strPort = "COM21";
    record.strFileName = "C:\\固件\\主板 v2.hex";
    record.strFileSha256 = std::string(64, 'a');
    record.strVersionWritten = "1.2.3";
    record.strDeviceVersionBefore = "1.2.2";
    // The largest number a counter gives: past SQLite's own integer.
    record.nSerialNumber = std::numeric_limits<uint64_t>::max();
    record.strBoardData = "SERIAL 0x001000=FFFFFFFFFFFFFFFF";
    record.strOutcome = "success";
    record.nExitStatus = 0;
    record.nBytes = 65536;
    record.dSeconds = 6.5;
    record.nRetries = 1;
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
    SRunRecord record = EndedRecord();
    {
        std::unique_ptr<CSqliteStore> store = OpenStore();
        ASSERT_TRUE(store);
        SRunRecord begun = record;
        begun.strEndUtc.clear();
        begun.strOutcome.clear();
        begun.nExitStatus = -1;
        ASSERT_TRUE(store->Begin(begun));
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
    const SRunRecord& read = listed->front();
    EXPECT_EQ(read.strRunId, record.strRunId);
    EXPECT_EQ(read.strStation, "工位 3");
    EXPECT_EQ(read.strOperator, "张三");
    EXPECT_EQ(read.strFileName, record.strFileName);
    EXPECT_EQ(read.nSerialNumber, record.nSerialNumber);
    EXPECT_EQ(read.strBoardData, record.strBoardData);
    EXPECT_EQ(read.strOutcome, "success");
    EXPECT_EQ(read.nExitStatus, 0);
    EXPECT_EQ(read.nBytes, 65536);
    EXPECT_DOUBLE_EQ(read.dSeconds, 6.5);
    EXPECT_EQ(read.nRetries, 1);

    // The filters read the Chinese text as the records hold it; a file is
    // found by its base name after a Windows folder separator.
    const struct {
        SRecordFilter filter;
        size_t nExpected;
    } cases[] = {
        {{"", "工位 3", "", ""}, 1},     {{"", "工位 4", "", ""}, 0},  {{"", "", "主板 v2.hex", ""}, 1},
        {{"2026-12-14", "", "", ""}, 0}, {{"", "", "", "success"}, 1},
    };
    for (const auto& c : cases) {
        CResult<std::vector<SRunRecord>> filtered = reopened->List(c.filter);
        ASSERT_TRUE(filtered) << filtered.Reason();
        EXPECT_EQ(filtered->size(), c.nExpected) << c.filter.strStation << c.filter.strFileName;
    }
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
