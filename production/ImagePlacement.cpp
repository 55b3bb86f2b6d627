/*
 * Copies the image and writes each placement's bytes into the copy one at a time, after checking
 * the placements against one another and the address space. A byte goes into the block that holds
 * its address, or into a new 0xFF block made around it, and its bit in that block's given mask is
 * set. A bit already set can only be the file's, since checked placements never meet each other.
 */
#include "production/ImagePlacement.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/TextNumber.h"
#include "production/SerialNumbers.h"
#include "text/Catalog.h"

namespace {

uint64_t EndOf(const SPlacement& placement)
{
    // The end is one past the last byte, in 64 bits so that address plus size cannot wrap.
    return uint64_t {placement.nAddress} + placement.vecBytes.size();
}

uint64_t EndOf(const FirmwareBlock& block)
{
    return static_cast<uint64_t>(block.address) + static_cast<uint64_t>(block.length);
}

// Each placement holds bytes, ends inside the address space and keeps apart
// from the others.
CResult<> CheckPlacements(const std::vector<SPlacement>& vecPlacements)
{
    for (size_t i = 0; i < vecPlacements.size(); ++i) {
        const SPlacement& a = vecPlacements[i];
        if (a.vecBytes.empty())
            return CFailure {text::TrFormat("nothing to place at 0x{:06X}", a.nAddress)};
        if (EndOf(a) > kDeviceAddressSpace) {
            const size_t nBytes = a.vecBytes.size();
            return CFailure {text::TrFormatPlural("{} byte at 0x{:06X} run past 0x{:06X}, the device's last address",
                                                  "{} bytes at 0x{:06X} run past 0x{:06X}, the device's last address",
                                                  nBytes, nBytes, a.nAddress, kDeviceAddressSpace - 1)};
        }
        for (size_t j = 0; j < i; ++j) {
            const SPlacement& b = vecPlacements[j];
            // Ends are exclusive: 4 bytes at 0x10 end at 0x14, so bytes starting at 0x14 touch
            // them without overlap, while bytes at 0x13 overlap at 0x13, the larger start.
            if (a.nAddress < EndOf(b) && b.nAddress < EndOf(a)) {
                return CFailure {text::TrFormat("the bytes at 0x{:06X} and those at 0x{:06X} overlap at 0x{:06X}",
                                                b.nAddress, a.nAddress, std::max(a.nAddress, b.nAddress))};
            }
        }
    }
    return {};
}

// The block of the image that holds nAddress, or image.end().
FirmwareImage::iterator BlockHolding(FirmwareImage& image, uint32_t nAddress)
{
    return std::find_if(image.begin(), image.end(), [nAddress](const FirmwareBlock& block) {
        return static_cast<uint64_t>(block.address) <= nAddress && nAddress < EndOf(block);
    });
}

// A new block of 0xFF for nAddress, which no block holds: the 16-byte block
// aligned to 16 around it, cut back where another block begins or ends, so
// that writing it never overwrites another block's bytes.
FirmwareImage::iterator NewBlockFor(FirmwareImage& image, uint32_t nAddress)
{
    // Example: nAddress 0x1005 with no blocks gives 0x1000 up to 0x1010; a block ending at 0x1003
    // moves the start to 0x1003, and one starting at 0x1008 moves the end to 0x1008.
    uint64_t nFrom = nAddress & ~uint32_t {kMaxBlockLength - 1};
    uint64_t nTo = nFrom + kMaxBlockLength;
    // As no block holds nAddress, each block either ends at or before it or starts after it.
    for (const FirmwareBlock& other : image) {
        if (EndOf(other) <= nAddress)
            nFrom = std::max(nFrom, EndOf(other));
        else
            nTo = std::min(nTo, static_cast<uint64_t>(other.address));
    }
    FirmwareBlock block;
    block.address = static_cast<int32_t>(nFrom);
    block.length = static_cast<int32_t>(nTo - nFrom);
    block.given = 0;
    std::fill(block.data, block.data + kMaxBlockLength, uint8_t {0xFF});
    // Inserting before the first block that starts past nFrom keeps an image that is in address
    // order in that order.
    const auto after = std::find_if(image.begin(), image.end(), [nFrom](const FirmwareBlock& other) {
        return static_cast<uint64_t>(other.address) > nFrom;
    });
    return image.insert(after, block);
}

}  // namespace

CResult<FirmwareImage> PlaceBytes(const FirmwareImage& image, const std::vector<SPlacement>& vecPlacements)
{
    if (CResult<> checked = CheckPlacements(vecPlacements); !checked)
        return checked.Failure();
    FirmwareImage placed = image;
    for (const SPlacement& placement : vecPlacements) {
        for (size_t i = 0; i < placement.vecBytes.size(); ++i) {
            const uint32_t nAddress = placement.nAddress + static_cast<uint32_t>(i);
            auto block = BlockHolding(placed, nAddress);
            if (block == placed.end())
                block = NewBlockFor(placed, nAddress);
            // nAt stays below the block's length, at most kMaxBlockLength, so it indexes both data
            // and the 16-bit given mask.
            const int nAt = static_cast<int>(nAddress - static_cast<uint32_t>(block->address));
            if ((block->given >> nAt) & 1) {
                return CFailure {text::TrFormat("the bytes at 0x{:06X} overlap the file's data at 0x{:06X}",
                                                placement.nAddress, nAddress)};
            }
            block->data[nAt] = placement.vecBytes[i];
            block->given = static_cast<uint16_t>(block->given | (1u << nAt));
        }
    }
    return placed;
}

CResult<FirmwareImage> PlaceBytes(const FirmwareImage& image, const std::vector<SPlacement>& vecPlacements,
                                  const FirmwareImage& fileBytes)
{
    // The result on fileBytes is only checked and then dropped: it finds clashes with file bytes
    // that image left out as blocks of 0xFF.
    if (CResult<FirmwareImage> checked = PlaceBytes(fileBytes, vecPlacements); !checked)
        return checked.Failure();
    return PlaceBytes(image, vecPlacements);
}
