/*
 * Converts a settings file's bytes to UTF-8 text and back. DecodeProfile picks the encoding from a
 * UTF-16 byte-order mark and leaves any other file's bytes as they are. It records the choice and
 * any odd trailing byte in SProfileText, and EncodeProfile uses that record to write the edited
 * text in the same encoding. AppendUtf8 and NextUtf8 carry every 16-bit unit, lone surrogates too,
 * across the UTF-8 side, so the units read come back on encode.
 */
#include "settings/ProfileEncoding.h"

#include <cstdint>
#include <string_view>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsLeadSurrogate(char32_t cUnit)
{
    return cUnit >= 0xD800 && cUnit <= 0xDBFF;
}

bool IsTrailSurrogate(char32_t cUnit)
{
    return cUnit >= 0xDC00 && cUnit <= 0xDFFF;
}

// Surrogates too (as 3 bytes), so that a lone one read from a UTF-16 file
// goes back into it as it came.
void AppendUtf8(std::string& strOut, char32_t cChar)
{
    const auto put = [&](uint32_t nByte) { strOut.push_back(static_cast<char>(nByte)); };
    // Example: U+00E9 gives 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9.
    if (cChar < 0x80) {
        put(cChar);
    } else if (cChar < 0x800) {
        put(0xC0 | (cChar >> 6));
        put(0x80 | (cChar & 0x3F));
    } else if (cChar < 0x10000) {
        put(0xE0 | (cChar >> 12));
        put(0x80 | ((cChar >> 6) & 0x3F));
        put(0x80 | (cChar & 0x3F));
    } else {
        put(0xF0 | (cChar >> 18));
        put(0x80 | ((cChar >> 12) & 0x3F));
        put(0x80 | ((cChar >> 6) & 0x3F));
        put(0x80 | (cChar & 0x3F));
    }
}

// The character at nAt and its length; a byte that starts no character
// reads as U+FFFD, one byte long. Encoded surrogates are taken.
char32_t NextUtf8(std::string_view text, size_t& nAt)
{
    const auto nLead = static_cast<unsigned char>(text[nAt]);
    // Leads 0x80 to 0xC1 are continuation bytes or overlong two-byte starts, and 0xF5 and above
    // exceed U+10FFFF, so they take length 0.
    const size_t nLength = nLead < 0x80   ? 1
                           : nLead < 0xC2 ? 0
                           : nLead < 0xE0 ? 2
                           : nLead < 0xF0 ? 3
                           : nLead < 0xF5 ? 4
                                          : 0;
    if (nLength == 1) {
        ++nAt;
        return nLead;
    }
    // A bad lead or a sequence cut off by the end yields U+FFFD and moves one byte, so the next
    // byte is tried on its own.
    if (nLength == 0 || nAt + nLength > text.size()) {
        ++nAt;
        return kReplacement;
    }
    // 0x7F >> nLength keeps the lead's payload bits: for 0xE2, length 3, the mask 0x0F leaves 0x2.
    char32_t cChar = nLead & (0x7F >> nLength);
    for (size_t i = 1; i < nLength; ++i) {
        const auto nByte = static_cast<unsigned char>(text[nAt + i]);
        if ((nByte & 0xC0) != 0x80) {
            ++nAt;
            return kReplacement;
        }
        cChar = (cChar << 6) | (nByte & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 builds 0, below 0x800.
    const char32_t cLeast = nLength == 2 ? 0x80 : nLength == 3 ? 0x800 : 0x10000;
    if (cChar < cLeast || cChar > 0x10FFFF) {
        ++nAt;
        return kReplacement;
    }
    nAt += nLength;
    return cChar;
}

}  // namespace

SProfileText DecodeProfile(const std::string& strBytes)
{
    SProfileText text;
    // Only a UTF-16 mark changes the encoding; a UTF-8 mark stays in the text as read.
    const bool bLittle = strBytes.starts_with("\xFF\xFE");
    if (!bLittle && !strBytes.starts_with("\xFE\xFF")) {
        text.strText = strBytes;
        return text;
    }
    text.eEncoding = bLittle ? EProfileEncoding::kUtf16Le : EProfileEncoding::kUtf16Be;
    // An odd last byte is no unit; it is kept apart in strOddByte.
    const size_t nUnits = strBytes.size() / 2;
    const auto unitAt = [&](size_t nUnit) -> char32_t {
        const auto nFirst = static_cast<unsigned char>(strBytes[2 * nUnit]);
        const auto nSecond = static_cast<unsigned char>(strBytes[2 * nUnit + 1]);
        // Example: bytes 41 00 read as 0x0041 little-endian, 0x4100 big-endian.
        return bLittle ? (nSecond << 8 | nFirst) : (nFirst << 8 | nSecond);
    };
    for (size_t i = 0; i < nUnits; ++i) {
        char32_t cUnit = unitAt(i);
        // A pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a lead with no trail
        // after it passes on alone.
        if (IsLeadSurrogate(cUnit) && i + 1 < nUnits && IsTrailSurrogate(unitAt(i + 1)))
            cUnit = 0x10000 + ((cUnit - 0xD800) << 10) + (unitAt(++i) - 0xDC00);
        AppendUtf8(text.strText, cUnit);
    }
    if (strBytes.size() % 2 != 0)
        text.strOddByte = strBytes.substr(strBytes.size() - 1);
    return text;
}

std::string EncodeProfile(const SProfileText& text)
{
    if (text.eEncoding == EProfileEncoding::kBytes)
        return text.strText;
    const bool bLittle = text.eEncoding == EProfileEncoding::kUtf16Le;
    std::string strBytes;
    strBytes.reserve(text.strText.size() * 2 + 2);
    const auto putUnit = [&](char32_t cUnit) {
        const char cLow = static_cast<char>(cUnit & 0xFF);
        const char cHigh = static_cast<char>(cUnit >> 8);
        strBytes.push_back(bLittle ? cLow : cHigh);
        strBytes.push_back(bLittle ? cHigh : cLow);
    };
    for (size_t nAt = 0; nAt < text.strText.size();) {
        // Bytes that are not UTF-8 come back as U+FFFD, so the output no longer decodes to the
        // same text.
        const char32_t cChar = NextUtf8(text.strText, nAt);
        if (cChar < 0x10000) {
            putUnit(cChar);
        } else {
            // 0x1F600 splits back into 0xD83D and 0xDE00.
            putUnit(0xD800 + ((cChar - 0x10000) >> 10));
            putUnit(0xDC00 + ((cChar - 0x10000) & 0x3FF));
        }
    }
    // The odd byte goes back last, where it was read.
    return strBytes + text.strOddByte;
}
