// The device channel against the simulated device on a real pseudo-terminal.
#include <termios.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/PtyPair.h"
#include "protocol/CDeviceChannel.h"
#include "protocol/Checksums.h"
#include "serial/ComPortMap.h"
#include "sim/CDeviceSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// How the device answered a failed IAP command, as the engine tells its boxes apart.
enum class EIapAnswer { kNone, kRefused, kMalformed };

// Reads the last IAP status byte. kIapAccepted counts as no failing answer, kIapRefused as
// refused, and any other byte as malformed. The cut-reply test shows a timeout also leaves it at
// none.
EIapAnswer AnswerOf(const CDeviceChannel& channel)
{
    if (channel.LastIapStatus() == kIapAccepted)
        return EIapAnswer::kNone;
    return channel.LastIapStatus() == kIapRefused ? EIapAnswer::kRefused : EIapAnswer::kMalformed;
}

TEST(Checksums, KnownValues)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // CRC-16 of the nine ASCII digits "123456789"; the empty input gives 0.
    EXPECT_EQ(Crc16(digits, 9), 0x31C3);
    EXPECT_EQ(Crc16(digits, 0), 0);
    // Lengths are taken modulo 65536.
    EXPECT_EQ(Crc16(digits, 65536), 0);
    EXPECT_EQ(Sum8(digits, 0), 0u);
    const uint8_t frame[] = {0xC1, 0x00, 0x12, 0x35};
    // 0xC1 + 0x00 + 0x12 + 0x35 = 0x108, whose low byte 0x08 is the last byte of the C1 frame in
    // the block-write test.
    EXPECT_EQ(Sum8(frame, 4) & 0xFF, 0x08u);
}

// Each test gets a fresh simulator and a channel opened on its pseudo-terminal slave at 115200.
// TearDown closes the port.
class DeviceChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_sim.Start(&strError)) << strError;
        const CResult<> opened = m_channel.Open(SResolvedPort {"sim", m_sim.SlavePath()}, 115200);
        ASSERT_TRUE(opened) << opened.Reason();
        EXPECT_EQ(m_channel.m_bOpen, 1);
    }
    void TearDown() override { m_channel.ClosePort(); }

    // Reads the simulator's current config, lets change edit it and writes it back, so settings
    // that change leaves alone stay as they were.
    void Configure(const std::function<void(CSimConfig&)>& change)
    {
        CSimConfig config = m_sim.Config();
        change(config);
        m_sim.Configure(config);
    }
    // The payload is copied from offset 2, leaving the first two bytes for the channel. The
    // expected frames below show those two as the 0xFE marker and the command code. The same
    // buffer receives the reply, and it is copied out only when pReply is given.
    CResult<> Iap(uint8_t nCode, Bytes payload, Bytes* pReply = nullptr)
    {
        uint8_t buffer[kIapFrameLength] = {};
        std::copy(payload.begin(), payload.end(), buffer + 2);
        CResult<> result = m_channel.IapCommand(nCode, buffer, kIapFrameLength, kIapFrameLength);
        if (pReply)
            pReply->assign(buffer, buffer + kIapFrameLength);
        return result;
    }

    CDeviceSimulator m_sim;
    CDeviceChannel m_channel;
};

// Each request frame is the marker, the code, the six payload bytes and two CRC bytes, the same
// layout the device thread below builds its reply in, high CRC byte first.
TEST_F(DeviceChannelTest, EnterAndLeaveFramesGoOutByteForByte)
{
    Bytes reply;
    EXPECT_TRUE(Iap(kIapEnter, {0xAC, 0x01, 0x53, 0xFE, 0x00, 0x00}, &reply));
    EXPECT_EQ(reply[7], kIapAccepted);
    EXPECT_TRUE(m_sim.InIapMode());
    EXPECT_TRUE(Iap(kIapLeave, {0xFE, 0x53, 0x01, 0xAC, 0x00, 0x00}));
    EXPECT_FALSE(m_sim.InIapMode());
    const std::vector<Bytes> expected = {
        {0xFE, 0x02, 0xAC, 0x01, 0x53, 0xFE, 0x00, 0x00, 0xE5, 0x51},
        {0xFE, 0xEC, 0xFE, 0x53, 0x01, 0xAC, 0x00, 0x00, 0xCD, 0xA2},
    };
    EXPECT_EQ(m_sim.ReceivedFrames(), expected);
    EXPECT_EQ(AnswerOf(m_channel), EIapAnswer::kNone);
}

// C1 carries the 3-byte address with a checksum byte. The data follows in C3 frames of one byte
// and C2 frames of two. From the odd address 0x1235 the four bytes go as 1 + 2 + 1. Each frame
// ends with the low byte of its sum: C2 + 22 + 33 = 0x117 gives 0x17.
TEST_F(DeviceChannelTest, WriteBlockAtAnOddAddressAndReadItBack)
{
    const uint8_t data[] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(m_channel.WriteBlock(0x1235, 4, data));
    const std::vector<Bytes> written = {
        {0xC1, 0x00, 0x12, 0x35, 0x08}, {0xC3, 0x11, 0xD4}, {0xC2, 0x22, 0x33, 0x17}, {0xC3, 0x44, 0x07}};
    EXPECT_EQ(m_sim.ReceivedFrames(), written);
    EXPECT_EQ(m_sim.ReadMemory(0x1235, 4), Bytes(data, data + 4));

    Bytes block(16);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(0xA0 + i);
    m_sim.WriteMemory(0x8000, block);
    // Clearing keeps the write's frames out of the comparison. The read sends C1 and then CA with
    // length 0x10, whose checksum is CA + 10 = DA.
    m_sim.ClearReceivedFrames();
    uint8_t buffer[kFlashMaxRead] = {};
    ASSERT_TRUE(m_channel.ReadBlock(0x8000, 16, buffer));
    EXPECT_EQ(Bytes(buffer, buffer + 16), block);
    const std::vector<Bytes> read = {{0xC1, 0x00, 0x80, 0x00, 0x41}, {0xCA, 0x10, 0xDA}};
    EXPECT_EQ(m_sim.ReceivedFrames(), read);
}

// Each case first resets the simulator to a default config, so one case's fault never carries into
// the next. A status byte of 0x12, neither accepted nor refused, is told as malformed.
TEST_F(DeviceChannelTest, IapStatusDecidesTheResultAndTheAnswerTold)
{
    struct Case {
        const char* pName;
        std::function<void(CSimConfig&)> fault;
        int nResult;
        EIapAnswer answer;
    };
    const Case cases[] = {
        {"accepted", [](CSimConfig&) {}, 1, EIapAnswer::kNone},
        {"refused",
         [](CSimConfig& c) {
             c.m_vecFaults.push_back({kIapQuery, EFaultKind::kRefuse, 0, 1});
         },
         0, EIapAnswer::kRefused},
        {"malformed",
         [](CSimConfig& c) {
             c.m_vecFaults.push_back({kIapQuery, EFaultKind::kMalformed, 0, 1});
         },
         0, EIapAnswer::kMalformed},
        {"other status", [](CSimConfig& c) { c.m_mapStatus[kIapQuery] = 0x12; }, 0, EIapAnswer::kMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        m_sim.Configure(CSimConfig());
        Configure(c.fault);
        EXPECT_EQ(Iap(kIapQuery, {0, 0, 0, 0, 'S', 'L'}) ? 1 : 0, c.nResult);
        EXPECT_EQ(AnswerOf(m_channel), c.answer);
    }
}

// The reply is cut short, so the channel waits out kLinkTimeoutMs. The 50 ms slack below it allows
// for clock granularity. A timeout tells no refused or malformed answer.
TEST_F(DeviceChannelTest, CutReplyFailsSilentlyAfterTheLimitAndTheNextExchangeWorks)
{
    Configure([](CSimConfig& c) { c.m_vecFaults.push_back({kIapIdentify, EFaultKind::kCut, 9, 1}); });
    const auto start = Clock::now();
    const CResult<> identified = Iap(kIapIdentify, {'S', 'L', 1, 0, 0, 0});
    ASSERT_FALSE(identified);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(elapsed, kLinkTimeoutMs - 50);
    EXPECT_LT(elapsed, kLinkTimeoutMs + 2000);
    EXPECT_EQ(AnswerOf(m_channel), EIapAnswer::kNone);
    EXPECT_NE(identified.Reason().find("no reply within 2000 ms"), std::string::npos) << identified.Reason();
    // The next exchange starts clean.
    EXPECT_TRUE(Iap(kIapEnter, {0xAC, 0x01, 0x53, 0xFE, 0x00, 0x00}));
}

TEST_F(DeviceChannelTest, LeftoverOfAFailedReplyNeverPosesAsTheNextReply)
{
    // Three stray bytes come first: the reply read is misaligned, refused as
    // malformed, and the real reply's tail is still on the line when the
    // next request goes out at once (a slow line, so it really is).
    Configure([](CSimConfig& c) {
        c.m_nBaudRate = 9600;
        c.m_vecFaults.push_back({kIapIdentify, EFaultKind::kGarbage, 3, 1});
    });
    EXPECT_FALSE(Iap(kIapIdentify, {'S', 'L', 1, 0, 0, 0}));
    EXPECT_EQ(AnswerOf(m_channel), EIapAnswer::kMalformed);
    Bytes reply;
    EXPECT_TRUE(Iap(kIapEnter, {0xAC, 0x01, 0x53, 0xFE, 0x00, 0x00}, &reply));
    // The marker and Enter code at the reply's head prove that the bytes read belong to the Enter
    // request and not to the tail of the refused identify reply.
    EXPECT_EQ(reply[0], kIapMarker);
    EXPECT_EQ(reply[1], kIapEnter);
}

// Status 0xC7 is accepted and 0xB0 refused. The reason prints the status in lower-case hex.
TEST_F(DeviceChannelTest, FlashStatusHighNibbleDecides)
{
    uint8_t address[3] = {0, 0, 0};
    Configure([](CSimConfig& c) { c.m_mapStatus[kFlashSetAddress] = 0xC7; });
    EXPECT_TRUE(m_channel.FlashCommand(kFlashSetAddress, address, 3, 0));
    Configure([](CSimConfig& c) { c.m_mapStatus[kFlashSetAddress] = 0xB0; });
    const CResult<> refused = m_channel.FlashCommand(kFlashSetAddress, address, 3, 0);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Reason().find("0xb0"), std::string::npos) << refused.Reason();
}

// The address and read frames still go out. CA's length byte is 0x58, the low byte of 600 = 0x258,
// and its checksum is 0xCA + 0x58 = 0x122, giving 0x22. Only then is the read refused.
TEST_F(DeviceChannelTest, ReadOfMoreThan512BytesIsRefusedAfterTheReplyHead)
{
    uint8_t buffer[600] = {};
    const CResult<> read = m_channel.ReadBlock(0x100, 600, buffer);
    ASSERT_FALSE(read);
    const auto frames = m_sim.ReceivedFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Bytes {0xC1, 0x00, 0x01, 0x00, 0xC2}));
    EXPECT_EQ(frames[1], (Bytes {0xCA, 0x58, 0x22}));
    EXPECT_EQ(read.Reason(), "Command 0xCA: 600 bytes are too many to read at once.");
}

TEST_F(DeviceChannelTest, RawBytesBothWays)
{
    uint8_t buffer[4] = {};
    // Asking for 0 bytes returns 0 at once. Bytes the simulator sends raw come back as they are.
    EXPECT_EQ(m_channel.ReceiveBytes(0, buffer), 0);
    m_sim.SendRaw({0x48, 0x69});
    EXPECT_EQ(m_channel.ReceiveBytes(2, buffer), 2);
    EXPECT_EQ(buffer[0], 0x48);
    EXPECT_EQ(buffer[1], 0x69);
}

// The device vanishes at the C2 frames of a 16-byte write to an even address. The failure must
// come well under the link timeout, and a second write also fails. Closing twice is allowed and
// leaves m_bOpen at 0.
TEST_F(DeviceChannelTest, DeviceVanishingFailsTheExchangeWithoutHanging)
{
    Configure([](CSimConfig& c) { c.m_vecFaults.push_back({kFlashWriteTwo, EFaultKind::kVanish, 0, 2}); });
    uint8_t data[16] = {};
    const auto start = Clock::now();
    const CResult<> written = m_channel.WriteBlock(0x200, 16, data);
    ASSERT_FALSE(written);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1500);
    EXPECT_NE(written.Reason().find("gone"), std::string::npos) << written.Reason();
    EXPECT_FALSE(m_channel.WriteBlock(0x200, 16, data));
    m_channel.ClosePort();
    m_channel.ClosePort();
    EXPECT_EQ(m_channel.m_bOpen, 0);
}

// The engine words the line that names the port and the rate ("Open COM5
// failed, BaudRate = 9600."); the channel gives the reason under it.
TEST(DeviceChannelOpen, FailedOpenSaysWhyNamingTheDevice)
{
    // With no path mapped to 5, Open fails and leaves m_bOpen 0. Once 5 maps to the simulator's
    // slave, a second channel opening the same path is refused with the path at the head of its
    // reason, while the first stays open until ClosePort.
    CComPortMap comPorts;
    CDeviceChannel channel;
    const CResult<> unknown = channel.Open(ComPort(5, comPorts), 115200);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.Reason(), "COM5: no device has this number (pin a device path to it in section [Ports] of the "
                                "settings file)");
    EXPECT_EQ(channel.m_bOpen, 0);

    CDeviceSimulator sim;
    ASSERT_TRUE(sim.Start());
    comPorts.SetPath(5, sim.SlavePath());
    ASSERT_TRUE(channel.Open(ComPort(5, comPorts), 115200));
    CDeviceChannel second;
    const CResult<> held = second.Open(ComPort(5, comPorts), 9600);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.Reason().rfind(sim.SlavePath() + ": held by another program", 0), 0u) << held.Reason();
    EXPECT_EQ(second.m_bOpen, 0);
    channel.ClosePort();
}

TEST(DeviceChannelOpen, WhatTheDeviceSaidBeforeTheFirstRequestIsNoReplyToIt)
{
    // A running application talks unasked (a banner at start and every
    // second): its text waits on the line when the port opens.
    CPtyPair pty;
    // Raw mode on the slave keeps the line discipline from changing the banner's CR and LF bytes.
    // Two banners are queued before the port opens.
    termios tio {};
    ASSERT_EQ(::tcgetattr(pty.SlaveKeeper(), &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(pty.SlaveKeeper(), TCSANOW, &tio), 0);
    const std::string strBanner = "Example application 1.0.0\r\n";
    pty.Send(Bytes(strBanner.begin(), strBanner.end()));
    pty.Send(Bytes(strBanner.begin(), strBanner.end()));

    CDeviceChannel channel;
    const CResult<> opened = channel.Open(SResolvedPort {"pty", pty.SlavePath()}, 115200);
    ASSERT_TRUE(opened) << opened.Reason();
    // The device answers the identify request once it has it whole.
    std::thread device([&pty] {
        Bytes request;
        for (int i = 0; i < 20 && request.size() < kIapFrameLength; ++i) {
            const Bytes got = pty.Receive(100);
            request.insert(request.end(), got.begin(), got.end());
        }
        if (request.size() != kIapFrameLength || request[0] != 0xFE || request[1] != 0x03)
            return;
        Bytes reply(request.begin(), request.begin() + 8);
        reply[4] = 1;
        reply[5] = 2;
        reply[6] = 3;
        reply[7] = 0x55;
        const uint16_t nCrc = Crc16(reply.data(), 8);
        reply.push_back(static_cast<uint8_t>(nCrc >> 8));
        reply.push_back(static_cast<uint8_t>(nCrc));
        pty.Send(reply);
    });
    uint8_t buffer[kIapFrameLength] = {};
    const CResult<> identified = channel.IapCommand(0x03, buffer, kIapFrameLength, kIapFrameLength);
    EXPECT_TRUE(identified) << identified.Reason();
    device.join();
    // Seeing the device's bytes here shows the banner text was not read as the reply.
    EXPECT_EQ(Bytes(buffer + 4, buffer + 8), (Bytes {1, 2, 3, 0x55}));
    channel.ClosePort();
}

}  // namespace

namespace {

// Each bad argument fails before a frame goes out: null buffers, a length of 3 below the frame
// length, a negative length, a read with a null last argument, and a zero-length read. The
// simulator's command count must not move.
TEST_F(DeviceChannelTest, ArgumentsAreCheckedBeforeAnythingIsSent)
{
    m_sim.ClearReceivedFrames();
    const int nCommands = m_sim.CommandCount();
    uint8_t buffer[kIapFrameLength] = {};
    EXPECT_FALSE(m_channel.IapCommand(kIapIdentify, nullptr, kIapFrameLength, kIapFrameLength));
    EXPECT_FALSE(m_channel.IapCommand(kIapIdentify, buffer, 3, kIapFrameLength));
    EXPECT_FALSE(m_channel.FlashCommand(kFlashSetAddress, nullptr, 3, 0));
    EXPECT_FALSE(m_channel.FlashCommand(kFlashSetAddress, buffer, -1, 0));
    EXPECT_FALSE(m_channel.FlashCommand(kFlashRead, buffer, 1, 4, nullptr));
    EXPECT_FALSE(m_channel.WriteBlock(0x100, 4, nullptr));
    EXPECT_FALSE(m_channel.ReadBlock(0x100, 4, nullptr));
    EXPECT_FALSE(m_channel.ReadBlock(0x100, 0, buffer));
    EXPECT_TRUE(m_sim.ReceivedFrames().empty());
    EXPECT_EQ(m_sim.CommandCount(), nCommands);
    // The channel is as good as before.
    EXPECT_TRUE(Iap(kIapEnter, {0xAC, 0x01, 0x53, 0xFE, 0x00, 0x00}));
}

}  // namespace

namespace {

// Blocks at an odd and an even address, of odd and even lengths.
struct CTestBlock {
    // Start address of the block on the device.
    int nAddress;
    Bytes data;
};
// Starts at odd and even addresses with lengths 4, 5, 1 and 16, so both single-byte and pair
// frames occur.
const std::vector<CTestBlock> kAheadBlocks = {
    {0x1235, {0x11, 0x22, 0x33, 0x44}}, {0x2000, {1, 2, 3, 4, 5}}, {0x3001, {9}}, {0x4000, Bytes(16, 0x5A)}};

// Strict writes first record the reference frames. Memory is then overwritten, and the posted
// writes with a window of 8 must send the very same frames. Write callbacks come in posting order
// with null data. Read callbacks hand each block's bytes, which are copied by tag.
TEST_F(DeviceChannelTest, SentAheadTheFramesAreTheStrictOnesAndBlocksEndInOrder)
{
    for (const CTestBlock& block : kAheadBlocks)
        ASSERT_TRUE(m_channel.WriteBlock(block.nAddress, static_cast<int>(block.data.size()), block.data.data()));
    const std::vector<Bytes> strictFrames = m_sim.ReceivedFrames();
    m_sim.ClearReceivedFrames();
    // 0x5000 bytes cover every block; the highest ends at 0x4010.
    m_sim.WriteMemory(0, Bytes(0x5000, 0xFF));

    m_channel.SetWindow(8);
    std::vector<int> written;
    const CBlockDone onWritten = [&](int nTag, const uint8_t* pData) {
        EXPECT_EQ(pData, nullptr);
        written.push_back(nTag);
    };
    for (size_t i = 0; i < kAheadBlocks.size(); ++i) {
        const CTestBlock& block = kAheadBlocks[i];
        ASSERT_TRUE(m_channel.PostWriteBlock(static_cast<int>(i), block.nAddress, static_cast<int>(block.data.size()),
                                             block.data.data(), onWritten));
    }
    ASSERT_TRUE(m_channel.FinishPosted(onWritten));
    EXPECT_EQ(m_sim.ReceivedFrames(), strictFrames);
    EXPECT_EQ(written, (std::vector<int> {0, 1, 2, 3}));

    std::vector<Bytes> read(kAheadBlocks.size());
    const CBlockDone onRead = [&](int nTag, const uint8_t* pData) {
        read[static_cast<size_t>(nTag)].assign(pData, pData + kAheadBlocks[static_cast<size_t>(nTag)].data.size());
    };
    for (size_t i = 0; i < kAheadBlocks.size(); ++i) {
        const CTestBlock& block = kAheadBlocks[i];
        ASSERT_TRUE(
            m_channel.PostReadBlock(static_cast<int>(i), block.nAddress, static_cast<int>(block.data.size()), onRead));
    }
    ASSERT_TRUE(m_channel.FinishPosted(onRead));
    for (size_t i = 0; i < kAheadBlocks.size(); ++i)
        EXPECT_EQ(read[i], kAheadBlocks[i].data) << i;
}

// Silenced, the device takes frames but answers none. The 16-byte block needs C1 and eight C2
// frames, but only 4 go out before the channel must wait for a reply to free a slot. That wait
// times out on the first command, C1, and names tag 3 without calling done.
TEST_F(DeviceChannelTest, WindowBoundsTheCommandsOnTheLine)
{
    Configure([](CSimConfig& config) { config.m_nSilentAfter = 0; });  // hung: takes frames, answers none
    m_channel.SetWindow(4);
    int nDone = 0;
    const CBlockDone done = [&](int, const uint8_t*) { ++nDone; };
    const Bytes data(16, 0x77);
    const CResult<> posted = m_channel.PostWriteBlock(3, 0x100, 16, data.data(), done);
    ASSERT_FALSE(posted);
    EXPECT_EQ(m_sim.ReceivedFrames().size(), 4u);
    EXPECT_EQ(m_channel.FailedTag(), 3);
    EXPECT_EQ(posted.Reason(), "Command 0xC1: no reply within 2000 ms.");
    EXPECT_EQ(nDone, 0);
}

TEST_F(DeviceChannelTest, RefusalAheadStopsSendingReadsWhatIsDueAndNamesItsBlock)
{
    Configure([](CSimConfig& config) { config.m_vecFaults.push_back({0xC2, EFaultKind::kRefuse, 0, 3}); });
    m_channel.SetWindow(8);
    std::vector<int> written;
    const CBlockDone done = [&](int nTag, const uint8_t*) { written.push_back(nTag); };
    const Bytes data(4, 0x33);  // three commands a block: the third C2 is block 1's first
    CResult<> result;
    int nPosted = 0;
    // Stops at the first failure, whether it comes from a post or from FinishPosted.
    for (int i = 0; i < 10 && result; ++i, ++nPosted)
        result = m_channel.PostWriteBlock(i, 0x200 + 4 * i, 4, data.data(), done);
    if (result)
        result = m_channel.FinishPosted(done);
    ASSERT_FALSE(result);
    EXPECT_EQ(m_channel.FailedTag(), 1);
    EXPECT_EQ(result.Reason(), "Command 0xC2: refused by the device, status 0x00.");
    EXPECT_EQ(written, (std::vector<int> {0}));
    // The refused reply was the 5th; it was checked when the 13th command
    // was about to go, with 12 on the line, and nothing went after it.
    EXPECT_EQ(m_sim.ReceivedFrames().size(), 12u);
    // What was due has been read: a strict exchange gets its own reply.
    uint8_t buffer[2] = {};
    // Reading back block 0's byte at 0x200 shows both that block 0 was written and that the
    // channel left no pending reply to be mistaken for this one.
    EXPECT_TRUE(m_channel.ReadBlock(0x200, 2, buffer));
    EXPECT_EQ(buffer[0], 0x33);
}

}  // namespace
