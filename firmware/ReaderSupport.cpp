/*
 * Holds the refusal helpers that every format reader shares, plus the number parsing they rely on.
 * Every refusal goes through Refuse, which logs a red line and returns the same words as the
 * failure. RefuseRecord and RefuseInvalidFormat first switch to the CR-only message when the line
 * holds a CR. ParseHex reads record fields leniently, LeaveOutBlankBlocks drops blocks of erased
 * bytes, and ParseLoadAddress parses an address strictly.
 */
#include "firmware/ReaderSupport.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/TextNumber.h"
#include "firmware/FirmwareReader.h"
#include "text/Catalog.h"

CFailure Refuse(CLogSink& log, std::string strReason)
{
    log.AppendLog("##  " + strReason + "\r\n", kLogRed);
    // The reason is moved only after the log line was built from it.
    return CFailure {std::move(strReason)};
}

CFailure RefuseCrOnlyLines(int64_t nLine, CLogSink& log)
{
    return Refuse(log, text::TrFormat("The file's lines end in CR alone, so it reads as one line: save it with LF or "
                                      "CR LF line ends. (L{})",
                                      nLine));
}

CFailure RefuseRecord(std::string_view line, int64_t nLine, CLogSink& log, std::string strReason)
{
    if (HoldsCr(line))
        return RefuseCrOnlyLines(nLine, log);
    return Refuse(log, std::move(strReason));
}

CFailure RefuseInvalidFormat(std::string_view line, int64_t nLine, CLogSink& log)
{
    // Printed like a C string: a NUL byte ends the text. The file's own
    // text never reaches a terminal raw, nor at any length.
    const std::string_view text = line.substr(0, line.find('\0'));
    return RefuseRecord(line, nLine, log, text::TrFormat("Invalid format: {}. (L{})", ShownFileText(text), nLine));
}

CFailure RefuseNoMemory(CLogSink& log)
{
    return Refuse(log, std::string(text::Tr("Not enough memory to load the file.")));
}

uint32_t ParseHex(std::string_view text)
{
    // Leading white space only: a trailing one ends the digits anyway.
    const std::string_view trimmed = TrimWhiteSpace(text);
    // Keeps the text from its first non-blank character on; an all-blank text becomes empty and
    // gives 0.
    text = text.substr(trimmed.empty() ? text.size() : static_cast<size_t>(trimmed.data() - text.data()));
    size_t i = 0;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        bNegative = text[i] == '-';
        ++i;
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    uint64_t nValue = 0;
    for (; i < text.size(); ++i) {
        const int nDigit = HexDigitValue(text[i]);
        if (nDigit < 0) {
            break;
        }
        nValue = (nValue << 4) | static_cast<uint64_t>(nDigit);
        // Saturates even after a minus sign: "1FFFFFFFF" returns 0xFFFFFFFF at its ninth digit.
        if (nValue > 0xFFFFFFFF) {
            return 0xFFFFFFFF;
        }
    }
    const auto nResult = static_cast<uint32_t>(nValue);
    // A minus wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
    return bNegative ? 0u - nResult : nResult;
}

std::string ShownFileText(std::string_view text, size_t nMaxBytes)
{
    return EscapedText(text, nMaxBytes);
}

int LeaveOutBlankBlocks(FirmwareImage& image)
{
    // Returns how many blocks were removed; a block of length 0 counts as blank, since all_of
    // holds on an empty range.
    return static_cast<int>(std::erase_if(image, [](const FirmwareBlock& block) {
        return std::all_of(block.data, block.data + block.length, [](uint8_t n) { return n == kErased; });
    }));
}

std::optional<uint32_t> ParseLoadAddress(std::string_view text)
{
    text = TrimWhiteSpace(text);
    int nBase = 10;
    // A digit must follow the prefix: "0x" alone stays base 10 and fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        nBase = 16;
    }
    uint32_t nValue = 0;
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue, nBase);
    // Rejects empty text, values past 32 bits and trailing characters such as "12k".
    if (text.empty() || error != std::errc() || pEnd != text.data() + text.size())
        return std::nullopt;
    return nValue;
}
