// One records file shared: by threads each with its own store, by several
// processes at once (as a watch and CLI runs on one station), and by a user
// who may not write it.
#include <filesystem>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/ChildProcess.h"
#include "common/TempDir.h"
#include "records/SqliteStore.h"

namespace {

// Checks that the numbers given are nFirst, nFirst + 1, ... each once, and
// that each is in exactly one record of the file.
void ExpectEachNumberOnceAndRecorded(const std::string& strPath, std::vector<uint64_t> numbers, uint64_t nFirst,
                                     size_t nCount)
{
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), nCount);
    for (size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], nFirst + i) << "a number given twice or skipped";
    CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(strPath);
    ASSERT_TRUE(store) << store.Reason();
    CResult<std::vector<SRunRecord>> records = (*store)->List({});
    ASSERT_TRUE(records) << records.Reason();
    std::map<uint64_t, int> recorded;
    for (const SRunRecord& record : *records) {
        if (record.nSerialNumber)
            ++recorded[*record.nSerialNumber];
    }
    EXPECT_EQ(recorded.size(), nCount);
    for (const auto& [nNumber, nRecords] : recorded)
        EXPECT_EQ(nRecords, 1) << nNumber;
}

TEST(SqliteSharing, EightThreadsWithStoresOfTheirOwnNeverGetOneNumber)
{
    CTempDir dir;
    const std::string strPath = dir.Path("runs.sqlite");
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<std::string> failures(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(strPath);
                if (!store) {
                    failures[t] = store.Reason();
                    return;
                }
                for (int i = 0; i < kEach; ++i) {
                    CResult<uint64_t> number = (*store)->TakeSerial("serial", 100, 1, NewRunId());
                    if (!number) {
                        failures[t] = number.Reason();
                        return;
                    }
                    taken[t].push_back(*number);
                }
            });
        }
    }
    std::vector<uint64_t> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
        all.insert(all.end(), taken[t].begin(), taken[t].end());
    }
    ExpectEachNumberOnceAndRecorded(strPath, all, 100, kThreads * kEach);
}

TEST(SqliteSharing, ThreadsSharingOneStoreTakeTurns)
{
    CTempDir dir;
    CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(dir.Path("runs.sqlite"));
    ASSERT_TRUE(store) << store.Reason();
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::vector<uint64_t>> taken(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    CResult<uint64_t> number = (*store)->TakeSerial("serial", 1, 1, NewRunId());
                    if (number)
                        taken[t].push_back(*number);
                }
            });
        }
    }
    std::vector<uint64_t> all;
    for (const std::vector<uint64_t>& numbers : taken)
        all.insert(all.end(), numbers.begin(), numbers.end());
    ExpectEachNumberOnceAndRecorded(dir.Path("runs.sqlite"), all, 1, kThreads * kEach);
}

TEST(SqliteSharing, EightProcessesAtOnceNeverGetOneNumber)
{
    CTempDir dir;
    const std::string strPath = dir.Path("runs.sqlite");
    constexpr int kProcesses = 8, kEach = 25;
    std::vector<std::unique_ptr<CChildProcess>> clients;
    for (int p = 0; p < kProcesses; ++p) {
        clients.push_back(std::make_unique<CChildProcess>(
            RECORDS_TEST_CLIENT, std::vector<std::string> {"take", strPath, "serial", std::to_string(kEach)}));
        ASSERT_TRUE(clients.back()->Started());
    }
    std::vector<uint64_t> all;
    for (std::unique_ptr<CChildProcess>& client : clients) {
        ASSERT_EQ(client->Wait(120000), 0) << client->Err();
        std::istringstream lines(client->Out());
        for (uint64_t nNumber; lines >> nNumber;)
            all.push_back(nNumber);
    }
    ExpectEachNumberOnceAndRecorded(strPath, all, 1, kProcesses * kEach);
}

// The reason another user (nobody, as root; this user with the file's write
// permission taken away, otherwise) gets opening strPath.
std::string OpenAsAnotherUser(const std::string& strPath)
{
    std::vector<std::string> args {"--reuid=65534",     "--regid=65534", "--clear-groups",
                                   RECORDS_TEST_CLIENT, "open",          strPath};
    if (::geteuid() != 0)
        args.erase(args.begin(), args.begin() + 4);
    CChildProcess client(::geteuid() == 0 ? "/usr/bin/setpriv" : RECORDS_TEST_CLIENT, args);
    if (client.Wait(60000) == 0)
        return "opened";
    return client.Err();
}

TEST(SqliteSharing, AFileThisUserMayNotWriteIsRefusedAtTheOpen)
{
    // Root may write any file whatever its mode, so as root the store is
    // opened by a process that has become nobody, as a user runs it.
    CTempDir dir;
    const std::string strFolder = dir.Path("");
    const std::string strFile = dir.Path("runs.sqlite");
    const std::string strClosed = dir.Path("closed");
    {
        CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(strFile);
        ASSERT_TRUE(store) << store.Reason();
        SRunRecord record;
        record.strRunId = NewRunId();
        record.strOutcome = "passed";
        ASSERT_TRUE((*store)->Finish(record));
    }
    std::filesystem::create_directory(strClosed);
    ASSERT_EQ(::chmod(strFolder.c_str(), 0777), 0);
    struct SCase {
        const char* pName;
        std::string strPath;
        mode_t nFileMode;
        mode_t nFolderMode;
        std::string strReason;
    } const cases[] = {
        {"writable", strFile, 0666, 0777, "opened"},
        {"read-only file", strFile, 0444, 0777,
         strFile + ": this user may not write it, and every run writes its record there\n"},
        {"read-only folder, new file", strClosed + "/runs.sqlite", 0, 0555,
         strClosed + "/runs.sqlite: this user may not write its folder, where SQLite keeps the file's journal\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        if (c.nFileMode) {
            ASSERT_EQ(::chmod(strFile.c_str(), c.nFileMode), 0);
        }
        ASSERT_EQ(::chmod(strClosed.c_str(), c.nFolderMode), 0);
        EXPECT_EQ(OpenAsAnotherUser(c.strPath), c.strReason);
    }
    ::chmod(strClosed.c_str(), 0755);
}

TEST(SqliteSharing, AFullDiskGivesSQLitesReasonWithThePath)
{
    // A disk of 256 KiB of its own: a tmpfs mounted in a mount namespace of
    // the test's, which only root may make.
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "a small disk of the test's own needs root and unshare";
    CTempDir dir;
    const std::string strDisk = dir.Path("disk");
    std::filesystem::create_directory(strDisk);
    const std::string strFile = strDisk + "/runs.sqlite";
    CChildProcess client("/usr/bin/unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                              "mount -t tmpfs -o size=256k vantrel-full \"$1\" || exit 77; exec "
                                              "\"$2\" fill \"$1/runs.sqlite\"",
                                              "sh", strDisk, RECORDS_TEST_CLIENT});
    const int nExit = client.Wait(120000);
    // A container may keep even root from making a mount namespace.
    if (nExit == 77 || client.Err().starts_with("unshare: "))
        GTEST_SKIP() << "no disk of the test's own can be mounted here: " << client.Err();
    ASSERT_EQ(nExit, 1) << client.Err();
    EXPECT_EQ(client.Err(), strFile + ": database or disk is full\n");
}

// Stations started together on a file no one has made yet (a watch's first
// boards on a new line): every one opens it, none is turned away as locked.
TEST(SqliteSharing, StoresOpenedAtOnceOnANewFileAllOpen)
{
    constexpr int kRounds = 20;
    constexpr int kStores = 4;
    CTempDir dir;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        const std::string strPath = dir.Path("runs" + std::to_string(nRound) + ".sqlite");
        std::vector<std::string> failures(kStores);
        std::vector<std::thread> stores;
        for (int i = 0; i < kStores; ++i) {
            stores.emplace_back([&, i] {
                CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(strPath);
                if (!store)
                    failures[i] = store.Reason();
            });
        }
        for (std::thread& store : stores)
            store.join();
        for (const std::string& strFailure : failures)
            ASSERT_EQ(strFailure, "") << "round " << nRound;
    }
}

}  // namespace
