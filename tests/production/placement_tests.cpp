// Per-board bytes merged into a file's image: where they land (in the 0xFF
// that fills out a block, in a new block of a gap, across a block boundary,
// beside a block a reader did not align), and the placements refused before
// anything is written.
#include <gtest/gtest.h>

#include <algorithm>

#include "production/ImagePlacement.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A block as these tests build and compare it.
struct SBlock {
    // The start address of the block; in the cases below it sits on a 16-byte boundary except
    // where a block a reader did not align is modelled.
    int32_t nAddress;
    // Bit i set means byte i of the block is the file's or a placement's; the rest is fill. For
    // example 0x30FF marks bytes 0 to 7 and 12 to 13.
    uint16_t nGiven;
    // The block's length is this vector's size: 16 for an aligned block, shorter beside an
    // unaligned one.
    Bytes vecData;
    bool operator==(const SBlock&) const = default;
};

// Lets gtest print a block in a failure message by address, mask and length, without its bytes.
void PrintTo(const SBlock& block, std::ostream* pOut)
{
    *pOut << "block at " << block.nAddress << " given " << block.nGiven << " of " << block.vecData.size();
}

FirmwareImage ImageOf(const std::vector<SBlock>& vecBlocks)
{
    FirmwareImage image;
    for (const SBlock& b : vecBlocks) {
        FirmwareBlock& block = image.emplace_back();
        block.address = b.nAddress;
        block.length = static_cast<int32_t>(b.vecData.size());
        block.given = b.nGiven;
        std::copy(b.vecData.begin(), b.vecData.end(), block.data);
    }
    return image;
}

// The given mask is cut to the block's length so bits past its end never decide a comparison:
// length 5 gives a mask of 0x001F, length 16 gives 0xFFFF.
std::vector<SBlock> BlocksOf(const FirmwareImage& image)
{
    std::vector<SBlock> vecBlocks;
    for (const FirmwareBlock& block : image) {
        const uint16_t nMask = static_cast<uint16_t>((1u << block.length) - 1);
        vecBlocks.push_back(
            {block.address, static_cast<uint16_t>(block.given & nMask), Bytes(block.data, block.data + block.length)});
    }
    return vecBlocks;
}

// nCount bytes from nFirst up, then 0xFF up to nLength.
Bytes Counting(uint8_t nFirst, int nCount, int nLength = 16)
{
    // Counting(0x10, 8) gives 0x10 to 0x17 followed by eight bytes of 0xFF, which is the data of
    // kHalf0.
    Bytes vecBytes(static_cast<size_t>(nLength), 0xFF);
    for (int i = 0; i < nCount; ++i)
        vecBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(nFirst + i);
    return vecBytes;
}

// A block of nLength bytes of 0xFF with the bytes given at their offsets.
Bytes At(const std::vector<std::pair<int, uint8_t>>& vecBytes, int nLength = 16)
{
    Bytes vecBlock(static_cast<size_t>(nLength), 0xFF);
    for (const auto& [nAt, nByte] : vecBytes)
        vecBlock[static_cast<size_t>(nAt)] = nByte;
    return vecBlock;
}

const SBlock kFull0 {0x000, 0xFFFF, Counting(0x10, 16)};
// Only the first 8 bytes are given; bytes 8 to 15 are 0xFF fill a placement may use.
const SBlock kHalf0 {0x000, 0x00FF, Counting(0x10, 8)};
const SBlock kFull40 {0x040, 0xFFFF, Counting(0x50, 16)};

// Each case's expected blocks come back in address order, however the placements were ordered.
TEST(PlaceBytes, PutsEachPlacementWhereItBelongs)
{
    struct SCase {
        const char* pName;
        std::vector<SBlock> image;
        std::vector<SPlacement> placements;
        std::vector<SBlock> expected;
    } const cases[] = {
        {"in a gap, a new block in address order",
         {kFull0, kFull40},
         {{0x024, {0xA1, 0xA2, 0xA3, 0xA4}}},
         {kFull0, {0x020, 0x00F0, At({{4, 0xA1}, {5, 0xA2}, {6, 0xA3}, {7, 0xA4}})}, kFull40}},
        {"in the 0xFF filling out a block the file half gives",
         {kHalf0, kFull40},
         {{0x00C, {0xB1, 0xB2}}},
         {{0x000, 0x30FF,
           [] {
               // Offsets 12 and 13 of the half-given block take the bytes, so its mask grows from
               // 0x00FF to 0x30FF.
               Bytes b = Counting(0x10, 8);
               b[12] = 0xB1;
               b[13] = 0xB2;
               return b;
           }()},
          kFull40}},
        {"across a block boundary in a gap",
         {kFull0, kFull40},
         {{0x01E, {1, 2, 3, 4}}},
         {kFull0, {0x010, 0xC000, At({{14, 1}, {15, 2}})}, {0x020, 0x0003, At({{0, 3}, {1, 4}})}, kFull40}},
        {"across a boundary from a half-given block into a gap",
         {kHalf0, kFull40},
         {{0x00F, {7, 8}}},
         {{0x000, 0x80FF,
           [] {
               // 0x00F is offset 15 of the first block (mask bit 0x8000); the second byte spills
               // into a new block at 0x010 with mask 0x0001.
               Bytes b = Counting(0x10, 8);
               b[15] = 7;
               return b;
           }()},
          {0x010, 0x0001, At({{0, 8}})},
          kFull40}},
        {"before and after a block a reader did not align, never reaching into it",
         {{0x105, 0x00FF, Counting(0x60, 8, 8)}},
         {{0x101, {0xC1}}, {0x10E, {0xC2}}},
         {{0x100, 0x0002, At({{1, 0xC1}}, 5)},
          {0x105, 0x00FF, Counting(0x60, 8, 8)},
          {0x10D, 0x0002, At({{1, 0xC2}}, 3)}}},
        {"at the last addresses, into an empty image",
         {},
         {{0xFFFFFE, {0xEE, 0xEF}}, {0x000000, {0x01}}},
         {{0x000000, 0x0001, At({{0, 0x01}})}, {0xFFFFF0, 0xC000, At({{14, 0xEE}, {15, 0xEF}})}}},
        {"two placements side by side in one block",
         {kFull40},
         {{0x008, {1, 2}}, {0x00A, {3}}},
         {{0x000, 0x0700, At({{8, 1}, {9, 2}, {10, 3}})}, kFull40}},
        {"nothing to place", {kFull0}, {}, {kFull0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        const FirmwareImage image = ImageOf(c.image);
        const CResult<FirmwareImage> placed = PlaceBytes(image, c.placements);
        ASSERT_TRUE(placed) << placed.Reason();
        EXPECT_EQ(BlocksOf(*placed), c.expected);
        // PlaceBytes returns a new image, and this check holds it to that.
        EXPECT_EQ(BlocksOf(image), c.image) << "the image given is left as it is";
    }
}

TEST(PlaceBytes, RefusesWhatWouldOverwriteOrLeaveTheAddressSpace)
{
    struct SCase {
        std::vector<SBlock> image;
        std::vector<SPlacement> placements;
        const char* pReason;
    } const cases[] = {
        {{kFull0}, {{0x00F, {1}}}, "the bytes at 0x00000F overlap the file's data at 0x00000F"},
        {{kHalf0},
         {{0x00A, {1}}, {0x004, {1, 2, 3, 4, 5}}},
         "the bytes at 0x000004 overlap the file's data at 0x000004"},
        {{kFull40}, {{0x03E, {1, 2, 3}}}, "the bytes at 0x00003E overlap the file's data at 0x000040"},
        {{{0x105, 0x0004, Counting(0x60, 8, 8)}},
         {{0x100, Bytes(10, 0)}},
         "the bytes at 0x000100 overlap the file's data at 0x000107"},
        {{}, {{0xFFFFFF, {1, 2}}}, "2 bytes at 0xFFFFFF run past 0xFFFFFF, the device's last address"},
        {{}, {{0x10, {1, 2}}, {0x11, {3}}}, "the bytes at 0x000010 and those at 0x000011 overlap at 0x000011"},
        {{}, {{0x10, {}}}, "nothing to place at 0x000010"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pReason);
        const CResult<FirmwareImage> placed = PlaceBytes(ImageOf(c.image), c.placements);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.Reason(), c.pReason);
    }
}

// A download's image leaves out the file's blocks of 0xFF; the bytes the file
// gives there are still the file's, and a placement over them is refused
// when the image with them kept is given for the check.
TEST(PlaceBytes, ChecksAgainstTheFileBytesAnImageLeftOut)
{
    // Every byte is given even though all of them are 0xFF, so the block still counts as the
    // file's data.
    const SBlock blank20 {0x020, 0xFFFF, Bytes(16, 0xFF)};
    const FirmwareImage fileBytes = ImageOf({kFull0, blank20, kFull40});
    const FirmwareImage written = ImageOf({kFull0, kFull40});
    const std::vector<SPlacement> overBlank = {{0x028, {1, 2}}};
    ASSERT_TRUE(PlaceBytes(written, overBlank)) << "the written image alone does not see the blank block";
    // The third argument is the image the overlap check runs against, while the bytes go into the
    // first.
    const CResult<FirmwareImage> refused = PlaceBytes(written, overBlank, fileBytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Reason(), "the bytes at 0x000028 overlap the file's data at 0x000028");
    // 0x030 lies outside every block of fileBytes, so this placement is accepted.
    const CResult<FirmwareImage> placed = PlaceBytes(written, {{0x030, {1, 2}}}, fileBytes);
    ASSERT_TRUE(placed) << placed.Reason();
    EXPECT_EQ(BlocksOf(*placed), (std::vector<SBlock> {kFull0, {0x030, 0x0003, At({{0, 1}, {1, 2}})}, kFull40}))
        << "the bytes go into the written image, not the one checked against";
}

}  // namespace
