// The ELF reader: the loadable segments of what a compiler's linker makes,
// 32 or 64 bits, little or big endian. An ELF file comes from anywhere, so
// every offset, size and count in it is checked against the file before
// anything is read through it.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "firmware/BlockArea.h"
#include "firmware/FirmwareReader.h"
#include "firmware/ReaderSupport.h"
#include "text/Catalog.h"

namespace {

constexpr std::string_view kElfMagic("\x7F"
                                     "ELF",
                                     4);
// e_ident: the class (1: 32 bits, 2: 64) and the byte order (1: little, 2: big).
constexpr size_t kClassAt = 4;
constexpr size_t kByteOrderAt = 5;
constexpr size_t kIdentSize = 16;
constexpr uint32_t kLoadSegment = 1;  // PT_LOAD
// An e_phnum of 0xFFFF says the real count is elsewhere: 65535 or more
// segments, which no firmware has.
constexpr uint64_t kExtendedCount = 0xFFFF;

// Where the fields a load needs sit, by class: in the file header and in
// one program header.
struct SElfLayout {
    int nBits;
    int nWordBytes;           // an address, offset or size: 4 or 8 bytes
    uint64_t nHeaderSize;     // the file header
    uint64_t nTableOffsetAt;  // e_phoff
    uint64_t nEntrySizeAt;    // e_phentsize
    uint64_t nEntryCountAt;   // e_phnum
    uint64_t nEntrySize;      // the program header's own size
    uint64_t nFileOffsetAt;   // p_offset
    uint64_t nPhysicalAt;     // p_paddr
    uint64_t nFileSizeAt;     // p_filesz
};
constexpr SElfLayout kElf32 = {32, 4, 52, 28, 42, 44, 32, 4, 12, 16};
constexpr SElfLayout kElf64 = {64, 8, 64, 32, 54, 56, 56, 8, 24, 32};

// The file's bytes, read as numbers in the file's byte order. Only where
// Holds said the bytes are there.
class CElfBytes {
public:
    CElfBytes(std::string_view bytes, bool bBigEndian) : m_bytes(bytes), m_bBigEndian(bBigEndian) {}

    uint64_t Size() const { return m_bytes.size(); }
    // Whether nCount bytes from nOffset lie inside the file; no sum that
    // could overflow.
    bool Holds(uint64_t nOffset, uint64_t nCount) const
    {
        return nOffset <= m_bytes.size() && nCount <= m_bytes.size() - nOffset;
    }
    uint64_t Number(uint64_t nOffset, int nBytes) const
    {
        uint64_t nValue = 0;
        for (int i = 0; i < nBytes; ++i) {
            const int nAt = m_bBigEndian ? i : nBytes - 1 - i;
            nValue = (nValue << 8) | static_cast<uint8_t>(m_bytes[static_cast<size_t>(nOffset) + nAt]);
        }
        return nValue;
    }
    uint8_t Byte(uint64_t nOffset) const { return static_cast<uint8_t>(m_bytes[static_cast<size_t>(nOffset)]); }

private:
    std::string_view m_bytes;
    bool m_bBigEndian;
};

// Places the file bytes of program header nIndex, if it loads any.
// nLoaded counts the segments placed.
CResult<> PlaceSegment(const CElfBytes& file, const SElfLayout& layout, uint64_t nIndex, uint64_t nHeaderAt,
                       CBlockArea& area, CLogSink& log, int& nLoaded)
{
    const uint64_t nFileSize = file.Number(nHeaderAt + layout.nFileSizeAt, layout.nWordBytes);
    if (file.Number(nHeaderAt, 4) != kLoadSegment || nFileSize == 0)
        return {};
    const uint64_t nOffset = file.Number(nHeaderAt + layout.nFileOffsetAt, layout.nWordBytes);
    const uint64_t nAddress = file.Number(nHeaderAt + layout.nPhysicalAt, layout.nWordBytes);
    if (!file.Holds(nOffset, nFileSize))
        return Refuse(log, text::TrFormat("ELF segment {} cut off: its {} bytes at offset 0x{:X} pass the end of the "
                                          "file ({} bytes).",
                                          nIndex, nFileSize, nOffset, file.Size()));
    constexpr uint64_t k4GiB = uint64_t {1} << 32;
    if (nAddress >= k4GiB || nFileSize > k4GiB - nAddress)
        return Refuse(
            log, text::TrFormat("ELF segment {} lies past 4 GiB: {} bytes at 0x{:X}.", nIndex, nFileSize, nAddress));
    // Only 24 bits reach the device, as with a HEX file's linear base.
    const auto nStart = static_cast<uint32_t>(nAddress & kHexAddressMask);
    if (nStart + nFileSize > kHexAreaSize)
        return Refuse(log, text::TrFormat("Address out of range: ELF segment {} runs past 0x{:06X} from 0x{:06X}.",
                                          nIndex, kHexAddressMask, nStart));
    if (!area.Give(nStart, static_cast<int32_t>(nFileSize)))
        return RefuseNoMemory(log);
    for (uint64_t i = 0; i < nFileSize; ++i)
        area.Put(nStart + static_cast<uint32_t>(i), file.Byte(nOffset + i));
    ++nLoaded;
    return {};
}

CResult<> LoadElf(std::string_view bytes, const SLoadOptions& options, FirmwareImage& image, CLogSink& log)
{
    if (!bytes.starts_with(kElfMagic))
        return Refuse(log, std::string(text::Tr("Not an ELF file: it does not begin with 0x7F \"ELF\".")));
    if (bytes.size() < kIdentSize)
        return Refuse(log, text::TrFormat("ELF header cut off: the file has {} bytes.", bytes.size()));
    const auto nClass = static_cast<uint8_t>(bytes[kClassAt]);
    const auto nByteOrder = static_cast<uint8_t>(bytes[kByteOrderAt]);
    if (nClass != 1 && nClass != 2)
        return Refuse(log, text::TrFormat("Unknown ELF class {}: 1 is 32 bits, 2 is 64 bits.", nClass));
    if (nByteOrder != 1 && nByteOrder != 2)
        return Refuse(log,
                      text::TrFormat("Unknown ELF byte order {}: 1 is little endian, 2 is big endian.", nByteOrder));
    const SElfLayout& layout = nClass == 1 ? kElf32 : kElf64;
    const CElfBytes file(bytes, nByteOrder == 2);
    if (!file.Holds(0, layout.nHeaderSize))
        return Refuse(log, text::TrFormat("ELF header cut off: the file has {} bytes, a {}-bit header takes {}.",
                                          bytes.size(), layout.nBits, layout.nHeaderSize));

    const uint64_t nCount = file.Number(layout.nEntryCountAt, 2);
    const uint64_t nEntrySize = file.Number(layout.nEntrySizeAt, 2);
    const uint64_t nTableAt = file.Number(layout.nTableOffsetAt, layout.nWordBytes);
    if (nCount == kExtendedCount)
        return Refuse(log,
                      std::string(text::Tr("ELF file with 65535 or more program headers: no firmware has so many.")));
    if (nCount > 0 && nEntrySize < layout.nEntrySize)
        return Refuse(log, text::TrFormat("ELF program headers of {} bytes: a {}-bit one takes {}.", nEntrySize,
                                          layout.nBits, layout.nEntrySize));
    // Both at most 16 bits: the product cannot overflow.
    if (nCount > 0 && !file.Holds(nTableAt, nCount * nEntrySize))
        return Refuse(log, text::TrFormat("ELF program headers cut off: {} of {} bytes at offset 0x{:X} pass the end "
                                          "of the file ({} bytes).",
                                          nCount, nEntrySize, nTableAt, bytes.size()));

    CBlockArea area;
    int nLoaded = 0;
    for (uint64_t i = 0; i < nCount; ++i) {
        if (CResult<> placed = PlaceSegment(file, layout, i, nTableAt + i * nEntrySize, area, log, nLoaded); !placed)
            return placed;
    }
    if (nLoaded == 0)
        return Refuse(log, std::string(text::Tr("No loadable data in the ELF file: no segment (PT_LOAD) holds bytes of "
                                                "the file. An object file (made with -c) is not linked yet: give the "
                                                "linked program.")));
    area.CollectBlocks(image, options.bKeepBlankBlocks);
    return {};
}

}  // namespace

CResult<> LoadElfFile(const std::string& strPath, const SLoadOptions& options, FirmwareImage& image, CLogSink& log,
                      std::string* pBytesRead)
{
    std::string strOwnBytes;
    std::string& strBytes = pBytesRead ? *pBytesRead : strOwnBytes;
    return LoadOpenFile(strPath, image, log, pBytesRead, [&](CInputFile& file) -> CResult<> {
        // The segments may lie anywhere in it: the file is read whole.
        if (CResult<> read = ReadPieces(file,
                                        [&](std::string_view piece) -> CResult<> {
                                            strBytes.append(piece);
                                            return {};
                                        });
            !read)
            return read;
        return LoadElf(strBytes, options, image, log);
    });
}

CResult<> LoadElfText(std::string_view bytes, const SLoadOptions& options, FirmwareImage& image, CLogSink& log)
{
    return LoadWith(image, log, [&] { return LoadElf(bytes, options, image, log); });
}
