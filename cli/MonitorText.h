#pragma once
// What the monitor makes of the keys the operator types, and the terminal
// session it shows the device's bytes with, without any I/O: the tests call
// these directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/TerminalSession.h"

// The bytes 0x1D (Ctrl-]) and 0x03 (Ctrl-C): either ends the monitor.
constexpr char kMonitorQuitKey = 0x1D;
constexpr char kMonitorInterruptKey = 0x03;
// The monitor's terminal session: received text a line at a time (or hex
// pairs), each line stamped when asked, and typed lines sent with strLineEnd.
CTerminalOptions MonitorTerminalOptions(bool bHex, bool bTimestamps, const std::string& strLineEnd);

// The line the operator is typing. Printable characters join it; Backspace
// takes its last character, Ctrl-U all of it; Enter completes it; the other
// control keys and the sequences of function and arrow keys are ignored.
class CTypedLine {
public:
    // Keys from a terminal in key mode: each completed line goes to
    // vecLines. True when Ctrl-] or Ctrl-C came: the keys after it are dropped.
    bool TakeKeys(std::string_view keys, std::vector<std::string>& vecLines);
    // Text from a pipe or a file: LF ends a line, a CR before it is dropped.
    void TakeText(std::string_view text, std::vector<std::string>& vecLines);
    // At the end of the input: a line that was not ended is still a line.
    bool TakeRest(std::string& strLine);
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
    int m_nEscape = 0;        // 1 after ESC, 2 inside a key's sequence
    bool m_bAfterCr = false;  // an LF right after a CR ends no second line
};
