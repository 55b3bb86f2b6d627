#pragma once
// One terminal session on a serial line: what received bytes are shown as,
// and what a text to send goes out as. No I/O: the dialog's engine and the
// command line's monitor move the bytes and drive one of these per opening.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/CodePage936.h"

// How received bytes are shown.
enum class EReceivedView {
    // Code page 936 text as it came, line ends and all, for a log that
    // shows it raw; zero bytes are dropped, as they would end its text.
    kRaw,
    // Code page 936 text a line at a time: CR, LF, CR LF and LF CR each end
    // a line ("\n"), zero bytes are dropped and any other control character
    // is escaped as the log escapes it ("\x1B").
    kLines,
    // Hex pairs, every byte: a line holds 16 bytes, or ends after an LF byte.
    kHex,
};

// How a text to send is read: as characters (sent in code page 936) or as
// hexadecimal byte pairs ("0A 1B").
enum class ESendAs { kText, kHex };

struct CTerminalOptions {
    EReceivedView eView = EReceivedView::kRaw;
    // Each received line starts with the stamp given with its first bytes;
    // not for kRaw, which knows no lines.
    bool bTimestamps = false;
    // Goes out after each text sent: "", "\r", "\n" or "\r\n".
    std::string strLineEnd;
};

// Bytes shown on one line in hex.
constexpr int kTerminalHexPerLine = 16;

class CTerminalSession {
public:
    explicit CTerminalSession(CTerminalOptions options) : m_options(std::move(options)) {}

    // The text to show for these bytes. A lead byte that ends them is kept
    // for the next call, so a character split between two polls shows whole;
    // strStamp goes before each line that starts in them.
    std::string Receive(const uint8_t* pBytes, size_t nLength, const std::string& strStamp = std::string());
    // Ends the session: what the shown text still owes, the line end of a
    // line it left open ("\r\n" after kRaw, which a log shows; "\n" else),
    // and starts afresh: a lead byte still waiting for its pair belongs to
    // no character of the next session.
    std::string Finish();
    bool AtLineStart() const { return m_bAtLineStart; }

    // The bytes strText goes out as, the line end after them. False, with
    // the log's line saying which token is not hex in strRefusal, when a
    // text to send as hex is not whole byte pairs: nothing is sent then.
    bool BytesToSend(const std::string& strText, ESendAs eAs, std::string& strBytes, std::string& strRefusal) const;

private:
    void StartLine(std::string& strOut, const std::string& strStamp);
    void EndLine(std::string& strOut, const std::string& strStamp);
    std::string ReceiveText(const uint8_t* pBytes, size_t nLength, const std::string& strStamp);
    std::string ReceiveHex(const uint8_t* pBytes, size_t nLength, const std::string& strStamp);

    const CTerminalOptions m_options;
    CCodePage936Decoder m_decoder;
    bool m_bAtLineStart = true;
    char m_cLastLineEnd = 0;  // the CR or LF that ended the latest line, when it came last
    int m_nHexInLine = 0;
};

// "[13:05:09.042] ": the stamp of a received line, local time.
std::string TerminalTimeStamp();
// The line end a name gives: "cr", "lf" or "crlf"; empty for any other name.
std::string TerminalLineEnd(const std::string& strName);
// Text as the log shows it: C0 controls and DEL as "\x1B", the C1 controls
// UTF-8 encodes as "\u009B", which some terminals act on too.
std::string EscapedControls(std::string_view text);
