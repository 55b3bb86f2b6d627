/*
 * Turns command-line text into simulator settings: numbers, hex bytes, versions, faults, reply
 * statuses, corrupt bytes, memory ranges, adapters and byte strings. Every number passes through
 * one strict routine that rejects empty text, signs, spaces, trailing characters and values above
 * a given limit. The other parsers split the text at separators and hand each piece to that
 * routine. Most of them write their outputs only once the whole text has parsed, so on failure the
 * caller's values stay as they were.
 */
#include "sim/SimOptions.h"

#include <charconv>
#include <utility>

namespace {
// from_chars must consume every character, so "12x" or " 12" fail; a value past uint32 range
// reports an error, and anything above nMax is refused too.
bool ParseIn(const std::string& strText, int nBase, uint32_t nMax, uint32_t& nValue)
{
    if (strText.empty())
        return false;
    uint32_t nParsed = 0;
    const char* pEnd = strText.data() + strText.size();
    const auto result = std::from_chars(strText.data(), pEnd, nParsed, nBase);
    if (result.ec != std::errc() || result.ptr != pEnd || nParsed > nMax)
        return false;
    nValue = nParsed;
    return true;
}

bool HasHexPrefix(const std::string& strText)
{
    // Needs at least one character after the prefix: a bare "0x" falls through to decimal parsing,
    // which then rejects the 'x'.
    return strText.size() > 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X');
}

// Splits at the first cSeparator; false when it is missing.
bool Split(const std::string& strText, char cSeparator, std::string& strLeft, std::string& strRight)
{
    const size_t nAt = strText.find(cSeparator);
    if (nAt == std::string::npos)
        return false;
    strLeft = strText.substr(0, nAt);
    strRight = strText.substr(nAt + 1);
    return true;
}

struct CKindName {
    const char* m_pName;
    EFaultKind m_eKind;
    bool m_bTakesArg;
};
constexpr CKindName kKinds[] = {
    {"refuse", EFaultKind::kRefuse, false}, {"malformed", EFaultKind::kMalformed, false},
    {"badcrc", EFaultKind::kBadCrc, false}, {"silent", EFaultKind::kSilent, false},
    {"cut", EFaultKind::kCut, true},        {"garbage", EFaultKind::kGarbage, true},
    {"vanish", EFaultKind::kVanish, false}, {"hold", EFaultKind::kHold, false},
    {"lost", EFaultKind::kLost, false},
};
}  // namespace

bool ParseNumber(const std::string& strText, uint32_t nMax, uint32_t& nValue)
{
    // "0x1F" is read as 1F in base 16, giving 31; "31" is read in base 10 and gives the same
    // value.
    if (HasHexPrefix(strText))
        return ParseIn(strText.substr(2), 16, nMax, nValue);
    return ParseIn(strText, 10, nMax, nValue);
}

bool ParseHexByte(const std::string& strText, uint8_t& nValue)
{
    uint32_t nParsed = 0;
    // Hex with or without the prefix: "A5" and "0xA5" both give 0xA5, while "100" fails because it
    // exceeds 0xFF.
    if (!ParseIn(HasHexPrefix(strText) ? strText.substr(2) : strText, 16, 0xFF, nParsed))
        return false;
    nValue = static_cast<uint8_t>(nParsed);
    return true;
}

bool ParseVersion(const std::string& strText, CSimVersion& version)
{
    std::string strFirst, strRest, strSecond, strThird;
    uint32_t n1 = 0, n2 = 0, n3 = 0;
    if (!Split(strText, '.', strFirst, strRest) || !Split(strRest, '.', strSecond, strThird) ||
        !ParseIn(strFirst, 10, 255, n1) || !ParseIn(strSecond, 10, 255, n2) || !ParseIn(strThird, 10, 255, n3))
        return false;
    version = {static_cast<uint8_t>(n1), static_cast<uint8_t>(n2), static_cast<uint8_t>(n3)};
    return true;
}

// Example "C2:cut=4@2" gives code 0xC2, occurrence 2, kind cut and argument 4; '@' is split off
// before '=', so the occurrence always comes last.
CResult<CSimFault> ParseFault(const std::string& strText)
{
    std::string strCode, strRest, strWhat = strText, strOccurrence;
    CSimFault parsed;
    if (!Split(strText, ':', strCode, strRest) || !ParseHexByte(strCode, parsed.m_nCode))
        return CFailure {"'" + strText + "': expected CODE:KIND[=ARG][@K] with a hex command code"};
    strWhat = strRest;
    if (Split(strRest, '@', strWhat, strOccurrence)) {
        uint32_t nOccurrence = 0;
        // The cap of 2^30 keeps the value within int range for m_nOccurrence.
        if (!ParseNumber(strOccurrence, 1u << 30, nOccurrence) || nOccurrence == 0)
            return CFailure {"'" + strText + "': the occurrence after @ counts from 1"};
        parsed.m_nOccurrence = static_cast<int>(nOccurrence);
    }
    std::string strKind = strWhat, strArg;
    const bool bHasArg = Split(strWhat, '=', strKind, strArg);
    for (const CKindName& kind : kKinds) {
        if (strKind != kind.m_pName)
            continue;
        // A kind that takes a byte count must be given one with =N, and every other kind must be
        // given none.
        if (bHasArg != kind.m_bTakesArg)
            return CFailure {"'" + strText + "': " + kind.m_pName +
                             (kind.m_bTakesArg ? " needs =N" : " takes no argument")};
        uint32_t nArg = 0;
        if (bHasArg && !ParseNumber(strArg, 1u << 20, nArg))
            return CFailure {"'" + strText + "': bad byte count"};
        parsed.m_eKind = kind.m_eKind;
        parsed.m_nArg = static_cast<int>(nArg);
        return parsed;
    }
    return CFailure {"'" + strText + "': unknown fault kind '" + strKind + "'"};
}

bool ParseStatus(const std::string& strText, uint8_t& nCode, uint8_t& nStatus)
{
    std::string strCode, strStatus;
    // nCode is already written when the status part then fails to parse.
    return Split(strText, '=', strCode, strStatus) && ParseHexByte(strCode, nCode) && ParseHexByte(strStatus, nStatus);
}

bool ParseCorrupt(const std::string& strText, CCorruptByte& corrupt)
{
    std::string strAddress = strText, strValue;
    CCorruptByte parsed;
    // "0x100" makes address 0x100 read back inverted; "0x100=7F" makes it read back as 0x7F.
    if (Split(strText, '=', strAddress, strValue)) {
        if (!ParseHexByte(strValue, parsed.m_nValue))
            return false;
        parsed.m_bInvert = false;
    }
    // The address must lie inside the simulated memory, from 0 to 0xFFFFFF.
    if (!ParseNumber(strAddress, kSimMemorySize - 1, parsed.m_nAddress))
        return false;
    corrupt = parsed;
    return true;
}

bool ParseRange(const std::string& strText, uint32_t& nStart, uint32_t& nLength)
{
    std::string strStart, strLength;
    uint32_t nParsedStart = 0, nParsedLength = 0;
    // The length may be as large as the whole memory and may also be 0.
    if (!Split(strText, ':', strStart, strLength) || !ParseNumber(strStart, kSimMemorySize - 1, nParsedStart) ||
        !ParseNumber(strLength, kSimMemorySize, nParsedLength))
        return false;
    nStart = nParsedStart;
    nLength = nParsedLength;
    return true;
}

bool ParseAdapter(const std::string& strText, EAdapter& eAdapter, int& nLatencyMs)
{
    // "none" and "cdc" leave nLatencyMs as it was.
    if (strText == "none" || strText == "cdc") {
        eAdapter = strText == "cdc" ? EAdapter::kCdc : EAdapter::kNone;
        return true;
    }
    std::string strName = strText, strLatency;
    uint32_t nLatency = kSimFtdiLatencyMs;
    // The FTDI driver takes 1 to 255 ms for its latency timer.
    if (Split(strText, ':', strName, strLatency) && (!ParseIn(strLatency, 10, 255, nLatency) || nLatency == 0))
        return false;
    if (strName != "ftdi")
        return false;
    eAdapter = EAdapter::kFtdi;
    nLatencyMs = static_cast<int>(nLatency);
    return true;
}

bool ParseByteText(const std::string& strText, std::vector<uint8_t>& vecBytes)
{
    std::vector<uint8_t> vecParsed;
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] != '\\') {
            vecParsed.push_back(static_cast<uint8_t>(strText[i]));
            continue;
        }
        if (i + 1 < strText.size() && strText[i + 1] == '\\') {
            vecParsed.push_back('\\');
            ++i;
            continue;
        }
        uint32_t nByte = 0;
        if (i + 3 >= strText.size() || strText[i + 1] != 'x' || !ParseIn(strText.substr(i + 2, 2), 16, 0xFF, nByte))
            return false;
        vecParsed.push_back(static_cast<uint8_t>(nByte));
        // Together with the loop's increment this skips the backslash, the 'x' and both hex
        // digits.
        i += 3;
    }
    vecBytes = std::move(vecParsed);
    return true;
}
