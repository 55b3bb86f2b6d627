// Retries through vantrel-cli against the simulated device: a fault that may
// pass is sent again after the line is quiet, a refusal never is, a reply
// that comes late after its wait was given up is not taken for the next
// one, and a line that loses bytes is written whole or fails truthfully.
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "common/HexWriter.h"
#include "common/TempDir.h"
#include "sim/CDeviceSimulator.h"

namespace {

constexpr const char* kRetriesHint = "--retries N sends such an exchange again";

size_t Occurrences(const std::string& strText, const std::string& strPart)
{
    size_t nCount = 0;
    for (size_t n = strText.find(strPart); n != std::string::npos; n = strText.find(strPart, n + 1))
        ++nCount;
    return nCount;
}

std::vector<nlohmann::json> EventsOf(const std::string& strOut)
{
    std::vector<nlohmann::json> events;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);)
        events.push_back(nlohmann::json::parse(strLine));
    return events;
}

class RetryTest : public CLinkedSimTest {
protected:
    void SetUp() override
    {
        CLinkedSimTest::SetUp();
        UseImage(48);
    }
    // An image of nLength bytes at 0x100 whose bytes are all below 0x80, so
    // that no byte of a block is a command code: a request that lost its
    // code byte is left partly received, never taken for another command.
    void UseImage(size_t nLength)
    {
        m_data.resize(nLength);
        for (size_t i = 0; i < nLength; ++i)
            m_data[i] = static_cast<uint8_t>((i * 37 + i / 251) & 0x7F);
        m_strFile = m_dir.Write("firmware.hex", HexFile(0x100, m_data));
    }
    // A 4 KiB image on a device that loses every 700th byte it receives.
    CSimConfig UseLossyLine()
    {
        UseImage(4096);
        CSimConfig config = m_sim.Config();
        config.m_nDropEvery = 700;
        config.m_bRecordFrames = false;
        m_sim.Configure(config);
        return config;
    }
    std::vector<std::string> Args(std::vector<std::string> more) const
    {
        std::vector<std::string> args = {"download",           m_strFile,           "--port",
                                         m_dir.Path("ttyDEV"), "--support-version", "*.*.*"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // The set-address commands the device received for address nAddress.
    int SetAddressFrames(uint32_t nAddress) const
    {
        int nCount = 0;
        for (const std::vector<uint8_t>& frame : m_sim.ReceivedFrames()) {
            nCount += frame.size() == 5 && frame[0] == 0xC1 &&
                      ((uint32_t {frame[1]} << 16) | (uint32_t {frame[2]} << 8) | frame[3]) == nAddress;
        }
        return nCount;
    }

    std::string m_strFile;
    std::vector<uint8_t> m_data;
};

// A device that refuses a write said no: the block is not sent again, the
// run ends at it as without retries, and no hint suggests retries.
TEST_F(RetryTest, ARefusedWriteIsNotSentAgain)
{
    CSimConfig config = m_sim.Config();
    config.m_vecRefusedWrites = {0x114};
    m_sim.Configure(config);
    const CCliResult run = RunCli(Args({"--retries", "3"}));
    EXPECT_EQ(run.nExit, 5) << run.strOut;
    EXPECT_EQ(run.strOut, "##  the cmdcheckid is ok!\n-- Downloading file " + m_strFile +
                              " ...\n## Command 0xC2: refused by the device, status 0x00.\n"
                              "++  Write error:Addr=000110H,Offset=0x000110,Len=10H\n");
    EXPECT_EQ(SetAddressFrames(0x110), 1);
    EXPECT_EQ(run.strErr.find(kRetriesHint), std::string::npos) << run.strErr;
}

// The device holds the reply to one write back until the next byte comes:
// the run gives up waiting and sends the block again, and the held reply
// then arrives before the new set-address's own. A device that echoes its
// command codes shows it at once (a write's status where a set-address's
// was due); one that gives every command the same status shows it when one
// reply too many is left on the line once the block is done. Either way the
// block is sent again after the line is quiet, and the memory equals the file.
TEST_F(RetryTest, AReplyThatComesLateIsNotTakenForTheNextOne)
{
    struct SCase {
        bool bEchoes;
        const char* pFound;  // how the late reply showed
    } const cases[] = {
        {true, "at 000110H: Command 0xC1: the reply came with status 0xc2, that of another command."},
        {false, "at 000110H: more replies came than requests were sent: a reply given up came late."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bEchoes ? "echoes" : "one status");
        m_sim.WriteMemory(0x100, std::vector<uint8_t>(m_data.size(), 0xFF));
        CSimConfig config = m_sim.Config();
        config.m_vecFaults = {{0xC2, EFaultKind::kHold, 0, 11}};
        config.m_mapStatus.clear();
        if (!c.bEchoes)
            config.m_mapStatus = {{0xC1, 0xC0}, {0xC2, 0xC0}, {0xCA, 0xC0}};
        m_sim.Configure(config);
        const CCliResult run = RunCli(Args({"--retries", "5"}));
        EXPECT_EQ(run.nExit, 0) << run.strOut;
        EXPECT_NE(run.strOut.find("-- Retry 1 of 5 at 000110H: Command 0xC2: no reply within "), std::string::npos)
            << run.strOut;
        EXPECT_NE(run.strOut.find(c.pFound), std::string::npos) << run.strOut;
        EXPECT_TRUE(run.strOut.ends_with("-- Download successfully.\n")) << run.strOut;
        EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
    }
    // Without retries the held reply is a reply that never came.
    CSimConfig config = m_sim.Config();
    config.m_vecFaults = {{0xC2, EFaultKind::kHold, 0, 11}};
    m_sim.Configure(config);
    const CCliResult run = RunCli(Args({}));
    EXPECT_EQ(run.nExit, 5) << run.strOut;
    EXPECT_NE(run.strOut.find("## Command 0xC2: no reply within 2000 ms.\n"), std::string::npos) << run.strOut;
}

// A line that loses one byte in every 700 the device receives: with
// retries every block that lost a byte is sent again, the memory equals the
// file, and the JSON events, the result and the report count the same
// retries. Without retries the run ends at the first loss, truthfully, and
// says once that retries exist.
TEST_F(RetryTest, ALineThatLosesBytesIsWrittenWithRetriesAndFailsTruthfullyWithout)
{
    const CSimConfig config = UseLossyLine();
    const std::string strReport = m_dir.Path("report.csv");
    const CCliResult run = RunCli(Args({"--retries", "3", "--json", "--report", strReport}), 120000);
    EXPECT_EQ(run.nExit, 0) << run.strOut;
    EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
    EXPECT_GT(m_sim.LostBytes(), 5);
    int nRetryEvents = 0;
    int nRetriesCounted = -1;
    for (const nlohmann::json& event : EventsOf(run.strOut)) {
        if (event["event"] == "retry") {
            ++nRetryEvents;
            EXPECT_TRUE(event["address"].is_number()) << event;
            EXPECT_FALSE(event["reason"].get<std::string>().empty()) << event;
        }
        if (event["event"] == "result")
            nRetriesCounted = event["retries"].get<int>();
    }
    // Every byte lost was sent again at least once; a busy machine may add
    // a retry of its own.
    EXPECT_GE(nRetryEvents, m_sim.LostBytes());
    EXPECT_EQ(nRetriesCounted, nRetryEvents);
    std::ifstream report(strReport, std::ios::binary);
    const std::string strRows {std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(strRows.starts_with("utc_time,port,usb_serial,file,file_sha256,result,bytes,seconds,retries\r\n"))
        << strRows;
    EXPECT_TRUE(strRows.ends_with("," + std::to_string(nRetryEvents) + "\r\n")) << strRows;

    m_sim.WriteMemory(0x100, std::vector<uint8_t>(m_data.size(), 0xFF));
    m_sim.Configure(config);
    const CCliResult failed = RunCli(Args({}), 120000);
    EXPECT_EQ(failed.nExit, 5) << failed.strOut;
    EXPECT_NE(failed.strOut.find("no reply within 2000 ms.\n++  Write error:"), std::string::npos) << failed.strOut;
    EXPECT_EQ(failed.strOut.find("successfully"), std::string::npos) << failed.strOut;
    EXPECT_EQ(Occurrences(failed.strErr, kRetriesHint), 1u) << failed.strErr;
}

// A fixed window with retries: a reply lost or gone wrong on a lossy line is
// recovered as a window that finds itself recovers, but the width stays what
// was asked for, and each recovery is a retry in the log, the events and the
// count.
TEST_F(RetryTest, AFixedWindowWithRetriesRecoversAndKeepsItsWidth)
{
    const CSimConfig config = UseLossyLine();
    const CCliResult run = RunCli(Args({"--window", "16", "--retries", "3", "--json"}), 120000);
    EXPECT_EQ(run.nExit, 0) << run.strOut;
    EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
    EXPECT_GT(m_sim.LostBytes(), 5);
    int nRetryEvents = 0;
    int nRetriesCounted = -1;
    for (const nlohmann::json& event : EventsOf(run.strOut)) {
        if (event["event"] == "retry")
            ++nRetryEvents;
        if (event["event"] == "result")
            nRetriesCounted = event["retries"].get<int>();
        if (event["event"] == "log") {
            const std::string strText = event["text"].get<std::string>();
            EXPECT_EQ(strText.find("settled"), std::string::npos) << strText;
            if (strText.find("Send-ahead goes on") != std::string::npos) {
                EXPECT_NE(strText.find("with a window of 16."), std::string::npos) << strText;
            }
        }
    }
    EXPECT_GE(nRetryEvents, 1) << run.strOut;
    EXPECT_EQ(nRetriesCounted, nRetryEvents);

    // Without retries the same window ends at the first loss, truthfully.
    m_sim.WriteMemory(0x100, std::vector<uint8_t>(m_data.size(), 0xFF));
    m_sim.Configure(config);
    const CCliResult failed = RunCli(Args({"--window", "16"}), 120000);
    EXPECT_NE(failed.nExit, 0) << failed.strOut;
    EXPECT_EQ(failed.strOut.find("successfully"), std::string::npos) << failed.strOut;
}

// Key Retries of the settings file gives a run its retries, for a read as
// for a download; --retries wins over it; both refuse what is out of range
// in the same words, before the device is touched.
TEST_F(RetryTest, TheSettingsFileGivesTheRetriesAndTheOptionWins)
{
    const std::string strIni = m_dir.Write("retries.Ini", "[update]\nsupportversion=*.*.*\nRetries=2\n");
    CSimConfig config = m_sim.Config();
    config.m_vecFaults = {{0xC2, EFaultKind::kSilent, 0, 11}};
    m_sim.Configure(config);
    const CCliResult download = RunCli(Args({"--baud", "115200", "--ini", strIni}));
    EXPECT_EQ(download.nExit, 0) << download.strOut;
    EXPECT_NE(download.strOut.find("-- Retry 1 of 2 at 000110H: Command 0xC2: no reply within"), std::string::npos)
        << download.strOut;
    config.m_vecFaults = {{0xCA, EFaultKind::kSilent, 0, 1}};
    m_sim.Configure(config);
    const std::string strRead = m_dir.Path("read.hex");
    const CCliResult read = RunCli({"read", "--port", m_dir.Path("ttyDEV"), "--baud", "115200", "--range", "0x100+48",
                                    "--ini", strIni, "-o", strRead});
    EXPECT_EQ(read.nExit, 0) << read.strOut;
    EXPECT_NE(read.strOut.find("-- Retry 1 of 2 at 000100H: Command 0xCA: no reply within"), std::string::npos)
        << read.strOut;
    EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);

    // The option wins: no retries, and the run ends at the fault.
    config.m_vecFaults = {{0xC2, EFaultKind::kSilent, 0, 11}};
    m_sim.Configure(config);
    const CCliResult without = RunCli(Args({"--baud", "115200", "--ini", strIni, "--retries", "0"}));
    EXPECT_EQ(without.nExit, 5) << without.strOut;
    EXPECT_EQ(without.strOut.find("-- Retry"), std::string::npos) << without.strOut;

    const int nCommands = m_sim.CommandCount();
    const std::string strTooMany = m_dir.Write("many.Ini", "[update]\nRetries=101\n");
    const CCliResult fromFile = RunCli(Args({"--baud", "115200", "--ini", strTooMany}));
    EXPECT_EQ(fromFile.nExit, 2) << fromFile.strErr;
    EXPECT_NE(
        fromFile.strErr.find("Retries in the settings file " + strTooMany + ": the retries must be 0 to 100 (not 101)"),
        std::string::npos)
        << fromFile.strErr;
    for (const char* pValue : {"101", "-1", "two"}) {
        const CCliResult fromOption = RunCli(Args({std::string("--retries=") + pValue}));
        EXPECT_EQ(fromOption.nExit, 2) << fromOption.strErr;
        EXPECT_NE(fromOption.strErr.find("--retries: the retries must be"), std::string::npos) << fromOption.strErr;
    }
    EXPECT_EQ(m_sim.CommandCount(), nCommands);
}

}  // namespace
