// A download that reads the device first and writes only the blocks that
// differ, against the simulated device on a pseudo-terminal: which blocks
// get write commands, what the device holds afterwards, and how the run
// ends when the first read fails or is stopped.
#include <chrono>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "common/HexWriter.h"
#include "common/RecordingView.h"
#include "common/RunInputs.h"
#include "common/TempDir.h"
#include "download/CLoader.h"
#include "serial/CSerialLink.h"
#include "sim/CDeviceSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBase = 0x3000;
// 20 whole blocks and one of 5 bytes, which the image fills out with 0xFF.
constexpr size_t kFileLength = 20 * 16 + 5;
constexpr int kBlocks = 21;
constexpr uint32_t kLastBlock = kBase + 20 * 16;

Bytes FileBytes()
{
    Bytes data(kFileLength);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x21 + i * 29);
    return data;
}

// The device's memory once the file is written: the last block's filler too.
Bytes WrittenImage()
{
    Bytes image = FileBytes();
    image.resize(kBlocks * 16, 0xFF);
    return image;
}

class SkipUnchangedTest : public ::testing::Test {
public:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_sim.Start(&strError)) << strError;
        m_inputs.port.strPortPath = m_sim.SlavePath();
        m_inputs.strSupportVersion = "*.*.*";
        m_inputs.strFilePath = m_dir.Write("firmware.hex", HexFile(kBase, FileBytes()));
    }

    bool Start(int nWindow)
    {
        m_inputs.nWindow = nWindow;
        SRunRequest request = RequestOf(m_inputs, m_loader.ComPorts());
        request.bSkipUnchanged = true;
        return m_loader.Start(request);
    }
    ERunEnd Run(int nWindow)
    {
        if (!Start(nWindow))
            return ERunEnd::kConnectionFailed;
        m_loader.WaitForRun();
        return m_loader.Result().end;
    }
    // The address of each block that got write commands, in the order sent:
    // the set-address frame that comes before them.
    std::vector<uint32_t> WrittenBlocks() const
    {
        std::vector<uint32_t> written;
        uint32_t nAddress = 0;
        bool bCounted = true;
        for (const Bytes& frame : m_sim.ReceivedFrames()) {
            if (frame.size() == 5 && frame[0] == kFlashSetAddress) {
                nAddress = (uint32_t {frame[1]} << 16) | (uint32_t {frame[2]} << 8) | frame[3];
                bCounted = false;
            } else if (!frame.empty() && (frame[0] == kFlashWriteTwo || frame[0] == kFlashWriteOne) && !bCounted) {
                written.push_back(nAddress);
                bCounted = true;
            }
        }
        return written;
    }
    int ReadCommands() const
    {
        int nReads = 0;
        for (const Bytes& frame : m_sim.ReceivedFrames())
            nReads += !frame.empty() && frame.size() < 10 && frame[0] == kFlashRead;
        return nReads;
    }
    bool PortReleased() const
    {
        CSerialLink link;
        link.SetLineParameters(115200, 0, 0, 8, 0);
        return link.Open(0, m_sim.SlavePath()).HasValue();
    }

    CTempDir m_dir;
    CDeviceSimulator m_sim;
    CRecordingView m_view;
    CLoader m_loader {m_view};
    CRunInputs m_inputs;
};

struct SHeldCase {
    const char* pName;
    // Addresses whose byte the device holds inverted before the run.
    std::vector<uint32_t> vecChanged;
    bool bEraseOnEnter;
    // The blocks that must be written, in order.
    std::vector<uint32_t> vecWritten;
};

std::vector<uint32_t> EveryBlock()
{
    std::vector<uint32_t> blocks;
    for (int i = 0; i < kBlocks; ++i)
        blocks.push_back(kBase + static_cast<uint32_t>(i) * 16);
    return blocks;
}

const SHeldCase kHeldCases[] = {
    {"the device holds the file", {}, false, {}},
    {"three blocks differ, first and last among them",
     {kBase, kBase + 7 * 16 + 15, kLastBlock + 1},
     false,
     {kBase, kBase + 7 * 16, kLastBlock}},
    // The download writes the 0xFF that fills the last block out: a device
    // with other bytes there does not hold the block.
    {"only the filler of the last block differs", {kLastBlock + 12}, false, {kLastBlock}},
    // Read finds erased memory everywhere, so nothing is skipped.
    {"the device clears its memory on entering IAP mode", {}, true, EveryBlock()},
};

TEST_F(SkipUnchangedTest, WritesExactlyTheBlocksThatDifferAndTheDeviceThenHoldsTheFile)
{
    for (const int nWindow : {1, 16}) {
        for (const SHeldCase& c : kHeldCases) {
            SCOPED_TRACE(fmt::format("{}, window {}", c.pName, nWindow));
            CSimConfig config;
            config.m_bEraseOnEnter = c.bEraseOnEnter;
            m_sim.Configure(config);
            Bytes held = WrittenImage();
            for (const uint32_t nAddress : c.vecChanged)
                held[nAddress - kBase] = static_cast<uint8_t>(~held[nAddress - kBase]);
            m_sim.WriteMemory(kBase, held);
            m_sim.ClearReceivedFrames();
            m_view.Clear();
            const int nWritesBefore = m_sim.WriteCommandCount();
            const int nStepsBefore = m_view.Steps();
            const size_t nBeginsBefore = m_view.ProgressBegins().size();

            ASSERT_EQ(Run(nWindow), ERunEnd::kSuccess) << m_view.LogText();
            const int nWritten = static_cast<int>(c.vecWritten.size());
            EXPECT_EQ(WrittenBlocks(), c.vecWritten);
            if (c.vecWritten.empty()) {
                EXPECT_EQ(m_sim.WriteCommandCount(), nWritesBefore);
            }
            EXPECT_EQ(m_sim.ReadMemory(kBase, kBlocks * 16), WrittenImage());
            EXPECT_EQ(m_loader.Result().nSkippedBlocks, kBlocks - nWritten);
            // The blocks read first in two commands (15 blocks of 16 bytes
            // fit in one); the verify pass reads only those written.
            EXPECT_EQ(ReadCommands(), 2 + nWritten);
            const std::string strLog = m_view.LogText();
            EXPECT_NE(strLog.find(fmt::format("-- Downloading file {} ...\r\n"
                                              "-- Reading the device first, to write only the blocks that differ "
                                              "...\r\n"
                                              "-- Blocks the device already holds: {} of {}, skipped; {} to write.\r\n"
                                              "-- Verifying ...\r\n"
                                              "-- Verify successfully.\r\n",
                                              m_inputs.strFilePath, kBlocks - nWritten, kBlocks, nWritten)),
                      std::string::npos)
                << strLog;
            EXPECT_TRUE(strLog.ends_with("-- Download successfully.\r\n")) << strLog;
            // Three passes, each counted in its own blocks.
            const std::vector<int> begins = m_view.ProgressBegins();
            EXPECT_EQ(std::vector<int>(begins.begin() + static_cast<long>(nBeginsBefore), begins.end()),
                      (std::vector<int> {kBlocks, nWritten, nWritten}));
            EXPECT_EQ(m_view.Steps() - nStepsBefore, kBlocks + 2 * nWritten);
            EXPECT_FALSE(m_sim.InIapMode());
        }
    }
}

// Without the option the same device is written whole, as always.
TEST_F(SkipUnchangedTest, OffByDefault)
{
    m_sim.WriteMemory(kBase, WrittenImage());
    EXPECT_EQ(m_loader.Start(RequestOf(m_inputs, m_loader.ComPorts())), true);
    m_loader.WaitForRun();
    EXPECT_EQ(m_loader.Result().end, ERunEnd::kSuccess);
    EXPECT_EQ(WrittenBlocks(), EveryBlock());
    EXPECT_EQ(m_loader.Result().nSkippedBlocks, 0);
    EXPECT_EQ(m_view.LogText().find("Reading the device first"), std::string::npos);
}

// A device that cannot be read first is not written at all: the run fails
// and the device leaves IAP mode with what it held.
TEST_F(SkipUnchangedTest, ReadFailureBeforeWritingEndsTheRunWithNothingWritten)
{
    for (const int nWindow : {1, 16}) {
        SCOPED_TRACE(fmt::format("window {}", nWindow));
        CSimConfig config;
        // The second read command: blocks 15 to 20.
        config.m_vecFaults.push_back({kFlashRead, EFaultKind::kSilent, 0, 2});
        m_sim.Configure(config);
        m_sim.WriteMemory(kBase, Bytes(kBlocks * 16, 0x5A));
        m_view.Clear();
        const int nWritesBefore = m_sim.WriteCommandCount();
        EXPECT_EQ(Run(nWindow), ERunEnd::kVerifyFailed);
        EXPECT_EQ(m_sim.WriteCommandCount(), nWritesBefore);
        const std::string strLog = m_view.LogText();
        EXPECT_NE(strLog.find("##  Read error: Addr=0x0030f0,Offset=0x30f0,Len=0x60\r\n"), std::string::npos) << strLog;
        EXPECT_TRUE(strLog.ends_with(
            "##  the disconnect is ok!\r\n"
            "## Download failed: the device could not be read before writing; nothing was written.\r\n"))
            << strLog;
        EXPECT_EQ(m_view.Log().back().nColour, kLogRed);
        EXPECT_EQ(m_sim.ReadMemory(kBase, kBlocks * 16), Bytes(kBlocks * 16, 0x5A));
        EXPECT_FALSE(m_sim.InIapMode());
        EXPECT_TRUE(PortReleased());
    }
}

// Stopped while reading first: nothing written, and the port is left to the
// next run as after a stop while writing.
TEST_F(SkipUnchangedTest, StopWhileReadingFirstWritesNothing)
{
    // A slow line and a long file, so that the stop comes long before the
    // pass could end (35 read commands of 240 bytes, a quarter second each).
    CSimConfig config;
    config.m_nBaudRate = 9600;
    m_sim.Configure(config);
    m_inputs.strFilePath = m_dir.Write("long.hex", HexFile(0, Bytes(16 * 512, 0x42)));
    ASSERT_TRUE(Start(1));
    for (int i = 0; i < 3000 && m_view.Steps() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(m_view.Steps(), 0);
    m_loader.RequestStop();
    m_loader.WaitForRun();
    EXPECT_EQ(m_loader.Result().end, ERunEnd::kCancelled);
    EXPECT_EQ(m_sim.WriteCommandCount(), 0);
    EXPECT_TRUE(m_view.LogText().ends_with(
        "...\r\n## Download stopped before it finished: the device is still in IAP mode.\r\n"))
        << m_view.LogText();
    EXPECT_EQ(m_loader.Channel().m_bOpen, 1);
}

// The first pass reads runs of adjacent blocks with one command each, as
// long as one command can bring and within the 24 address bits.
TEST(ReadSpans, AdjacentBlocksShareACommandUpToItsLimit)
{
    struct SCase {
        const char* pName;
        std::vector<std::pair<int32_t, int32_t>> vecBlocks;  // address, length
        std::vector<SReadSpan> vecSpans;
    } const cases[] = {
        {"none", {}, {}},
        {"one", {{0x100, 16}}, {{0x100, 16, 0, 1}}},
        {"16 whole blocks: 15 fit in 255 bytes",
         {{0, 16},
          {16, 16},
          {32, 16},
          {48, 16},
          {64, 16},
          {80, 16},
          {96, 16},
          {112, 16},
          {128, 16},
          {144, 16},
          {160, 16},
          {176, 16},
          {192, 16},
          {208, 16},
          {224, 16},
          {240, 16}},
         {{0, 240, 0, 15}, {240, 16, 15, 1}}},
        {"a gap, and a block that is not the next in memory",
         {{0x10, 16}, {0x20, 4}, {0x40, 16}, {0x30, 16}},
         {{0x10, 20, 0, 2}, {0x40, 16, 2, 1}, {0x30, 16, 3, 1}}},
        {"short blocks fill up to 255 bytes exactly", {{0, 250}, {250, 5}, {255, 1}}, {{0, 255, 0, 2}, {255, 1, 2, 1}}},
        {"the end of the 24 address bits",
         {{0xFFFFF0, 16}, {0x1000000, 16}},
         {{0xFFFFF0, 16, 0, 1}, {0x1000000, 16, 1, 1}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        FirmwareImage image;
        for (const auto& [nAddress, nLength] : c.vecBlocks)
            image.push_back({nAddress, nLength, {}, kAllGiven});
        const std::vector<SReadSpan> spans = ReadSpansOf(image);
        ASSERT_EQ(spans.size(), c.vecSpans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(spans[i].nAddress, c.vecSpans[i].nAddress);
            EXPECT_EQ(spans[i].nLength, c.vecSpans[i].nLength);
            EXPECT_EQ(spans[i].nFirst, c.vecSpans[i].nFirst);
            EXPECT_EQ(spans[i].nCount, c.vecSpans[i].nCount);
        }
    }
}

}  // namespace
