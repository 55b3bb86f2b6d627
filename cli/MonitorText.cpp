/*
 * Maps the monitor's flags onto terminal options and assembles typed input into lines to send.
 * CTypedLine keeps its partial line, CR state and escape state between calls. A CR LF pair or an
 * escape sequence split across two reads is therefore handled as one. TakeRest flushes what is
 * left when input ends.
 */
#include "cli/MonitorText.h"

CTerminalOptions MonitorTerminalOptions(bool bHex, bool bTimestamps, const std::string& strLineEnd)
{
    CTerminalOptions options;
    options.eView = bHex ? EReceivedView::kHex : EReceivedView::kLines;
    options.bTimestamps = bTimestamps;
    options.strLineEnd = strLineEnd;
    return options;
}

bool CTypedLine::TakeKeys(std::string_view keys, std::vector<std::string>& vecLines)
{
    for (const char c : keys) {
        const auto byte = static_cast<uint8_t>(c);
        // bAfterCr lasts one byte: an LF right after a CR is dropped, so CR LF sends one line, not
        // two.
        const bool bAfterCr = m_bAfterCr;
        m_bAfterCr = false;
        // After ESC, '[' or 'O' starts a sequence that is skipped up to its final byte 0x40–0x7E,
        // so the arrow key ESC [ A adds nothing. Any other byte after ESC is dropped.
        if (m_nEscape == 1) {
            m_nEscape = (c == '[' || c == 'O') ? 2 : 0;
            continue;
        }
        if (m_nEscape == 2) {
            if (byte >= 0x40 && byte <= 0x7E)
                m_nEscape = 0;
            continue;
        }
        if (c == kMonitorQuitKey || c == kMonitorInterruptKey)
            return true;
        if (c == '\r' || (c == '\n' && !bAfterCr)) {
            vecLines.push_back(m_strText);
            m_strText.clear();
            m_bAfterCr = c == '\r';
        } else if (c == '\x7F' || c == '\b') {
            // A whole character: its UTF-8 continuation bytes go with it.
            while (!m_strText.empty() && (static_cast<uint8_t>(m_strText.back()) & 0xC0) == 0x80)
                m_strText.pop_back();
            if (!m_strText.empty())
                m_strText.pop_back();
        } else if (c == '\x15') {
            m_strText.clear();
        } else if (c == '\x1B') {
            m_nEscape = 1;
        } else if (byte >= 0x20) {
            m_strText += c;
        }
    }
    return false;
}

void CTypedLine::TakeText(std::string_view text, std::vector<std::string>& vecLines)
{
    for (const char c : text) {
        if (c != '\n') {
            m_strText += c;
            continue;
        }
        // CR LF line ends from piped input lose their CR.
        if (!m_strText.empty() && m_strText.back() == '\r')
            m_strText.pop_back();
        vecLines.push_back(m_strText);
        m_strText.clear();
    }
}

bool CTypedLine::TakeRest(std::string& strLine)
{
    strLine = m_strText;
    m_strText.clear();
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    return !strLine.empty();
}
