#pragma once
// Per-board bytes merged into the image a file gives, so that the write and
// the verify pass cover them as they cover the file's own bytes.
#include <cstdint>
#include <vector>

#include "core/Result.h"
#include "firmware/FirmwareImage.h"

// Bytes to be written at an address of one board.
struct SPlacement {
    uint32_t nAddress = 0;
    std::vector<uint8_t> vecBytes;
};

// The image with every placement's bytes in it, marked as given. A byte lands
// in the block that already holds its address when the file gives no byte
// there (the 0xFF that fills a block out); otherwise in a new block of its
// own, aligned to 16 as the readers cut theirs but never reaching into
// another block, put in address order. Refused, naming the address, when a
// placement touches a byte the file gives, touches another placement, is
// empty or runs past the 24-bit address space. The image given is left as
// it is. Only the bytes the image holds are seen: for an image that left out
// the file's blocks of 0xFF, give fileBytes, the file's image with them kept,
// which the placements are checked against first.
CResult<FirmwareImage> PlaceBytes(const FirmwareImage& image, const std::vector<SPlacement>& vecPlacements);
CResult<FirmwareImage> PlaceBytes(const FirmwareImage& image, const std::vector<SPlacement>& vecPlacements,
                                  const FirmwareImage& fileBytes);
