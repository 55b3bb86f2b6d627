#pragma once
// The system's end of the device protocol: IAP frames (0xFE ... CRC-16,
// status 0x55/0xAA) and flash commands (code, data, 8-bit sum, status 0xCn),
// plus raw bytes for the terminal. Every exchange is a strict request and
// reply on the calling thread; nothing is retried here (the engine decides
// what to send again, from LastFault()). A failed exchange gives
// its reason naming the command ("Command 0xC1: no reply within 2000 ms.").
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <string>

#include "core/Result.h"
#include "serial/CSerialLink.h"
#include "serial/PortResolver.h"

// IAP command codes.
constexpr uint8_t kIapIdentify = 0x03;
constexpr uint8_t kIapEnter = 0x02;
constexpr uint8_t kIapQuery = 0xE3;
constexpr uint8_t kIapLeave = 0xEC;
constexpr uint8_t kIapMarker = 0xFE;
constexpr uint8_t kIapAccepted = 0x55;
constexpr uint8_t kIapRefused = 0xAA;
constexpr int kIapFrameLength = 10;

// Flash command codes.
constexpr uint8_t kFlashSetAddress = 0xC1;
constexpr uint8_t kFlashWriteTwo = 0xC2;
constexpr uint8_t kFlashWriteOne = 0xC3;
constexpr uint8_t kFlashRead = 0xCA;
// The flash status of a request the device would not carry out.
constexpr uint8_t kFlashRefusedStatus = 0x00;
// The most data one flash read may bring back.
constexpr int kFlashMaxRead = 512;
// The most flash commands that may be sent ahead of their replies.
constexpr int kMaxWindow = 256;

// What kind of failure the latest failed exchange met.
enum class EExchangeFault {
    kNone,
    kNoReply,     // the reply, or part of it, did not come in time
    kWrongReply,  // a reply came that is not one the command can have
    kRefused,     // the device answered whole that it would not (flash 0x00, IAP 0xAA)
    kLine,        // the port failed or went away, or the request was not sent
};
// A fault that may pass: the same request sent again may well go through.
inline bool IsPassingFault(EExchangeFault fault)
{
    return fault == EExchangeFault::kNoReply || fault == EExchangeFault::kWrongReply;
}

// Told when every reply of a posted block has been checked: the block's tag
// and, for a read, the data read (null for a write).
using CBlockDone = std::function<void(int nTag, const uint8_t* pData)>;

// Not copyable: it holds the link, which releases a port still open.
class CDeviceChannel {
public:
    // Opens the port's device path at nBaudRate, 8N1; the reason, in the
    // operator's words naming the device, when it does not open.
    CResult<> Open(const SResolvedPort& port, int nBaudRate);
    void ClosePort();
    // How the device answered the latest IAP command that failed: kIapAccepted
    // when no reply came, else the status it gave (kIapRefused, or another
    // byte where the reply was malformed). The views decide what to show.
    uint8_t LastIapStatus() const { return m_nLastIapStatus; }
    EExchangeFault LastFault() const { return m_eLastFault; }

    // For a run that retries: each strict exchange waits for its reply only
    // as long as this line needs (ReplyWaitMs), and a device seen to echo its
    // command codes in its flash statuses has a reply of another command
    // taken for a wrong reply. Off: every wait is the link's full limit.
    void SetLearnReplyWait(bool bLearn) { m_bLearnWait = bLearn; }
    // Each step doubles the learnt wait (still within the link's limit): a
    // request sent again gives a slow reply more time.
    void SetReplyWaitDoublings(int nDoublings) { m_nWaitDoublings = nDoublings; }
    // A few times the longest strict exchange of this port since it opened,
    // never below a few character times plus a USB adapter's latency, nor
    // above the link's limit; the limit until an exchange has been measured.
    int ReplyWaitMs() const;
    // Waits until the line has been quiet for a few character times and
    // drops what came meanwhile: the rest of a failed exchange's reply.
    void MakeQuiet();
    // Whether the line stays quiet for a few character times; what came is
    // left to be read.
    bool StaysQuiet() { return m_link.StaysQuiet(); }

    // Asserts or releases DTR or RTS of the open port: a reset wired to them.
    CResult<EModemControl> SetModemLine(EModemLine line, bool bAsserted)
    {
        return m_link.SetModemLine(line, bAsserted);
    }

    CResult<> SendBytes(int nLength, const uint8_t* pData);
    int ReceiveBytes(int nCount, uint8_t* pBuffer);
    // What has arrived, up to nCapacity bytes, without waiting (the terminal's poll).
    int ReceiveAvailable(int nCapacity, uint8_t* pBuffer);

    CResult<> IapCommand(uint8_t nCode, uint8_t* pBuffer, int nFrameLength, int nReplyLength);
    // The reply's nReplyCount data bytes of a read (kFlashRead) go to
    // pReplyData; the request's own bytes are only read.
    CResult<> FlashCommand(uint8_t nCode, const uint8_t* pData, int nDataLength, int nReplyCount,
                           uint8_t* pReplyData = nullptr);
    CResult<> WriteBlock(int nAddress, int nLength, const uint8_t* pData);
    CResult<> ReadBlock(int nAddress, int nLength, uint8_t* pBuffer);

    // Send-ahead: up to nWindow flash commands on the line before their
    // replies are read (1 to kMaxWindow; 1 is the strict exchange).
    void SetWindow(int nWindow);
    int Window() const { return m_nWindow; }
    // The block's commands go out as WriteBlock's and ReadBlock's would, each
    // waiting only while the window is full; every reply is checked in order
    // as FlashCommand checks it. On the first failure nothing more is sent,
    // the replies still due are read (bounded by the link's limit), and the
    // result is that failure's reason with FailedTag() the block whose reply
    // failed, which may be an earlier one than nTag.
    CResult<> PostWriteBlock(int nTag, int nAddress, int nLength, const uint8_t* pData, const CBlockDone& done);
    CResult<> PostReadBlock(int nTag, int nAddress, int nLength, const CBlockDone& done);
    // Reads and checks every reply still due; the first failure, as above.
    CResult<> FinishPosted(const CBlockDone& done);
    int FailedTag() const { return m_nFailedTag; }
    // The blocks (first and last tag) that were sent ahead and whose replies
    // were not confirmed when the latest posted exchange failed; {-1, -1}
    // when none. Flash replies carry no address: a reply that went missing
    // makes each later one pass for its predecessor's, so without more to go
    // on the loss can lie anywhere since the line was last drained.
    std::pair<int, int> UnconfirmedTags() const { return m_unconfirmedTags; }
    // Whether that failure stands at the block FailedTag() names: the device
    // answered there (refused), or it was seen to answer each flash command
    // with its own code's low nibble (0xC1 to 0xC1, 0xC2 to 0xC2), so that a
    // reply that went missing showed at once as the next command's status.
    // False when a reply never came from a device that gives no such sign:
    // the lost reply may be any since the line was drained.
    bool FailureLocated() const { return m_bFailureLocated; }
    // Whether that failure was the device saying "no" where its reply was
    // due: a refusal, every reply still due after it came whole, and nothing
    // more. A device that lost request bytes misframes them and answers
    // refusals too, but then its replies do not add up.
    bool RefusedInPlace() const { return m_bRefusedInPlace; }
    // How long each byte of the replies still due after a failure is waited
    // for (kLinkTimeoutMs unless set): a caller that goes on after a wrong
    // reply need not wait the whole limit for a reply that was lost.
    void SetDrainWaitMs(int nMs) { m_nDrainWaitMs = nMs; }
    // After a posted exchange failed: drops what is left on the line, then
    // sends bytes that start no frame, enough to complete any frame a device
    // that lost bytes still holds in part (it answers that one, and skips
    // the rest), and drops the answer once the line has been quiet for
    // nQuietMs. The next request then starts a frame of its own.
    CResult<> Resynchronise(int nQuietMs);
    // The quickest IAP exchange since the port was opened, from the request's
    // first byte written to the reply's last byte read; -1 before any.
    long long FastestIapMicroseconds() const { return m_nFastestIapUs; }

    int m_bOpen = 0;

private:
    CResult<> WriteFrame(uint8_t nCode, const uint8_t* pFrame, int nLength);
    // Drops what is left of a failed exchange's reply before a new request.
    void DropIfStale();
    // The exchange's failure, after which what is left of its reply is stale.
    CFailure Failed(CFailure failure);
    CFailure Failed(EExchangeFault fault, CFailure failure);
    // The wait of the reply to come: learnt for a strict exchange, the
    // link's limit for one sent ahead.
    void ArmReplyWait(bool bStrict);
    void NoteRoundTrip(std::chrono::steady_clock::time_point start);
    CResult<uint8_t> ReadReplyByte(uint8_t nCode);
    CResult<> PostCommand(uint8_t nCode, const uint8_t* pData, int nDataLength, int nReplyCount, int nTag, bool bLast,
                          const CBlockDone& done);
    CResult<> CompleteOldest(const CBlockDone& done);
    CResult<> FailPosted(int nTag, CFailure failure, const CBlockDone& done);
    // Reads a flash command's reply into pReply; bAnswered tells a refused
    // answer (true) from a line that failed before the reply was whole.
    CResult<> CheckReply(uint8_t nCode, int nReplyCount, uint8_t* pReply, bool& bAnswered);
    void LearnStatusEcho(uint8_t nCode, uint8_t nStatus);
    // bRefused: the device answered this command with a refusal.
    CFailure FailPostedAt(int nTag, bool bAnswered, CFailure failure, bool bRefused = false);
    // Reads the replies still due after a failure; whether each came whole.
    bool DrainPosted();

    // A flash command sent ahead whose reply is still due.
    struct CPosted {
        uint8_t nCode;
        int nReplyCount;
        int nTag;
        bool bLast;  // the last command of its block
    };

    CSerialLink m_link;
    uint8_t m_nLastIapStatus = kIapAccepted;
    // Set by a failed exchange: what is left of its reply is dropped before
    // the next request, so it cannot pose as that request's reply.
    bool m_bStaleInput = false;
    int m_nWindow = 1;
    std::deque<CPosted> m_dqPosted;
    int m_nFailedTag = -1;
    // The first block posted since nothing was due, and the last posted.
    int m_nFirstTagInFlight = -1;
    int m_nLastPostedTag = -1;
    std::pair<int, int> m_unconfirmedTags {-1, -1};
    bool m_bFailureLocated = true;
    bool m_bRefusedInPlace = false;
    int m_nDrainWaitMs = kLinkTimeoutMs;
    // Learnt from the replies of the first whole block a port answers.
    enum class EStatusEcho { kUnknown, kEchoes, kOther };
    EStatusEcho m_echo = EStatusEcho::kUnknown;
    int m_nEchoedCodes = 0;  // 1: a set-address echoed, 2: another code did
    long long m_nFastestIapUs = -1;
    long long m_nLongestUs = -1;  // the slowest strict exchange since the port opened
    bool m_bLearnWait = false;
    int m_nWaitDoublings = 0;
    EExchangeFault m_eLastFault = EExchangeFault::kNone;
};
