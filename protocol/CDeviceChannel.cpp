#include "protocol/CDeviceChannel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "protocol/Checksums.h"
#include "text/Catalog.h"

namespace {
// Frames longer than this are built on the heap; every frame in use is shorter.
constexpr int kSmallFrame = 64;

// Hands each flash command that writes a block to send, in order, until
// one fails: set the address, then the bytes. The device writes whole
// words at even addresses: an odd start gets one byte first, then pairs,
// then any odd byte left. send gets the code, its data, their length and
// whether it is the block's last command.
template <typename FSend>
CResult<> ForEachWriteCommand(int nAddress, int nLength, const uint8_t* pData, FSend send)
{
    const uint8_t address[3] = {static_cast<uint8_t>(nAddress >> 16), static_cast<uint8_t>(nAddress >> 8),
                                static_cast<uint8_t>(nAddress)};
    if (CResult<> sent = send(kFlashSetAddress, address, 3, nLength == 0); !sent)
        return sent;
    int nOffset = 0;
    if ((nAddress & 1) && nLength > 0) {
        if (CResult<> sent = send(kFlashWriteOne, pData, 1, nLength == 1); !sent)
            return sent;
        nOffset = 1;
    }
    for (; nOffset + 1 < nLength; nOffset += 2) {
        if (CResult<> sent = send(kFlashWriteTwo, pData + nOffset, 2, nOffset + 2 == nLength); !sent)
            return sent;
    }
    if (nOffset < nLength)
        return send(kFlashWriteOne, pData + nOffset, 1, true);
    return {};
}

// A failed exchange's reason names its command; strReason is the line's
// own reason, already in the reader's language.
CFailure ExchangeFailure(uint8_t nCode, const std::string& strReason)
{
    return CFailure {text::TrFormat("Command 0x{:02X}: {}.", nCode, strReason)};
}

CFailure BadArguments(uint8_t nCode)
{
    return CFailure {text::TrFormat("Command 0x{:02X}: bad arguments.", nCode)};
}

CFailure NothingToRead()
{
    return CFailure {text::TrFormat("Command 0x{:02X}: nothing to read.", kFlashRead)};
}

long long MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

CResult<> CDeviceChannel::Open(const SResolvedPort& port, int nBaudRate)
{
    // The device always talks 8 data bits, no parity, one stop bit.
    m_link.SetLineParameters(nBaudRate, 0, 0, 8, 0);
    if (CResult<> opened = m_link.Open(port.nComNumber, port.strPath); !opened)
        return opened;
    m_bOpen = 1;
    // A running application may talk unasked (a banner): what it sent before
    // the first request is no reply to it.
    m_bStaleInput = true;
    m_dqPosted.clear();
    m_nFastestIapUs = -1;
    m_nLongestUs = -1;
    m_nWaitDoublings = 0;
    // Another port may hold another device.
    m_echo = EStatusEcho::kUnknown;
    m_nEchoedCodes = 0;
    return {};
}

void CDeviceChannel::ClosePort()
{
    m_link.Close();
    m_bOpen = 0;
}

CResult<> CDeviceChannel::SendBytes(int nLength, const uint8_t* pData)
{
    return m_link.Write(pData, nLength);
}

int CDeviceChannel::ReceiveBytes(int nCount, uint8_t* pBuffer)
{
    m_link.SetReadTimeoutMs(kLinkTimeoutMs);
    int nStored = 0;
    while (nStored < nCount) {
        const CResult<uint8_t> byte = m_link.ReadByte();
        if (!byte)
            break;
        pBuffer[nStored++] = *byte;
    }
    return nStored;
}

int CDeviceChannel::ReceiveAvailable(int nCapacity, uint8_t* pBuffer)
{
    const CResult<int> received = m_link.ReadAvailable(pBuffer, nCapacity);
    return received ? *received : 0;
}

void CDeviceChannel::DropIfStale()
{
    if (m_bStaleInput) {
        // The device speaks only when asked: whatever waits now is the rest
        // of a reply that was given up.
        m_link.DropStaleInput();
        m_bStaleInput = false;
    }
}

CResult<> CDeviceChannel::WriteFrame(uint8_t nCode, const uint8_t* pFrame, int nLength)
{
    DropIfStale();
    m_eLastFault = EExchangeFault::kNone;
    if (const CResult<> written = m_link.Write(pFrame, nLength); !written)
        return Failed(EExchangeFault::kLine, ExchangeFailure(nCode, written.Reason()));
    return {};
}

CFailure CDeviceChannel::Failed(CFailure failure)
{
    m_bStaleInput = true;
    return failure;
}

CFailure CDeviceChannel::Failed(EExchangeFault fault, CFailure failure)
{
    m_eLastFault = fault;
    return Failed(std::move(failure));
}

CResult<uint8_t> CDeviceChannel::ReadReplyByte(uint8_t nCode)
{
    CResult<uint8_t> byte = m_link.ReadByte();
    if (!byte) {
        m_eLastFault = m_link.GetLastStatus() == EIoStatus::kTimeout ? EExchangeFault::kNoReply : EExchangeFault::kLine;
        return ExchangeFailure(nCode, byte.Reason());
    }
    return byte;
}

void CDeviceChannel::ArmReplyWait(bool bStrict)
{
    m_link.SetReadTimeoutMs(bStrict ? ReplyWaitMs() : kLinkTimeoutMs);
}

int CDeviceChannel::ReplyWaitMs() const
{
    if (!m_bLearnWait || m_nLongestUs < 0)
        return kLinkTimeoutMs;
    // Four times the slowest exchange leaves room for a busy moment of the
    // device or the machine; the floor covers a reply's first characters and
    // a USB adapter that holds them for its latency timer.
    constexpr long long kRoomFactor = 4;
    const long long nFloorMs = kStaleQuietFloorMs + m_link.CharacterTimesMs(5);
    long long nWaitMs = std::max(nFloorMs, (kRoomFactor * m_nLongestUs + 999) / 1000);
    for (int i = 0; i < m_nWaitDoublings && nWaitMs < kLinkTimeoutMs; ++i)
        nWaitMs *= 2;
    return static_cast<int>(std::min<long long>(nWaitMs, kLinkTimeoutMs));
}

void CDeviceChannel::NoteRoundTrip(std::chrono::steady_clock::time_point start)
{
    m_nLongestUs = std::max(m_nLongestUs, MicrosecondsSince(start));
}

void CDeviceChannel::MakeQuiet()
{
    m_link.DropStaleInput();
    m_bStaleInput = false;
}

CResult<> CDeviceChannel::IapCommand(uint8_t nCode, uint8_t* pBuffer, int nFrameLength, int nReplyLength)
{
    m_nLastIapStatus = kIapAccepted;
    m_eLastFault = EExchangeFault::kLine;
    if (!pBuffer || nFrameLength < 4 || nReplyLength < 3)
        return CFailure {text::TrFormat("Command 0x{:02X}: frame too short.", nCode)};
    uint8_t small[kSmallFrame];
    std::vector<uint8_t> large;
    uint8_t* pFrame = small;
    if (nFrameLength > kSmallFrame) {
        large.resize(static_cast<size_t>(nFrameLength));
        pFrame = large.data();
    }
    pFrame[0] = kIapMarker;
    pFrame[1] = nCode;
    std::memcpy(pFrame + 2, pBuffer + 2, static_cast<size_t>(nFrameLength - 4));
    const uint16_t crc = Crc16(pFrame, nFrameLength - 2);
    pFrame[nFrameLength - 2] = static_cast<uint8_t>(crc >> 8);
    pFrame[nFrameLength - 1] = static_cast<uint8_t>(crc);
    DropIfStale();
    ArmReplyWait(true);
    const auto start = std::chrono::steady_clock::now();
    if (CResult<> written = WriteFrame(nCode, pFrame, nFrameLength); !written)
        return written;

    // The reply lands in the caller's buffer; bytes already read stay on failure.
    for (int i = 0; i < nReplyLength; ++i) {
        const CResult<uint8_t> byte = ReadReplyByte(nCode);
        if (!byte)
            return Failed(byte.Failure());
        pBuffer[i] = *byte;
    }
    const long long nMicroseconds = MicrosecondsSince(start);
    if (m_nFastestIapUs < 0 || nMicroseconds < m_nFastestIapUs)
        m_nFastestIapUs = nMicroseconds;
    NoteRoundTrip(start);
    const uint8_t nStatus = pBuffer[nReplyLength - 3];
    if (nStatus == kIapAccepted)
        return {};
    m_nLastIapStatus = nStatus;
    if (nStatus == kIapRefused)
        return Failed(EExchangeFault::kRefused,
                      CFailure {text::TrFormat("Command 0x{:02X}: refused by the device, status 0xaa.", nCode)});
    return Failed(EExchangeFault::kWrongReply,
                  CFailure {text::TrFormat("Command 0x{:02X}: malformed reply, status 0x{:02x}.", nCode, nStatus)});
}

CResult<> CDeviceChannel::FlashCommand(uint8_t nCode, const uint8_t* pData, int nDataLength, int nReplyCount,
                                       uint8_t* pReplyData)
{
    // Arguments are checked before anything is sent: a request that cannot
    // be completed must not reach the device.
    if (nDataLength < 0 || nReplyCount < 0 || (nDataLength > 0 && !pData) ||
        (nCode == kFlashRead && nReplyCount > 0 && !pReplyData)) {
        m_eLastFault = EExchangeFault::kLine;
        return BadArguments(nCode);
    }
    uint8_t small[kSmallFrame];
    std::vector<uint8_t> large;
    uint8_t* pFrame = small;
    if (nDataLength + 2 > kSmallFrame) {
        large.resize(static_cast<size_t>(nDataLength) + 2);
        pFrame = large.data();
    }
    pFrame[0] = nCode;
    if (nDataLength > 0)
        std::memcpy(pFrame + 1, pData, static_cast<size_t>(nDataLength));
    pFrame[nDataLength + 1] = static_cast<uint8_t>(Sum8(pFrame, nDataLength + 1));
    DropIfStale();
    ArmReplyWait(true);
    const auto start = std::chrono::steady_clock::now();
    if (CResult<> written = WriteFrame(nCode, pFrame, nDataLength + 2); !written)
        return written;

    uint8_t reply[kFlashMaxRead + 2];
    bool bAnswered = false;
    if (const CResult<> checked = CheckReply(nCode, nReplyCount, reply, bAnswered); !checked)
        return Failed(checked.Failure());
    NoteRoundTrip(start);
    // A run that retries may have given up a reply that came late after
    // all: a device that echoes its codes shows it as another command's
    // status where this one's was due.
    if (m_bLearnWait && m_echo == EStatusEcho::kEchoes && (reply[0] & 0x0F) != (nCode & 0x0F)) {
        return Failed(EExchangeFault::kWrongReply,
                      CFailure {text::TrFormat("Command 0x{:02X}: the reply came with status 0x{:02x}, that of "
                                               "another command.",
                                               nCode, reply[0])});
    }
    // A strict exchange cannot lose its place: what it hears of the status
    // is what the device does.
    LearnStatusEcho(nCode, reply[0]);
    // reply[1..n] is the data; the closing byte after it is not examined.
    if (nCode == kFlashRead && nReplyCount > 0)
        std::memcpy(pReplyData, reply + 1, static_cast<size_t>(nReplyCount));
    return {};
}

CResult<> CDeviceChannel::CheckReply(uint8_t nCode, int nReplyCount, uint8_t* pReply, bool& bAnswered)
{
    // Status, the data, then a closing byte: n + 2 bytes in all. The first two
    // are read before the count is looked at.
    bAnswered = false;
    for (int i = 0; i < 2; ++i) {
        const CResult<uint8_t> byte = ReadReplyByte(nCode);
        if (!byte)
            return byte.Failure();
        pReply[i] = *byte;
    }
    bAnswered = true;
    if ((pReply[0] & 0xF0) != 0xC0) {
        // The device's own refusal is status 0x00 (a write it will not do, or
        // a request whose sum it found wrong); any other byte there is no
        // status the device gives, but noise or a reply out of place.
        m_eLastFault = pReply[0] == kFlashRefusedStatus ? EExchangeFault::kRefused : EExchangeFault::kWrongReply;
        return CFailure {text::TrFormat("Command 0x{:02X}: refused by the device, status 0x{:02x}.", nCode, pReply[0])};
    }
    if (nReplyCount > kFlashMaxRead) {
        m_eLastFault = EExchangeFault::kLine;
        return CFailure {
            text::TrFormat("Command 0x{:02X}: {} bytes are too many to read at once.", nCode, nReplyCount)};
    }
    bAnswered = false;
    for (int i = 0; i < nReplyCount; ++i) {
        const CResult<uint8_t> byte = ReadReplyByte(nCode);
        if (!byte)
            return byte.Failure();
        pReply[i + 2] = *byte;
    }
    return {};
}

CResult<> CDeviceChannel::WriteBlock(int nAddress, int nLength, const uint8_t* pData)
{
    m_eLastFault = EExchangeFault::kLine;  // until an exchange says otherwise
    if (nLength < 0 || (nLength > 0 && !pData))
        return BadArguments(kFlashSetAddress);
    return ForEachWriteCommand(nAddress, nLength, pData,
                               [this](uint8_t nCode, const uint8_t* pBytes, int nCount, bool) {
                                   return FlashCommand(nCode, pBytes, nCount, 0);
                               });
}

CResult<> CDeviceChannel::ReadBlock(int nAddress, int nLength, uint8_t* pBuffer)
{
    m_eLastFault = EExchangeFault::kLine;  // until an exchange says otherwise
    if (nLength <= 0 || !pBuffer)
        return NothingToRead();
    uint8_t address[3] = {static_cast<uint8_t>(nAddress >> 16), static_cast<uint8_t>(nAddress >> 8),
                          static_cast<uint8_t>(nAddress)};
    if (CResult<> addressed = FlashCommand(kFlashSetAddress, address, 3, 0); !addressed)
        return addressed;
    const uint8_t nCount = static_cast<uint8_t>(nLength);
    return FlashCommand(kFlashRead, &nCount, 1, nLength, pBuffer);
}

void CDeviceChannel::SetWindow(int nWindow)
{
    m_nWindow = std::clamp(nWindow, 1, kMaxWindow);
    m_unconfirmedTags = {-1, -1};
}

CResult<> CDeviceChannel::PostWriteBlock(int nTag, int nAddress, int nLength, const uint8_t* pData,
                                         const CBlockDone& done)
{
    if (nLength < 0 || (nLength > 0 && !pData))
        return FailPosted(nTag, BadArguments(kFlashSetAddress), done);
    return ForEachWriteCommand(nAddress, nLength, pData,
                               [&](uint8_t nCode, const uint8_t* pBytes, int nCount, bool bLast) {
                                   return PostCommand(nCode, pBytes, nCount, 0, nTag, bLast, done);
                               });
}

CResult<> CDeviceChannel::PostReadBlock(int nTag, int nAddress, int nLength, const CBlockDone& done)
{
    if (nLength <= 0)
        return FailPosted(nTag, NothingToRead(), done);
    const uint8_t address[3] = {static_cast<uint8_t>(nAddress >> 16), static_cast<uint8_t>(nAddress >> 8),
                                static_cast<uint8_t>(nAddress)};
    if (CResult<> addressed = PostCommand(kFlashSetAddress, address, 3, 0, nTag, false, done); !addressed)
        return addressed;
    const uint8_t nCount = static_cast<uint8_t>(nLength);
    return PostCommand(kFlashRead, &nCount, 1, nLength, nTag, true, done);
}

CResult<> CDeviceChannel::FinishPosted(const CBlockDone& done)
{
    ArmReplyWait(false);
    while (!m_dqPosted.empty()) {
        if (CResult<> completed = CompleteOldest(done); !completed)
            return completed;
    }
    return {};
}

CResult<> CDeviceChannel::PostCommand(uint8_t nCode, const uint8_t* pData, int nDataLength, int nReplyCount, int nTag,
                                      bool bLast, const CBlockDone& done)
{
    ArmReplyWait(false);
    while (static_cast<int>(m_dqPosted.size()) >= m_nWindow) {
        if (CResult<> completed = CompleteOldest(done); !completed)
            return completed;
    }
    uint8_t frame[kSmallFrame];
    frame[0] = nCode;
    std::memcpy(frame + 1, pData, static_cast<size_t>(nDataLength));
    frame[nDataLength + 1] = static_cast<uint8_t>(Sum8(frame, nDataLength + 1));
    if (const CResult<> written = WriteFrame(nCode, frame, nDataLength + 2); !written)
        return FailPosted(nTag, written.Failure(), done);
    // Every reply read while nothing else was due belonged to its command:
    // the replies still unconfirmed start with this one.
    if (m_dqPosted.empty())
        m_nFirstTagInFlight = nTag;
    m_nLastPostedTag = nTag;
    m_dqPosted.push_back({nCode, nReplyCount, nTag, bLast});
    return {};
}

CResult<> CDeviceChannel::FailPosted(int nTag, CFailure failure, const CBlockDone& done)
{
    // The replies of the commands already sent come first: the first of them
    // that fails is the failure a strict exchange would have met.
    if (CResult<> finished = FinishPosted(done); !finished)
        return finished;
    m_nFailedTag = nTag;
    m_unconfirmedTags = {nTag, nTag};
    m_bFailureLocated = true;
    m_bRefusedInPlace = false;
    return Failed(std::move(failure));
}

void CDeviceChannel::LearnStatusEcho(uint8_t nCode, uint8_t nStatus)
{
    if (m_echo != EStatusEcho::kUnknown)
        return;
    if ((nStatus & 0x0F) != (nCode & 0x0F)) {
        m_echo = EStatusEcho::kOther;
        return;
    }
    // A set-address and a command of another code both echoed: a device
    // that gives every command one status cannot pass for one that echoes.
    m_nEchoedCodes |= nCode == kFlashSetAddress ? 1 : 2;
    if (m_nEchoedCodes == 3)
        m_echo = EStatusEcho::kEchoes;
}

CResult<> CDeviceChannel::CompleteOldest(const CBlockDone& done)
{
    const CPosted posted = m_dqPosted.front();
    m_dqPosted.pop_front();
    uint8_t reply[kFlashMaxRead + 2];
    bool bAnswered = false;
    const CResult<> checked = CheckReply(posted.nCode, posted.nReplyCount, reply, bAnswered);
    if (!checked)
        return FailPostedAt(posted.nTag, bAnswered, checked.Failure(), bAnswered);
    if (m_echo == EStatusEcho::kEchoes && !m_dqPosted.empty() && (reply[0] & 0x0F) != (posted.nCode & 0x0F) &&
        (reply[0] & 0x0F) == (m_dqPosted.front().nCode & 0x0F)) {
        // The reply of the next command stands where this one's was due.
        m_eLastFault = EExchangeFault::kWrongReply;
        return FailPostedAt(posted.nTag, true,
                            CFailure {text::TrFormat("Command 0x{:02X}: the reply came with status 0x{:02x}, that of "
                                                     "the next command: a reply went missing.",
                                                     posted.nCode, reply[0])});
    }
    LearnStatusEcho(posted.nCode, reply[0]);
    if (posted.bLast && done)
        done(posted.nTag, posted.nCode == kFlashRead ? reply + 1 : nullptr);
    return {};
}

CFailure CDeviceChannel::FailPostedAt(int nTag, bool bAnswered, CFailure failure, bool bRefused)
{
    m_nFailedTag = nTag;
    // A device that echoes its codes shows a lost reply within the block
    // that lost it; otherwise any block since the line was drained may have.
    m_unconfirmedTags = {m_echo == EStatusEcho::kEchoes ? nTag : m_nFirstTagInFlight, m_nLastPostedTag};
    // A reply that came (refused, or another command's) stands where it was
    // read. One that never came from a device that echoes its codes is the
    // first the device did not give: a lost one in between would have shown.
    // A port that went away takes the replies still in its buffers along.
    m_bFailureLocated = bAnswered || (m_echo == EStatusEcho::kEchoes && m_link.GetLastStatus() == EIoStatus::kTimeout);
    // Nothing more is sent. The replies still due are read, each as its
    // status says (a refused command answers without data), while the line
    // keeps delivering within its limit; a line that already failed has
    // waited its limit and dropped its input.
    const bool bAllCame = bAnswered && DrainPosted();
    m_dqPosted.clear();
    // A refusal stands in place when the replies add up: each one due came,
    // and the line has nothing more.
    m_bRefusedInPlace = bRefused && bAllCame && !m_link.ReadByte(m_link.StaleQuietMs());
    return Failed(std::move(failure));
}

bool CDeviceChannel::DrainPosted()
{
    bool bLineAlive = true;
    for (; bLineAlive && !m_dqPosted.empty(); m_dqPosted.pop_front()) {
        const CResult<uint8_t> status = m_link.ReadByte(m_nDrainWaitMs);
        bLineAlive = status && m_link.ReadByte(m_nDrainWaitMs);
        const int nData =
            bLineAlive && (*status & 0xF0) == 0xC0 ? std::min(m_dqPosted.front().nReplyCount, kFlashMaxRead) : 0;
        for (int i = 0; bLineAlive && i < nData; ++i)
            bLineAlive = m_link.ReadByte(m_nDrainWaitMs).HasValue();
    }
    m_dqPosted.clear();
    return bLineAlive;
}

CResult<> CDeviceChannel::Resynchronise(int nQuietMs)
{
    m_link.DropStaleInput();
    // The longest frame less its first byte; a zero starts no frame.
    const uint8_t filler[kIapFrameLength - 1] = {};
    if (const CResult<> written = m_link.Write(filler, sizeof filler); !written)
        return Failed(written.Failure());
    m_link.DropStaleInput(nQuietMs);
    m_bStaleInput = false;
    return {};
}
