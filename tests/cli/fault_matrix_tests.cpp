// Every phase of a run crossed with every fault the device can show, through
// vantrel-cli against the simulated device: the exact lines, the exit status,
// the port released, an end in bounded time, and the device still usable by
// the next run.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "CliFixtures.h"
#include "common/ChildProcess.h"
#include "common/HexWriter.h"
#include "common/TempDir.h"
#include "serial/CSerialLink.h"
#include "sim/CDeviceSimulator.h"

namespace {

struct CCell {
    const char* pName;
    CSimFault fault;  // m_nCode 0: a wrong byte in memory instead
    int nExit;
    int nExitRetried;  // with retries: a fault that may pass goes through
    const char* pLog;  // the whole log; %F stands for the file path
};

// Three blocks at 0x100: the run sends identify, enter, query, 3 x (C1 + 8 x C2),
// then 3 x (C1 + CA), then leave. The cells are in fault_matrix_cells.inc.

std::string Expand(const std::string& strPattern, const std::string& strFile)
{
    std::string strText = strPattern;
    for (size_t n = strText.find("%F"); n != std::string::npos; n = strText.find("%F"))
        strText.replace(n, 2, strFile);
    return strText;
}

// Names the cell in test listings instead of dumping its bytes.
void PrintTo(const CCell& cell, std::ostream* pStream)
{
    *pStream << cell.pName;
}

class FaultMatrixBase : public CLinkedSimTest {
protected:
    void SetUp() override
    {
        CLinkedSimTest::SetUp();
        std::vector<uint8_t> data(48);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(0x40 + i);
        m_data = data;
        m_strFile = m_dir.Write("firmware.hex", HexFile(0x100, data));
    }

    // The cell's fault on the device: a wrong byte in memory, or a fault of
    // one exchange.
    CSimConfig ConfigureCell(const CCell& cell)
    {
        CSimConfig config = m_sim.Config();
        if (cell.fault.m_nCode == 0)
            config.m_vecCorrupt.push_back({0x115, true, 0});
        else
            config.m_vecFaults.push_back(cell.fault);
        // Stray bytes push the reply's tail behind the failure: on a line with
        // real character times it is still arriving when the next request goes.
        if (cell.fault.m_eKind == EFaultKind::kGarbage)
            config.m_nBaudRate = 115200;
        m_sim.Configure(config);
        return config;
    }
    // The line is free again, and the next run on the same device goes
    // through; a device that vanished comes back on a new line.
    void ExpectDeviceUsable(const CSimConfig& config)
    {
        if (m_sim.Vanished()) {
            m_sim.Stop();
            ASSERT_TRUE(m_sim.Start());
        }
        CSerialLink link;
        link.SetLineParameters(115200, 0, 0, 8, 0);
        EXPECT_TRUE(link.Open(0, m_dir.Path("ttyDEV")));
        link.Close();
        ExpectStrictRunGoesThrough(config);
    }
    std::vector<std::string> CliArgs(int nWindow) const
    {
        std::vector<std::string> args = {"download",           m_strFile,           "--port",
                                         m_dir.Path("ttyDEV"), "--support-version", "*.*.*"};
        if (nWindow > 1)
            args.insert(args.end(), {"--window", std::to_string(nWindow)});
        return args;
    }
    int RunCli(std::string& strOut, int nWindow = 1)
    {
        CChildProcess cli(VANTREL_CLI_EXE, CliArgs(nWindow));
        const int nExit = cli.Wait(20000);
        strOut = cli.Out();
        return nExit;
    }
    void ExpectStrictRunGoesThrough(CSimConfig config)
    {
        config.m_vecFaults.clear();
        config.m_vecCorrupt.clear();
        config.m_nBaudRate = 0;
        m_sim.Configure(config);
        std::string strFollowUp;
        EXPECT_EQ(RunCli(strFollowUp), 0) << strFollowUp;
        EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
        EXPECT_FALSE(m_sim.InIapMode());
    }

    std::string m_strFile;
    std::vector<uint8_t> m_data;
};

// Each cell runs strict, and with 16 flash commands sent ahead (more than a
// block's nine, so the window spans blocks).
class FaultMatrix : public FaultMatrixBase, public ::testing::WithParamInterface<std::tuple<CCell, int>> {};

// A reply that never comes, or comes short, cannot be told from the next
// one when commands are sent ahead (replies carry no tag): the failure shows
// at the first reply found missing or wrong, and a vanished line may take
// the replies before it along. The class of the end stays.
bool SameLogAhead(const CSimFault& fault)
{
    const bool bFlash = fault.m_nCode == 0xC1 || fault.m_nCode == 0xC2 || fault.m_nCode == 0xCA;
    return !bFlash || (fault.m_eKind != EFaultKind::kSilent && fault.m_eKind != EFaultKind::kCut &&
                       fault.m_eKind != EFaultKind::kVanish);
}

TEST_P(FaultMatrix, EndsCleanlyAndTheDeviceStaysUsable)
{
    const auto& [cell, nWindow] = GetParam();
    const CSimConfig config = ConfigureCell(cell);

    std::string strOut;
    const auto start = std::chrono::steady_clock::now();
    const int nExit = RunCli(strOut, nWindow);
    // One limit of 2000 ms at most per failed exchange, the device's waits,
    // and room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(nExit, cell.nExit) << strOut;
    const std::string strStrictLog = Expand(cell.pLog, m_strFile);
    if (nWindow == 1) {
        EXPECT_EQ(strOut, strStrictLog);
    } else if (cell.nExit == 5) {
        // A window names the blocks it sent without a confirmed reply, in one
        // line after its write error. Where the failure is located (the
        // device answered, or its status showed whose reply was missing) it
        // ends at the block a strict run ends at, with its lines; otherwise
        // that block lies in the range it names.
        const std::string strStrictError = strStrictLog.substr(strStrictLog.find("++  Write error:"));
        const size_t nError = strOut.find("++  Write error:");
        ASSERT_NE(nError, std::string::npos) << strOut;
        const size_t nRange = strOut.find('\n', nError) + 1;
        const std::string strRange = strOut.substr(nRange);
        ASSERT_TRUE(strRange.starts_with("## ") && strRange.find('\n') == strRange.size() - 1) << strOut;
        if (strRange.ends_with("sent ahead without a confirmed reply.\n")) {
            EXPECT_EQ(strOut.substr(nError, nRange - nError), strStrictError) << strOut;
            if (SameLogAhead(cell.fault)) {
                EXPECT_EQ(strOut.substr(0, nRange), strStrictLog);
            }
        } else {
            EXPECT_NE(strRange.find("the device's replies do not say which of them lost its reply."), std::string::npos)
                << strOut;
            const uint32_t nStrictBlock =
                std::stoul(strStrictError.substr(strStrictError.find("Addr=") + 5), nullptr, 16);
            const size_t nFirst = strRange.find(", ") + 2;
            const uint32_t nFrom = std::stoul(strRange.substr(nFirst), nullptr, 16);
            const size_t nTo = strRange.find(" to ");
            const uint32_t nUpTo = nTo == std::string::npos ? nFrom : std::stoul(strRange.substr(nTo + 4), nullptr, 16);
            EXPECT_LE(nFrom, nStrictBlock) << strOut;
            EXPECT_GE(nUpTo, nStrictBlock) << strOut;
        }
    } else if (SameLogAhead(cell.fault)) {
        EXPECT_EQ(strOut, strStrictLog);
    } else {
        // The same kind of end: a write error line, or a failed verify pass.
        const char* pEnd = cell.nExit == 5 ? "++  Write error:Addr=" : "## Download failed:";
        EXPECT_NE(strOut.find(pEnd), std::string::npos) << strOut;
        EXPECT_EQ(strOut.find("successfully"), std::string::npos) << strOut;
    }

    ExpectDeviceUsable(config);
}

// Each cell again with retries. A fault that may pass (no reply, a short or
// wrong one) is sent again after the line is quiet and the run goes through
// to memory that equals the file. A refusal, a port gone and a wrong byte in
// memory end the run as without retries, with the same lines: nothing was
// sent again.
class FaultMatrixRetried : public FaultMatrixBase, public ::testing::WithParamInterface<CCell> {};

TEST_P(FaultMatrixRetried, EndsTruthfullyAndTheDeviceStaysUsable)
{
    const CCell& cell = GetParam();
    const CSimConfig config = ConfigureCell(cell);
    std::vector<std::string> args = CliArgs(1);
    args.insert(args.end(), {"--retries", "2"});
    CChildProcess cli(VANTREL_CLI_EXE, args);
    EXPECT_EQ(cli.Wait(30000), cell.nExitRetried) << cli.Out();
    const std::string strOut = cli.Out();
    const bool bPasses = cell.fault.m_nCode != 0 && cell.fault.m_eKind != EFaultKind::kVanish &&
                         (cell.fault.m_eKind != EFaultKind::kRefuse || cell.fault.m_nCode == 0xCA);
    if (bPasses) {
        EXPECT_NE(strOut.find("-- Retry 1 of 2"), std::string::npos) << strOut;
        EXPECT_NE(strOut.find("-- Verify successfully.\n"), std::string::npos) << strOut;
        EXPECT_TRUE(strOut.ends_with("##  the disconnect is ok!\n-- Download successfully.\n")) << strOut;
        EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
    } else {
        EXPECT_EQ(strOut, Expand(cell.pLog, m_strFile));
    }
    ExpectDeviceUsable(config);
}

// Each cell again with a window that finds itself: what passes (a reply
// lost, cut short or behind stray bytes) is written again and the run goes
// through with the device holding the file; a device that says no is not
// written again, and every other end stays as it is.
class FaultMatrixAuto : public FaultMatrixBase, public ::testing::WithParamInterface<CCell> {};

TEST_P(FaultMatrixAuto, EndsTruthfullyAndTheDeviceStaysUsable)
{
    const CCell& cell = GetParam();
    const CSimConfig config = ConfigureCell(cell);

    std::vector<std::string> args = CliArgs(1);
    args.insert(args.end(), {"--window", "auto"});
    CChildProcess cli(VANTREL_CLI_EXE, args);
    const int nExit = cli.Wait(30000);
    const std::string strOut = cli.Out();
    const bool bWrite = cell.fault.m_nCode == 0xC1 || cell.fault.m_nCode == 0xC2;
    const bool bPassing = cell.fault.m_eKind == EFaultKind::kSilent || cell.fault.m_eKind == EFaultKind::kCut ||
                          cell.fault.m_eKind == EFaultKind::kGarbage;
    EXPECT_EQ(nExit, bWrite && bPassing ? 0 : cell.nExit) << strOut;
    if (nExit == 0) {
        EXPECT_NE(strOut.find("-- Download successfully.\n"), std::string::npos) << strOut;
        EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
    } else {
        EXPECT_EQ(strOut.find("-- Download successfully."), std::string::npos) << strOut;
    }
    if (bWrite && !bPassing) {
        // Refused, or the line gone: the block is not written again.
        EXPECT_EQ(strOut.find("Send-ahead goes on"), std::string::npos) << strOut;
        EXPECT_EQ(strOut.find("Reading back"), std::string::npos) << strOut;
    }
    if (m_sim.Vanished()) {
        m_sim.Stop();
        ASSERT_TRUE(m_sim.Start());
    }
    ExpectStrictRunGoesThrough(config);
}

using FaultMatrixDevice = FaultMatrixBase;

TEST_F(FaultMatrixDevice, BufferSmallerThanTheWindowFailsTruthfullyAndAStrictRunThenWorks)
{
    // 16 commands sent at once; while the device programs a write for 2 ms
    // some 23 bytes arrive, and 8 fit: the rest is lost.
    CSimConfig config = m_sim.Config();
    config.m_nBaudRate = 115200;
    config.m_nRxBuffer = 8;
    config.m_nWriteUs = 2000;
    m_sim.Configure(config);
    std::string strOut;
    const int nExit = RunCli(strOut, 16);
    EXPECT_TRUE(nExit == 5 || nExit == 6) << nExit << strOut;
    EXPECT_EQ(strOut.find("successfully"), std::string::npos) << strOut;
    EXPECT_GT(m_sim.LostBytes(), 0);
    // The same device, buffer and programming time as they are.
    CChildProcess strict(VANTREL_CLI_EXE, CliArgs(1));
    EXPECT_EQ(strict.Wait(20000), 0) << strict.Out();
    EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
    EXPECT_FALSE(m_sim.InIapMode());
    // A window that finds itself goes through on the same device, erased.
    m_sim.WriteMemory(0x100, std::vector<uint8_t>(m_data.size(), 0xFF));
    std::vector<std::string> args = CliArgs(1);
    args.insert(args.end(), {"--window", "auto"});
    CChildProcess automatic(VANTREL_CLI_EXE, args);
    EXPECT_EQ(automatic.Wait(30000), 0) << automatic.Out();
    EXPECT_NE(automatic.Out().find("-- Send-ahead settled on a window of "), std::string::npos) << automatic.Out();
    EXPECT_EQ(m_sim.ReadMemory(0x100, m_data.size()), m_data);
}

TEST_F(FaultMatrixDevice, CtrlCInAWindowReadsWhatIsDueAndExitsCancelled)
{
    // Through an FTDI adapter every window waits 16 ms for its replies: a
    // 4 KiB image takes long enough to be interrupted while writing.
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    m_strFile = m_dir.Write("large.hex", HexFile(0x100, data));
    CSimConfig config = m_sim.Config();
    config.m_eAdapter = EAdapter::kFtdi;
    m_sim.Configure(config);
    CChildProcess cli(VANTREL_CLI_EXE, CliArgs(16));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_sim.CommandCount() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(20000), 8) << cli.Out();
    EXPECT_NE(cli.Out().find("## Download stopped before it finished"), std::string::npos) << cli.Out();
    EXPECT_LT(m_sim.CommandCount(), 4096 / 16 * 9);
    // Nothing left on the line: a strict run on the same device goes through.
    m_data = data;
    config.m_eAdapter = EAdapter::kNone;
    ExpectStrictRunGoesThrough(config);
}

// A reply lost in the middle of a long windowed write: a device whose status
// echoes its command shows the loss at the block that lost it, as a strict
// run ends there; one that gives every command the same status shows it only
// when the last reply never comes, and the run names every block since the
// start as unconfirmed. Neither reports success, and the JSON result says the same.
TEST_F(FaultMatrixDevice, ALostReplyInAWindowIsNamedWhereTheDeviceShowsIt)
{
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 5 + 1);
    m_strFile = m_dir.Write("large.hex", HexFile(0, data));
    struct SCase {
        bool bEchoes;
        const char* pWriteError;
        const char* pRange;
        const char* pFirst;
        const char* pLast;
    } const cases[] = {
        {true, "++  Write error:Addr=000060H,Offset=0x000060,Len=10H\n",
         "## 2 blocks, 000060H to 000070H, sent ahead without a confirmed reply.\n", "0x000060", "0x000070"},
        {false, "++  Write error:Addr=000ff0H,Offset=0x000ff0,Len=10H\n",
         "## 256 blocks, 000000H to 000ff0H, sent ahead without a confirmed reply; the device's replies do not say "
         "which of them lost its reply.\n",
         "0x000000", "0x000ff0"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bEchoes ? "echoes" : "one status");
        CSimConfig config = m_sim.Config();
        config.m_vecFaults = {{0xC2, EFaultKind::kSilent, 0, 50}};
        config.m_mapStatus.clear();
        if (!c.bEchoes)
            config.m_mapStatus = {{0xC1, 0xC0}, {0xC2, 0xC0}};
        m_sim.Configure(config);
        std::vector<std::string> args = CliArgs(8);
        args.push_back("--json");
        CChildProcess cli(VANTREL_CLI_EXE, args);
        EXPECT_EQ(cli.Wait(20000), 5) << cli.Out();
        const std::string strOut = cli.Out();
        EXPECT_NE(strOut.find(std::string(c.pWriteError).substr(0, 51)), std::string::npos) << strOut;
        std::string strRange = c.pRange;
        strRange.pop_back();
        EXPECT_NE(strOut.find("\"text\":\"" + strRange + "\""), std::string::npos) << strOut;
        EXPECT_NE(strOut.find(std::string("\"unconfirmed\":{\"blocks\":") + (c.bEchoes ? "2" : "256") +
                              ",\"first\":\"" + c.pFirst + "\",\"last\":\"" + c.pLast +
                              "\",\"located\":" + (c.bEchoes ? "true" : "false") + "}"),
                  std::string::npos)
            << strOut;
        EXPECT_EQ(strOut.find("successfully"), std::string::npos) << strOut;
    }
    // The strict run ends at the same block as the echoing device's window.
    CSimConfig config = m_sim.Config();
    config.m_mapStatus.clear();
    config.m_vecFaults = {{0xC2, EFaultKind::kSilent, 0, 50}};
    m_sim.Configure(config);
    std::string strStrict;
    EXPECT_EQ(RunCli(strStrict), 5);
    EXPECT_NE(strStrict.find(cases[0].pWriteError), std::string::npos) << strStrict;
}

std::string CellName(const ::testing::TestParamInfo<std::tuple<CCell, int>>& info)
{
    const int nWindow = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).pName) + (nWindow > 1 ? "Window" + std::to_string(nWindow) : "");
}

const CCell kCells[] = {
#include "fault_matrix_cells.inc"
};

INSTANTIATE_TEST_SUITE_P(Cell, FaultMatrix, ::testing::Combine(::testing::ValuesIn(kCells), ::testing::Values(1, 16)),
                         CellName);
INSTANTIATE_TEST_SUITE_P(Cell, FaultMatrixRetried, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<CCell>& info) { return std::string(info.param.pName); });
INSTANTIATE_TEST_SUITE_P(Cell, FaultMatrixAuto, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<CCell>& info) { return std::string(info.param.pName); });

}  // namespace
