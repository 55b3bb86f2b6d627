#pragma once
// The block image that the readers fill and the write and verify passes walk.
#include <cstdint>
#include <vector>

// The most bytes one block carries: one set-address and eight two-byte writes.
constexpr int kMaxBlockLength = 16;
// Every byte of a block given by the file.
constexpr uint16_t kAllGiven = 0xFFFF;

struct FirmwareBlock {
    int32_t address = 0;                 // device address of the first byte; only the low 24 bits reach the device
    int32_t length = 0;                  // 1 to kMaxBlockLength
    uint8_t data[kMaxBlockLength] = {};  // the first `length` bytes are the block's
    // Bit i set: the file gives byte i. The others fill a whole 16-byte block
    // out with 0xFF; a download writes them, a verify leaves them alone.
    uint16_t given = kAllGiven;
};

// Blocks in the order they are written and verified. Blocks are held by
// value: the image owns them, and walking it touches contiguous memory.
using FirmwareImage = std::vector<FirmwareBlock>;

// Empties the image and gives its memory back.
inline void FreeImage(FirmwareImage& image)
{
    FirmwareImage().swap(image);
}

// The bytes of the block the file gives.
inline int GivenBytes(const FirmwareBlock& block)
{
    int nCount = 0;
    for (int i = 0; i < block.length; ++i)
        nCount += (block.given >> i) & 1;
    return nCount;
}
