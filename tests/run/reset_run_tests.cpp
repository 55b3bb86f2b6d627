// The reset through the modem lines in whole runs against the simulated
// device on a pseudo-terminal, which has no modem lines: the run says so once
// and goes on; a stop during a reset's wait ends the run before anything is
// sent.
#include <gtest/gtest.h>

#include "common/HexWriter.h"
#include "common/RecordingView.h"
#include "common/RunInputs.h"
#include "common/TempDir.h"
#include "download/CLoader.h"
#include "sim/CDeviceSimulator.h"

namespace {

constexpr const char* kNoModemLines =
    "-- Reset: this port has no modem lines (DTR, RTS); the run goes on without a reset.\r\n";

class ResetRunTest : public ::testing::Test {
public:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_sim.Start(&strError)) << strError;
        m_inputs.port.strPortPath = m_sim.SlavePath();
        m_inputs.strSupportVersion = "*.*.*";
        m_inputs.strFilePath = m_dir.Write("firmware.hex", HexFile(0x1000, m_data));
    }
    SRunRequest Request(const std::string& strReset) const
    {
        SRunRequest request = RequestOf(m_inputs, CComPortMap());
        const CResult<std::vector<SResetStep>> steps = ParseResetSequence(strReset);
        EXPECT_TRUE(steps) << steps.Reason();
        request.resetSteps = *steps;
        return request;
    }

    CTempDir m_dir;
    std::vector<uint8_t> m_data = std::vector<uint8_t>(300, 0x5A);
    CDeviceSimulator m_sim;
    CRecordingView m_view;
    CLoader m_loader {m_view};
    CRunInputs m_inputs;
};

TEST_F(ResetRunTest, APortWithoutModemLinesSaysSoOnceAndTheRunGoesOn)
{
    for (const char* pReset : {"dtr-pulse", "rts-pulse", "dtr-rts", "R0|D1|W5000"}) {
        m_view.Clear();
        ASSERT_TRUE(m_loader.Start(Request(pReset)));
        m_loader.WaitForRun();
        EXPECT_EQ(m_loader.Result().end, ERunEnd::kSuccess) << pReset << "\n" << m_view.LogText();
        const std::vector<CRecordingView::CEntry> log = m_view.Log();
        ASSERT_FALSE(log.empty());
        // Before identify, once, in blue; then the run as without a reset.
        EXPECT_EQ(log.front().strText, kNoModemLines) << pReset;
        EXPECT_EQ(log.front().nColour, kLogBlue) << pReset;
        EXPECT_EQ(log.at(1).strText, "##  the cmdcheckid is ok!\r\n") << pReset;
        const std::string strLog = m_view.LogText();
        EXPECT_EQ(strLog.find("-- Reset", 1), std::string::npos) << strLog;
        EXPECT_TRUE(strLog.ends_with("-- Download successfully.\r\n")) << strLog;
        EXPECT_EQ(m_sim.ReadMemory(0x1000, m_data.size()), m_data) << pReset;
    }
}

TEST_F(ResetRunTest, NoResetAsksNothingOfTheModemLines)
{
    ASSERT_TRUE(m_loader.Start(Request("none")));
    m_loader.WaitForRun();
    EXPECT_EQ(m_loader.Result().end, ERunEnd::kSuccess) << m_view.LogText();
    EXPECT_EQ(m_view.LogText().find("Reset"), std::string::npos) << m_view.LogText();
}

// A reset's wait is not a place the run cannot be stopped: the stop ends it
// there, nothing reaches the device, and the port is free again.
TEST_F(ResetRunTest, AStopDuringTheResetsWaitCancelsTheRunBeforeAnythingIsSent)
{
    // Only waits: the pseudo-terminal's missing lines do not cut them short.
    ASSERT_TRUE(m_loader.Start(Request("W10000|W10000|W10000")));
    m_loader.RequestStop();
    m_loader.WaitForRun();
    EXPECT_EQ(m_loader.Result().end, ERunEnd::kCancelled);
    const std::vector<CRecordingView::CEntry> log = m_view.Log();
    ASSERT_EQ(log.size(), 1u) << m_view.LogText();
    EXPECT_EQ(log[0].strText, "## Reset stopped: nothing was sent to the device.\r\n");
    EXPECT_EQ(log[0].nColour, kLogRed);
    EXPECT_EQ(m_sim.CommandCount(), 0);
    EXPECT_FALSE(m_loader.IsPortOpen());
    // The next run, without a reset, goes through.
    m_view.Clear();
    ASSERT_TRUE(m_loader.Start(Request("")));
    m_loader.WaitForRun();
    EXPECT_EQ(m_loader.Result().end, ERunEnd::kSuccess) << m_view.LogText();
}

}  // namespace
