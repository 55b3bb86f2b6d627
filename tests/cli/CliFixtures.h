#pragma once
// vantrel-cli run against vantrel-sim (SimProcess.h): the programs as a production line runs them.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ChildProcess.h"
#include "common/LocaleFreeChildren.h"
#include "common/TempDir.h"
#include "serial/CSerialLink.h"
#include "sim/CDeviceSimulator.h"
#include "SimProcess.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Pattern(size_t nLength)
{
    Bytes data(nLength);
    for (size_t i = 0; i < nLength; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

struct CCliResult {
    int nExit;
    std::string strOut;
    std::string strErr;
};

inline CCliResult RunCli(const std::vector<std::string>& args, int nTimeoutMs = 30000)
{
    ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
    CChildProcess cli(VANTREL_CLI_EXE, args);
    const int nExit = cli.Wait(nTimeoutMs);
    return {nExit, cli.Out(), cli.Err()};
}

// The simulator in this process behind a link "ttyDEV" in the test's own
// folder, and the programs pointed at a settings file of the tests' (absent),
// never the developer's.
class CLinkedSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
        CSimConfig config;
        config.m_strLinkPath = m_dir.Path("ttyDEV");
        m_sim.Configure(config);
        ASSERT_TRUE(m_sim.Start());
    }

    CTempDir m_dir;
    CDeviceSimulator m_sim;
};
// The first "result" event of --json output, or null when there is none.
inline nlohmann::json FirstResultEvent(const std::string& strOut)
{
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        const nlohmann::json event = nlohmann::json::parse(strLine, nullptr, false);
        if (event.is_object() && event.value("event", "") == "result")
            return event;
    }
    return nullptr;
}
