#include "serial/CSerialLink.h"
#include "text/Catalog.h"

#include <algorithm>

#include <fmt/format.h>

namespace {

// Clears the busy flag on every way out of a transfer.
class CBusyScope {
public:
    explicit CBusyScope(std::atomic<bool>& bBusy) : m_bBusy(bBusy) {}
    ~CBusyScope() { m_bBusy.store(false, std::memory_order_release); }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    std::atomic<bool>& m_bBusy;
};

std::string ReasonOf(EIoStatus status, bool bReading, int nTimeoutMs = kLinkTimeoutMs)
{
    switch (status) {
    case EIoStatus::kTimeout:
        return bReading ? text::TrFormat("no reply within {} ms", nTimeoutMs)
                        : text::TrFormat("the bytes did not leave within {} ms", kLinkTimeoutMs);
    case EIoStatus::kGone: return std::string(text::Tr("the port is gone (unplugged, or the far end closed)"));
    default:
        return std::string(bReading ? text::Tr("reading from the port failed")
                                    : text::Tr("writing to the port failed"));
    }
}

}  // namespace

// The line settings start as the device talks (115200 8N1); the channel sets
// its own before Open.
CSerialLink::CSerialLink() = default;

CSerialLink::~CSerialLink()
{
    Close();
}

void CSerialLink::SetLineParameters(int nBaudRate, int nParityCheck, uint8_t nParity, uint8_t nDataBits,
                                    uint8_t nStopBits)
{
    m_settings.nBaudRate = nBaudRate;
    m_settings.bParityCheck = (nParityCheck & 1) != 0;
    m_settings.nParity = nParity;
    m_settings.nDataBits = nDataBits;
    m_settings.nStopBits = nStopBits;
}

CResult<> CSerialLink::Open(int nPortNumber, const std::string& strPath)
{
    if (strPath.empty()) {
        m_lastStatus = EIoStatus::kError;
        return CFailure {text::TrFormat("COM{}: no device has this number (pin a device path to it in section "
                                        "[Ports] of the settings file)",
                                        nPortNumber)};
    }
    if (const CResult<> opened = m_device.Open(strPath, m_settings); !opened) {
        m_lastStatus = EIoStatus::kError;
        return CFailure {strPath + ": " + opened.Reason()};
    }
    m_lastStatus = EIoStatus::kOk;
    return {};
}

void CSerialLink::Close()
{
    m_device.Close();
}

CFailure CSerialLink::Fail(EIoStatus status, std::string strReason)
{
    m_lastStatus = status;
    return CFailure {std::move(strReason)};
}

CResult<> CSerialLink::BeginTransfer()
{
    if (!m_device.IsOpen())
        return Fail(EIoStatus::kError, std::string(text::Tr("the port is not open")));
    if (m_bBusy.exchange(true, std::memory_order_acquire))
        return Fail(EIoStatus::kError, std::string(text::Tr("the port is busy with another transfer")));
    return {};
}

CResult<> CSerialLink::Write(const uint8_t* pData, int nLength)
{
    if (CResult<> begun = BeginTransfer(); !begun)
        return begun;
    CBusyScope busy(m_bBusy);
    // Every byte goes out, a queue's worth at a time, each piece with its own
    // limit; a partial write is a failure, never a success.
    for (int nDone = 0; nDone < nLength;) {
        const int nPiece = std::min(nLength - nDone, kLinkQueueSize);
        const EIoStatus status = m_device.Write(pData + nDone, static_cast<size_t>(nPiece), kLinkTimeoutMs);
        if (status != EIoStatus::kOk) {
            m_device.Purge();
            return Fail(status, ReasonOf(status, false, kLinkTimeoutMs));
        }
        nDone += nPiece;
    }
    return {};
}

CResult<uint8_t> CSerialLink::ReadByte()
{
    return ReadByte(m_nReadTimeoutMs);
}

CResult<uint8_t> CSerialLink::ReadByte(int nTimeoutMs)
{
    if (CResult<> begun = BeginTransfer(); !begun)
        return begun.Failure();
    CBusyScope busy(m_bBusy);
    uint8_t value = 0;
    const EIoStatus status = m_device.ReadByte(value, nTimeoutMs);
    if (status != EIoStatus::kOk) {
        // A request still in the driver's queue never reached the device (the
        // line is held, by flow control say): that is the failure, not the
        // silence that follows from it.
        const bool bRequestHeld = status == EIoStatus::kTimeout && m_device.PendingOutput() > 0;
        // Whatever arrives late belongs to an exchange already given up.
        m_device.Purge();
        return Fail(status, ReasonOf(status, !bRequestHeld, nTimeoutMs));
    }
    return value;
}

CResult<int> CSerialLink::ReadAvailable(uint8_t* pBuffer, int nCapacity)
{
    if (!m_device.IsOpen() || nCapacity <= 0)
        return 0;
    if (m_bBusy.exchange(true, std::memory_order_acquire))
        return Fail(EIoStatus::kError, std::string(text::Tr("the port is busy with another transfer")));
    CBusyScope busy(m_bBusy);
    EIoStatus status = EIoStatus::kOk;
    const size_t n = m_device.ReadAvailable(pBuffer, static_cast<size_t>(nCapacity), status);
    if (status != EIoStatus::kOk && n == 0)
        return Fail(status, ReasonOf(status, true, m_nReadTimeoutMs));
    return static_cast<int>(n);
}

void CSerialLink::SetReadTimeoutMs(int nMilliseconds)
{
    m_nReadTimeoutMs = std::clamp(nMilliseconds, 1, kLinkTimeoutMs);
}

int CSerialLink::CharacterTimesMs(int nCharacters) const
{
    const int nBaudRate = m_settings.nBaudRate > 0 ? m_settings.nBaudRate : 1;
    return static_cast<int>((nCharacters * 10LL * 1000 + nBaudRate - 1) / nBaudRate);
}

int CSerialLink::StaleQuietMs() const
{
    // Five character times, but never below what a USB adapter's latency
    // timer may hold a byte back.
    return std::max(kStaleQuietFloorMs, CharacterTimesMs(5));
}

void CSerialLink::DropStaleInput()
{
    DropStaleInput(StaleQuietMs());
}

void CSerialLink::DropStaleInput(int nQuietMs)
{
    if (m_device.IsOpen())
        m_device.DropStaleInput(std::max(nQuietMs, StaleQuietMs()), kLinkTimeoutMs);
}

bool CSerialLink::StaysQuiet()
{
    if (!m_device.IsOpen())
        return true;
    // Looked at through the device's own buffer, so that a byte that came is
    // kept for the read that follows.
    uint8_t value = 0;
    const EIoStatus status = m_device.PeekByte(value, StaleQuietMs());
    return status != EIoStatus::kOk;
}
