// The Intel HEX reader: data records (00), segment (02) and linear (04)
// bases, the end-of-file record (01); the rest is skipped.
#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/TextNumber.h"
#include "firmware/BlockArea.h"
#include "firmware/FirmwareReader.h"
#include "firmware/LineReader.h"
#include "firmware/ReaderSupport.h"
#include "firmware/RecordFile.h"
#include "text/Catalog.h"

namespace {

// The value of two characters, read the lenient way unless both are plain
// digits (the usual case, kept cheap).
uint32_t HexPair(const char* pText)
{
    const int nHigh = HexDigitValue(pText[0]);
    const int nLow = HexDigitValue(pText[1]);
    if ((nHigh | nLow) < 0) {
        return ParseHex(std::string_view(pText, 2));
    }
    return static_cast<uint32_t>((nHigh << 4) | nLow);
}

// Reads a fixed-width field of 2 or 4 characters from the front of `text`
// and removes it. A short text gives what there is.
uint32_t TakeHexField(std::string_view& text, size_t nWidth)
{
    if (text.size() < nWidth) {
        const uint32_t nValue = ParseHex(text);
        text = {};
        return nValue;
    }
    const std::string_view field = text.substr(0, nWidth);
    text.remove_prefix(nWidth);
    if (nWidth == 2) {
        return HexPair(field.data());
    }
    // Two plain pairs read the same as the whole field; anything else does not.
    const bool bPlain =
        (HexDigitValue(field[0]) | HexDigitValue(field[1]) | HexDigitValue(field[2]) | HexDigitValue(field[3])) >= 0;
    return bPlain ? (HexPair(field.data()) << 8) | HexPair(field.data() + 2) : ParseHex(field);
}

// What earlier HEX records leave for the ones after them.
struct SHexAddressing {
    int nMode = 1;  // 2: segment addressing (type 02), else linear (type 04)
    uint32_t nSegmentBase = 0;
    uint32_t nLinearBase = 0;
};

// Applies one trimmed, non-empty HEX line to the block area, or refuses it.
CResult<> ApplyHexRecord(std::string_view line, int64_t nLine, SHexAddressing& addressing, CBlockArea& area,
                         CLogSink& log)
{
    if (line.front() != ':')
        return RefuseInvalidFormat(line, nLine, log);
    while (!line.empty() && line.front() == ':') {
        line.remove_prefix(1);
    }

    // A sign in the count field can make it negative; keep it signed so the
    // length test and the message treat it as such.
    const auto nCount = static_cast<int32_t>(TakeHexField(line, 2));
    const uint32_t nOffset = TakeHexField(line, 4);
    const uint32_t nType = TakeHexField(line, 2);
    uint32_t nSum = static_cast<uint32_t>(nCount) + (nOffset >> 8) + nOffset + nType;

    const uint32_t nAddress =
        (addressing.nMode == 2 ? addressing.nSegmentBase * 16 + nOffset : addressing.nLinearBase * 65536 + nOffset) &
        kHexAddressMask;

    uint32_t nChecksum = 0;
    switch (nType) {
    case 0x00: {
        if (static_cast<int64_t>(line.size()) != 2 * int64_t {nCount} + 2)
            return RefuseRecord(line, nLine, log, text::TrFormat("Data length not equal to {}.(L{})", nCount, nLine));
        // Refused rather than written past the end of the work area.
        if (int64_t {nAddress} + nCount - 1 > int64_t {kHexAddressMask})
            return Refuse(log, text::TrFormat("Address out of range. (L{})", nLine));
        const char* pText = line.data();
        if (!area.Give(nAddress, nCount))
            return RefuseNoMemory(log);
        for (int32_t i = 0; i < nCount; ++i, pText += 2) {
            const uint32_t nByte = HexPair(pText);
            nSum += nByte;
            area.Put(nAddress + static_cast<uint32_t>(i), static_cast<uint8_t>(nByte));
        }
        line.remove_prefix(static_cast<size_t>(pText - line.data()));
        nChecksum = TakeHexField(line, 2);  // the two characters left; none for a count of -1
        break;
    }
    case 0x02:
    case 0x04: {
        // Its checksum is read as far as there are digits, so a CR and
        // records after it would pass.
        if (HoldsCr(line))
            return RefuseCrOnlyLines(nLine, log);
        const uint32_t nBase = TakeHexField(line, 4);
        nSum += (nBase >> 8) + nBase;
        if (nType == 0x02) {
            addressing.nMode = 2;
            addressing.nSegmentBase = nBase;
        } else {
            addressing.nMode = 1;
            addressing.nLinearBase = nBase;
        }
        nChecksum = ParseHex(line);  // however many characters are left
        break;
    }
    default:
        // End of file, start addresses and unknown types carry nothing we
        // keep, so they are not checked, but for lines run together.
        if (HoldsCr(line))
            return RefuseCrOnlyLines(nLine, log);
        return {};
    }

    if (((0u - nSum) & 0xFF) != (nChecksum & 0xFF))
        return RefuseRecord(line, nLine, log, text::TrFormat("Checksum error. (L{})", nLine));
    return {};
}

// Whether an accepted record line is an end-of-file record (type 01).
bool IsHexEndRecord(std::string_view line)
{
    while (!line.empty() && line.front() == ':') {
        line.remove_prefix(1);
    }
    line.remove_prefix(std::min<size_t>(line.size(), 6));
    return TakeHexField(line, 2) == 0x01;
}

CResult<> LoadHex(CLineReader& reader, FirmwareImage& image, CLogSink& log, const SLoadOptions& options)
{
    return LoadRecords<SHexAddressing, ApplyHexRecord>(reader, image, log, IsHexEndRecord, nullptr,
                                                       TR_NOOP("End-of-file record"), options.bKeepBlankBlocks);
}

}  // namespace

CResult<> LoadHexFile(const std::string& strPath, FirmwareImage& image, CLogSink& log, std::string* pBytesRead,
                      const SLoadOptions& options)
{
    return LoadFileLines(strPath, image, log, pBytesRead, LoadHex, options);
}

CResult<> LoadHexText(std::string_view text, FirmwareImage& image, CLogSink& log, const SLoadOptions& options)
{
    return LoadTextLines(text, image, log, LoadHex, options);
}
