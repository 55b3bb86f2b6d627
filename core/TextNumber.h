#pragma once
// Text and number helpers shared by every layer: one of each idea.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A text read as a decimal integer the way the settings file and the combo
// boxes are read: leading blanks, an optional sign, digits up to the first
// other character; no digits give 0. Values past the int range are clamped.
int LeadingDecimal(std::string_view text);

// A whole text read as an unsigned number the way addresses are typed:
// decimal, or hexadecimal after "0x"; white space around it is taken. False
// when anything else is in it or the number passes 64 bits.
bool ParseUnsigned(std::string_view text, uint64_t& nValue);

// "ttyUSB10" after "ttyUSB9", "COM10" after "COM9": names compare by what
// comes before their closing number, then by that number.
bool NaturalNameLess(std::string_view a, std::string_view b);

// Space and tab around the text go: the blanks of the settings file's names
// and values.
std::string_view TrimBlanks(std::string_view text);
// Every C white-space character around the text goes (space, tab, CR, LF,
// VT, FF): what the firmware readers drop around a line.
std::string_view TrimWhiteSpace(std::string_view text);
// ASCII letters compared without regard to case; other bytes as they are.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Marks a character that is no hexadecimal digit.
constexpr int kNotHexDigit = -1;
// The digit value of every byte: 0 to 15, or kNotHexDigit. A table, because
// the HEX reader asks it for every character of a file.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
    std::array<int8_t, 256> table {};
    table.fill(kNotHexDigit);
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<int8_t>(10 + i);
        table['A' + i] = static_cast<int8_t>(10 + i);
    }
    return table;
}();
// '0'-'9', 'A'-'F', 'a'-'f' give 0 to 15; every other character kNotHexDigit.
inline int HexDigitValue(char c)
{
    return kHexDigitValues[static_cast<uint8_t>(c)];
}

// A text as it may be shown on a terminal or in a log: C0 controls and DEL
// as \x1B, the C1 controls UTF-8 encodes (0xC2 0x80-0x9F) as \u009B, so that
// nothing in it acts on a terminal; cut after about nMaxBytes with "…",
// never inside a UTF-8 sequence.
std::string EscapedText(std::string_view text, size_t nMaxBytes = std::string_view::npos);

// A count with its noun: "1 byte", "2 bytes", "0 blocks". pNoun is the
// singular; the plural adds "s".
std::string CountText(long long nCount, const char* pNoun);
