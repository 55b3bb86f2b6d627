/*
 * Turns bytes received on a serial line into text to show, and text to send into bytes, keeping
 * state across calls so that lines and characters split between polls come out whole. Receive
 * picks a view: the hex view writes two digits per byte and breaks lines by count or at an LF
 * byte, while the text views drop zero bytes and decode code page 936 through a decoder that keeps
 * a trailing lead byte. The lines view also folds CR/LF pairs into one line end and escapes other
 * controls. StartLine and EndLine share m_bAtLineStart, so a stamp goes only before a line's first
 * output, even across calls. Finish clears the decoder, pairing and count, and closes an open
 * line.
 */
#include "terminal/TerminalSession.h"

#include <chrono>
#include <ctime>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/TextNumber.h"
#include "terminal/HexText.h"
#include "text/Catalog.h"

// A call in the middle of a line adds nothing, so only a line's first output gets the stamp.
void CTerminalSession::StartLine(std::string& strOut, const std::string& strStamp)
{
    if (!m_bAtLineStart)
        return;
    if (m_options.bTimestamps)
        strOut += strStamp;
    m_bAtLineStart = false;
}

void CTerminalSession::EndLine(std::string& strOut, const std::string& strStamp)
{
    // An empty line still shows when it came.
    StartLine(strOut, strStamp);
    strOut += '\n';
    m_bAtLineStart = true;
}

std::string CTerminalSession::Receive(const uint8_t* pBytes, size_t nLength, const std::string& strStamp)
{
    return m_options.eView == EReceivedView::kHex ? ReceiveHex(pBytes, nLength, strStamp)
                                                  : ReceiveText(pBytes, nLength, strStamp);
}

// m_nHexInLine survives between calls, so a line still holds 16 pairs when its bytes come in
// several polls: 20 bytes with no LF give one full line ending in "\n", then 4 pairs left open.
std::string CTerminalSession::ReceiveHex(const uint8_t* pBytes, size_t nLength, const std::string& strStamp)
{
    std::string strOut;
    for (size_t i = 0; i < nLength; ++i) {
        // The blank goes before StartLine, so a line's first pair follows the stamp with no blank
        // in front.
        if (!m_bAtLineStart)
            strOut += ' ';
        StartLine(strOut, strStamp);
        strOut += fmt::format("{:02X}", pBytes[i]);
        // The LF byte is shown as "0A" before the break; because of the short-circuit, an LF does
        // not advance the count, which is reset just after anyway.
        if (pBytes[i] == '\n' || ++m_nHexInLine == kTerminalHexPerLine) {
            EndLine(strOut, strStamp);
            m_nHexInLine = 0;
        }
    }
    return strOut;
}

std::string CTerminalSession::ReceiveText(const uint8_t* pBytes, size_t nLength, const std::string& strStamp)
{
    // A zero byte would end the text where a log takes it: it is dropped.
    std::string strBytes;
    strBytes.reserve(nLength);
    for (size_t i = 0; i < nLength; ++i) {
        if (pBytes[i] != 0)
            strBytes += static_cast<char>(pBytes[i]);
    }
    // Only the non-zero bytes reach the decoder; a lead byte at their end stays inside m_decoder
    // until the next call.
    const std::string strText = m_decoder.Decode(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size());
    // Raw text passes through unchanged; m_bAtLineStart follows its last character so Finish knows
    // whether a line is open, and an empty decode leaves it as it was.
    if (m_options.eView == EReceivedView::kRaw) {
        if (!strText.empty())
            m_bAtLineStart = strText.back() == '\n';
        return strText;
    }
    std::string strOut;
    // Runs between line ends are escaped whole, so that a C1 control
    // (two bytes in UTF-8) is seen as one.
    size_t nRunStart = 0;
    // An empty run writes nothing, so a stretch of line ends alone adds no stamp here.
    const auto flushRun = [&](size_t nEnd) {
        if (nEnd > nRunStart) {
            StartLine(strOut, strStamp);
            strOut += EscapedControls(std::string_view(strText).substr(nRunStart, nEnd - nRunStart));
        }
    };
    for (size_t i = 0; i < strText.size(); ++i) {
        const char c = strText[i];
        if (c != '\r' && c != '\n') {
            // Any other character breaks a pairing, so in "\rx\n" the LF ends a second line.
            m_cLastLineEnd = 0;
            continue;
        }
        flushRun(i);
        nRunStart = i + 1;
        // CR LF and LF CR end one line; two alike end two.
        if (m_cLastLineEnd != 0 && m_cLastLineEnd != c) {
            // m_cLastLineEnd is a member, so a CR at the end of one poll and an LF at the start of
            // the next still end one line. Trace "a\r\nb": the CR flushes "a" and ends the line,
            // the LF differs and ends nothing, and "b" is left open.
            m_cLastLineEnd = 0;
            continue;
        }
        EndLine(strOut, strStamp);
        m_cLastLineEnd = c;
    }
    // The tail after the last line end stays open for the next call.
    flushRun(strText.size());
    return strOut;
}

std::string CTerminalSession::Finish()
{
    m_decoder.Reset();
    m_cLastLineEnd = 0;
    m_nHexInLine = 0;
    if (m_bAtLineStart)
        return std::string();
    m_bAtLineStart = true;
    return m_options.eView == EReceivedView::kRaw ? "\r\n" : "\n";
}

bool CTerminalSession::BytesToSend(const std::string& strText, ESendAs eAs, std::string& strBytes,
                                   std::string& strRefusal) const
{
    strRefusal.clear();
    if (eAs == ESendAs::kText) {
        // Text is converted to code page 936 and is never refused.
        strBytes = Utf8ToCodePage936(strText) + m_options.strLineEnd;
        return true;
    }
    std::vector<uint8_t> bytes;
    std::string strBadToken;
    // On a bad token strBytes is emptied, so no partial bytes are left for the caller to send.
    if (!HexStringToBytes(strText, bytes, strBadToken)) {
        strBytes.clear();
        strRefusal = text::TrFormat("## \"{}\" is not hex: nothing was sent", strBadToken) + "\r\n";
        return false;
    }
    strBytes.assign(bytes.begin(), bytes.end());
    strBytes += m_options.strLineEnd;
    return true;
}

std::string TerminalTimeStamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    // The milliseconds are 0 to 999, padded to three digits, and come from the same instant as the
    // seconds.
    const auto nMs = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("[{:%H:%M:%S}.{:03}] ", fmt::localtime(system_clock::to_time_t(now)), nMs);
}

std::string TerminalLineEnd(const std::string& strName)
{
    if (strName == "cr")
        return "\r";
    if (strName == "lf")
        return "\n";
    // Names match exactly: "CRLF" or "" gives an empty line end.
    return strName == "crlf" ? "\r\n" : std::string();
}

std::string EscapedControls(std::string_view text)
{
    return EscapedText(text);
}
