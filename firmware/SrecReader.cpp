// The Motorola S-record reader: S1/S2/S3 data, S5/S6 counts, S7/S8/S9 end
// records, the S0 header checked and skipped, S4 skipped.
#include <array>
#include <span>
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

// What the S-record reader carries from one record to the next.
struct SSrecState {
    uint32_t nDataRecords = 0;  // S1/S2/S3 so far, as S5/S6 count them
    int64_t nEndLine = 0;       // the line of the S7/S8/S9 end record, once read
};

// The byte two hexadecimal digits give, or -1 for anything else.
int StrictHexPair(const char* pText)
{
    const int nHigh = HexDigitValue(pText[0]);
    const int nLow = HexDigitValue(pText[1]);
    return (nHigh | nLow) < 0 ? -1 : (nHigh << 4) | nLow;
}

// Applies one trimmed, non-empty S-record line to the block area, or
// refuses it.
CResult<> ApplySrecRecord(std::string_view line, int64_t nLine, SSrecState& state, CBlockArea& area, CLogSink& log)
{
    // "S", the type digit, the count, then count bytes: address, data, checksum.
    if (line.size() < 4 || (line[0] != 'S' && line[0] != 's') || line[1] < '0' || line[1] > '9')
        return RefuseInvalidFormat(line, nLine, log);
    const int nType = line[1] - '0';
    const std::string_view fields = line.substr(2);
    const int nCount = StrictHexPair(fields.data());
    if (fields.size() % 2 != 0 || nCount < 0)
        return RefuseInvalidFormat(line, nLine, log);
    // The address's width by type; S4 is reserved and carries nothing we keep.
    constexpr int kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const int nAddressBytes = kAddressBytes[nType];
    if (nType == 4) {
        if (HoldsCr(line))
            return RefuseCrOnlyLines(nLine, log);
        return {};
    }
    if (static_cast<int64_t>(fields.size()) != 2 * int64_t {nCount} + 2 || nCount < nAddressBytes + 1)
        return RefuseRecord(line, nLine, log, text::TrFormat("Data length not equal to {}.(L{})", nCount, nLine));
    // The count's bytes (address, data, checksum), read once.
    std::array<uint8_t, 255> bytes;
    uint32_t nSum = static_cast<uint32_t>(nCount);
    for (int i = 0; i < nCount; ++i) {
        const int nByte = StrictHexPair(fields.data() + 2 + 2 * i);
        if (nByte < 0)
            return RefuseInvalidFormat(line, nLine, log);
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(nByte);
        nSum += static_cast<uint32_t>(nByte);
    }
    // The bytes, checksum included, sum to 0xFF.
    if ((nSum & 0xFF) != 0xFF)
        return RefuseRecord(line, nLine, log, text::TrFormat("Checksum error. (L{})", nLine));
    uint32_t nAddress = 0;
    for (int i = 0; i < nAddressBytes; ++i)
        nAddress = (nAddress << 8) | bytes[static_cast<size_t>(i)];
    const auto data =
        std::span(bytes).subspan(static_cast<size_t>(nAddressBytes), static_cast<size_t>(nCount - nAddressBytes - 1));
    switch (nType) {
    case 1:
    case 2:
    case 3: {
        // Two files joined by mistake: the second one's data must not be
        // written where the first one ended.
        if (state.nEndLine > 0)
            return Refuse(log, text::TrFormat("Data record after the end record of line {}: the file may be two files "
                                              "joined together. (L{})",
                                              state.nEndLine, nLine));
        ++state.nDataRecords;
        // Only 24 bits reach the device, as with a HEX file's linear base.
        const uint32_t nStart = nAddress & kHexAddressMask;
        const auto nBytes = static_cast<int32_t>(data.size());
        if (int64_t {nStart} + nBytes - 1 > int64_t {kHexAddressMask})
            return Refuse(log, text::TrFormat("Address out of range. (L{})", nLine));
        if (!area.Give(nStart, nBytes))
            return RefuseNoMemory(log);
        for (int32_t i = 0; i < nBytes; ++i)
            area.Put(nStart + static_cast<uint32_t>(i), data[static_cast<size_t>(i)]);
        return {};
    }
    case 5:
    case 6:
        if (nAddress != state.nDataRecords)
            return Refuse(log, text::TrFormat("Record count {} does not match the {} data records before it. (L{})",
                                              nAddress, state.nDataRecords, nLine));
        return {};
    case 7:
    case 8:
    case 9:
        if (state.nEndLine == 0)
            state.nEndLine = nLine;
        return {};
    default: return {};  // S0 the header
    }
}

bool IsSrecEndRecord(std::string_view line)
{
    return line.size() >= 2 && line[1] >= '7' && line[1] <= '9';
}

// srec_cat writes no S7/S8/S9 when it knows no start address, but a count
// record last: a checked count of every data record shows the file whole.
bool IsSrecCountRecord(std::string_view line)
{
    return line.size() >= 2 && (line[1] == '5' || line[1] == '6');
}

CResult<> LoadSrec(CLineReader& reader, FirmwareImage& image, CLogSink& log, const SLoadOptions& options)
{
    return LoadRecords<SSrecState, ApplySrecRecord>(reader, image, log, IsSrecEndRecord, IsSrecCountRecord,
                                                    TR_NOOP("End record (S7, S8 or S9) or record count (S5 or S6)"),
                                                    options.bKeepBlankBlocks);
}

}  // namespace

CResult<> LoadSrecFile(const std::string& strPath, FirmwareImage& image, CLogSink& log, std::string* pBytesRead,
                       const SLoadOptions& options)
{
    return LoadFileLines(strPath, image, log, pBytesRead, LoadSrec, options);
}

CResult<> LoadSrecText(std::string_view text, FirmwareImage& image, CLogSink& log, const SLoadOptions& options)
{
    return LoadTextLines(text, image, log, LoadSrec, options);
}
