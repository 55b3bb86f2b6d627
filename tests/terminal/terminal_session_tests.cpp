// One terminal session, as the dialog's log and the monitor drive it: the
// text received bytes are shown as, poll after poll, and the bytes a text to
// send goes out as.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/TerminalSession.h"

namespace {

// Each poll is passed to Receive with its own stamp; a stamp is used only when a line starts in
// that poll.
struct CReceiveCase {
    const char* pName;
    EReceivedView eView;
    bool bTimestamps;
    std::vector<std::string> vecPolls;  // each taken with the stamp "[n] ", n its index
    std::string strShown;               // all the polls' text
    // Raw views owe "\r\n" and the others "\n"; empty means the text already ends at a line start.
    std::string strOwed;                // what Finish gives after them
};

// Traced, for the stamped lines view: "\xD6" shows nothing; "\xD0\r" completes 中 with stamp [1]
// and holds the CR; "\n" in poll 2 makes CR LF one "\n", and "x" starts a line stamped [2]. The
// hex view shows every byte, ends a line after 0A, and stamps "41" with [2].
TEST(TerminalSession, ReceivedBytesAreShownPollAfterPoll)
{
    using std::string_literals::operator""s;
    const CReceiveCase cases[] = {
        {"raw: a character split between polls shows whole",
         EReceivedView::kRaw,
         false,
         {"ok\xB4", "\xAE\r\n"},
         "ok串\r\n",
         ""},
        {"raw: zero bytes dropped, controls and a lone CR kept as they came",
         EReceivedView::kRaw,
         false,
         {"A\0B\x1B[1m\r"s},
         "AB\x1B[1m\r",
         "\r\n"},
        {"raw: a poll of zero bytes leaves the line as it was",
         EReceivedView::kRaw,
         false,
         {"a\n", "\0\0"s},
         "a\n",
         ""},
        {"raw: a lead byte alone shows nothing yet", EReceivedView::kRaw, false, {"\xCD"}, "", ""},
        {"raw: stamps belong to lines, which raw text does not know",
         EReceivedView::kRaw,
         true,
         {"ab", "c\n"},
         "abc\n",
         ""},
        {"lines: split lead byte, CR LF split too, each line stamped",
         EReceivedView::kLines,
         true,
         {"\xD6", "\xD0\r", "\nx"},
         "[1] 中\n[2] x",
         "\n"},
        {"lines: zero bytes dropped, controls escaped",
         EReceivedView::kLines,
         false,
         {"a\0b\x1B"s, "\x7F"},
         "ab\\x1B\\x7F",
         "\n"},
        {"hex: every byte, zero and lead bytes too, a line ending after LF",
         EReceivedView::kHex,
         true,
         {"\0\xB4"s, "\n", "A"},
         "[0] 00 B4 0A\n[2] 41",
         "\n"},
    };
    for (const CReceiveCase& c : cases) {
        CTerminalSession session({c.eView, c.bTimestamps, ""});
        std::string strShown;
        for (size_t i = 0; i < c.vecPolls.size(); ++i) {
            const std::string& strPoll = c.vecPolls[i];
            strShown += session.Receive(reinterpret_cast<const uint8_t*>(strPoll.data()), strPoll.size(),
                                        "[" + std::to_string(i) + "] ");
        }
        EXPECT_EQ(strShown, c.strShown) << c.pName;
        // AtLineStart is true exactly when Finish owes nothing.
        EXPECT_EQ(session.AtLineStart(), c.strOwed.empty()) << c.pName;
        // The second Finish below gives nothing, so the owed line end is handed out once only.
        EXPECT_EQ(session.Finish(), c.strOwed) << c.pName;
        // The line end is owed once.
        EXPECT_TRUE(session.AtLineStart()) << c.pName;
        EXPECT_EQ(session.Finish(), "") << c.pName;
    }
}

TEST(TerminalSession, FinishingDropsALeadByteStillWaitingForItsPair)
{
    for (const EReceivedView eView : {EReceivedView::kRaw, EReceivedView::kLines}) {
        CTerminalSession session({eView, false, ""});
        const uint8_t first[] = {'o', 'k', 0xCD};
        EXPECT_EQ(session.Receive(first, sizeof first), "ok");
        // "ok" left the line open, so the raw view owes "\r\n" and the lines view "\n"; the
        // pending 0xCD is dropped, not kept.
        EXPECT_EQ(session.Finish(), eView == EReceivedView::kRaw ? "\r\n" : "\n");
        // 你好: had 0xCD been kept, its first byte would pair with it.
        const uint8_t next[] = {0xC4, 0xE3, 0xBA, 0xC3, '\n'};
        EXPECT_EQ(session.Receive(next, sizeof next), "你好\n");
    }
}

// Text goes out in code page 936, with '?' for a character it lacks; hex is converted whole or not
// at all. The line end is added after either, so empty text sends just the line end.
TEST(TerminalSession, TextToSendGoesOutInCodePage936OrAsHexThenTheLineEnd)
{
    const struct {
        const char* pText;
        ESendAs eAs;
        const char* pLineEnd;
        std::string strBytes;
        const char* pRefusal;  // the log's line when nothing is sent
    } cases[] = {
        {"串口 AT", ESendAs::kText, "", "\xB4\xAE\xBF\xDA AT", ""},
        {"AT", ESendAs::kText, "\r\n", "AT\r\n", ""},
        {"", ESendAs::kText, "\n", "\n", ""},
        {"", ESendAs::kText, "", "", ""},
        {"a\U0001F600", ESendAs::kText, "\r", "a?\r", ""},  // a character the code page lacks
        {"01 00 ff", ESendAs::kHex, "", std::string("\x01\x00\xFF", 3), ""},
        {"0A1B", ESendAs::kHex, "\r", "\x0A\x1B\r", ""},
        {"FE 0G", ESendAs::kHex, "\r\n", "", "## \"0G\" is not hex: nothing was sent\r\n"},
        {"41 42 4", ESendAs::kHex, "", "", "## \"4\" is not hex: nothing was sent\r\n"},
    };
    for (const auto& c : cases) {
        const CTerminalSession session({EReceivedView::kRaw, false, c.pLineEnd});
        std::string strBytes = "stale";
        std::string strRefusal = "stale";
        // True exactly when there is no refusal; on refusal strBytes is left empty, and on success
        // strRefusal is.
        EXPECT_EQ(session.BytesToSend(c.pText, c.eAs, strBytes, strRefusal), *c.pRefusal == '\0') << c.pText;
        EXPECT_EQ(strBytes, c.strBytes) << c.pText;
        EXPECT_EQ(strRefusal, c.pRefusal) << c.pText;
    }
}

TEST(TerminalSession, LineEndNamesEscapesAndStamps)
{
    const std::pair<const char*, const char*> lineEnds[] = {{"cr", "\r"}, {"lf", "\n"}, {"crlf", "\r\n"},
                                                            {"CRLF", ""}, {"", ""},     {"lfcr", ""}};
    for (const auto& [pName, pLineEnd] : lineEnds)
        EXPECT_EQ(TerminalLineEnd(pName), pLineEnd) << pName;
    const std::pair<std::string, std::string> escapes[] = {
        {"\x1B[31m", "\\x1B[31m"},
        {"中\t\x7F", "中\\x09\\x7F"},
        {"\xC2\x9B"
         "1",
         "\\u009B1"},                      // a C1 control, as UTF-8 encodes it
        {"\xC2\xA0\xC2", "\xC2\xA0\xC2"},  // not C1: a no-break space; a cut sequence
    };
    for (const auto& [strText, strShown] : escapes)
        EXPECT_EQ(EscapedControls(strText), strShown) << strText;
    // "[hh:mm:ss.mmm] ": digits where the pattern has 9, the rest as it stands.
    const std::string strStamp = TerminalTimeStamp();
    const std::string strPattern = "[99:99:99.999] ";
    ASSERT_EQ(strStamp.size(), strPattern.size()) << strStamp;
    for (size_t i = 0; i < strPattern.size(); ++i)
        EXPECT_TRUE(strPattern[i] == '9' ? std::isdigit(static_cast<unsigned char>(strStamp[i])) != 0
                                         : strStamp[i] == strPattern[i])
            << strStamp;
}

}  // namespace
