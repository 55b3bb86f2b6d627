#pragma once
// One serial port with blocking writes and one-byte reads, each giving up
// after kLinkTimeoutMs (reads: after the wait set, which starts there). Failures empty both queues; the link stays
// open. Each call gives its reason in the operator's words when it fails ("no reply within 2000 ms"); LastStatus()
// classifies the latest failure.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/Result.h"
#include "serial/SerialDevice.h"

constexpr int kLinkTimeoutMs = 2000;
// The driver queue size: a write goes out in pieces of this many bytes.
constexpr int kLinkQueueSize = 1024;
// The least quiet time that ends a stale-input drop: a USB adapter may hold
// received bytes back for its latency timer (16 ms by default).
constexpr int kStaleQuietFloorMs = 20;

class CSerialLink {
public:
    CSerialLink();
    ~CSerialLink();  // releases a port that is still open
    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // Stored for the next Open.
    void SetLineParameters(int nBaudRate, int nParityCheck, uint8_t nParity, uint8_t nDataBits, uint8_t nStopBits);
    // Opens the device at strPath; nPortNumber is the COM number it stands for
    // (0 when the port was named by path).
    CResult<> Open(int nPortNumber, const std::string& strPath);
    void Close();
    bool IsOpen() const { return m_device.IsOpen(); }

    // Sends every byte, in pieces of kLinkQueueSize, or fails.
    CResult<> Write(const uint8_t* pData, int nLength);
    // Waits for a byte as long as the read time-out below says.
    CResult<uint8_t> ReadByte();
    // The same, waiting at most nTimeoutMs for the byte.
    CResult<uint8_t> ReadByte(int nTimeoutMs);
    // How long ReadByte waits for a byte, 1 to kLinkTimeoutMs; a run that
    // retries learns how long this line needs and waits no longer.
    void SetReadTimeoutMs(int nMilliseconds);
    int ReadTimeoutMs() const { return m_nReadTimeoutMs; }
    // A few character times at the line's rate, never below what a USB
    // adapter's latency timer may hold a byte back: the quiet that ends a
    // stale-input drop.
    int StaleQuietMs() const;
    // The time nCharacters of 10 bits take at the line's rate, rounded up.
    int CharacterTimesMs(int nCharacters) const;
    // How many bytes have arrived (up to nCapacity, stored in pBuffer),
    // without waiting; 0 when none or the port is not open.
    CResult<int> ReadAvailable(uint8_t* pBuffer, int nCapacity);
    // Drops every received byte not yet read, and what follows until the
    // line has been quiet for a few character times (bounded by the link's
    // time-out): the rest of a reply that was given up.
    void DropStaleInput();
    // The same, with the line quiet for at least nQuietMs before it ends.
    void DropStaleInput(int nQuietMs);
    // Whether nothing arrives for the quiet time of a stale-input drop; a
    // byte that does arrive is left for the next read.
    bool StaysQuiet();
    // Asserts or releases DTR or RTS (CSerialDevice::SetModemLine).
    CResult<EModemControl> SetModemLine(EModemLine line, bool bAsserted)
    {
        return m_device.SetModemLine(line, bAsserted);
    }

    // How the last failed call failed; kOk before any failure.
    EIoStatus GetLastStatus() const { return m_lastStatus; }

private:
    CFailure Fail(EIoStatus status, std::string strReason);
    // Checks the port is open and takes the busy flag; the reason when
    // either fails.
    CResult<> BeginTransfer();

    CSerialDevice m_device;
    CLineSettings m_settings;
    // Set while a Write or ReadByte is in progress: an overlapping call
    // fails at once instead of disturbing the transfer.
    std::atomic<bool> m_bBusy {false};
    EIoStatus m_lastStatus = EIoStatus::kOk;
    int m_nReadTimeoutMs = kLinkTimeoutMs;
};
