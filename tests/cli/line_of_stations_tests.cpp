// A line of stations on the command line: eight processes taking serial
// numbers from one PostgreSQL server, a server that goes away in the middle
// of a line and comes back, and a process killed after its board was
// verified and before its record was ended.
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "common/HexWriter.h"
#include "common/PostgresServer.h"
#include "common/PtyPair.h"
#include "StationFixtures.h"

namespace {

constexpr uint32_t kFileAt = 0x1000;

// The lines psql printed, each split at "|".
std::vector<std::vector<std::string>> Rows(const std::string& strOut)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        std::vector<std::string> fields;
        std::istringstream line(strLine);
        for (std::string strField; std::getline(line, strField, '|');)
            fields.push_back(strField);
        rows.push_back(fields);
    }
    return rows;
}

// A download on the command line, not waited for: several run at once.
std::unique_ptr<CChildProcess> StartCli(const std::vector<std::string>& args,
                                        const CChildStreams& streams = CChildStreams())
{
    ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
    return std::make_unique<CChildProcess>(VANTREL_CLI_EXE, args, streams);
}

// SQLite's write lock on a file, held as another process's long write holds
// it: a writer of the file waits until it is let go.
class CWriteLock {
public:
    explicit CWriteLock(const std::string& strPath)
    {
        if (sqlite3_open_v2(strPath.c_str(), &m_pDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            m_bHeld = sqlite3_exec(m_pDb, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~CWriteLock()
    {
        if (m_bHeld)
            sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_pDb);
    }
    CWriteLock(const CWriteLock&) = delete;
    CWriteLock& operator=(const CWriteLock&) = delete;
    bool Held() const { return m_bHeld; }

private:
    sqlite3* m_pDb = nullptr;
    bool m_bHeld = false;
};

// Eight stations at once on one server, each writing five boards a run, 25
// runs each: 1000 numbers, every one given once and recorded once, with the
// run that took it. The first board of each station refuses a write twice
// in its life: those runs fail, and their numbers are spent and recorded
// with the failure, never given again, so the numbers still run on without
// a gap.
TEST(CliLine, EightStationsTakeAThousandNumbersFromOneServerEachOnce)
{
    constexpr int kStations = 8;
    constexpr int kBoards = 5;
    constexpr int kRuns = 25;
    constexpr uint64_t kStart = 70000;
    constexpr int kTaken = kStations * kBoards * kRuns;
    CPostgresServer server;
    ASSERT_EQ(server.Problem(), "");
    CTempDir dir;
    const std::string strFile = dir.Write("app.hex", HexFile(kFileAt, Pattern(16), 16));
    std::vector<SBoards> stations(kStations);
    for (SBoards& boards : stations) {
        boards.Add({"--fault", "c2:refuse@3", "--fault", "c2:refuse@60"});
        for (int i = 1; i < kBoards; ++i)
            boards.Add();
    }

    std::map<std::string, uint64_t> mapSerialOfRun;  // by run id, from the result events
    std::multiset<uint64_t> given;
    int nFailedRuns = 0;
    for (int nRun = 0; nRun < kRuns; ++nRun) {
        std::vector<std::unique_ptr<CChildProcess>> processes;
        for (int n = 0; n < kStations; ++n) {
            std::vector<std::string> args = {"download",
                                             strFile,
                                             "--support-version",
                                             "*.*.*",
                                             "--json",
                                             "--serial",
                                             "0x7000:" + std::to_string(kStart),
                                             "--records",
                                             server.Target(),
                                             "--records-spool",
                                             dir.Path("spool-" + std::to_string(n) + ".sqlite"),
                                             "--station",
                                             "station-" + std::to_string(n)};
            const std::vector<std::string> ports = stations[n].PortArgs();
            args.insert(args.end(), ports.begin(), ports.end());
            processes.push_back(StartCli(args));
        }
        for (const auto& pProcess : processes) {
            const int nExit = pProcess->Wait(120000);
            ASSERT_TRUE(nExit == 0 || nExit == 5) << nExit << pProcess->Out() << pProcess->Err();
            nFailedRuns += nExit == 5 ? 1 : 0;
            for (const nlohmann::json& event : ResultEvents(pProcess->Out())) {
                ASSERT_TRUE(event.contains("serial_number")) << event.dump();
                const uint64_t nSerial = event["serial_number"].get<uint64_t>();
                mapSerialOfRun[event["run_id"].get<std::string>()] = nSerial;
                given.insert(nSerial);
            }
        }
    }
    // Each station's faulty board failed exactly two of its runs.
    EXPECT_EQ(nFailedRuns, 2 * kStations);
    ASSERT_EQ(mapSerialOfRun.size(), static_cast<size_t>(kTaken));
    EXPECT_EQ(std::set<uint64_t>(given.begin(), given.end()).size(), given.size()) << "a number given twice";
    EXPECT_EQ(*given.begin(), kStart);
    EXPECT_EQ(*given.rbegin(), kStart + kTaken - 1) << "numbers skipped";

    // The server's own rows: each run once, with the number its result named.
    const auto rows = Rows(server.Sql("SELECT run_id, serial_number, outcome, exit_status FROM vantrel_runs"));
    ASSERT_EQ(server.Problem(), "");
    ASSERT_EQ(rows.size(), static_cast<size_t>(kTaken));
    std::set<uint64_t> recorded;
    int nFailedRecords = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        SCOPED_TRACE(row[0]);
        ASSERT_TRUE(mapSerialOfRun.contains(row[0]));
        EXPECT_EQ(std::stoull(row[1]), mapSerialOfRun.at(row[0]));
        recorded.insert(std::stoull(row[1]));
        if (row[2] == "success") {
            EXPECT_EQ(row[3], "0");
        } else {
            EXPECT_EQ(row[3], "5") << row[2];
            ++nFailedRecords;
        }
    }
    EXPECT_EQ(recorded.size(), static_cast<size_t>(kTaken));
    EXPECT_EQ(nFailedRecords, 2 * kStations);
    EXPECT_EQ(server.Sql("SELECT next_value FROM vantrel_counters WHERE name = 'serial'"),
              std::to_string(kStart + kTaken) + "\n");
}

// The server stops in the middle of a line: runs without serial numbers go
// on, their records kept in the station's spool; the first run after it is
// back sends them. Every run is on the server once, the spool is empty,
// and a run after that sends nothing again.
TEST(CliLine, AServerStoppedInTheMiddleOfALineGetsEveryRunOnceWhenBack)
{
    CPostgresServer server;
    ASSERT_EQ(server.Problem(), "");
    CTempDir dir;
    const std::string strFile = dir.Write("app.hex", HexFile(kFileAt, Pattern(16), 16));
    const std::string strSpool = dir.Path("spool.sqlite");
    SBoards boards = StartBoards(2);
    std::vector<std::string> args = {"download",  strFile,         "--support-version", "*.*.*",  "--json",
                                     "--records", server.Target(), "--records-spool",   strSpool, "--station",
                                     "line-3"};
    const std::vector<std::string> ports = boards.PortArgs();
    args.insert(args.end(), ports.begin(), ports.end());
    std::vector<std::string> runIds;
    const auto run = [&] {
        const CCliResult result = RunCli(args, 60000);
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        for (const nlohmann::json& event : ResultEvents(result.strOut))
            runIds.push_back(event.at("run_id").get<std::string>());
    };

    run();
    run();
    ASSERT_TRUE(server.Stop()) << server.Problem();
    for (int i = 0; i < 3; ++i)
        run();
    EXPECT_EQ(RecordsIn(strSpool).size(), 6u) << "the runs while the server was away";
    ASSERT_TRUE(server.Start()) << server.Problem();
    run();
    run();
    ASSERT_EQ(runIds.size(), 14u);
    EXPECT_EQ(std::set<std::string>(runIds.begin(), runIds.end()).size(), runIds.size());
    for (const std::string& strRunId : runIds) {
        SCOPED_TRACE(strRunId);
        EXPECT_EQ(server.Sql("SELECT count(*), min(outcome), min(end_utc) <> '' FROM vantrel_runs WHERE run_id = '" +
                             strRunId + "'"),
                  "1|success|t\n");
    }
    EXPECT_EQ(server.Sql("SELECT count(*) FROM vantrel_runs"), "14\n");
    EXPECT_EQ(RecordsIn(strSpool).size(), 0u) << "the spool was sent";
}

// A process killed after the verify pass and before its run's record was
// ended, to a SQLite file or, with the server away at that moment, to the
// spool: the run stays unended (no outcome, exit -1), once; the next run's
// record is added as usual, and on a server the spooled record arrives with
// the next start, once. The moment is made sure, not waited out: the run
// asks before writing an older version, which holds it after its record
// was begun; the file its record goes to is then locked as another writer
// would, so that ending the record waits, and the kill comes once the
// verify pass has said its verdict.
TEST(CliLine, AProcessKilledAfterTheVerifyPassLeavesItsRunUnendedOnce)
{
    for (const bool bServer : {false, true}) {
        SCOPED_TRACE(bServer ? "server away" : "SQLite file");
        CTempDir dir;
        const std::string strFile = dir.Write("app.hex", HexFile(kFileAt, Pattern(16), 16));
        const std::string strSpool = dir.Path("spool.sqlite");
        std::unique_ptr<CPostgresServer> pServer;
        if (bServer) {
            pServer = std::make_unique<CPostgresServer>();
            ASSERT_EQ(pServer->Problem(), "");
            ASSERT_TRUE(pServer->Stop()) << pServer->Problem();
        }
        const std::string strTarget = bServer ? pServer->Target() : dir.Path("runs.sqlite");
        const std::string strWrittenTo = bServer ? strSpool : strTarget;
        SBoards boards = StartBoards(1);
        const std::vector<std::string> common = {"download",  strFile,   "--port",          boards.sims[0]->Link(),
                                                 "--records", strTarget, "--records-spool", strSpool};

        CPtyPair terminal;
        CChildStreams streams;
        streams.strInputPath = terminal.SlavePath();
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--burn-type", "2", "--version", "0.0.1"});
        const std::unique_ptr<CChildProcess> pKilled = StartCli(args, streams);
        ASSERT_TRUE(pKilled->WaitForError("[y/N]", 30000)) << pKilled->Out() << pKilled->Err();
        // The record was begun before the board was spoken to.
        const std::vector<SRunRecord> begun = RecordsIn(strWrittenTo);
        ASSERT_EQ(begun.size(), 1u);
        EXPECT_FALSE(RecordEnded(begun[0]));
        const std::string strRunId = begun[0].strRunId;
        {
            const CWriteLock lock(strWrittenTo);
            ASSERT_TRUE(lock.Held());
            terminal.Send({'y', '\n'});
            ASSERT_TRUE(pKilled->WaitForOutput("-- Verify successfully.", 30000)) << pKilled->Out() << pKilled->Err();
            pKilled->Signal(SIGKILL);
            ASSERT_EQ(pKilled->Wait(10000), 128 + SIGKILL) << pKilled->Out() << pKilled->Err();
        }
        if (bServer) {
            ASSERT_TRUE(pServer->Start()) << pServer->Problem();
        }

        args = common;
        args.insert(args.end(), {"--support-version", "*.*.*", "--json"});
        const CCliResult next = RunCli(args);
        ASSERT_EQ(next.nExit, 0) << next.strOut << next.strErr;
        const nlohmann::json result = FirstResultEvent(next.strOut);
        ASSERT_TRUE(result.is_object()) << next.strOut;
        const std::string strNextId = result.at("run_id").get<std::string>();

        const std::vector<SRunRecord> records = RecordsIn(bServer ? strTarget : strWrittenTo);
        ASSERT_EQ(records.size(), 2u);
        std::map<std::string, SRunRecord> mapById;
        for (const SRunRecord& record : records)
            mapById[record.strRunId] = record;
        ASSERT_TRUE(mapById.contains(strRunId) && mapById.contains(strNextId));
        EXPECT_EQ(mapById[strRunId].strOutcome, "");
        EXPECT_EQ(mapById[strRunId].nExitStatus, -1);
        EXPECT_EQ(mapById[strRunId].strEndUtc, "");
        EXPECT_EQ(mapById[strNextId].strOutcome, "success");
        EXPECT_EQ(mapById[strNextId].nExitStatus, 0);
        if (bServer) {
            EXPECT_EQ(pServer->Sql("SELECT count(*) FROM vantrel_runs WHERE run_id = '" + strRunId + "'"), "1\n");
            EXPECT_EQ(RecordsIn(strSpool).size(), 0u) << "the spool was sent";
        }

        const CCliResult listed = RunCli({"records", "--records", strTarget});
        ASSERT_EQ(listed.nExit, 0) << listed.strOut << listed.strErr;
        std::istringstream lines(listed.strOut);
        int nLines = 0;
        for (std::string strLine; std::getline(lines, strLine);) {
            if (strLine.find(strRunId) == std::string::npos)
                continue;
            ++nLines;
            EXPECT_NE(strLine.find("unended"), std::string::npos) << strLine;
        }
        EXPECT_EQ(nLines, 1) << listed.strOut;
    }
}

}  // namespace
