#pragma once
// Text as an editor saves it as "Unicode": UTF-16 with its byte-order mark,
// from the compiler's own UTF-16 literals, not from any code under test.
#include <string>
#include <string_view>

inline std::string Utf16File(std::u16string_view text, bool bLittle)
{
    std::string strBytes = bLittle ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t cUnit : text) {
        const char cLow = static_cast<char>(cUnit & 0xFF);
        const char cHigh = static_cast<char>(cUnit >> 8);
        strBytes += bLittle ? std::string {cLow, cHigh} : std::string {cHigh, cLow};
    }
    return strBytes;
}
