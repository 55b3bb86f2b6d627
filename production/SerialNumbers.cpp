/*
 * Parses the texts that give serial numbers and patches, and turns a serial value into the bytes
 * written to a board. A text splits at ':' into an address, checked against the device's address
 * space, and further fields. A layout names little- or big-endian binary, or zero-padded decimal
 * or hex text, with a size that EncodeSerial enforces. SerialForBoard gives the value for a
 * zero-based board and refuses one that would run past 64 bits.
 */
#include "production/SerialNumbers.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "core/TextNumber.h"
#include "text/Catalog.h"

namespace {

// Eight bytes hold any uint64_t value.
constexpr int kMaxBinarySize = 8;
constexpr int kMaxAsciiWidth = 32;

// The text split at each ':'.
std::vector<std::string_view> Fields(std::string_view text)
{
    std::vector<std::string_view> vecFields;
    // Example: '0x7F00:1000:2' gives three fields, 'a' one, and 'a:' two, the second empty.
    for (size_t nAt = text.find(':'); nAt != std::string_view::npos; nAt = text.find(':')) {
        vecFields.push_back(text.substr(0, nAt));
        text.remove_prefix(nAt + 1);
    }
    vecFields.push_back(text);
    return vecFields;
}

CResult<uint32_t> ParseAddress(std::string_view text, const std::string& strWhole)
{
    uint64_t nAddress = 0;
    if (!ParseUnsigned(text, nAddress))
        return CFailure {text::TrFormat("bad address '{}' in '{}'", text, strWhole)};
    if (nAddress >= kDeviceAddressSpace) {
        return CFailure {text::TrFormat("address '{}' in '{}' lies past 0x{:06X}, the device's last address", text,
                                        strWhole, kDeviceAddressSpace - 1)};
    }
    return static_cast<uint32_t>(nAddress);
}

std::string AsciiDigits(uint64_t nValue, int nBase)
{
    char buffer[32];
    // 32 chars hold any uint64_t in base 10 (20 digits) or base 16 (16 digits); to_chars writes
    // lower-case hex, which the loop turns upper-case.
    const auto [pEnd, error] = std::to_chars(buffer, buffer + sizeof buffer, nValue, nBase);
    std::string strDigits(buffer, pEnd);
    for (char& c : strDigits)
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    return strDigits;
}

}  // namespace

CResult<std::vector<uint8_t>> EncodeSerial(uint64_t nValue, const SSerialLayout& layout)
{
    using EEncoding = SSerialLayout::EEncoding;
    const bool bBinary = layout.eEncoding == EEncoding::kBinaryLittle || layout.eEncoding == EEncoding::kBinaryBig;
    const int nMaxSize = bBinary ? kMaxBinarySize : kMaxAsciiWidth;
    if (layout.nSize < 1 || layout.nSize > nMaxSize) {
        return CFailure {
            bBinary
                ? text::TrFormat("a binary serial number is 1 to {} bytes long, not {}", nMaxSize, layout.nSize)
                : text::TrFormat("a text serial number is 1 to {} characters long, not {}", nMaxSize, layout.nSize)};
    }
    std::vector<uint8_t> vecBytes;
    if (bBinary) {
        // Size 8 takes any value and is not tested, as a shift by 64 bits is undefined. Example:
        // 0x1234 in one byte leaves 0x12 over and is refused.
        if (layout.nSize < kMaxBinarySize && (nValue >> (8 * layout.nSize)) != 0) {
            return CFailure {text::TrFormatPlural("serial number {} does not fit in {} byte",
                                                  "serial number {} does not fit in {} bytes",
                                                  static_cast<uint64_t>(layout.nSize), nValue, layout.nSize)};
        }
        // Lowest byte first: 0x1234 in two bytes is 34 12, reversed to 12 34 for big-endian.
        for (int i = 0; i < layout.nSize; ++i)
            vecBytes.push_back(static_cast<uint8_t>(nValue >> (8 * i)));
        if (layout.eEncoding == EEncoding::kBinaryBig)
            std::reverse(vecBytes.begin(), vecBytes.end());
        return vecBytes;
    }
    const std::string strDigits = AsciiDigits(nValue, layout.eEncoding == EEncoding::kAsciiHex ? 16 : 10);
    if (strDigits.size() > static_cast<size_t>(layout.nSize)) {
        return CFailure {text::TrFormat("serial number {} needs {} digits, more than the {} it has", nValue,
                                        strDigits.size(), layout.nSize)};
    }
    // Zeros pad on the left: 255 as hex4 is '00FF', while as dec2 its three digits were refused
    // above.
    vecBytes.assign(static_cast<size_t>(layout.nSize) - strDigits.size(), '0');
    vecBytes.insert(vecBytes.end(), strDigits.begin(), strDigits.end());
    return vecBytes;
}

CResult<SSerialLayout> ParseSerialLayout(const std::string& strText)
{
    using EEncoding = SSerialLayout::EEncoding;
    struct SKind {
        std::string_view prefix;
        EEncoding eEncoding;
    };
    static constexpr SKind kKinds[] = {{"le", EEncoding::kBinaryLittle},
                                       {"be", EEncoding::kBinaryBig},
                                       {"dec", EEncoding::kAsciiDecimal},
                                       {"hex", EEncoding::kAsciiHex}};
    const std::string_view text(strText);
    for (const SKind& kind : kKinds) {
        // No prefix begins another, so at most one matches; a matching prefix with a bad size
        // leaves the loop for the general message.
        if (!text.starts_with(kind.prefix))
            continue;
        const std::string_view size = text.substr(kind.prefix.size());
        uint64_t nSize = 0;
        // Digits only: "le+4" or "le 4" is a typo, not a size.
        const bool bDigits = !size.empty() && size.find_first_not_of("0123456789") == std::string_view::npos;
        if (!bDigits || !ParseUnsigned(size, nSize))
            break;
        // A size over 64 becomes 0 so the int cast stays small. EncodeSerial of 0 then refuses any
        // size outside its range with its own message, as 0 fits every allowed size.
        const SSerialLayout layout {kind.eEncoding, nSize > 64 ? 0 : static_cast<int>(nSize)};
        if (const CResult<std::vector<uint8_t>> fits = EncodeSerial(0, layout); !fits)
            return CFailure {text::TrFormat("bad serial layout '{}': {}", strText, fits.Reason())};
        return layout;
    }
    return CFailure {
        text::TrFormat("bad serial layout '{}': expected le1..le8, be1..be8, dec1..dec32 or hex1..hex32", strText)};
}

CResult<SSerialNumbering> ParseSerialNumbering(const std::string& strText)
{
    const std::vector<std::string_view> vecFields = Fields(strText);
    SSerialNumbering numbering;
    // A lone ADDR is not counted: its values come from a list file.
    numbering.bCounted = vecFields.size() > 1;
    // The fields are checked before the address, so a wrong field count or a bad number gets the
    // format message first; with two fields nStep keeps the value it was created with.
    if (vecFields.size() > 3 || (numbering.bCounted && !ParseUnsigned(vecFields[1], numbering.nStart)) ||
        (vecFields.size() == 3 && !ParseUnsigned(vecFields[2], numbering.nStep))) {
        return CFailure {text::TrFormat(
            "bad serial number '{}': expected ADDR:START[:STEP], e.g. 0x7F00:1000 (ADDR alone with a list file)",
            strText)};
    }
    const CResult<uint32_t> address = ParseAddress(vecFields[0], strText);
    if (!address)
        return address.Failure();
    numbering.nAddress = *address;
    if (numbering.nStep == 0)
        return CFailure {text::TrFormat("serial number '{}' steps by 0: every board would get the same one", strText)};
    return numbering;
}

CResult<uint64_t> SerialForBoard(const SSerialNumbering& numbering, uint64_t nBoard)
{
    // start + board * step fits when step <= (UINT64_MAX - start) / board. Example: start
    // UINT64_MAX - 10, step 3: board 3 passes (3 <= 3, adding 9), board 4 is refused (3 > 2).
    if (nBoard != 0 && numbering.nStep > (UINT64_MAX - numbering.nStart) / nBoard) {
        // The board is zero-based here and named one-based in the message.
        return CFailure {text::TrFormat("serial numbers from {} by {} run past {} before board {}", numbering.nStart,
                                        numbering.nStep, UINT64_MAX, nBoard + 1)};
    }
    return numbering.nStart + nBoard * numbering.nStep;
}

CResult<SPatch> ParsePatch(const std::string& strText)
{
    const std::vector<std::string_view> vecFields = Fields(strText);
    // Anything but exactly one ':' leaves hex empty, which is refused below; the bytes are
    // trimmed, the address is passed as it is.
    const std::string_view hex = vecFields.size() == 2 ? TrimWhiteSpace(vecFields[1]) : std::string_view();
    const bool bHexOnly = std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigitValue(c) != kNotHexDigit; });
    if (hex.empty() || hex.size() % 2 != 0 || !bHexOnly) {
        return CFailure {text::TrFormat(
            "bad patch '{}': expected ADDR:HEXBYTES, pairs of hex digits, e.g. 0x7FF0:DEADBEEF", strText)};
    }
    const CResult<uint32_t> address = ParseAddress(vecFields[0], strText);
    if (!address)
        return address.Failure();
    SPatch patch {*address, {}};
    // Bytes keep the text's order: 'DEADBEEF' puts DE at ADDR and EF at ADDR+3.
    for (size_t i = 0; i < hex.size(); i += 2)
        patch.vecBytes.push_back(static_cast<uint8_t>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1])));
    // A patch may end exactly at the end of the address space; one more byte is refused.
    if (patch.nAddress + patch.vecBytes.size() > kDeviceAddressSpace) {
        return CFailure {text::TrFormat("patch '{}' runs past 0x{:06X}, the device's last address", strText,
                                        kDeviceAddressSpace - 1)};
    }
    return patch;
}
