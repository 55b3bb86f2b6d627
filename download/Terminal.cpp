// The serial terminal on the download channel: send a string once, and poll
// what arrives into the log. The terminal session makes the text and the
// bytes; the engine owns the channel and moves them only while idle.
#include "download/CLoader.h"

namespace {
// The most bytes one poll takes; the rest waits for the next poll.
constexpr int kPollBytes = 2048;
}  // namespace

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
    if (!strBytes.empty())
        m_channel.SendBytes(static_cast<int>(strBytes.size()), reinterpret_cast<const uint8_t*>(strBytes.data()));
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

void CLoader::StartTerminalSession()
{
    // A lead byte left over from the port before is no half of a character
    // from this one.
    m_terminal.Finish();
}

std::string CLoader::EndTerminalSession()
{
    return m_terminal.Finish();
}
