// What a run writes, as a user names it by mistake: a report, a log or a
// read's file that is one of the run's inputs, an output behind which a FIFO,
// a device or the kernel stands, and a report that fails after the boards
// were written. Each is found before the device is touched where it can be,
// and the JSON events and the exit status always agree.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "common/ChildProcess.h"
#include "common/HexWriter.h"
#include "common/TempDir.h"
#include "sim/CDeviceSimulator.h"

namespace {

std::string ReadWhole(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The JSON events of a run's standard output, one per line.
std::vector<nlohmann::json> Events(const std::string& strOut)
{
    std::vector<nlohmann::json> events;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);)
        events.push_back(nlohmann::json::parse(strLine));
    return events;
}

class RunFilesTest : public CLinkedSimTest {
protected:
    void SetUp() override
    {
        CLinkedSimTest::SetUp();
        std::vector<uint8_t> data(256);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 3 + 1);
        m_strFirmware = m_dir.Write("app.hex", HexFile(0x100, data));
        m_strFirmwareBytes = ReadWhole(m_strFirmware);
        m_strSettings = m_dir.Write("station.Ini", "[update]\nsupportversion=*.*.*\n");
    }
    std::vector<std::string> Download(std::vector<std::string> extra) const
    {
        std::vector<std::string> args = {"download", m_strFirmware, "--port", m_dir.Path("ttyDEV"),
                                         "--baud",   "115200",      "--ini",  m_strSettings};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::string m_strFirmware;
    std::string m_strFirmwareBytes;
    std::string m_strSettings;
};

TEST_F(RunFilesTest, AnOutputThatIsAnInputIsRefusedBeforeAnyPortOpens)
{
    ASSERT_EQ(::symlink(m_strFirmware.c_str(), m_dir.Path("current.hex").c_str()), 0);
    // Settings whose name a read would take for an output's.
    const std::string strHexSettings = m_dir.Write("settings.hex", "[update]\nsupportversion=*.*.*\n");
    struct SCase {
        std::vector<std::string> args;
        const char* pSaid;
    } const cases[] = {
        {Download({"--report", m_strFirmware}), "is the firmware file"},
        {Download({"--report", m_dir.Path("./app.hex")}), "under another name"},
        {Download({"--report", m_dir.Path("current.hex")}), "under another name"},
        {Download({"--report", m_strSettings}), "is the settings file"},
        {Download({"--monitor", "--log", m_strFirmware}), "is the firmware file"},
        {{"monitor", "--port", m_dir.Path("ttyDEV"), "--ini", m_strSettings, "--log", m_strSettings},
         "is the settings file"},
        {Download({"--json", "--report", m_dir.Path("current.hex")}), "under another name"},
        {{"read", "--port", m_dir.Path("ttyDEV"), "--range", "0:16", "--ini", strHexSettings, "-o",
          m_dir.Path("./settings.hex")},
         "the settings file"},
    };
    for (const SCase& c : cases) {
        CChildProcess cli(VANTREL_CLI_EXE, c.args);
        EXPECT_EQ(cli.Wait(10000), 2) << cli.Err();
        EXPECT_NE(cli.Err().find(c.pSaid), std::string::npos) << cli.Err();
        EXPECT_NE(cli.Err().find("the run would write into it"), std::string::npos) << cli.Err();
        EXPECT_EQ(m_sim.CommandCount(), 0) << cli.Err();
        EXPECT_EQ(ReadWhole(m_strFirmware), m_strFirmwareBytes);
        EXPECT_EQ(ReadWhole(m_strSettings), "[update]\nsupportversion=*.*.*\n");
    }
}

TEST_F(RunFilesTest, AReadIntoWhatKeepsNothingIsRefusedBeforeTheDeviceIsRead)
{
    ASSERT_EQ(::mkfifo(m_dir.Path("pipe.hex").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", m_dir.Path("null.hex").c_str()), 0);
    struct SCase {
        std::string strOutput;
        const char* pSaid;
    } const cases[] = {
        {m_dir.Path("pipe.hex"), "is not a regular file"},
        {m_dir.Path("null.hex"), "is not a regular file"},
        {"/proc/self/board.hex", "/proc, /sys"},
        {"/sys/kernel/board.srec", "/proc, /sys"},
    };
    for (const SCase& c : cases) {
        CChildProcess cli(VANTREL_CLI_EXE, {"read", "--port", m_dir.Path("ttyDEV"), "--range", "0:0x1000", "--ini",
                                            m_strSettings, "-o", c.strOutput});
        EXPECT_EQ(cli.Wait(10000), 2) << c.strOutput << cli.Err();
        EXPECT_NE(cli.Err().find(c.pSaid), std::string::npos) << cli.Err();
        EXPECT_EQ(m_sim.CommandCount(), 0) << c.strOutput;
    }
    // A report in /proc opens for appending, and keeps nothing.
    CChildProcess report(VANTREL_CLI_EXE, Download({"--report", "/proc/self/status"}));
    EXPECT_EQ(report.Wait(10000), 2) << report.Err();
    EXPECT_NE(report.Err().find("/proc, /sys"), std::string::npos) << report.Err();
    EXPECT_EQ(m_sim.CommandCount(), 0);
}

TEST_F(RunFilesTest, UnderJsonAUsageErrorIsOneErrorEvent)
{
    const std::string strBin = m_dir.Write("app.bin", "\x01\x02");
    const std::vector<std::string> cases[] = {
        Download({"--json", "--no-such-option"}),
        {"download", strBin, "--port", m_dir.Path("ttyDEV"), "--json"},
        Download({"--json", "--report", m_dir.Path("no/such/folder/r.csv")}),
        {"verify", m_strFirmware, "--json", "--range", "0:1"},
    };
    for (const auto& args : cases) {
        CChildProcess cli(VANTREL_CLI_EXE, args);
        EXPECT_EQ(cli.Wait(10000), 2) << cli.Err();
        const std::vector<nlohmann::json> events = Events(cli.Out());
        ASSERT_EQ(events.size(), 1u) << cli.Out();
        EXPECT_EQ(events[0]["event"], "error");
        EXPECT_EQ(events[0]["class"], "usage");
        EXPECT_EQ(events[0]["exit_status"], 2);
        // The same line as standard error gives.
        EXPECT_NE(cli.Err().find(events[0]["message"].get<std::string>()), std::string::npos) << cli.Err();
    }
}

// SendAhead of the settings file has the range --window has, and the same
// words when it is out of it; a read, which sends nothing ahead, minds neither.
TEST_F(RunFilesTest, SendAheadIsRefusedAsTheWindowOptionIs)
{
    const std::string strIni = m_dir.Write("ahead.Ini", "[update]\nsupportversion=*.*.*\nSendAhead=300\n");
    const std::string strWords = "the window must be 1 to 256 flash commands ahead (not 300)";
    CChildProcess fromSettings(VANTREL_CLI_EXE, {"download", m_strFirmware, "--port", m_dir.Path("ttyDEV"), "--baud",
                                                 "115200", "--ini", strIni});
    EXPECT_EQ(fromSettings.Wait(10000), 2) << fromSettings.Err();
    EXPECT_NE(fromSettings.Err().find("SendAhead in the settings file " + strIni + ": " + strWords), std::string::npos)
        << fromSettings.Err();
    CChildProcess fromOption(VANTREL_CLI_EXE, Download({"--window", "300"}));
    EXPECT_EQ(fromOption.Wait(10000), 2) << fromOption.Err();
    EXPECT_NE(fromOption.Err().find("--window: " + strWords), std::string::npos) << fromOption.Err();
    EXPECT_EQ(m_sim.CommandCount(), 0);
    CChildProcess read(VANTREL_CLI_EXE, {"read", "--port", m_dir.Path("ttyDEV"), "--baud", "115200", "--range", "0:16",
                                         "--ini", strIni, "-o", m_dir.Path("out.hex")});
    EXPECT_EQ(read.Wait(20000), 0) << read.Out() << read.Err();
}

// "auto" finds the window from a wide start, given as --window or as
// SendAhead (any case); the result event says where it settled, the log too.
// A fixed window has no such field, and a word that is neither is refused.
TEST_F(RunFilesTest, AWindowThatFindsItselfIsAskedForByOptionOrSettingAndReported)
{
    const std::string strAuto = m_dir.Write("auto.Ini", "[update]\nsupportversion=*.*.*\nSendAhead= Auto \n");
    struct SCase {
        std::vector<std::string> args;
        int nWindow;  // in the result event; 0 for none
    } const cases[] = {
        {Download({"--json", "--window", "auto"}), 64},
        {{"download", m_strFirmware, "--port", m_dir.Path("ttyDEV"), "--baud", "115200", "--ini", strAuto, "--json"},
         64},
        {Download({"--json", "--window", "8"}), 0},
    };
    for (const SCase& c : cases) {
        m_sim.WriteMemory(0x100, std::vector<uint8_t>(256, 0xFF));
        CChildProcess cli(VANTREL_CLI_EXE, c.args);
        ASSERT_EQ(cli.Wait(20000), 0) << cli.Out() << cli.Err();
        bool bResult = false, bSettledLine = false;
        for (const nlohmann::json& event : Events(cli.Out())) {
            if (event["event"] == "log")
                bSettledLine = bSettledLine || event["text"] == "-- Send-ahead settled on a window of 64.";
            if (event["event"] != "result")
                continue;
            bResult = true;
            EXPECT_EQ(event.contains("window") ? event["window"].get<int>() : 0, c.nWindow) << event.dump();
        }
        EXPECT_TRUE(bResult) << cli.Out();
        EXPECT_EQ(bSettledLine, c.nWindow != 0) << cli.Out();
        const std::vector<uint8_t> memory = m_sim.ReadMemory(0x100, 256);
        for (size_t i = 0; i < memory.size(); ++i)
            ASSERT_EQ(memory[i], static_cast<uint8_t>(i * 3 + 1)) << i;
    }
    CChildProcess wrong(VANTREL_CLI_EXE, Download({"--window", "automatic"}));
    EXPECT_EQ(wrong.Wait(10000), 2) << wrong.Err();
    EXPECT_NE(wrong.Err().find("--window: the window must be a whole number of flash commands ahead, 1 to 256, or auto "
                               "(not 'automatic')"),
              std::string::npos)
        << wrong.Err();
}

// A full disk after the boards were written: the row is lost, the board is
// not. The run's outcome is the lost record, with a status of its own, in the
// events and the exit status alike.
TEST_F(RunFilesTest, AReportThatFailsAfterTheRunIsALostRecordEverywhere)
{
    const std::string strReport = m_dir.Path("rows.csv");
    std::string strCommand = "trap '' XFSZ; ulimit -f 0; exec '" + std::string(VANTREL_CLI_EXE) + "'";
    for (const std::string& strArg : Download({"--json", "--report", strReport}))
        strCommand += " '" + strArg + "'";
    CChildProcess cli("/bin/sh", {"-c", strCommand});
    EXPECT_EQ(cli.Wait(20000), 10) << cli.Out() << cli.Err();
    EXPECT_NE(cli.Err().find("cannot write the report " + strReport), std::string::npos) << cli.Err();
    bool bResult = false, bSummary = false;
    for (const nlohmann::json& event : Events(cli.Out())) {
        if (event["event"] == "result") {
            bResult = true;
            EXPECT_EQ(event["class"], "record");
            EXPECT_EQ(event["run_class"], "success");
            EXPECT_EQ(event["exit_status"], 10);
        } else if (event["event"] == "summary") {
            bSummary = true;
            EXPECT_EQ(event["exit_status"], 10);
            EXPECT_EQ(event["failed"], 1);
        }
    }
    EXPECT_TRUE(bResult && bSummary) << cli.Out();
    EXPECT_FALSE(m_sim.InIapMode());
}

}  // namespace
