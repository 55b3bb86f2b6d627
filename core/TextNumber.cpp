/*
 * Small parsers and formatters for settings text, port names and text shown on a terminal. The two
 * trims share TrimWith, and NaturalNameLess reads a name's closing digits with LeadingDecimal. No
 * function keeps any state.
 */
#include "core/TextNumber.h"

#include <algorithm>
#include <charconv>

#include <climits>

int LeadingDecimal(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        bNegative = text[i++] == '-';
    long long nValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        nValue = nValue * 10 + (text[i] - '0');
        // Clamping at INT_MAX + 1 keeps the sum from overflowing on long digit runs and lets a
        // negative one come out as exactly INT_MIN: "-99999999999" gives INT_MIN and "99999999999"
        // gives INT_MAX.
        if (nValue > INT_MAX)
            nValue = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNegative)
        return static_cast<int>(-nValue);
    return nValue > INT_MAX ? INT_MAX : static_cast<int>(nValue);
}

namespace {

template <typename TIsBlank>
std::string_view TrimWith(std::string_view text, TIsBlank isBlank)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text)
{
    return TrimWith(text, [](char c) { return c == ' ' || c == '\t'; });
}

std::string_view TrimWhiteSpace(std::string_view text)
{
    return TrimWith(text, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

bool NaturalNameLess(std::string_view a, std::string_view b)
{
    const auto split = [](std::string_view s) {
        // If every character is a digit, npos + 1 wraps to 0 and the whole name is the number:
        // "123" gives ("", 123). "COM10" gives ("COM", 10), and "COM010" compares equal to it.
        const size_t nDigits = s.find_last_not_of("0123456789") + 1;
        return std::make_pair(s.substr(0, nDigits), LeadingDecimal(s.substr(nDigits)));
    };
    return split(a) < split(b);
}

std::string EscapedText(std::string_view text, size_t nMaxBytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string strShown;
    strShown.reserve(std::min(text.size(), nMaxBytes) + 8);
    size_t i = 0;
    // The size is checked before appending, so an escape can push the text up to 5 bytes past
    // nMaxBytes. The reserve's extra 8 covers that plus the three-byte ellipsis.
    for (; i < text.size() && strShown.size() < nMaxBytes; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            strShown += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            strShown += {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 0xF]};
            ++i;
        } else {
            strShown += static_cast<char>(c);
        }
    }
    if (i < text.size()) {
        // Trailing continuation bytes and then their lead byte are dropped, so the last multi-byte
        // character goes whole, whether or not the cut split it.
        while (!strShown.empty() && (static_cast<uint8_t>(strShown.back()) & 0xC0) == 0x80)
            strShown.pop_back();
        if (!strShown.empty() && static_cast<uint8_t>(strShown.back()) >= 0xC0)
            strShown.pop_back();
        strShown += "\u2026";
    }
    return strShown;
}

std::string CountText(long long nCount, const char* pNoun)
{
    return std::to_string(nCount) + " " + pNoun + (nCount == 1 ? "" : "s");
}

bool ParseUnsigned(std::string_view text, uint64_t& nValue)
{
    text = TrimWhiteSpace(text);
    int nBase = 10;
    // "0x" alone is not taken as a prefix: from_chars then reads "0" and stops at 'x', which fails
    // the end check below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        nBase = 16;
    }
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue, nBase);
    // A sign, a second "0x", trailing text or a value past 64 bits (result_out_of_range) all give
    // false.
    return !text.empty() && error == std::errc() && pEnd == text.data() + text.size();
}
