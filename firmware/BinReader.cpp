// The raw binary reader: the file's bytes from a load address the operator
// gives, cut into the blocks a HEX file of the same bytes gives.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "firmware/FirmwareReader.h"
#include "firmware/ReaderSupport.h"
#include "text/Catalog.h"

namespace {

// A raw binary: its bytes from the load address on, handed over in pieces,
// cut into the blocks a HEX file of the same bytes gives. Its bytes follow
// on from each other, so no work area is needed: each 16-byte block is
// complete once the next one begins.
class CBinPlacer {
public:
    CBinPlacer(uint32_t nAddress, bool bKeepBlank, FirmwareImage& image, CLogSink& log)
        : m_nAddress(nAddress), m_nStart(nAddress & kHexAddressMask), m_bKeepBlank(bKeepBlank), m_image(image),
          m_log(log)
    {
        m_block.fill(kErased);
    }

    // Places the next piece, or refuses the file.
    CResult<> Add(std::string_view piece)
    {
        const uint64_t nEnd = uint64_t {m_nAddress} + m_nPlaced + piece.size();
        if (nEnd > (uint64_t {1} << 32))
            return Refuse(m_log, text::TrFormat("The file would pass 4 GiB: more than {} bytes from 0x{:08X}.",
                                                (uint64_t {1} << 32) - m_nAddress, m_nAddress));
        // Only 24 bits reach the device, as with a HEX file's linear base.
        if (m_nStart + m_nPlaced + piece.size() > kHexAreaSize)
            return Refuse(m_log, text::TrFormat("Address out of range: the file runs past 0x{:06X} from 0x{:06X}.",
                                                kHexAddressMask, m_nStart));
        while (!piece.empty()) {
            const uint64_t nAt = m_nStart + m_nPlaced;
            const size_t nOffset = nAt % kMaxBlockLength;
            if (nOffset == 0 && m_nPlaced > 0)
                FlushBlock(nAt - kMaxBlockLength);
            const size_t nTaken = std::min(piece.size(), kMaxBlockLength - nOffset);
            std::memcpy(m_block.data() + nOffset, piece.data(), nTaken);
            m_nGiven |= static_cast<uint16_t>(((1u << nTaken) - 1) << nOffset);
            piece.remove_prefix(nTaken);
            m_nPlaced += nTaken;
        }
        return {};
    }

    // The file has ended: its last block too.
    void Finish()
    {
        if (m_nPlaced > 0)
            FlushBlock((m_nStart + m_nPlaced - 1) / kMaxBlockLength * kMaxBlockLength);
    }

private:
    // A block that holds only erased bytes is left out, as in a HEX image,
    // unless blank blocks are kept.
    void FlushBlock(uint64_t nBlockAddress)
    {
        if (m_bKeepBlank || std::any_of(m_block.begin(), m_block.end(), [](uint8_t n) { return n != kErased; })) {
            FirmwareBlock& block = m_image.emplace_back();
            block.address = static_cast<int32_t>(nBlockAddress);
            block.length = kMaxBlockLength;
            block.given = m_nGiven;
            std::memcpy(block.data, m_block.data(), m_block.size());
        }
        m_block.fill(kErased);
        m_nGiven = 0;
    }

    uint32_t m_nAddress;
    uint32_t m_nStart;  // the low 24 bits of the address
    bool m_bKeepBlank;
    uint16_t m_nGiven = 0;  // the bytes of m_block the file gave
    FirmwareImage& m_image;
    CLogSink& m_log;
    std::array<uint8_t, kMaxBlockLength> m_block {};
    uint64_t m_nPlaced = 0;
};

// A raw binary's load: feed hands the file's pieces to the placer in turn.
template <typename TFeed>
CResult<> LoadBin(const SLoadOptions& options, FirmwareImage& image, CLogSink& log, TFeed feed)
{
    if (!options.nLoadAddress)
        return Refuse(log, std::string(text::Tr("A raw binary file needs a load address.")));
    CBinPlacer placer(*options.nLoadAddress, options.bKeepBlankBlocks, image, log);
    if (CResult<> fed = feed(placer); !fed)
        return fed;
    placer.Finish();
    return {};
}

}  // namespace

CResult<> LoadBinFile(const std::string& strPath, const SLoadOptions& options, FirmwareImage& image, CLogSink& log,
                      std::string* pBytesRead)
{
    return LoadOpenFile(strPath, image, log, pBytesRead, [&](CInputFile& file) {
        return LoadBin(options, image, log, [&](CBinPlacer& placer) {
            return ReadPieces(file, [&](std::string_view piece) {
                if (pBytesRead)
                    pBytesRead->append(piece);
                return placer.Add(piece);
            });
        });
    });
}

CResult<> LoadBinText(std::string_view bytes, const SLoadOptions& options, FirmwareImage& image, CLogSink& log)
{
    return LoadWith(image, log, [&] {
        return LoadBin(options, image, log, [&](CBinPlacer& placer) { return placer.Add(bytes); });
    });
}

std::string BinFileOverrun(const std::string& strPath, uint32_t nAddress)
{
    // The 24-bit end comes first, or at the same byte as 4 GiB.
    const uint64_t nTo4GiB = (uint64_t {1} << 32) - nAddress;
    const uint64_t nToSpaceEnd = kHexAreaSize - (nAddress & kHexAddressMask);
    const uint64_t nRoom = std::min(nTo4GiB, nToSpaceEnd);
    CInputFile file;
    if (!OpenFirmwareFile(file, strPath))
        return {};
    // The read stops at the first piece past the room.
    uint64_t nSize = 0;
    static_cast<void>(ReadPieces(file, [&](std::string_view piece) -> CResult<> {
        nSize += piece.size();
        return nSize > nRoom ? CResult<>(CFailure {"too long"}) : CResult<>();
    }));
    if (nSize <= nRoom)
        return {};
    if (nTo4GiB == nRoom)
        return text::TrFormatPlural("only {} byte fits below 4 GiB", "only {} bytes fit below 4 GiB", nRoom, nRoom);
    return text::TrFormatPlural(
        "only {} byte fits up to 0x{:06X}, the device's last address (an address keeps its low 24 bits)",
        "only {} bytes fit up to 0x{:06X}, the device's last address (an address keeps its low 24 bits)", nRoom, nRoom,
        kHexAddressMask);
}
