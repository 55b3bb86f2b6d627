// The port search and the choice of the port a run opens.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/RecordingView.h"
#include "common/TempDir.h"
#include "download/CLoader.h"
#include "serial/ComPortMap.h"
#include "sim/CDeviceSimulator.h"

namespace {

// A machine whose only serial ports are the ones pinned in the test.
class PortSearchTest : public ::testing::Test {
protected:
    // Points VANTREL_SYSFS at an empty sys/class/tty in the test's own folder and clears the port
    // map, so the only ports a test sees are the ones it pins with SetPath.
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.Path("sys/class/tty"));
        ::setenv("VANTREL_SYSFS", m_dir.Path("sys").c_str(), 1);
        m_loader.ComPorts().Clear();
    }
    // setenv changes the whole process, so the variable is removed here and does not reach the
    // tests that run after this one.
    void TearDown() override
    {
        m_loader.ComPorts().Clear();
        ::unsetenv("VANTREL_SYSFS");
    }

    CTempDir m_dir;
    CRecordingView m_view;
    CLoader m_loader {m_view};
};

TEST_F(PortSearchTest, ListsPortsRecordsSixAndWarnsForTheRest)
{
    // Eight ports are pinned but only six are recorded. The warning has no line end of its own: it
    // is glued to the front of the COM8 line and to the front of the closing rule.
    for (int n = 1; n <= 8; ++n)
        m_loader.ComPorts().SetPath(n, m_dir.Path("tty" + std::to_string(n)));
    const CDetectedPorts detected = LogPortSearch(m_loader.ComPorts(), m_view);
    std::string strExpected = "-- Find serial port:\r\n";
    for (int n = 1; n <= 8; ++n) {
        if (n == 8)
            strExpected += "The com checkout too much,need to manual select";
        strExpected += "COM" + std::to_string(n) + "  " + m_dir.Path("tty" + std::to_string(n)) + "\r\n";
    }
    strExpected +=
        "The com checkout too much,need to manual select-- -------------------------------------------------\r\n";
    EXPECT_EQ(m_view.LogText(), strExpected);
    EXPECT_EQ(detected, (CDetectedPorts {1, 2, 3, 4, 5, 6}));

    // The recording view keeps pieces of text, not whole lines. "COM1" is an entry of its own, in
    // the default colour, between the blue header and the rest of its line.
    const auto log = m_view.Log();
    EXPECT_EQ(log.front().nColour, kLogBlue);
    EXPECT_EQ(log[1].strText, "COM1");
    EXPECT_EQ(log[1].nColour, kLogDefault);
    EXPECT_EQ(log.back().nColour, kLogGreen);
    EXPECT_EQ(log[log.size() - 2].nColour, kLogRed);
}

TEST_F(PortSearchTest, AutocheckTakesTheFirstRecordedPortThatOpens)
{
    CDeviceSimulator first;
    CDeviceSimulator second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    // COM1 is pinned to a path that does not exist. The search has to pass over it and take COM2,
    // the first recorded port that opens.
    m_loader.ComPorts().SetPath(1, m_dir.Path("gone"));
    m_loader.ComPorts().SetPath(2, first.SlavePath());
    m_loader.ComPorts().SetPath(4, second.SlavePath());
    SRunRequest request;
    request.port = AutoCheckPort();
    m_loader.SetRequest(request);
    ASSERT_TRUE(m_loader.OpenDownloadPort());
    const auto log = m_view.Log();
    // The last entry is the failure for COM1. Opening COM2 adds nothing more to the log, even
    // though COM4 was listed in the search above.
    EXPECT_EQ(log[log.size() - 1].strText, "## cannot open COM1 !\r\n");
    EXPECT_EQ(log[log.size() - 1].nColour, kLogBlue);
    EXPECT_NE(m_view.LogText().find("COM4  " + second.SlavePath() + "\r\n"), std::string::npos) << m_view.LogText();
    // COM2 is the one held now: a second program cannot have it.
    CDeviceChannel other;
    // The loader holds COM2 open, so a second channel cannot open the first simulator, but it can
    // still open the second one.
    EXPECT_FALSE(other.Open(SResolvedPort {"first", first.SlavePath()}, 115200));
    EXPECT_TRUE(other.Open(SResolvedPort {"second", second.SlavePath()}, 115200));
    // Releases the port the loader opened, so it is not left held when the test ends.
    m_loader.Channel().ClosePort();
}

TEST_F(PortSearchTest, NoPortsOrNoneThatOpens)
{
    SRunRequest request;
    request.port = AutoCheckPort();
    m_loader.SetRequest(request);
    // With no port pinned, the search writes only its header and rule, then says that no device is
    // connected.
    EXPECT_FALSE(m_loader.OpenDownloadPort());
    EXPECT_EQ(m_view.LogText(), "-- Find serial port:\r\n"
                                "-- -------------------------------------------------\r\n"
                                "## There is no device connect,please check!\r\n");

    // The only recorded port does not open: it is named, and the search ends.
    m_view.Clear();
    // The only pinned port is a missing path. It is named as one that cannot be opened, and no
    // other port is tried.
    m_loader.ComPorts().SetPath(3, m_dir.Path("gone"));
    EXPECT_FALSE(m_loader.OpenDownloadPort());
    EXPECT_TRUE(m_view.LogText().ends_with("## cannot open COM3 !\r\n## There is no device connect,please check!\r\n"))
        << m_view.LogText();
    EXPECT_EQ(m_loader.Channel().m_bOpen, 0);
}

TEST_F(PortSearchTest, EnumerationFailureIsReportedAndTheSearchGoesOn)
{
    ::setenv("VANTREL_SYSFS", m_dir.Path("no-sysfs").c_str(), 1);
    // The sysfs root does not exist, yet COM2 is pinned. The red error comes first, the search
    // header still follows, and the first detected slot holds -1.
    m_loader.ComPorts().SetPath(2, m_dir.Path("tty2"));
    const CDetectedPorts detected = LogPortSearch(m_loader.ComPorts(), m_view);
    const auto log = m_view.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].strText.rfind("## Could not read " + m_dir.Path("no-sysfs"), 0), 0u) << log[0].strText;
    EXPECT_EQ(log[0].nColour, kLogRed);
    EXPECT_EQ(log[1].strText, "-- Find serial port:\r\n");
    EXPECT_EQ(detected[0], -1);
}

TEST_F(PortSearchTest, PortChosenByNumberOpensItsPinnedPath)
{
    CDeviceSimulator sim;
    ASSERT_TRUE(sim.Start());
    m_loader.ComPorts().SetPath(12, sim.SlavePath());
    SRunRequest request;
    request.port = ComPort(12, m_loader.ComPorts());
    m_loader.SetRequest(request);
    EXPECT_TRUE(m_loader.OpenDownloadPort());
    // Opening a port chosen by its number writes nothing to the log.
    EXPECT_EQ(m_view.LogText(), "");
    m_loader.Channel().ClosePort();

    request.port = ComPort(5, m_loader.ComPorts());  // pinned nowhere
    m_loader.SetRequest(request);
    EXPECT_FALSE(m_loader.OpenDownloadPort());
    // The second line says why, in terms the operator can act on.
    EXPECT_EQ(m_view.LogText(), "## Open COM5 failed, BaudRate = 115200.\r\n"
                                "## COM5: no device has this number (pin a device path to it in section [Ports] "
                                "of the settings file)\r\n");

    // A port another program holds, at another rate: the rate asked for is named.
    CDeviceChannel holder;
    // The holder opens the port at 115200 and the run asks for 9600. The failure line names the
    // rate that was asked for, and the reason line names the path as held by another program.
    ASSERT_TRUE(holder.Open(SResolvedPort {"holder", sim.SlavePath()}, 115200));
    m_view.Clear();
    request.port = ComPort(12, m_loader.ComPorts());
    request.nBaudRate = 9600;
    m_loader.SetRequest(request);
    EXPECT_FALSE(m_loader.OpenDownloadPort());
    EXPECT_EQ(m_view.LogText().rfind(
                  "## Open COM12 failed, BaudRate = 9600.\r\n## " + sim.SlavePath() + ": held by another program", 0),
              0u)
        << m_view.LogText();
    // After a failed open the loader's channel is left closed.
    EXPECT_EQ(m_loader.Channel().m_bOpen, 0);
}

}  // namespace
