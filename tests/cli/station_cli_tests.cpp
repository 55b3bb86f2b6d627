// A production station on the command line against simulated boards: each
// board its own serial number in its memory and a record of its run in the
// store, numbers spent by failed runs and recorded with them, a list that
// runs out, and the refusals that come before any port is looked at.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/HexWriter.h"
#include "StationFixtures.h"
#include "core/Sha256.h"

namespace {

constexpr uint32_t kFileAt = 0x1000;
constexpr uint32_t kSerialAt = 0x7000;

Bytes BigEndian(uint64_t nValue, int nSize)
{
    Bytes bytes;
    for (int i = nSize - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(nValue >> (8 * i)));
    return bytes;
}

// Three boards at once: three numbers from the store's counter, each in its
// board's memory where --serial puts it (the file's bytes around it intact),
// each run's record naming its number, its run id the result event's.
TEST(CliStation, ThreeBoardsGetThreeNumbersEachInItsMemoryAndItsRecord)
{
    CTempDir dir;
    const Bytes data = Pattern(600);
    const std::string strFile = dir.Write("app.hex", HexFile(kFileAt, data, 32));
    const std::string strRecords = dir.Path("记录 line.sqlite");
    SBoards boards = StartBoards(3);
    std::vector<std::string> args = {"download", strFile,      "--support-version", "*.*.*",
                                     "--json",   "--serial",   "0x7000:1000:5",     "--serial-layout",
                                     "be4",      "--records",  strRecords,          "--station",
                                     "line-7",   "--operator", "Zhang Wei"};
    for (const auto& pSim : boards.sims)
        args.insert(args.end(), {"--port", pSim->Link()});
    const CCliResult result = RunCli(args);
    ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;

    std::map<std::string, uint64_t> mapSerialOfPath;  // by the device path the result names
    std::map<std::string, uint64_t> mapSerialOfRun;
    for (const nlohmann::json& event : ResultEvents(result.strOut)) {
        ASSERT_TRUE(event.contains("serial_number") && event.contains("run_id")) << event.dump();
        mapSerialOfPath[event["port"].get<std::string>()] = event["serial_number"].get<uint64_t>();
        mapSerialOfRun[event["run_id"].get<std::string>()] = event["serial_number"].get<uint64_t>();
    }
    ASSERT_EQ(mapSerialOfPath.size(), 3u) << result.strOut;
    std::set<uint64_t> given;
    for (const auto& pSim : boards.sims) {
        const uint64_t nSerial = mapSerialOfPath.at(pSim->Link());
        given.insert(nSerial);
        EXPECT_EQ(pSim->StopAndDump(kSerialAt, 4), BigEndian(nSerial, 4)) << pSim->Link();
    }
    EXPECT_EQ(given, (std::set<uint64_t> {1000, 1005, 1010}));

    const std::vector<SRunRecord> records = RecordsIn(strRecords);
    ASSERT_EQ(records.size(), 3u);
    for (const SRunRecord& record : records) {
        SCOPED_TRACE(record.strRunId);
        ASSERT_TRUE(mapSerialOfRun.contains(record.strRunId));
        EXPECT_EQ(record.nSerialNumber, mapSerialOfRun.at(record.strRunId));
        EXPECT_EQ(record.strOutcome, "success");
        EXPECT_EQ(record.nExitStatus, 0);
        EXPECT_EQ(record.strStation, "line-7");
        EXPECT_EQ(record.strOperator, "Zhang Wei");
        EXPECT_EQ(record.strFileName, strFile);
        EXPECT_EQ(record.strFileSha256.size(), 64u);
        EXPECT_EQ(record.strBoardData, fmt::format("SERIAL 0x007000={:08X}", *record.nSerialNumber));
        EXPECT_FALSE(record.strEndUtc.empty());
    }
}

// A file that cannot be written still names itself in its record: by the
// digest of the bytes it holds, as the CSV report names it.
TEST(CliStation, ARunWhoseFileCannotBeLoadedRecordsTheFilesDigest)
{
    CTempDir dir;
    const std::string strText = ":10100000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n";  // a wrong checksum
    const std::string strFile = dir.Write("bad.hex", strText);
    const std::string strRecords = dir.Path("records.sqlite");
    SBoards boards = StartBoards(1);
    const CCliResult result = RunCli(
        {"download", strFile, "--support-version", "*.*.*", "--records", strRecords, "--port", boards.sims[0]->Link()});
    EXPECT_NE(result.nExit, 0) << result.strOut << result.strErr;
    const std::vector<SRunRecord> records = RecordsIn(strRecords);
    ASSERT_EQ(records.size(), 1u) << result.strErr;
    EXPECT_EQ(records[0].strOutcome, "file");
    EXPECT_EQ(records[0].strFileSha256, Sha256Hex(strText));
}

// The file's bytes reach the board with the number beside them; a board
// whose run fails spends its number, which its record keeps with the
// failure, and the next board gets the next one.
TEST(CliStation, AFailedRunSpendsItsNumberAndRecordsIt)
{
    CTempDir dir;
    const Bytes data = Pattern(300);
    const std::string strFile = dir.Write("app.hex", HexFile(kFileAt, data, 32));
    const std::string strRecords = dir.Path("runs.sqlite");
    SBoards boards = StartBoards(1);
    const std::vector<std::string> common = {"download",  strFile,     "--port",          boards.sims[0]->Link(),
                                             "--serial",  "0x7000:42", "--serial-layout", "dec6",
                                             "--records", strRecords};
    // The simulator permits no upgrade of its version unless told to: the run
    // ends before a byte is written.
    const CCliResult refused = RunCli(common);
    EXPECT_EQ(refused.nExit, 4) << refused.strOut << refused.strErr;
    EXPECT_NE(refused.strOut.find("-- Serial number 42 at 0x007000."), std::string::npos) << refused.strOut;
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--support-version", "*.*.*"});
    const CCliResult written = RunCli(args);
    EXPECT_EQ(written.nExit, 0) << written.strOut << written.strErr;
    EXPECT_NE(written.strOut.find("-- Serial number 43 at 0x007000."), std::string::npos) << written.strOut;
    EXPECT_EQ(boards.sims[0]->StopAndDump(kSerialAt, 6), Bytes({'0', '0', '0', '0', '4', '3'}));

    const std::vector<SRunRecord> records = RecordsIn(strRecords);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].nSerialNumber, 42u);
    EXPECT_EQ(records[0].strOutcome, "connection");
    EXPECT_EQ(records[0].nExitStatus, 4);
    EXPECT_EQ(records[1].nSerialNumber, 43u);
    EXPECT_EQ(records[1].strOutcome, "success");
}

// A list gives each value once across runs: past its last line a board's
// run is refused before its port opens, with the store's reason, exit
// status "record", and no record of a run that never was.
TEST(CliStation, AListUsedUpRefusesTheNextBoardBeforeItsPortOpens)
{
    CTempDir dir;
    const std::string strFile = dir.Write("app.hex", HexFile(kFileAt, Pattern(100), 32));
    const std::string strList = dir.Write("numbers.txt", "0x0A0B0C\n\n0x0D0E0F\n");
    const std::string strRecords = dir.Path("runs.sqlite");
    SBoards boards = StartBoards(3);
    const auto run = [&](const std::string& strPort) {
        return RunCli({"download", strFile, "--port", strPort, "--support-version", "*.*.*", "--serial", "0x7000",
                       "--serial-list", strList, "--serial-layout", "le3", "--records", strRecords});
    };
    const CCliResult first = run(boards.sims[0]->Link());
    ASSERT_EQ(first.nExit, 0) << first.strOut << first.strErr;
    const CCliResult second = run(boards.sims[1]->Link());
    ASSERT_EQ(second.nExit, 0) << second.strOut << second.strErr;
    const CCliResult third = run(boards.sims[2]->Link());
    EXPECT_EQ(third.nExit, 10) << third.strOut << third.strErr;
    const std::string strWhy = "the list " + strList + " is used up: all 2 values were given";
    EXPECT_NE((third.strOut + third.strErr).find(strWhy), std::string::npos) << third.strOut << third.strErr;
    EXPECT_EQ(third.strOut.find("cmdcheckid"), std::string::npos) << "the board was not spoken to: " << third.strOut;
    EXPECT_NE(boards.sims[2]->StopAndDump(kFileAt, 100), Pattern(100)) << "nothing was written";
    EXPECT_EQ(boards.sims[0]->StopAndDump(kSerialAt, 3), Bytes({0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(boards.sims[1]->StopAndDump(kSerialAt, 3), Bytes({0x0F, 0x0E, 0x0D}));
    const std::vector<SRunRecord> records = RecordsIn(strRecords);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].nSerialNumber, 0x0A0B0Cu);
    EXPECT_EQ(records[1].nSerialNumber, 0x0D0E0Fu);
}

// What cannot work is refused before any port is looked at: the port named
// does not exist, and no line about it appears; nor is a store made.
TEST(CliStation, RefusesBeforeAnyPortIsLookedAt)
{
    CTempDir dir;
    // A block of 0xFF at 0x2000 that a download leaves out is still the file's.
    Bytes data = Pattern(64);
    std::fill(data.begin() + 16, data.begin() + 32, uint8_t {0xFF});
    const std::string strFile = dir.Write("app.hex", HexFile(0x1FF0, data, 16));
    const std::string strRecords = dir.Path("runs.sqlite");
    struct SCase {
        std::vector<std::string> extra;
        std::string strLine;
        int nExit;
    } const cases[] = {
        {{"--serial", "0x2004:1", "--records", strRecords},
         "the bytes for each board cannot go into " + strFile +
             ": the bytes at 0x002004 overlap the file's data at 0x002004",
         2},
        {{"--patch", "0x1FFE:0102", "--records", strRecords},
         "the bytes for each board cannot go into " + strFile +
             ": the bytes at 0x001FFE overlap the file's data at 0x001FFE",
         2},
        {{"--serial", "0xFFFFFE:1", "--records", strRecords},
         "4 bytes at 0xFFFFFE run past 0xFFFFFF, the device's last address",
         2},
        {{"--serial", "0x1000000:1", "--records", strRecords}, "lies past 0xFFFFFF, the device's last address", 2},
        {{"--serial", "0x7000:1"},
         "--serial needs --records: the store keeps the counter, so that no number is given twice",
         2},
        {{"--serial", "0x7000:1", "--records", "postgresql://line:s3cret@db.example/line"},
         "--records: the records target holds a password",
         2},
        {{"--records", "host=db.example dbname=line password=s3cret"},
         "--records: the records target holds a password",
         2},
        {{"--serial", "0x7000:70000", "--serial-layout", "le2", "--records", strRecords},
         "--serial: serial number 70000 does not fit in 2 bytes",
         2},
        {{"--records", dir.Path("no/such/folder/runs.sqlite")}, "--records: ", 10},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strLine);
        std::vector<std::string> args = {"download",          strFile, "--port", dir.Path("no-such-port"),
                                         "--support-version", "*.*.*"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CCliResult result = RunCli(args);
        EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
        EXPECT_NE(result.strErr.find(c.strLine), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strOut, "") << "nothing of a run";
        EXPECT_EQ(result.strErr.find("s3cret"), std::string::npos) << "the password is never shown";
        EXPECT_FALSE(std::filesystem::exists(strRecords)) << "no store is made for a refused command";
    }
}

// Section "production" of the settings file stands in for the options, and
// an option given wins over its key; a password in Records= is refused as
// on the command line.
TEST(CliStation, TakesTheSettingsFilesProductionKeysAndLetsOptionsWin)
{
    CTempDir dir;
    const std::string strFile = dir.Write("app.hex", HexFile(kFileAt, Pattern(100), 32));
    const std::string strRecords = dir.Path("runs.sqlite");
    const std::string strIni = dir.Write("station.Ini", "[production]\nRecords=" + strRecords +
                                                            "\nSerial=0x7000:500\nSerialLayout=be2\n"
                                                            "Station=bench-3\nPatch=0x7010:CAFE 0x7020:01\n");
    SBoards boards = StartBoards(2);
    const auto run = [&](const std::string& strPort, const std::string& strIniPath, std::vector<std::string> extra) {
        std::vector<std::string> args = {"download",          strFile, "--port", strPort,
                                         "--support-version", "*.*.*", "--ini",  strIniPath};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(args);
    };
    const CCliResult fromKeys = run(boards.sims[0]->Link(), strIni, {});
    ASSERT_EQ(fromKeys.nExit, 0) << fromKeys.strOut << fromKeys.strErr;
    const CCliResult withOption = run(boards.sims[1]->Link(), strIni, {"--serial-layout", "le2"});
    ASSERT_EQ(withOption.nExit, 0) << withOption.strOut << withOption.strErr;
    Bytes expected(0x21, 0xFF);
    expected[0] = 0x01;
    expected[1] = 0xF4;
    expected[0x10] = 0xCA;
    expected[0x11] = 0xFE;
    expected[0x20] = 0x01;
    EXPECT_EQ(boards.sims[0]->StopAndDump(kSerialAt, 0x21), expected);
    EXPECT_EQ(boards.sims[1]->StopAndDump(kSerialAt, 2), Bytes({0xF5, 0x01}));
    const std::vector<SRunRecord> records = RecordsIn(strRecords);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].strStation, "bench-3");
    EXPECT_EQ(records[0].strBoardData, "SERIAL 0x007000=01F4; PATCH 0x007010=CAFE; PATCH 0x007020=01");

    const std::string strBadIni =
        dir.Write("bad.Ini", "[production]\nRecords=postgresql://line:s3cret@db.example/line\n");
    const CCliResult refused = run(boards.sims[0]->Link(), strBadIni, {});
    EXPECT_EQ(refused.nExit, 2);
    EXPECT_NE(refused.strErr.find("Records=: the records target holds a password"), std::string::npos)
        << refused.strErr;
    EXPECT_EQ(refused.strErr.find("s3cret"), std::string::npos);
}

// A watch gives each board plugged in its own number, one after another,
// each in its board's memory and in its record.
TEST(CliStation, AWatchGivesEachBoardPluggedInItsOwnNumber)
{
    CTempDir work;
    std::vector<std::unique_ptr<CTempDir>> places;
    std::string strPins = "[Ports]\r\n";
    for (int i = 0; i < 3; ++i) {
        places.push_back(std::make_unique<CTempDir>());
        strPins += fmt::format("COM{}={}\r\n", 20 + i, places.back()->Path("ttyDEV"));
    }
    const std::string strIni = work.Write("pins.Ini", strPins);
    const std::string strFile = work.Write("app.hex", HexFile(kFileAt, Pattern(200), 32));
    const std::string strRecords = work.Path("runs.sqlite");
    CChildProcess cli(VANTREL_CLI_EXE, {"download", strFile, "--watch", "--json", "--ini", strIni, "--support-version",
                                        "*.*.*", "--serial", "0x7000:1", "--records", strRecords});
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"watch\"")) << cli.Out() << cli.Err();
    std::vector<std::unique_ptr<CSimProcess>> boards;
    for (int i = 0; i < 3; ++i) {
        boards.push_back(std::make_unique<CSimProcess>(*places[static_cast<size_t>(i)], std::vector<std::string> {}));
        ASSERT_TRUE(boards.back()->Ready());
        ASSERT_TRUE(cli.WaitForOutput(fmt::format("\"done\":{}", i + 1), 20000)) << cli.Out() << cli.Err();
    }
    cli.Signal(SIGINT);
    ASSERT_EQ(cli.Wait(10000), 0) << cli.Err();
    std::map<std::string, uint64_t> mapSerialOfPort;
    for (const nlohmann::json& event : ResultEvents(cli.Out()))
        mapSerialOfPort[event.at("port").get<std::string>()] = event.at("serial_number").get<uint64_t>();
    ASSERT_EQ(mapSerialOfPort.size(), 3u) << cli.Out();
    for (size_t i = 0; i < boards.size(); ++i) {
        const uint64_t nSerial = mapSerialOfPort.at(places[i]->Path("ttyDEV"));
        EXPECT_EQ(nSerial, i + 1) << "the boards came one after another";
        EXPECT_EQ(boards[i]->StopAndDump(kSerialAt, 4), Bytes({static_cast<uint8_t>(nSerial), 0, 0, 0}));
    }
    const std::vector<SRunRecord> records = RecordsIn(strRecords);
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].nSerialNumber, i + 1);
        EXPECT_EQ(records[i].strOutcome, "success");
    }
}

}  // namespace
