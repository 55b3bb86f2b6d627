// The write whose window finds itself, whole runs of the engine against the
// simulated device on a pseudo-terminal: it halves where the device cannot
// keep up, reads back what a lost reply leaves unconfirmed, and ends
// truthfully where the device says no or holds other bytes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/HexWriter.h"
#include "common/RecordingView.h"
#include "common/RunInputs.h"
#include "common/TempDir.h"
#include "download/CLoader.h"
#include "sim/CDeviceSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t nLength)
{
    Bytes data(nLength);
    for (size_t i = 0; i < nLength; ++i)
        data[i] = static_cast<uint8_t>(7 + i * 29 + (i >> 8));
    return data;
}

size_t CountOf(const std::string& strText, const std::string& strPart)
{
    size_t nCount = 0;
    for (size_t n = strText.find(strPart); n != std::string::npos; n = strText.find(strPart, n + 1))
        ++nCount;
    return nCount;
}

class AutoWindowTest : public ::testing::Test {
public:
    void SetUp() override
    {
        m_data = Pattern(4096);
        m_inputs.strFilePath = m_dir.Write("firmware.hex", HexFile(kBase, m_data));
        m_inputs.strSupportVersion = "*.*.*";
    }

    void StartDevice(const CSimConfig& config)
    {
        m_sim.Configure(config);
        std::string strError;
        ASSERT_TRUE(m_sim.Start(&strError)) << strError;
        m_inputs.port.strPortPath = m_sim.SlavePath();
    }
    ERunEnd Run(int nWindow, bool bAuto)
    {
        m_view.Clear();
        m_inputs.nWindow = nWindow;
        SRunRequest request = RequestOf(m_inputs, m_loader.ComPorts());
        request.bWindowAuto = bAuto;
        m_loader.Start(request);
        m_loader.WaitForRun();
        return m_loader.Result().end;
    }
    // How often the block at nAddress was addressed by a set-address.
    int TimesAddressed(uint32_t nAddress) const
    {
        const Bytes address = {0xC1, static_cast<uint8_t>(nAddress >> 16), static_cast<uint8_t>(nAddress >> 8),
                               static_cast<uint8_t>(nAddress)};
        int nCount = 0;
        for (const Bytes& frame : m_sim.ReceivedFrames())
            nCount += frame.size() == 5 && std::equal(address.begin(), address.end(), frame.begin());
        return nCount;
    }

    static constexpr uint32_t kBase = 0x2000;
    CTempDir m_dir;
    CDeviceSimulator m_sim;
    CRecordingView m_view;
    CLoader m_loader {m_view};
    CRunInputs m_inputs;
    Bytes m_data;
};

}  // namespace

TEST_F(AutoWindowTest, SettlesWhereASmallReceiveBufferKeepsUpAndWritesTheWholeFile)
{
    // A device slower than its line behind an FTDI adapter: 64 commands
    // ahead overrun its 64-byte buffer, as a fixed window of 64 shows.
    CSimConfig config;
    config.m_nBaudRate = 115200;
    config.m_eAdapter = EAdapter::kFtdi;
    config.m_nRxBuffer = 64;
    config.m_nWriteUs = 500;
    config.m_bRecordFrames = false;
    StartDevice(config);
    ASSERT_EQ(Run(64, false), ERunEnd::kWriteFailed) << m_view.LogText();

    m_sim.WriteMemory(kBase, Bytes(m_data.size(), 0xFF));
    ASSERT_EQ(Run(64, true), ERunEnd::kSuccess) << m_view.LogText();
    EXPECT_EQ(m_sim.ReadMemory(kBase, m_data.size()), m_data);
    const std::string strLog = m_view.LogText();
    const int nSettled = m_loader.Result().nSettledWindow;
    // Each wrong reply halved it once, and the log says where it ended.
    const size_t nHalvings = CountOf(strLog, "Send-ahead goes on");
    EXPECT_GE(nHalvings, 1u) << strLog;
    EXPECT_EQ(nSettled, 64 >> nHalvings) << strLog;
    EXPECT_NE(strLog.find("-- Send-ahead settled on a window of " + std::to_string(nSettled) + ".\r\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("-- Download successfully.\r\n"), std::string::npos) << strLog;
    // Every block counted once, however often it was sent.
    EXPECT_EQ(m_loader.Result().nBytesWritten, static_cast<long long>(m_data.size()));
}

TEST_F(AutoWindowTest, ALostReplyIsFoundWhereTheDeviceShowsItAndOnlyChangedBlocksAreWrittenAgain)
{
    // The 50th two-byte write loses its reply (the write was made) or its
    // request (nothing written), in the seventh block of 16 bytes.
    constexpr uint32_t kLostBlock = kBase + 0x60;
    struct SCase {
        const char* pName;
        bool bEchoes;  // each status names its command, so the loss shows in its block
        EFaultKind eKind;
        const char* pLine;
        int nAddressed;  // times the block was addressed: written, read back, written again, verified
    } const cases[] = {
        {"echoing device, request lost", true, EFaultKind::kLost,
         "Send-ahead goes on from 002060H with a window of 4.\r\n", 3},
        {"one status, request lost", false, EFaultKind::kLost, "-- 1 block of 256 written again.\r\n", 4},
        {"one status, reply lost", false, EFaultKind::kSilent, "-- 0 blocks of 256 written again.\r\n", 3},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CSimConfig config;
        config.m_vecFaults = {{0xC2, c.eKind, 0, 50}};
        if (!c.bEchoes)
            config.m_mapStatus = {{0xC1, 0xC0}, {0xC2, 0xC0}};
        if (m_sim.IsRunning())
            m_sim.Configure(config);
        else
            StartDevice(config);
        m_sim.WriteMemory(kBase, Bytes(m_data.size(), 0xFF));
        m_sim.ClearReceivedFrames();
        ASSERT_EQ(Run(8, true), ERunEnd::kSuccess) << m_view.LogText();
        EXPECT_EQ(m_sim.ReadMemory(kBase, m_data.size()), m_data);
        EXPECT_NE(m_view.LogText().find(c.pLine), std::string::npos) << m_view.LogText();
        EXPECT_EQ(TimesAddressed(kLostBlock), c.nAddressed);
        EXPECT_EQ(m_loader.Result().nSettledWindow, 4);
    }
}

TEST_F(AutoWindowTest, ADeviceThatSaysNoOrHoldsOtherBytesEndsTheRunTruthfully)
{
    struct SCase {
        const char* pName;
        void (*change)(CSimConfig&);
        ERunEnd end;
        const char* pLine;
    } const cases[] = {
        {"refused write", [](CSimConfig& c) { c.m_vecRefusedWrites = {kBase + 0x95}; }, ERunEnd::kWriteFailed,
         "++  Write error:Addr=002090H,Offset=0x002090,Len=10H\r\n"},
        {"byte that reads back wrong",
         [](CSimConfig& c) {
             c.m_vecCorrupt = {{kBase + 0x95, true, 0}};
         },
         ERunEnd::kVerifyFailed, "## Download failed: the verify pass found differences.\r\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CSimConfig config;
        c.change(config);
        if (m_sim.IsRunning())
            m_sim.Configure(config);
        else
            StartDevice(config);
        m_sim.ClearReceivedFrames();
        EXPECT_EQ(Run(16, true), c.end) << m_view.LogText();
        const std::string strLog = m_view.LogText();
        EXPECT_NE(strLog.find(c.pLine), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find("successfully"), std::string::npos) << strLog;
        // Neither is a wrong reply: nothing was sent again.
        EXPECT_EQ(strLog.find("Send-ahead goes on"), std::string::npos) << strLog;
        EXPECT_EQ(TimesAddressed(kBase + 0x90), c.end == ERunEnd::kWriteFailed ? 1 : 2);
    }
}
