// vantrel-cli end to end, against vantrel-sim on a pseudo-terminal: both run
// as the programs a production line would run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "CliFixtures.h"
#include "common/ChildProcess.h"
#include "common/HexWriter.h"
#include "common/PtyPair.h"
#include "common/ElfWriter.h"
#include "common/SrecWriter.h"
#include "common/TempDir.h"
#include "SimProcess.h"
#include "core/Sha256.h"
#include "serial/CSerialLink.h"

namespace {

// The whole log of a download of strFile by path that went through.
std::string SuccessfulLog(const std::string& strFile)
{
    // The exact standard output of a one-port download that went through. Tests compare it whole,
    // so any added, dropped or reworded line fails them. Where several ports run, each line
    // carries a port prefix instead, and PortLines strips it first.
    return "##  the cmdcheckid is ok!\n"
           "-- Downloading file " +
           strFile +
           " ...\n"
           "-- Verifying ...\n"
           "-- Verify successfully.\n"
           "##  the disconnect is ok!\n"
           "-- Download successfully.\n";
}

// 5000 pattern bytes are written as Intel HEX at 0x2F000. The test then checks the log word for
// word, that the port was let go, and the device's memory.
TEST(CliDownload, WritesTheFileIntoTheDeviceWithTheDialogsLog)
{
    CTempDir dir;
    CSimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready());
    // Pattern gives byte i as i*7+3 modulo 256 (3, 10, 17, …), so a shifted or misplaced block
    // cannot match by chance the way a constant fill could.
    const Bytes data = Pattern(5000);
    const std::string strFile = dir.Write("firmware.hex", HexFile(0x2F000, data, 32));
    // "*.*.*" lets any device version through, so only the writing is under test here.
    const CCliResult result = RunCli({"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*"});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    EXPECT_EQ(result.strOut, SuccessfulLog(strFile));
    // PortReleased opens the link itself and succeeds only if the CLI no longer holds the line.
    EXPECT_TRUE(sim.PortReleased());
    // StopAndDump gives an empty vector when the memory file is too short, so a device that never
    // got the bytes fails this comparison.
    EXPECT_EQ(sim.StopAndDump(0x2F000, data.size()), data);
}

// A raw binary goes where --address puts it, an S-record file where its
// records say and an ELF file where its segments are loaded; on several
// ports at once each device gets the same image.
TEST(CliDownload, RawBinarySrecordAndElfFilesReachTheDevice)
{
    // One 1000-byte pattern for every case, so each dump is checked against the same bytes.
    const Bytes data = Pattern(1000);
    // nAt is where the image must land, and nPorts is how many simulators one run writes.
    struct Case {
        const char* pName;
        std::string strContent;
        std::vector<std::string> extra;
        uint32_t nAt;
        int nPorts;
    };
    // Upper-case names show that the extension is matched without regard to case. "4096" is read
    // as decimal 0x1000. The AXF segment carries 0x700 and 0x800000, and the bytes are expected at
    // 0x700.
    const Case cases[] = {
        {"app.bin", std::string(data.begin(), data.end()), {"--address", "0x1F008"}, 0x1F008, 1},
        {"app.BIN", std::string(data.begin(), data.end()), {"--address", "4096"}, 0x1000, 2},
        {"app.s37", SrecFile(0x2000F0, data, 32), {}, 0x2000F0, 1},
        {"app.mot", SrecFile(0x300, data), {}, 0x300, 2},
        {"app.elf",
         ElfFile({}, {{1, 0x4000F0, 0x4000F0, std::string(data.begin(), data.end()), 0x40}}),
         {},
         0x4000F0,
         1},
        {"APP.AXF",
         ElfFile({true, true}, {{1, 0x700, 0x800000, std::string(data.begin(), data.end()), 0}}),
         {},
         0x700,
         2},
    };
    // Fresh simulators for each case, so no memory from an earlier case can make a dump match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::vector<std::unique_ptr<CTempDir>> dirs;
        std::vector<std::unique_ptr<CSimProcess>> sims;
        for (int i = 0; i < c.nPorts; ++i) {
            dirs.push_back(std::make_unique<CTempDir>());
            sims.push_back(std::make_unique<CSimProcess>(*dirs.back(), std::vector<std::string> {}));
            ASSERT_TRUE(sims.back()->Ready());
        }
        // The file sits in the first simulator's folder; where it sits has no bearing on the run.
        const std::string strFile = dirs[0]->Write(c.pName, c.strContent);
        std::vector<std::string> args = {"download", strFile, "--support-version", "*.*.*"};
        for (const auto& pSim : sims)
            args.insert(args.end(), {"--port", pSim->Link()});
        // The case's own options go after the ports; for the binaries that is --address.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CCliResult result = RunCli(args);
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        // Only a one-port run prints the bare log. With two ports each line carries its port, so
        // the log is not compared.
        if (c.nPorts == 1) {
            EXPECT_EQ(result.strOut, SuccessfulLog(strFile));
        }
        // Every device must hold the same bytes at the same address.
        for (const auto& pSim : sims)
            EXPECT_EQ(pSim->StopAndDump(c.nAt, data.size()), data);
    }
}

// --address belongs to a raw binary: missing there, given elsewhere or
// unreadable, the command line is refused before any device is touched.
TEST(CliDownload, AddressIsRequiredForABinaryAndRefusedForTheOtherFormats)
{
    CTempDir dir;
    CSimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready());
    // Two bytes with no address of their own, so a run of this file alone must be refused.
    const std::string strBin = dir.Write("app.bin", "\x12\x34");
    const std::string strHex = dir.Write("app.hex", HexFile(0x100, Pattern(16)));
    const std::string strSrec = dir.Write("app.s19", SrecFile(0x100, Pattern(16)));
    struct Case {
        std::vector<std::string> args;
        std::string strError;
    };
    // An empty strError checks only the exit status and the one-line stderr. The exact wording is
    // pinned for the missing and the misplaced address. 0x100000000 is one past 32 bits, "0x" has
    // no digits, and "-16" is negative.
    const Case cases[] = {
        {{"download", strBin}, strBin + ": a raw binary file holds no address: give --address, e.g. --address 0x8000"},
        {{"download", strBin, "--port", sim.Link(), "--port", sim.Link() + "x"}, ""},
        {{"download", strHex, "--address", "0x100"},
         strHex + ": --address is for raw binary files only; Intel HEX files carry their own addresses"},
        {{"download", strSrec, "--address", "0"}, ""},
        {{"download", strBin, "--address", "0x100000000"}, ""},
        {{"download", strBin, "--address", "0x"}, ""},
        {{"download", strBin, "--address", "-16"}, ""},
        {{"download", strBin, "--watch", "--include-present"}, ""},
        {{"info", strBin}, ""},
        {{"info", strSrec, "--address", "0x100"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A download case with neither --port nor --watch gets the simulator's port. The refusal
        // then cannot come from a missing port, and a wrongful start would reach a real device and
        // show in the dump.
        if (std::find(args.begin(), args.end(), "--port") == args.end() &&
            std::find(args.begin(), args.end(), "--watch") == args.end() && args[0] == "download")
            args.insert(args.end(), {"--port", sim.Link()});
        SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
        const CCliResult result = RunCli(args, 10000);
        // Status 2 with nothing on stdout and exactly one line on stderr is the shape of every
        // command-line refusal.
        EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
        EXPECT_TRUE(result.strOut.empty()) << result.strOut;
        EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
        if (!c.strError.empty()) {
            EXPECT_EQ(result.strErr, "vantrel-cli: " + c.strError + "\n");
        }
    }
    EXPECT_TRUE(sim.PortReleased());
    // The simulator's memory at 0x100 still reads 0xFF, so no case wrote anything.
    EXPECT_EQ(sim.StopAndDump(0x100, 2), (Bytes {0xFF, 0xFF})) << "nothing was written";
}

// Each outcome class gets its own status: 3 file, 4 version, 5 write, 6 verify, 7 leaving IAP, and
// 0 success. Each case also checks how the output ends and that the port was let go.
TEST(CliDownload, ExitStatusTellsEachOutcomeApart)
{
    struct Case {
        const char* pName;
        std::vector<std::string> simArgs;
        std::vector<std::string> cliArgs;  // after the file and the port
        const char* pFile;                 // name of the fixture, "" for a missing one
        int nExit;
        const char* pLastLine;
    };
    // pLastLine is matched as a prefix. Entries ending in "\n" therefore pin the whole last line,
    // and the others only its start. The simulator's options set its versions or inject the
    // failing step at the given address.
    const Case cases[] = {
        {"file missing", {}, {}, "", 3, "## File not found: "},
        {"no format it reads", {}, {}, "firmware.txt", 3, "## The file "},
        {"version not permitted",
         {"--fw-version", "2.0.0"},
         {"--support-version", "1.*.*"},
         "firmware.hex",
         4,
         "##  当前的固件版本[2.0.0]没有升级的权限，禁止升级 !\n"},
        {"downgrade declined",
         {"--app-version", "3.0.0"},
         {"--burn-type", "2", "--version", "2.0.0", "--no"},
         "firmware.hex",
         4,
         "##  the Verion is too old not to update IAP !\n"},
        {"write refused",
         {"--refuse-write", "0x100"},
         {},
         "firmware.hex",
         5,
         "++  Write error:Addr=000100H,Offset=0x000100,Len=10H\n"},
        {"verify differences",
         {"--corrupt", "0x105"},
         {},
         "firmware.hex",
         6,
         "## Download failed: the verify pass found differences.\n"},
        {"leave refused", {"--fault", "ec:refuse"}, {}, "firmware.hex", 7, "## Flash  disconnect  Error !\n"},
        {"downgrade accepted",
         {"--app-version", "3.0.0"},
         {"--burn-type", "2", "--version", "2.0.0", "--yes"},
         "firmware.hex",
         0,
         "-- Download successfully.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        CSimProcess sim(dir, c.simArgs);
        ASSERT_TRUE(sim.Ready());
        dir.Write("firmware.hex", HexFile(0x100, Pattern(64)));
        dir.Write("firmware.txt", "not firmware");
        // An empty pFile names missing.hex, which is never written.
        std::vector<std::string> args {"download", dir.Path(*c.pFile ? c.pFile : "missing.hex"), "--port", sim.Link()};
        // The default "*.*.*" is added unless the case brings its own permitted versions. "1.*.*"
        // against a device at 2.0.0 is what makes the version case fail.
        if (c.cliArgs.empty() || c.cliArgs[0] != "--support-version")
            args.insert(args.end(), {"--support-version", "*.*.*"});
        args.insert(args.end(), c.cliArgs.begin(), c.cliArgs.end());
        const CCliResult result = RunCli(args);
        EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
        // The search starts two characters from the end, which skips the output's own trailing
        // newline and finds the line end before the last line. For "a\nb\n" it finds 1 and strLast
        // is "b\n". With no earlier line end the whole output is taken.
        const size_t nLast = result.strOut.rfind('\n', result.strOut.size() - 2);
        const std::string strLast = result.strOut.substr(nLast == std::string::npos ? 0 : nLast + 1);
        // rfind(…, 0) == 0 is a starts-with test on the last line.
        EXPECT_EQ(strLast.rfind(c.pLastLine, 0), 0u) << result.strOut;
        // Every outcome, failures included, must leave the line free for the next user.
        EXPECT_TRUE(sim.PortReleased());
    }
}

// One port in text and one port in JSON are the same run shown two ways:
// for each outcome the same exit status, the JSON log events hold the text
// log line for line, and only JSON ends with a summary.
TEST(CliDownload, OnePortEndsAlikeInTextAndInJson)
{
    // Each case runs twice, once in text and once with --json, against its own device. Then it
    // compares the statuses, the log lines and the JSON summary.
    struct Case {
        const char* pName;
        std::vector<std::string> simArgs;
        std::vector<std::string> cliArgs;  // after the file and the port
        const char* pPort;                 // "" for the simulator's link
        int nExit;
    };
    const Case cases[] = {
        {"success", {}, {}, "", 0},
        {"file missing", {}, {}, "", 3},
        {"port that is not there", {}, {}, "COM99", 4},
        {"downgrade declined", {"--app-version", "3.0.0"}, {"--burn-type", "2", "--version", "2.0.0", "--no"}, "", 4},
        {"write refused", {"--refuse-write", "0x100"}, {}, "", 5},
        {"verify differences", {"--corrupt", "0x105"}, {}, "", 6},
        {"leave refused", {"--fault", "ec:refuse"}, {}, "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        // Keyed by bJson: false holds the text run and true holds the JSON run.
        std::map<bool, CCliResult> results;
        for (const bool bJson : {false, true}) {
            // A device of its own for each run, behind a link of its own.
            CTempDir simDir;
            CSimProcess sim(simDir, c.simArgs);
            ASSERT_TRUE(sim.Ready());
            // Only the file case has status 3, and it names a path that is never written.
            const std::string strFile =
                c.nExit == 3 ? dir.Path("missing.hex") : dir.Write("firmware.hex", HexFile(0x100, Pattern(64)));
            // pPort "COM99" names a port that does not exist here. Otherwise the run goes to this
            // run's own simulator.
            std::vector<std::string> args {"download",          strFile, "--port", *c.pPort ? c.pPort : sim.Link(),
                                           "--support-version", "*.*.*"};
            args.insert(args.end(), c.cliArgs.begin(), c.cliArgs.end());
            if (bJson)
                args.push_back("--json");
            results.emplace(bJson, RunCli(args));
            // Also checked for the COM99 run, whose simulator was never touched.
            EXPECT_TRUE(sim.PortReleased());
        }
        const CCliResult& text = results.at(false);
        const CCliResult& json = results.at(true);
        EXPECT_EQ(text.nExit, c.nExit) << text.strOut << text.strErr;
        EXPECT_EQ(json.nExit, c.nExit) << json.strOut << json.strErr;
        std::string strJsonLog;
        nlohmann::json summary;
        std::istringstream lines(json.strOut);
        for (std::string strLine; std::getline(lines, strLine);) {
            // parse throws on a line that is not JSON, so every line of the JSON run must be a
            // JSON event.
            const nlohmann::json event = nlohmann::json::parse(strLine);
            if (event.at("event") == "log")
                strJsonLog += event.at("text").get<std::string>() + "\n";
            else if (event.at("event") == "summary")
                summary = event;
        }
        // The same lines, without a port's name.
        EXPECT_EQ(strJsonLog, text.strOut);
        // The text run of one port prints no table, whose header holds the word "result".
        EXPECT_EQ(text.strOut.find("result"), std::string::npos) << "no summary after one port: " << text.strOut;
        ASSERT_FALSE(summary.is_null()) << json.strOut;
        // The JSON summary's exit_status must agree with the process status.
        EXPECT_EQ(summary.at("exit_status"), c.nExit);
    }
}

// A number is read once, as its check reads it: a leading zero is no octal
// prefix, and blanks the check allows are allowed.
TEST(CliDownload, NumbersAreReadAsTheirCheckReadsThem)
{
    // "0115200" must come out as 115200 and not as an octal value, and " 5 " with its blanks must
    // be taken as a window of 5.
    const struct {
        std::vector<std::string> args;
        const char* pBitRate;
    } cases[] = {
        {{"--baud", "0115200"}, "115200"},
        {{"--baud", "9600"}, "9600"},
        {{"--baud", "19200", "--window", " 5 "}, "19200"},
    };
    CTempDir dir;
    const std::string strFile = dir.Write("firmware.hex", HexFile(0x100, Pattern(64)));
    // A path in the test folder that is never created, so every run gets past its options and
    // fails at opening the port.
    const std::string strPort = dir.Path("no-device");
    for (const auto& c : cases) {
        std::vector<std::string> args {"download", strFile, "--port", strPort};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CCliResult result = RunCli(args);
        // The trace names the option's value, e.g. "0115200".
        SCOPED_TRACE(c.args[1]);
        // Past the options to the port, which is not there.
        EXPECT_EQ(result.nExit, 4) << result.strErr;
        // The open failure reports the bit rate the CLI read, which shows how the number was
        // parsed.
        EXPECT_NE(result.strOut.find("failed, BaudRate = " + std::string(c.pBitRate) + ".\n"), std::string::npos)
            << result.strOut;
    }
}

// Each line below is a command line that must be refused before any work. Among them are a missing
// file, an unknown option, malformed versions (two parts, a part of 300 or 256, empty parts, a
// negative part), a port name not accepted here, baud 0, settings paths that are missing, a folder
// or the CLI's own executable, unclosed brackets in the port filter, and AUTOCHECK together with
// another port in either case.
TEST(CliDownload, UsageErrorsExitWithTwoAndOneLine)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>> {{"download"},
                                                {"download", "x.hex", "--bogus"},
                                                {"download", "x.hex", "--version", "1.2"},
                                                {"download", "x.hex", "--version", "1.2.300"},
                                                {"download", "x.hex", "--port", "LPT1"},
                                                {"download", "x.hex", "--baud", "0"},
                                                {"download", "x.hex", "--ini", "/no/such/settings.Ini"},
                                                {"download", "x.hex", "--ini", "/"},
                                                {"download", "x.hex", "--ini", VANTREL_CLI_EXE},
                                                {"ports", "--ini", "/"},
                                                // Permitted versions the engine would read as something else.
                                                {"download", "x.hex", "--support-version", "x.y"},
                                                {"download", "x.hex", "--support-version", "abc"},
                                                {"download", "x.hex", "--support-version", ""},
                                                {"download", "x.hex", "--support-version", "1.2"},
                                                {"download", "x.hex", "--support-version", "1.2.3.4"},
                                                {"download", "x.hex", "--support-version", "1.2.256"},
                                                {"download", "x.hex", "--support-version", "1..*"},
                                                {"download", "x.hex", "--support-version", "1.-2.*"},
                                                {"download", "x.hex", "--watch", "--port-filter", "["},
                                                {"download", "x.hex", "--watch", "--port-filter", "ttyUSB[0-3"},
                                                // A mistyped subcommand is no question for the version.
                                                {"donwload", "x.hex", "--port", "/dev/null", "--version", "1.2.3"},
                                                {"--version", "download"},
                                                {"download", "x.hex", "--port", "AUTOCHECK", "--port", "/dev/null"},
                                                {"download", "x.hex", "--port", "/dev/null", "--port", "autocheck"}}) {
        const CCliResult result = RunCli(args);
        // The last argument is usually the one that should be refused, so the message shows it.
        EXPECT_EQ(result.nExit, 2) << args.back();
        EXPECT_TRUE(result.strOut.empty());
        EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
    }
}

// The exit statuses of `download --help`: status -> its text, continuation
// lines joined.
std::map<int, std::string> HelpStatuses()
{
    // Parses the help from "Exit status of download". A line such as "  3  file …" starts status 3
    // with its text from column 5, and each following line indented five spaces is appended with a
    // space. Only one-digit statuses are read, and lines before the first status are skipped
    // because nStatus starts at -1.
    const CCliResult help = RunCli({"download", "--help"});
    EXPECT_EQ(help.nExit, 0);
    std::map<int, std::string> statuses;
    std::istringstream lines(help.strOut.substr(help.strOut.find("Exit status of download")));
    int nStatus = -1;
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.size() > 5 && strLine.starts_with("  ") && std::isdigit(static_cast<unsigned char>(strLine[2])))
            statuses[nStatus = strLine[2] - '0'] = strLine.substr(5);
        else if (nStatus >= 0 && strLine.starts_with("     "))
            statuses[nStatus] += " " + strLine.substr(5);
    }
    return statuses;
}

// What the help says of each outcome is what the program does: the outcome's
// exit status is the one under which the help names it.
TEST(CliDownload, HelpNamesEachOutcomeUnderItsExitStatus)
{
    const std::map<int, std::string> statuses = HelpStatuses();
    // With one-digit keys, ten entries means each status from 0 to 9 is described.
    ASSERT_EQ(statuses.size(), 10u);
    struct Case {
        const char* pSaid;  // words of the help's text for the outcome
        std::vector<std::string> simArgs;
        // Placeholders are replaced below: %f a valid HEX file, %e a HEX file holding no data, %p
        // the simulator's link, %o an output path.
        std::vector<std::string> cliArgs;  // %f the file, %p the simulator's port
    };
    // Each case's run must end with a status whose help text contains pSaid. The same words appear
    // twice so that two different refused commands are each shown to land under it. The cases also
    // cover the read and verify subcommands.
    const Case cases[] = {
        {"a port that is not there", {}, {"download", "%f", "--port", "COM99"}},
        {"a path that leads nowhere", {}, {"download", "%f", "--port", "/no/such/tty"}},
        {"does not open", {}, {"download", "%f", "--port", "/dev/null"}},
        {"entering IAP mode or the query refused", {"--fault", "02:refuse"}, {"download", "%f", "--port", "%p"}},
        {"entering IAP mode or the query refused", {"--fault", "e3:refuse"}, {"download", "%f", "--port", "%p"}},
        {"one device named twice", {}, {"download", "%f", "--port", "%p", "--port", "%p"}},
        {"unknown option or subcommand", {}, {"donwload", "%f", "--port", "%p", "--version", "1.2.3"}},
        {"permitted versions", {}, {"download", "%f", "--port", "%p", "--support-version", "1.2"}},
        {"port filter", {}, {"download", "%f", "--watch", "--port-filter", "["}},
        {"holding no data", {}, {"download", "%e", "--port", "%p"}},
        {"the image was written", {}, {"download", "%f", "--port", "%p"}},
        {"a read command failed", {"--fault", "ca:silent"}, {"read", "--range", "0:64", "-o", "%o", "--port", "%p"}},
        {"verify pass found differences", {"--corrupt", "0x100"}, {"verify", "%f", "--port", "%p"}},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        CSimProcess sim(dir, c.simArgs);
        ASSERT_TRUE(sim.Ready());
        std::vector<std::string> args;
        // %e is a file holding only the Intel HEX end-of-file record, so it loads but gives no
        // bytes.
        for (const std::string& strArg : c.cliArgs)
            args.push_back(strArg == "%f"   ? dir.Write("firmware.hex", HexFile(0x100, Pattern(64)))
                           : strArg == "%e" ? dir.Write("empty.hex", ":00000001FF\n")
                           : strArg == "%p" ? sim.Link()
                           : strArg == "%o" ? dir.Path("out.hex")
                                            : strArg);
        // "*.*.*" is added to every case after its own arguments, so the permitted-versions case
        // carries "1.2" and then "*.*.*".
        args.insert(args.end(), {"--support-version", "*.*.*"});
        const CCliResult result = RunCli(args);
        SCOPED_TRACE(std::string(c.pSaid) + " " + result.strOut + result.strErr);
        // A status that the help does not list fails here, before its text is searched.
        ASSERT_TRUE(statuses.contains(result.nExit)) << result.nExit;
        EXPECT_NE(statuses.at(result.nExit).find(c.pSaid), std::string::npos) << statuses.at(result.nExit);
    }
    // A refused identify is no end: the query decides, and the run goes on.
    CTempDir dir;
    // The simulator refuses the identify step, yet the run must end with 0. Any status text that
    // mentions identify must say that a refused identify does not end the run.
    CSimProcess sim(dir, {"--fault", "03:refuse"});
    ASSERT_TRUE(sim.Ready());
    const CCliResult result = RunCli({"download", dir.Write("firmware.hex", HexFile(0x100, Pattern(64))), "--port",
                                      sim.Link(), "--support-version", "*.*.*"});
    EXPECT_EQ(result.nExit, 0) << result.strOut;
    for (const auto& [nStatus, strText] : statuses) {
        if (strText.find("identify") != std::string::npos) {
            EXPECT_NE(strText.find("a refused identify is no end"), std::string::npos) << strText;
        }
    }
}

// With burn type 2 the device's version is not checked: permitted versions
// given anyway are said to have no effect, once however many ports there are.
TEST(CliDownload, PermittedVersionsWithBurnTypeTwoAreSaidToHaveNoEffectOnce)
{
    // Two boards with burn type 2, a forced version and --yes, plus permitted versions that burn
    // type 2 ignores. The note must come once for the run, not once per port.
    CTempDir first, second;
    CSimProcess firstSim(first, {});
    CSimProcess secondSim(second, {});
    ASSERT_TRUE(firstSim.Ready());
    ASSERT_TRUE(secondSim.Ready());
    const std::string strFile = first.Write("firmware.hex", HexFile(0x100, Pattern(64)));
    const CCliResult result = RunCli({"download", strFile, "--port", firstSim.Link(), "--port", secondSim.Link(),
                                      "--burn-type", "2", "--version", "9.9.9", "--yes", "--support-version", "1.*.*"});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    const std::string strNote = "--support-version has no effect with --burn-type 2";
    // A second search from one past the first match must find nothing, so the note appears exactly
    // once.
    const size_t nAt = result.strErr.find(strNote);
    EXPECT_NE(nAt, std::string::npos) << result.strErr;
    EXPECT_EQ(result.strErr.find(strNote, nAt + 1), std::string::npos) << result.strErr;
    // Without the option, nothing is said.
    const CCliResult plain =
        RunCli({"download", strFile, "--port", firstSim.Link(), "--burn-type", "2", "--version", "9.9.9", "--yes"});
    EXPECT_EQ(plain.nExit, 0) << plain.strOut << plain.strErr;
    EXPECT_EQ(plain.strErr.find(strNote), std::string::npos) << plain.strErr;
}

// The example program must treat --help and unknown options as options and never as output files.
// Running it in an empty folder shows any file it would create.
TEST(ExampleFirmware, HelpIsHelpNotAFileName)
{
    CTempDir dir;
    // Path("") is the temporary folder itself, so the program's working folder is empty.
    ASSERT_EQ(::chdir(dir.Path("").c_str()), 0);
    CChildProcess help(VANTREL_EXAMPLE_EXE, {"--help"});
    EXPECT_EQ(help.Wait(5000), 0);
    EXPECT_NE(help.Out().find("usage:"), std::string::npos) << help.Out();
    CChildProcess bad(VANTREL_EXAMPLE_EXE, {"--bogus"});
    // An unknown option ends with status 2.
    EXPECT_EQ(bad.Wait(5000), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("--help")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("--bogus")));
    // The test leaves the folder before CTempDir removes it, because later tests in this process
    // also use the working folder.
    ASSERT_EQ(::chdir("/"), 0);
}

// SIGINT sent during the write pass and during the verify pass must end the run with status 8. The
// output must end with the line for that pass, and the port must be let go.
TEST(CliDownload, CtrlCStopsTheRunWhileWritingAndWhileVerifying)
{
    struct Case {
        const char* pName;
        const char* pWaitFor;
        const char* pTail;
    };
    // The writing tail starts with " ..." because it ends the "-- Downloading file" line that was
    // waited for.
    const Case cases[] = {
        {"writing", "-- Downloading file",
         " ...\n## Download stopped before it finished: the device is still in IAP mode.\n"},
        {"verifying", "-- Verifying ...\n", "## Download failed: the verify pass was cancelled.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        // A slow line gives the test time to press Ctrl-C mid-pass.
        CSimProcess sim(dir, {"--baud", "57600"});
        ASSERT_TRUE(sim.Ready());
        // 6 KiB at address 0 on a 57600-baud line keeps each pass long enough for the signal to
        // land inside it.
        const std::string strFile = dir.Write("firmware.hex", HexFile(0, Pattern(6 * 1024)));
        ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
        // CChildProcess is used directly so the test can signal the CLI mid-run. RunCli would
        // block until exit, which is why the settings variable is set by hand on the line before.
        CChildProcess cli(VANTREL_CLI_EXE, {"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*"});
        // The signal goes only once the phase's own line has appeared, so it falls inside that
        // pass.
        ASSERT_TRUE(cli.WaitForOutput(c.pWaitFor, 60000)) << cli.Out();
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(10000), 8) << cli.Out() << cli.Err();
        EXPECT_TRUE(cli.Out().ends_with(c.pTail)) << cli.Out();
        EXPECT_TRUE(sim.PortReleased());
    }
}

// The simulator stops answering part way. The CLI must give up with a write failure, status 5, in
// under 8 s and let the port go.
TEST(CliDownload, DeviceGoingSilentEndsTheRunInBoundedTime)
{
    CTempDir dir;
    CSimProcess sim(dir, {"--silent-after", "40"});
    ASSERT_TRUE(sim.Ready());
    const std::string strFile = dir.Write("firmware.hex", HexFile(0x100, Pattern(256)));
    const auto start = std::chrono::steady_clock::now();
    const CCliResult result = RunCli({"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*"});
    // The bound is measured around the whole run, including start-up and the 2000 ms reply timeout
    // the log reports.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(result.nExit, 5) << result.strOut;
    // The timeout line must be followed immediately by the write-error line.
    EXPECT_NE(result.strOut.find(": no reply within 2000 ms.\n++  Write error:Addr="), std::string::npos)
        << result.strOut;
    EXPECT_TRUE(sim.PortReleased());
}

// Four boards in one run; the third goes silent. The test checks the overall status, each port's
// log, the summary table, the report rows and each device's memory.
TEST(CliDownload, SeveralPortsAtOnceEachWithItsOwnResult)
{
    // Four devices, one of which hangs after its identify and a few blocks;
    // each simulator in a folder of its own.
    std::vector<std::unique_ptr<CTempDir>> dirs;
    std::vector<std::unique_ptr<CSimProcess>> sims;
    for (int i = 0; i < 4; ++i) {
        dirs.push_back(std::make_unique<CTempDir>());
        sims.push_back(std::make_unique<CSimProcess>(
            *dirs.back(), i == 2 ? std::vector<std::string> {"--silent-after", "40"} : std::vector<std::string> {}));
        ASSERT_TRUE(sims.back()->Ready());
    }
    const Bytes data = Pattern(3072);
    // 3072 pattern bytes at 0x4000; the same HEX text is digested again below for the report
    // check.
    const std::string strFile = dirs[0]->Write("firmware.hex", HexFile(0x4000, data, 32));
    std::vector<std::string> args = {"download", strFile, "--support-version", "*.*.*"};
    for (const auto& pSim : sims)
        args.insert(args.end(), {"--port", pSim->Link()});
    // The traceability record, in a file that already holds another day's rows.
    const std::string strReport = dirs[1]->Write("报告.csv", "utc_time,port\r\nearlier,row\r\n");
    args.insert(args.end(), {"--report", strReport});
    const CCliResult result = RunCli(args);

    // The highest class seen: the hung device's write failure.
    EXPECT_EQ(result.nExit, 5) << result.strOut << result.strErr;
    // Every device's log, whole lines under its port, in the single run's order.
    for (size_t i = 0; i < sims.size(); ++i) {
        // A prefix counts only at the start of a line, that is at position 0 or after a newline.
        // Each such line is taken without its prefix up to and including its newline. For "L: --
        // Verifying ...\n" that gives "-- Verifying ...\n".
        const std::string strPrefix = sims[i]->Link() + ": ";
        std::string strLog;
        for (size_t nAt = result.strOut.find(strPrefix); nAt != std::string::npos;
             nAt = result.strOut.find(strPrefix, nAt + 1)) {
            if (nAt == 0 || result.strOut[nAt - 1] == '\n')
                strLog += result.strOut.substr(nAt + strPrefix.size(),
                                               result.strOut.find('\n', nAt) + 1 - nAt - strPrefix.size());
        }
        // The silent board's log must show the timeout followed by the write error, and no success
        // line anywhere.
        if (i == 2) {
            EXPECT_NE(strLog.find(": no reply within 2000 ms.\n++  Write error:Addr="), std::string::npos) << strLog;
            EXPECT_EQ(strLog.find("successfully"), std::string::npos) << strLog;
        } else {
            EXPECT_EQ(strLog, SuccessfulLog(strFile)) << result.strOut;
        }
    }
    // The summary: a header, then a row per port in the order given.
    const size_t nTable = result.strOut.find("port ");
    ASSERT_NE(nTable, std::string::npos) << result.strOut;
    std::istringstream table(result.strOut.substr(nTable));
    std::string strLine;
    std::getline(table, strLine);
    EXPECT_NE(strLine.find("result"), std::string::npos) << strLine;
    for (size_t i = 0; i < sims.size(); ++i) {
        ASSERT_TRUE(std::getline(table, strLine)) << result.strOut;
        std::istringstream row(strLine);
        std::string strPort, strClass, strVersion;
        long long nBytes = 0;
        double dSeconds = -1;
        // Row columns are port, class, byte count, seconds and device version. The silent board
        // still reports the image's full 3072 bytes and version 1.0.0.
        row >> strPort >> strClass >> nBytes >> dSeconds >> strVersion;
        EXPECT_EQ(strPort, sims[i]->Link());
        EXPECT_EQ(strClass, i == 2 ? "write" : "success") << strLine;
        EXPECT_EQ(nBytes, static_cast<long long>(data.size())) << strLine;
        EXPECT_GE(dSeconds, 0) << strLine;
        EXPECT_EQ(strVersion, "1.0.0") << strLine;
    }
    // Exactly four rows, nothing after them.
    EXPECT_FALSE(std::getline(table, strLine)) << strLine;
    // A row per device after the rows already there: the file named by its
    // SHA-256 (the FIPS 180-4 digest of the bytes written to it).
    std::ifstream report(strReport, std::ios::binary);
    std::string strReportText((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    const std::string strEarlier = "utc_time,port\r\nearlier,row\r\n";
    // The earlier rows must still open the file untouched.
    ASSERT_EQ(strReportText.rfind(strEarlier, 0), 0u) << strReportText;
    // The rows come as the ports end, the hung device's last.
    std::istringstream rows(strReportText.substr(strEarlier.size()));
    std::vector<std::string> vecRows;
    for (std::string strRow; std::getline(rows, strRow);)
        vecRows.push_back(strRow);
    ASSERT_EQ(vecRows.size(), sims.size()) << strReportText;
    // The silent board ends last, after its timeout, so its row is last in the file.
    EXPECT_NE(vecRows.back().find("," + sims[2]->Link() + ","), std::string::npos) << strReportText;
    for (size_t i = 0; i < sims.size(); ++i) {
        const auto row = std::find_if(vecRows.begin(), vecRows.end(), [&](const std::string& strRow) {
            return strRow.find("," + sims[i]->Link() + ",") != std::string::npos;
        });
        ASSERT_NE(row, vecRows.end()) << strReportText;
        strLine = *row;
        const size_t nPort = strLine.find(',');
        // The time field before the first comma must be exactly 20 characters.
        ASSERT_EQ(nPort, 20u) << strLine;  // 2026-12-11T01:02:03Z
        // The seconds vary; no exchange was sent again.
        const size_t nRetries = strLine.rfind(',');
        const size_t nSeconds = strLine.rfind(',', nRetries - 1);
        // The digest is taken over the same HEX text written to the file. The row must end in
        // ",0\r", meaning retries 0 plus the CR that getline leaves from "\r\n".
        EXPECT_EQ(strLine.substr(nPort), "," + sims[i]->Link() + ",," + strFile + "," +
                                             Sha256Hex(HexFile(0x4000, data, 32)) + "," +
                                             (i == 2 ? "write" : "success") + "," + std::to_string(data.size()) +
                                             strLine.substr(nSeconds, nRetries - nSeconds) + ",0\r")
            << strLine;
        EXPECT_EQ(strLine.back(), '\r') << strLine;
    }
    // Three byte-exact memories; every port let go.
    for (size_t i = 0; i < sims.size(); ++i) {
        // Every port, the silent one too, must be free after the run.
        EXPECT_TRUE(sims[i]->PortReleased()) << i;
        const Bytes memory = sims[i]->StopAndDump(0x4000, data.size());
        // The silent board stopped part way, so its memory must differ from the image. The other
        // three must match exactly.
        if (i == 2)
            EXPECT_NE(memory, data);
        else
            EXPECT_EQ(memory, data) << i;
    }
}

// How often strText occurs in strIn.
size_t Occurrences(const std::string& strIn, const std::string& strText)
{
    // Searching again from one past each hit also counts overlapping matches: "aa" occurs 3 times
    // in "aaaa".
    size_t nCount = 0;
    for (size_t nAt = strIn.find(strText); nAt != std::string::npos; nAt = strIn.find(strText, nAt + 1))
        ++nCount;
    return nCount;
}

std::string ReadFile(const std::string& strPath)
{
    // Reads the file as raw bytes. A file that cannot be opened gives an empty string.
    std::ifstream file(strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A port that fails at its first block and one on a slow line: the first
// one's result and row go out while the other is still writing, and stay
// when a hang-up, or a second Ctrl-C, ends the program.
TEST(CliDownload, EachPortsResultGoesOutAsItEndsAndSurvivesAForcedQuit)
{
    // A single SIGHUP, or SIGINT twice, end the program while the slow board is still writing.
    const struct {
        const char* pName;
        std::vector<int> vecSignals;
    } cases[] = {
        {"hang-up", {SIGHUP}},
        {"Ctrl-C twice", {SIGINT, SIGINT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir fastDir, slowDir, work;
        // The fast board refuses its first write at 0. The slow one runs at 19200 baud with 16 KiB
        // to write, so it is still busy when the fast one ends.
        CSimProcess fast(fastDir, {"--refuse-write", "0"});
        CSimProcess slow(slowDir, {"--baud", "19200"});
        ASSERT_TRUE(fast.Ready() && slow.Ready());
        const Bytes data = Pattern(16 * 1024);
        const std::string strFile = work.Write("firmware.hex", HexFile(0, data, 32));
        const std::string strReport = work.Path("report.csv");
        ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
        CChildProcess cli(VANTREL_CLI_EXE, {"download", strFile, "--support-version", "*.*.*", "--port", fast.Link(),
                                            "--port", slow.Link(), "--json", "--report", strReport});
        // The JSON result with class "write" is the fast board's ending.
        ASSERT_TRUE(cli.WaitForOutput("\"class\":\"write\"", 20000)) << cli.Out() << cli.Err();
        // Only one result so far proves the fast port's event went out before the slow port ended.
        EXPECT_EQ(Occurrences(cli.Out(), "\"event\":\"result\""), 1u) << "the slow port is still writing";
        const std::string strRows = ReadFile(strReport);
        // Two CRLF-ended lines are already on disk, one of them the fast port's row. That row sits
        // between commas with an empty field after the port.
        EXPECT_EQ(Occurrences(strRows, "\r\n"), 2u) << strRows;
        EXPECT_NE(strRows.find("," + fast.Link() + ",,"), std::string::npos) << strRows;
        for (const int nSignal : c.vecSignals)
            cli.Signal(nSignal);
        // Both signal patterns end the program with status 8.
        EXPECT_EQ(cli.Wait(20000), 8) << cli.Out() << cli.Err();

        // The failed port's result: nothing written of the whole image.
        std::istringstream lines(cli.Out());
        std::vector<nlohmann::json> results;
        for (std::string strLine; std::getline(lines, strLine);) {
            const nlohmann::json event = nlohmann::json::parse(strLine);
            if (event.at("event") == "result")
                results.push_back(event);
        }
        ASSERT_GE(results.size(), 1u) << cli.Out();
        EXPECT_EQ(results[0].at("port"), fast.Link());
        // "bytes" is the image size, while bytes_written is 0 because the first block was refused.
        EXPECT_EQ(results[0].at("bytes"), data.size());
        EXPECT_EQ(results[0].at("bytes_written"), 0);
        const std::string strAfter = ReadFile(strReport);
        // The rows on disk before the signal must still open the file afterwards.
        EXPECT_EQ(strAfter.rfind(strRows, 0), 0u) << strAfter;
        // After a hang-up the slow port still ends properly: a cancelled result with fewer bytes
        // written than the image, its report row, and the summary. After a double Ctrl-C none of
        // that is required.
        if (c.vecSignals.size() == 1) {
            // A hang-up stops the slow board before its next block.
            ASSERT_EQ(results.size(), 2u) << cli.Out();
            EXPECT_EQ(results[1].at("class"), "cancelled");
            EXPECT_LT(results[1].at("bytes_written").get<long long>(), static_cast<long long>(data.size()));
            EXPECT_NE(strAfter.find("," + slow.Link() + ",,"), std::string::npos) << strAfter;
            EXPECT_NE(cli.Out().find("\"event\":\"summary\""), std::string::npos) << cli.Out();
        }
        // Only the fast port's line is checked for release.
        EXPECT_TRUE(fast.PortReleased());
    }
}

// The file named by the digest of what it held, an empty one by that of nothing.
TEST(CliDownload, AnEmptyFilesRowGivesTheDigestOfNothing)
{
    // An empty HEX file fails as a file error, status 3. Its report row still carries a digest and
    // the class "file".
    CTempDir dir;
    CSimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready());
    const std::string strReport = dir.Path("report.csv");
    const CCliResult result = RunCli({"download", dir.Write("empty.hex", ""), "--port", sim.Link(), "--support-version",
                                      "*.*.*", "--report", strReport});
    EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
    const std::string strRows = ReadFile(strReport);
    EXPECT_NE(strRows.find(",e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855,file,"),
              std::string::npos)
        << strRows;
}

// Names as hostile as file systems allow: an ESC never reaches the terminal
// raw, a line end in a name never ends a log line, and a port path that is
// not UTF-8 keeps its bytes in JSON.
TEST(CliDownload, HostileNamesStayInTheirLines)
{
    // The file name holds escape sequences and a BEL. The log must show them spelled out as \x1B
    // and \x07, upper-case hex, and never as raw bytes.
    CTempDir dir;
    CSimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready());
    const Bytes data = Pattern(256);
    const std::string strEscFile = dir.Write("fw\x1b[2J\x1b]0;title\x07.hex", HexFile(0x100, data));
    const std::string strEscShown = dir.Path("fw\\x1B[2J\\x1B]0;title\\x07.hex");
    // Run once plainly and once with --report, since a report run prints its lines through another
    // path.
    for (const bool bSeveral : {false, true}) {
        SCOPED_TRACE(bSeveral);
        std::vector<std::string> args {"download", strEscFile, "--port", sim.Link(), "--support-version", "*.*.*"};
        if (bSeveral)
            args.insert(args.end(), {"--report", dir.Path("report.csv")});
        const CCliResult result = RunCli(args);
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        EXPECT_EQ(result.strOut.find('\x1b'), std::string::npos) << result.strOut;
        EXPECT_EQ(result.strOut.find('\x07'), std::string::npos) << result.strOut;
        EXPECT_NE(result.strOut.find("-- Downloading file " + strEscShown + " ...\n"), std::string::npos)
            << result.strOut;
    }

    // A line end in the file's name and a port path of bytes that are not UTF-8.
    const std::string strLineFile = dir.Write("two\nlines\r\n.hex", HexFile(0x100, data));
    const std::string strBadPort = dir.Path("tty\xff\xfe");
    ASSERT_EQ(::symlink(sim.Link().c_str(), strBadPort.c_str()), 0);
    const CCliResult result =
        RunCli({"download", strLineFile, "--port", strBadPort, "--support-version", "*.*.*", "--json"});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    std::string strHex;
    // The port's bytes as two lower-case hex digits each. Every event but the summary must carry
    // them as port_hex.
    for (const char ch : strBadPort)
        strHex += fmt::format("{:02x}", static_cast<uint8_t>(ch));
    std::istringstream lines(result.strOut);
    std::vector<std::string> vecTexts;
    for (std::string strLine; std::getline(lines, strLine);) {
        const nlohmann::json event = nlohmann::json::parse(strLine);
        if (event.at("event") == "summary")
            continue;
        EXPECT_EQ(event.at("port_hex"), strHex) << strLine;
        if (event.at("event") == "log")
            vecTexts.push_back(event.at("text"));
    }
    // The whole name, line ends included, must sit in one log event. No event may hold just
    // "lines", the piece after the name's first line end.
    EXPECT_NE(std::find(vecTexts.begin(), vecTexts.end(), "-- Downloading file " + strLineFile + " ..."),
              vecTexts.end())
        << result.strOut;
    EXPECT_EQ(std::find(vecTexts.begin(), vecTexts.end(), "lines"), vecTexts.end()) << result.strOut;
    EXPECT_EQ(sim.StopAndDump(0x100, data.size()), data);
}

// Progress on a terminal of 80 or 50 columns, from a port named as
// /dev/serial/by-id names one: every line drawn fits, so that the redraw
// takes back exactly what it drew, and names its pass.
TEST(CliDownload, ProgressLinesFitTheTerminal)
{
    // Progress is drawn on a pseudo-terminal of a set width through a very long port name. Every
    // drawn line must fit, and the passes must be named.
    CTempDir dir;
    CSimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready());
    const std::string strLong =
        dir.Path("usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_8c3a5f2b1e4ded11b2d7a1c3e1b6f2a9-if00-port0");
    // At least 115 characters, longer than either width, so the name cannot fit whole.
    ASSERT_GE(strLong.size(), 115u);
    ASSERT_EQ(::symlink(sim.Link().c_str(), strLong.c_str()), 0);
    const std::string strFile = dir.Write("firmware.hex", HexFile(0x100, Pattern(4096), 16));
    const struct {
        bool bSeveral;
        unsigned short nColumns;
    } cases[] = {{true, 80}, {true, 50}, {false, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nColumns) + (c.bSeveral ? " several" : " one"));
        CPtyPair terminal;
        const winsize size {24, c.nColumns, 0, 0};
        // The window size is set on the terminal's slave side, which the CLI gets as stderr and
        // reads its width from.
        ASSERT_EQ(::ioctl(terminal.SlaveKeeper(), TIOCSWINSZ, &size), 0);
        std::vector<std::string> args {"download", strFile, "--port", strLong, "--support-version", "*.*.*"};
        if (c.bSeveral)
            args.insert(args.end(), {"--report", dir.Path("report.csv")});
        ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
        CChildStreams streams;
        streams.strErrorPath = terminal.SlavePath();
        CChildProcess cli(VANTREL_CLI_EXE, args, streams);
        std::string strShown;
        int nExit = -1;
        // The test polls for exit in 20 ms steps, reading the terminal between polls, for up to
        // 1000 rounds. Reading as it goes keeps the pseudo-terminal's buffer from filling and
        // holding the CLI back. nExit stays -1 while the CLI runs.
        for (int i = 0; i < 1000 && nExit == -1; ++i) {
            nExit = cli.Wait(20);
            const Bytes bytes = terminal.Receive(10);
            strShown.append(bytes.begin(), bytes.end());
        }
        ASSERT_EQ(nExit, 0) << cli.Out() << strShown;
        // Each line as drawn: the cursor moves and line clears taken out.
        for (const char* pMove : {"\033[1A", "\033[K"}) {
            for (size_t nAt; (nAt = strShown.find(pMove)) != std::string::npos;)
                strShown.erase(nAt, std::string(pMove).size());
        }
        std::replace(strShown.begin(), strShown.end(), '\r', '\n');
        std::istringstream lines(strShown);
        size_t nDrawn = 0;
        bool bWriting = false, bVerifying = false;
        for (std::string strLine; std::getline(lines, strLine);) {
            // Only lines with a percent sign are progress lines.
            if (strLine.find('%') == std::string::npos)
                continue;
            ++nDrawn;
            bWriting = bWriting || strLine.find("writing") != std::string::npos;
            bVerifying = bVerifying || strLine.find("verifying") != std::string::npos;
            // Counts UTF-8 lead bytes only, skipping continuation bytes of the form 10xxxxxx, so
            // the three-byte ellipsis counts as one column. The count must stay strictly below the
            // width.
            const size_t nColumns = static_cast<size_t>(std::count_if(
                strLine.begin(), strLine.end(), [](char ch) { return (static_cast<uint8_t>(ch) & 0xC0) != 0x80; }));
            EXPECT_LT(nColumns, c.nColumns) << strLine;
            // At 80 columns on a report run, the name must be cut with U+2026 and keep its tail
            // before ": ".
            if (c.bSeveral && c.nColumns == 80) {
                // The long name loses its middle, and keeps the end that tells by-id names apart.
                EXPECT_NE(strLine.find("\u2026"), std::string::npos) << strLine;
                EXPECT_NE(strLine.find("6f2a9-if00-port0: "), std::string::npos) << strLine;
            }
        }
        EXPECT_GT(nDrawn, 0u) << strShown;
        EXPECT_TRUE(bWriting && bVerifying) << strShown;
    }
}

// Report paths that cannot take rows must be refused with status 2 and a reason naming the path.
// This happens before any device exchange, so "cmdcheckid" never appears and the device's 64 bytes
// stay 0xFF.
TEST(CliDownload, AReportThatCannotBeWrittenStopsBeforeAnyDevice)
{
    CTempDir dir;
    CSimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready());
    const std::string strFile = dir.Write("firmware.hex", HexFile(0x100, Pattern(64)));
    // A folder, a file in a folder that does not exist, a FIFO nobody reads
    // (the open would wait for ever) and the standard streams: none takes a row.
    ASSERT_EQ(::mkfifo(dir.Path("fifo.csv").c_str(), 0600), 0);
    const struct {
        std::string strReport;
        const char* pReason;
    } cases[] = {
        {dir.Path(""), "is a folder"},
        {dir.Path("no-such-folder/report.csv"), "No such file or directory"},
        {dir.Path("fifo.csv"), "is not a regular file"},
        {"/dev/stdout", "is not a regular file"},
        {"/dev/stderr", "is not a regular file"},
    };
    for (const auto& c : cases) {
        const CCliResult result = RunCli(
            {"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*", "--report", c.strReport}, 10000);
        EXPECT_EQ(result.nExit, 2) << c.strReport << result.strOut << result.strErr;
        EXPECT_NE(result.strErr.find(c.strReport), std::string::npos) << result.strErr;
        EXPECT_NE(result.strErr.find(c.pReason), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strOut.find("cmdcheckid"), std::string::npos) << result.strOut;
    }
    EXPECT_EQ(sim.StopAndDump(0x100, 64), Bytes(64, 0xFF));
}

// In a JSON download every line is an event, and the ordering rules are checked. The log events
// put together must give the text log, and the result and summary fields must agree with the bytes
// written.
TEST(CliDownload, JsonEventsHoldTheWholeLogLineByLine)
{
    CTempDir dir;
    CSimProcess sim(dir, {});
    ASSERT_TRUE(sim.Ready());
    const Bytes data = Pattern(2048);
    const std::string strHex = HexFile(0x3000, data, 32);
    const std::string strFile = dir.Write("firmware.hex", strHex);
    const CCliResult result =
        RunCli({"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*", "--json"});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;

    std::istringstream lines(result.strOut);
    std::string strLine, strLog;
    std::vector<std::string> events;
    int nLastPercent = -1;
    std::string strLastPhase;
    std::vector<std::string> vecPhases;
    nlohmann::json resultEvent, summaryEvent;
    while (std::getline(lines, strLine)) {
        const nlohmann::json event = nlohmann::json::parse(strLine);  // throws on a line that is not JSON
        events.push_back(event.at("event").get<std::string>());
        if (events.back() != "summary") {
            // Every event except the summary names the port.
            EXPECT_EQ(event.at("port"), sim.Link()) << strLine;
        }
        if (events.back() == "start") {
            EXPECT_EQ(event.at("file"), strFile);
            // "size" is the file's size in bytes, its HEX text, not the 2048 data bytes.
            EXPECT_EQ(event.at("size"), strHex.size());
        } else if (events.back() == "log") {
            const std::string strText = event.at("text");
            strLog += strText + "\n";
            // Log lines containing "successfully" are blue, and all others black.
            EXPECT_EQ(event.at("colour"), strText.find("successfully") != std::string::npos ? "blue" : "black")
                << strLine;
        } else if (events.back() == "progress") {
            // The write pass to 100 %, then the verify pass from 0 again.
            const int nPercent = event.at("percent");
            const std::string strPhase = event.at("phase");
            // A phase change is allowed only from nothing to write, or from write to verify. The
            // write pass must first have reached 100; nLastPercent is then reset for the verify
            // pass.
            if (strPhase != strLastPhase) {
                EXPECT_EQ(strPhase, strLastPhase.empty() ? "write" : "verify") << strLine;
                EXPECT_EQ(nLastPercent, strLastPhase.empty() ? -1 : 100) << strLine;
                vecPhases.push_back(strPhase);
                nLastPercent = -1;
            }
            strLastPhase = strPhase;
            // Two progress events in a row never carry the same percent.
            EXPECT_NE(nPercent, nLastPercent) << "a progress event per whole percent at most";
            nLastPercent = nPercent;
        } else if (events.back() == "result") {
            resultEvent = event;
        } else {
            summaryEvent = event;
        }
    }
    EXPECT_EQ(strLog, SuccessfulLog(strFile));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "start");
    // Start comes first, then the result second to last, then the summary last.
    EXPECT_EQ(events[events.size() - 2], "result");
    EXPECT_EQ(events.back(), "summary");
    EXPECT_EQ(nLastPercent, 100);
    EXPECT_EQ(vecPhases, (std::vector<std::string> {"write", "verify"}));
    EXPECT_EQ(resultEvent.at("class"), "success");
    EXPECT_EQ(resultEvent.at("bytes_written"), data.size());
    EXPECT_EQ(resultEvent.at("exit_status"), 0);
    EXPECT_EQ(resultEvent.at("bytes"), data.size());
    EXPECT_EQ(resultEvent.at("device_version"), "1.0.0");
    EXPECT_EQ(resultEvent.at("path"), sim.Link());
    EXPECT_EQ(summaryEvent.at("exit_status"), 0);
    EXPECT_EQ(summaryEvent.at("succeeded"), 1);
    EXPECT_EQ(sim.StopAndDump(0x3000, data.size()), data);
}

// The lines of strOut that port strPort wrote, without the prefix.
std::string PortLines(const std::string& strOut, const std::string& strPort)
{
    // Keeps only lines that begin with "port: ", without that prefix, each with its newline.
    const std::string strPrefix = strPort + ": ";
    std::string strLines;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.rfind(strPrefix, 0) == 0)
            strLines += strLine.substr(strPrefix.size()) + "\n";
    }
    return strLines;
}

// Flash on plug: the settings file pins three links. One simulator is there
// before the watch starts and is left alone; the others appear later, one of
// them twice (unplugged, then plugged in again).
TEST(CliDownload, WatchWritesEachDeviceThatAppearsOnceUntilItIsUnplugged)
{
    // Three links pinned as COM20 to COM22. One board is already present when the watch starts,
    // and must be left alone; the other two come later. The first is unplugged and plugged in
    // again, so three downloads must happen in all.
    CTempDir present, first, second, work;
    const std::string strIni =
        work.Write("pins.Ini", "[Ports]\r\nCOM20=" + present.Path("ttyDEV") + "\r\nCOM21=" + first.Path("ttyDEV") +
                                   "\r\nCOM22=" + second.Path("ttyDEV") + "\r\n");
    const Bytes data = Pattern(2048);
    const std::string strHex = HexFile(0x1000, data, 32);
    const std::string strFile = work.Write("firmware.hex", strHex);
    const std::string strReport = work.Path("report.csv");
    CSimProcess presentSim(present, {});
    ASSERT_TRUE(presentSim.Ready());
    // The settings come from --ini, so only these three pinned links are watched.
    CChildProcess cli(VANTREL_CLI_EXE, {"download", strFile, "--watch", "--ini", strIni, "--support-version", "*.*.*",
                                        "--report", strReport});
    // Boards are plugged in only once the watch has announced itself on stderr.
    ASSERT_TRUE(cli.WaitForError("Ctrl-C ends the watch\n")) << cli.Err();
    EXPECT_NE(cli.Err().find("; 1 present now left alone"), std::string::npos) << cli.Err();

    auto pFirst = std::make_unique<CSimProcess>(first, std::vector<std::string> {});
    ASSERT_TRUE(pFirst->Ready());
    // The running count line follows each finished plug-in.
    ASSERT_TRUE(cli.WaitForOutput("(1 done: 1 succeeded, 0 failed)\n", 20000)) << cli.Out() << cli.Err();
    // Still plugged in through the watch's next looks: not written again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(pFirst->StopAndDump(0x1000, data.size()), data);  // and unplugged
    CSimProcess secondSim(second, {});
    ASSERT_TRUE(secondSim.Ready());
    ASSERT_TRUE(cli.WaitForOutput("(2 done: 2 succeeded, 0 failed)\n", 20000)) << cli.Out() << cli.Err();
    // A new simulator behind the same link counts as a new plug-in and must be written again.
    pFirst = std::make_unique<CSimProcess>(first, std::vector<std::string> {});  // plugged in again
    ASSERT_TRUE(pFirst->Ready());
    ASSERT_TRUE(cli.WaitForOutput("(3 done: 3 succeeded, 0 failed)\n", 20000)) << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    // Ctrl-C ending a watch is a normal end, status 0.
    ASSERT_EQ(cli.Wait(10000), 0) << cli.Out() << cli.Err();

    // Each plug-in a whole download with the dialog's log, then its result line.
    const std::string strFirstLog = PortLines(cli.Out(), first.Path("ttyDEV"));
    const std::string strResult = "success, " + std::to_string(data.size()) + " bytes, ";
    // The first board's lines must start with a whole download and its result line, and hold a
    // second one later, found by searching from position 1.
    EXPECT_EQ(strFirstLog.find(SuccessfulLog(strFile) + strResult), 0u) << strFirstLog;
    EXPECT_NE(strFirstLog.find(SuccessfulLog(strFile) + strResult, 1), std::string::npos) << strFirstLog;
    EXPECT_EQ(PortLines(cli.Out(), second.Path("ttyDEV")).find(SuccessfulLog(strFile) + strResult), 0u) << cli.Out();
    EXPECT_EQ(PortLines(cli.Out(), present.Path("ttyDEV")), "") << cli.Out();
    size_t nDownloads = 0;
    for (size_t nAt = cli.Out().find("-- Downloading file"); nAt != std::string::npos;
         nAt = cli.Out().find("-- Downloading file", nAt + 1))
        ++nDownloads;
    EXPECT_EQ(nDownloads, 3u) << cli.Out();
    // The summary, a row per plug-in, and the report, written as each ended.
    const std::string strTable = cli.Out().substr(cli.Out().find("port "));
    // Header plus one row per plug-in makes four lines.
    EXPECT_EQ(std::count(strTable.begin(), strTable.end(), '\n'), 4) << strTable;
    std::ifstream report(strReport, std::ios::binary);
    std::string strReportText((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    std::istringstream rows(strReportText);
    std::vector<std::string> vecRows;
    for (std::string strRow; std::getline(rows, strRow);)
        vecRows.push_back(strRow);
    ASSERT_EQ(vecRows.size(), 4u) << strReportText;
    const std::string strTail = "," + strFile + "," + Sha256Hex(strHex) + ",success," + std::to_string(data.size());
    for (size_t i = 1; i < 4; ++i) {
        const std::string strPort = i == 2 ? second.Path("ttyDEV") : first.Path("ttyDEV");
        EXPECT_NE(vecRows[i].find("," + strPort + "," + strTail + ","), std::string::npos) << vecRows[i];
    }
    EXPECT_EQ(pFirst->StopAndDump(0x1000, data.size()), data);
    EXPECT_EQ(secondSim.StopAndDump(0x1000, data.size()), data);
    // The board that was already present must not have received the image.
    EXPECT_NE(presentSim.StopAndDump(0x1000, data.size()), data);
}

// vantrel-cli watching, in JSON, for the one link strLink that a settings
// file in work pins, to write strHex into the device that appears there.
std::unique_ptr<CChildProcess> StartJsonWatch(const CTempDir& work, const std::string& strLink,
                                              const std::string& strHex)
{
    // Pins the single link strLink as COM20 in a settings file of its own.
    const std::string strIni = work.Write("pins.Ini", "[Ports]\r\nCOM20=" + strLink + "\r\n");
    const std::string strFile = work.Write("firmware.hex", strHex);
    return std::make_unique<CChildProcess>(VANTREL_CLI_EXE,
                                           std::vector<std::string> {"download", strFile, "--watch", "--json", "--ini",
                                                                     strIni, "--support-version", "*.*.*"});
}

// A watch for line-control software: every line an event, the result with
// the running count.
TEST(CliDownload, WatchInJsonGivesAResultEventWithTheCount)
{
    CTempDir sim, work;
    const Bytes data = Pattern(1024);
    const auto pCli = StartJsonWatch(work, sim.Path("ttyDEV"), HexFile(0x1000, data, 32));
    CChildProcess& cli = *pCli;
    // The device appears only after the watch event, so it is not counted as already present.
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"watch\"")) << cli.Out() << cli.Err();
    CSimProcess device(sim, {});
    ASSERT_TRUE(device.Ready());
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"result\"", 20000)) << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    ASSERT_EQ(cli.Wait(10000), 0) << cli.Err();
    std::istringstream lines(cli.Out());
    std::vector<nlohmann::json> events;
    for (std::string strLine; std::getline(lines, strLine);)
        events.push_back(nlohmann::json::parse(strLine));  // throws on a line that is not JSON
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().at("event"), "watch");
    // left_alone 0: nothing was present at start.
    EXPECT_EQ(events.front().at("left_alone"), 0);
    EXPECT_EQ(events[1].at("event"), "start");
    // The last result comes just before the summary and carries the running counts.
    const nlohmann::json& result = events[events.size() - 2];
    EXPECT_EQ(result.at("event"), "result");
    EXPECT_EQ(result.at("port"), sim.Path("ttyDEV"));
    EXPECT_EQ(result.at("class"), "success");
    EXPECT_EQ(result.at("bytes"), data.size());
    EXPECT_EQ(result.at("done"), 1);
    EXPECT_EQ(result.at("succeeded"), 1);
    EXPECT_EQ(result.at("failed"), 0);
    EXPECT_EQ(events.back().at("event"), "summary");
    EXPECT_EQ(events.back().at("ports"), 1);
    EXPECT_EQ(device.StopAndDump(0x1000, data.size()), data);
}

// "vantrel-cli download --watch --json | head -2": once nobody reads the
// results, the watch finishes the board being written and ends by itself.
TEST(CliDownload, WatchEndsWhenItsOutputIsClosed)
{
    CTempDir sim, work;
    const Bytes data = Pattern(2048);
    const auto pCli = StartJsonWatch(work, sim.Path("ttyDEV"), HexFile(0x1000, data, 32));
    CChildProcess& cli = *pCli;
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"watch\"")) << cli.Out() << cli.Err();
    CSimProcess device(sim, {});
    ASSERT_TRUE(device.Ready());
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"start\"")) << cli.Out() << cli.Err();
    // Output closes while the board is being written; the watch must finish it and then end with
    // 0.
    cli.CloseOutput();
    EXPECT_EQ(cli.Wait(20000), 0) << cli.Err();
    EXPECT_NE(cli.Err().find("standard output was closed"), std::string::npos) << cli.Err();
    // The board started before the close must be fully written.
    EXPECT_EQ(device.StopAndDump(0x1000, data.size()), data);
}

// "vantrel-cli download --watch --json | head -1": the reader has gone
// before the next board appears. It is not started: the watch ends by itself
// with the device untouched.
TEST(CliDownload, WatchStartsNoBoardOnceItsOutputIsClosed)
{
    CTempDir sim, work;
    const Bytes data = Pattern(256);
    const auto pCli = StartJsonWatch(work, sim.Path("ttyDEV"), HexFile(0x1000, data, 32));
    CChildProcess& cli = *pCli;
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"watch\"")) << cli.Out() << cli.Err();
    // Output is closed before any board appears, so the watch must end without starting one.
    cli.CloseOutput();
    CSimProcess device(sim, {});
    ASSERT_TRUE(device.Ready());
    EXPECT_EQ(cli.Wait(20000), 0) << cli.Err();
    EXPECT_NE(cli.Err().find("standard output was closed"), std::string::npos) << cli.Err();
    // The device's memory stays 0xFF, untouched.
    EXPECT_EQ(device.StopAndDump(0x1000, data.size()), Bytes(data.size(), 0xFF));
}

// The pinned link made anew to another device in one step, as a simulator
// restarted behind it between two looks leaves it: the path never went
// away, but the device behind it is new and is written.
TEST(CliDownload, WatchWritesANewDeviceBehindTheSameLink)
{
    // The link is swapped from one live device to another without ever disappearing. The watch
    // must still see a new device there and write it.
    CTempDir firstDir, secondDir, work;
    const Bytes data = Pattern(512);
    const std::string strLink = work.Path("ttyLINE");
    const auto pCli = StartJsonWatch(work, strLink, HexFile(0x1000, data, 32));
    CChildProcess& cli = *pCli;
    ASSERT_TRUE(cli.WaitForOutput("\"event\":\"watch\"")) << cli.Out() << cli.Err();
    CSimProcess first(firstDir, {});
    CSimProcess second(secondDir, {});
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(second.Ready());
    // The link appears only after the watch has started, pointing at the first device.
    ASSERT_EQ(::symlink(first.Link().c_str(), strLink.c_str()), 0);
    ASSERT_TRUE(cli.WaitForOutput("\"done\":1", 20000)) << cli.Out() << cli.Err();
    const std::string strNew = work.Path("ttyLINE.new");
    ASSERT_EQ(::symlink(second.Link().c_str(), strNew.c_str()), 0);
    // A link is made under a new name and renamed over the old one. On POSIX the rename replaces
    // it in one step, so the path never goes missing between two looks.
    ASSERT_EQ(::rename(strNew.c_str(), strLink.c_str()), 0);
    ASSERT_TRUE(cli.WaitForOutput("\"done\":2", 20000)) << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(10000), 0) << cli.Err();
    EXPECT_NE(cli.Out().find("\"succeeded\":2"), std::string::npos) << cli.Out();
    EXPECT_EQ(first.StopAndDump(0x1000, data.size()), data);
    EXPECT_EQ(second.StopAndDump(0x1000, data.size()), data);
}

// A file with nothing to write is refused before the watch waits for the
// first board, with the reason, as a file the reader refuses is.
TEST(CliDownload, WatchRefusesAFileWithoutDataAtOnce)
{
    // Files that load but hold nothing to write must be refused with status 3 and the reason,
    // before the watch waits for any board.
    CTempDir work;
    const std::string strIni = work.Write("pins.Ini", "[Ports]\r\nCOM20=" + work.Path("ttyDEV") + "\r\n");
    // An erased raw binary loads (its address reached the watch's load) and holds nothing.
    for (const auto& [pName, pText] : {std::pair {"empty.hex", ":00000001FF\n"}, std::pair {"empty.asc", ""},
                                       std::pair {"erased.bin", "\xFF\xFF\xFF"}}) {
        SCOPED_TRACE(pName);
        const std::string strFile = work.Write(pName, pText);
        std::vector<std::string> args = {"download", strFile, "--watch", "--ini", strIni, "--support-version", "*.*.*"};
        // The erased binary gets an address, since the run must reach loading rather than stop at
        // the missing address.
        if (std::string_view(pName).ends_with(".bin"))
            args.insert(args.end(), {"--address", "0x100"});
        const CCliResult result = RunCli(args, 10000);
        EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
        EXPECT_EQ(result.strErr, "vantrel-cli: " + strFile + ": the file holds no data to write\n");
    }
}

// `info` lists the bytes a file gives and the 16-byte-aligned blocks a download writes.
TEST(CliInfo, ListsTheBytesAFileGivesAndTheBlocksADownloadWrites)
{
    CTempDir dir;
    std::string strText = HexFile(0x100, Pattern(40));
    // Cuts the first file at its last record and appends a second HEX file, giving two runs of
    // data in one file.
    strText = strText.substr(0, strText.rfind(':')) + HexFile(0x10000, Pattern(16));
    const CCliResult ok = RunCli({"info", dir.Write("two.hex", strText)});
    EXPECT_EQ(ok.nExit, 0);
    // 40 bytes at 0x100 cover 0x100–0x127, written as three blocks 0x100–0x12F, 48 bytes. 16 bytes
    // at 0x10000 are one block. That makes 40 + 16 = 56 bytes given, four blocks, and 48 + 16 = 64
    // bytes written.
    EXPECT_EQ(ok.strOut, "Bytes the file gives:\n  0x000100-0x000127  40 bytes\n  0x010000-0x01000F  16 bytes\n"
                         "Blocks a download writes, 0xFF where the file gives no byte:\n"
                         "  0x000100-0x00012F  48 bytes\n  0x010000-0x01000F  16 bytes\n"
                         "56 bytes given; 4 blocks written, 64 bytes.\n");

    const CCliResult bad = RunCli({"info", dir.Write("bad.hex", ":10000000FF\n")});
    EXPECT_EQ(bad.nExit, 3) << "the exit status of a download of the same file";
    EXPECT_EQ(bad.strOut, "##  Data length not equal to 16.(L1)\n");
    EXPECT_EQ(RunCli({"info", dir.Path("missing.hex")}).nExit, 3);
}

TEST(CliInfo, ListsRawBinaryAndSrecordFilesLikeADownloadWouldLoadThem)
{
    CTempDir dir;
    // 40 bytes at 0x10008 end at 0x1002F. Their blocks start at 0x10000 and run to 0x1002F: 48
    // bytes, three blocks.
    const CCliResult bin = RunCli({"info", dir.Write("app.bin", std::string(40, '\x5A')), "--address", "0x10008"});
    EXPECT_EQ(bin.nExit, 0) << bin.strErr;
    EXPECT_EQ(bin.strOut,
              "Bytes the file gives:\n  0x010008-0x01002F  40 bytes\n"
              "Blocks a download writes, 0xFF where the file gives no byte:\n  0x010000-0x01002F  48 bytes\n"
              "40 bytes given; 3 blocks written, 48 bytes.\n");

    const CCliResult srec = RunCli({"info", dir.Write("app.srec", SrecFile(0x1230, Pattern(16)))});
    EXPECT_EQ(srec.nExit, 0) << srec.strErr;
    EXPECT_TRUE(srec.strOut.ends_with("16 bytes given; 1 block written, 16 bytes.\n")) << srec.strOut;

    // An ELF file's loadable bytes, not the memory its .bss takes.
    const std::string strElf =
        ElfFile({}, {{1, 0x2004, 0x800100, std::string(20, '\x11'), 0x100}, {4, 0x3000, 0, "note", 0}});
    const CCliResult elf = RunCli({"info", dir.Write("app.elf", strElf)});
    EXPECT_EQ(elf.nExit, 0) << elf.strErr;
    EXPECT_EQ(elf.strOut,
              "Bytes the file gives:\n  0x002004-0x002017  20 bytes\n"
              "Blocks a download writes, 0xFF where the file gives no byte:\n  0x002000-0x00201F  32 bytes\n"
              "20 bytes given; 2 blocks written, 32 bytes.\n");
    // No segments at all: status 3 with the reader's explanation.
    const CCliResult object = RunCli({"info", dir.Write("object.elf", ElfFile({}, {}))});
    EXPECT_EQ(object.nExit, 3);
    EXPECT_EQ(object.strOut, "##  No loadable data in the ELF file: no segment (PT_LOAD) holds bytes of the file. An "
                             "object file (made with -c) is not linked yet: give the linked program.\n");

    // Refused with the reader's line, as a download of it would be.
    const CCliResult cut = RunCli({"info", dir.Write("cut.s19", SRecord(1, 0x10, {1, 2}) + "\n")});
    EXPECT_EQ(cut.nExit, 3);
    EXPECT_EQ(cut.strOut, "##  End record (S7, S8 or S9) or record count (S5 or S6) missing after line 1: " +
                              SRecord(1, 0x10, {1, 2}) + "; the file may be cut off.\n");
    // An address that runs the file past 4 GiB is the command line's mistake.
    const std::string strHigh = dir.Write("high.bin", std::string(32, '\x01'));
    // From 0xFFFFFFF0 only 0x100000000 − 0xFFFFFFF0 = 16 of the 32 bytes fit, so the run is
    // refused with status 2 and nothing on stdout.
    const CCliResult high = RunCli({"info", strHigh, "--address", "0xFFFFFFF0"});
    EXPECT_EQ(high.nExit, 2);
    EXPECT_EQ(high.strOut, "");
    EXPECT_EQ(high.strErr,
              "vantrel-cli: " + strHigh + " does not fit from --address 0xFFFFFFF0: only 16 bytes fit below 4 GiB\n");
}

TEST(CliInfo, HostileFilesAndPathsGetClearMessages)
{
    // Non-UTF-8 names, a NUL inside a record, invalid UTF-8 lines and a 4 MiB line must each be
    // read or refused with the line at fault.
    CTempDir dir;
    // A name in code page 936 bytes (not UTF-8), holding a NUL, a line of
    // invalid UTF-8 and a very long line: each read or refused with its line.
    const std::string strName = "\xB9\xCC\xBC\xFE.hex";
    const CCliResult ok = RunCli({"info", dir.Write(strName, HexFile(0x10, Pattern(16)))});
    EXPECT_EQ(ok.nExit, 0);
    EXPECT_TRUE(ok.strOut.ends_with("16 bytes given; 1 block written, 16 bytes.\n")) << ok.strOut;

    struct Case {
        std::string strContent;
        const char* pOut;
    };
    const Case cases[] = {
        {":00000001FF\n\xff\xfe\x80\n", "##  Invalid format: \xff\xfe\x80. (L2)\n"},
        {std::string(":10\0", 4) + "0000\n", "##  Data length not equal to 16.(L1)\n"},
        {":" + std::string(4 << 20, '0') + "\n", "##  Data length not equal to 0.(L1)\n"},
    };
    for (const Case& c : cases) {
        const CCliResult bad = RunCli({"info", dir.Write("hostile.hex", c.strContent)});
        EXPECT_EQ(bad.nExit, 3);
        EXPECT_EQ(bad.strOut, c.pOut);
    }
    // A missing file under a non-UTF-8 name is still status 3, with "file not found" on stderr.
    const CCliResult missing = RunCli({"info", dir.Path("\xB9\xCC.hex")});
    EXPECT_EQ(missing.nExit, 3);
    EXPECT_NE(missing.strErr.find("file not found"), std::string::npos);
}

// An adapter that holds replies back must get one hint on stderr about a larger --window. No hint
// comes when --window is given, for a cdc adapter, or for no adapter.
TEST(CliDownload, HintsAtTheWindowOnceWhenTheAdapterHoldsRepliesBack)
{
    struct {
        std::vector<std::string> simArgs;
        std::vector<std::string> cliArgs;
        bool bHint;
    } const cases[] = {
        {{"--adapter", "ftdi:16"}, {}, true},
        {{"--adapter", "ftdi:16"}, {"--window", "16"}, false},
        {{"--adapter", "cdc"}, {}, false},
        {{}, {}, false},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        CSimProcess sim(dir, c.simArgs);
        ASSERT_TRUE(sim.Ready());
        const std::string strFile = dir.Write("firmware.hex", HexFile(0x1000, Pattern(40)));
        std::vector<std::string> args = {"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*"};
        args.insert(args.end(), c.cliArgs.begin(), c.cliArgs.end());
        const CCliResult result = RunCli(args);
        // Names the case in failure messages by its adapter option, or "no adapter".
        const std::string strWhat = c.simArgs.empty() ? "no adapter" : c.simArgs.back();
        EXPECT_EQ(result.nExit, 0) << strWhat << result.strErr;
        // The log's own lines stay as they are, window or not.
        EXPECT_EQ(result.strOut, SuccessfulLog(strFile)) << strWhat;
        // The hint's start is searched; when it is expected, the device's reply time must be in
        // it, and no later "--window" may follow it.
        const size_t nHint = result.strErr.find("--window 64 could write about");
        EXPECT_EQ(nHint != std::string::npos, c.bHint) << strWhat << result.strErr;
        if (c.bHint) {
            EXPECT_NE(result.strErr.find("the device answered in 1"), std::string::npos) << result.strErr;
            EXPECT_EQ(result.strErr.find("--window", nHint + 1), std::string::npos) << "said once";
        }
    }
}

}  // namespace
