// The serial terminal on the run's channel, between runs: the port opened
// for it, a string sent once, and what arrives polled into the log. The
// terminal session makes the text and the bytes; the engine owns the
// channel and lends it only while idle.
#include "download/CLoader.h"

namespace {
// The most bytes one poll takes; the rest waits for the next poll.
constexpr int kPollBytes = 2048;
}  // namespace

CResult<> CLoader::OpenTerminalPort(const SResolvedPort& port, int nBaudRate)
{
    if (!m_bIdle.load())
        return CFailure {std::string(text::Tr("a run holds the port"))};
    const CResult<> opened = m_channel.Open(port, nBaudRate);
    // A lead byte left over from the port before is no half of a character
    // from this one.
    m_terminal.Finish();
    return opened;
}

bool CLoader::CloseTerminalPort(std::string* pOwed)
{
    if (!m_bIdle.load() || !m_channel.m_bOpen)
        return false;
    m_channel.ClosePort();
    const std::string strOwed = m_terminal.Finish();
    if (pOwed)
        *pOwed = strOwed;
    return true;
}

void CLoader::ManualSend(const std::string& strSend, int nSendMode)
{
    if (!m_bIdle.load())
        return;
    std::string strBytes;
    std::string strRefusal;
    if (!m_terminal.BytesToSend(strSend, nSendMode == 1 ? ESendAs::kHex : ESendAs::kText, strBytes, strRefusal)) {
        Log(strRefusal, kLogRed);
        return;
    }
    if (strBytes.empty())
        return;
    // A send by hand that fails says nothing: the operator sees no echo and
    // the port button still tells whether the port is open.
    const CResult<> sent =
        m_channel.SendBytes(static_cast<int>(strBytes.size()), reinterpret_cast<const uint8_t*>(strBytes.data()));
    static_cast<void>(sent);
}

void CLoader::PollReceive()
{
    if (!m_bIdle.load())
        return;
    uint8_t buffer[kPollBytes];
    const int n = m_channel.ReceiveAvailable(kPollBytes, buffer);
    const std::string strText = m_terminal.Receive(buffer, static_cast<size_t>(n > 0 ? n : 0));
    if (!strText.empty())
        Log(strText, kLogBlack);
}
