// What a file gives and what a download of it writes: the bytes each block
// marks as given, blank blocks left out of a download and kept for a verify,
// the listing info prints; and what the text readers make of a byte-order
// mark and of lines that end in CR alone, and where a raw binary fits.
#include <gtest/gtest.h>

#include "ReaderFixtures.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/FirmwareReader.h"

namespace {

// A block as these tests compare it: its address and the bytes the file
// gives (bit i: byte i), within its length.
using GivenBlock = std::pair<int32_t, uint16_t>;

// Lists every block of the image in its order as its address and the mask of bytes the file gives,
// so that whole images compare as one vector.
std::vector<GivenBlock> GivenOf(const FirmwareImage& image)
{
    std::vector<GivenBlock> vecBlocks;
    for (const FirmwareBlock& block : image)
        vecBlocks.emplace_back(block.address, block.given & ((1u << block.length) - 1));
    return vecBlocks;
}

const std::vector<uint8_t> kFourBytes = {1, 2, 3, 4};
// Sixteen erased bytes, which fill one 16-byte block such as 0x110 to 0x11F and make it blank.
const std::vector<uint8_t> kSixteenBlank(16, 0xFF);

// A HEX file of one data record below 64 KiB.
std::string HexFile(uint16_t nAddress, const std::vector<uint8_t>& vecData)
{
    // Type 0 is the data record and the second line ends the file; with no extended-address
    // record, the address stays inside the first 64 KiB.
    return JoinLines({HexRecord(0, nAddress, vecData), ":00000001FF"});
}

// ASC lines: 01 02 03 04 at 0x100, sixteen FF at 0x110.
std::string AscWithABlankBlock()
{
    // An @ line sets the address, and each line after it gives one byte at the next address.
    std::string strText = "@100\n01\n02\n03\n04\n@110\n";
    for (int i = 0; i < 16; ++i)
        strText += "FF\n";
    return strText;
}

// One file read twice, once as a download and once as a verify, with the blocks each read is
// expected to give.
struct SGivenCase {
    const char* pName;
    std::string strFileName;
    std::string strContent;
    // Load address for the raw binary, which carries none; the text formats take theirs from the
    // file. At 0x10C the four bytes land in bits 12 to 15 of the block at 0x100 (0xF000). The
    // twenty 0xFF bytes cover 0x110 to 0x123, filling the block at 0x110 and bits 0 to 3 of the
    // one at 0x120 (0x000F).
    std::optional<uint32_t> nAddress;
    std::vector<GivenBlock> vecDownload;  // the download's image
    std::vector<GivenBlock> vecVerify;    // the verify's, blank blocks kept
    // How many blank blocks the download leaves out; the verify must report zero in every case.
    int nLeftOut;
};

// For HEX and S-record, bytes 0x100 to 0x103 set bits 0 to 3 (0x000F) of the block at 0x100, and
// the sixteen 0xFF fill the block at 0x110 (0xFFFF). The lone 0xFF at 0x125 sets bit 5 of the
// block at 0x120 (0x0020). The last two blocks hold only 0xFF, so a download drops them and counts
// 2.
std::vector<SGivenCase> GivenCases()
{
    // 01 02 03 04 at 0x100, a block of 0xFF at 0x110 and one 0xFF at 0x125.
    return {
        {"Intel HEX",
         "app.hex",
         JoinLines({HexRecord(0, 0x100, kFourBytes), HexRecord(0, 0x110, kSixteenBlank), HexRecord(0, 0x125, {0xFF}),
                    ":00000001FF"}),
         std::nullopt,
         {{0x100, 0x000F}},
         {{0x100, 0x000F}, {0x110, 0xFFFF}, {0x120, 0x0020}},
         2},
        {"S-record",
         "app.s19",
         JoinLines({SRecord(1, 0x100, kFourBytes), SRecord(1, 0x110, kSixteenBlank), SRecord(1, 0x125, {0xFF}),
                    SRecord(9, 0, {})}),
         std::nullopt,
         {{0x100, 0x000F}},
         {{0x100, 0x000F}, {0x110, 0xFFFF}, {0x120, 0x0020}},
         2},
        // 01 02 03 04 at 0x10C, then 20 bytes of 0xFF.
        {"raw binary",
         "app.bin",
         std::string("\x01\x02\x03\x04", 4) + std::string(20, '\xFF'),
         0x10C,
         {{0x100, 0xF000}},
         {{0x100, 0xF000}, {0x110, 0xFFFF}, {0x120, 0x000F}},
         2},
        // ASC has no blocks of its own to leave out: every byte is written.
        {"ASC",
         "app.asc",
         AscWithABlankBlock(),
         std::nullopt,
         {{0x100, 0x000F}, {0x110, 0xFFFF}},
         {{0x100, 0x000F}, {0x110, 0xFFFF}},
         0},
    };
}

TEST(GivenBytesTest, ADownloadLeavesBlankBlocksOutAndSaysHowManyAVerifyKeepsThem)
{
    for (const SGivenCase& c : GivenCases()) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        const std::string strPath = dir.Write(c.strFileName, c.strContent);
        // The second option is false here for a download and true below for a verify.
        const auto pDownload = LoadFirmware(strPath, SLoadOptions {c.nAddress, false});
        // A failed load stops this case and shows its reason before the blocks are compared.
        ASSERT_EQ(pDownload->problem, EFirmwareLoadProblem::kNone) << pDownload->strReason;
        EXPECT_EQ(GivenOf(pDownload->image), c.vecDownload);
        EXPECT_EQ(pDownload->nBlankBlocksLeftOut, c.nLeftOut);
        std::vector<std::pair<std::string, int>> vecLog;
        // The download logs one black line, worded in the plural, only when it left blocks out;
        // with none left out, its log must be empty.
        if (c.nLeftOut > 0)
            vecLog.emplace_back(
                fmt::format("-- {} blank blocks (all 0xFF) left out: erased flash holds them.\r\n", c.nLeftOut),
                kLogBlack);
        EXPECT_EQ(pDownload->vecLog, vecLog);

        // The same file read as a verify keeps every block, blank ones included, and neither
        // counts nor logs anything left out.
        const auto pVerify = LoadFirmware(strPath, SLoadOptions {c.nAddress, true});
        ASSERT_EQ(pVerify->problem, EFirmwareLoadProblem::kNone) << pVerify->strReason;
        EXPECT_EQ(GivenOf(pVerify->image), c.vecVerify);
        EXPECT_EQ(pVerify->nBlankBlocksLeftOut, 0);
        EXPECT_TRUE(pVerify->vecLog.empty());
    }
}

// A file of one blank block leaves a download nothing to write. This is reported as kNoData, while
// the one block is still counted and named in the singular.
TEST(GivenBytesTest, OneBlankBlockIsSaidInTheSingularAndAFileOfNothingElseHasNothingToWrite)
{
    CTempDir dir;
    const std::string strPath = dir.Write("blank.hex", HexFile(0x40, kSixteenBlank));
    // Loaded with default options, which act as a download here since the blank block is left out.
    const auto pDownload = LoadFirmware(strPath);
    EXPECT_EQ(pDownload->problem, EFirmwareLoadProblem::kNoData);
    EXPECT_EQ(pDownload->nBlankBlocksLeftOut, 1);
    ASSERT_FALSE(pDownload->vecLog.empty());
    EXPECT_EQ(pDownload->vecLog.front().first, "-- 1 blank block (all 0xFF) left out: erased flash holds it.\r\n");
    // A verify has all of it to compare.
    const auto pVerify = LoadFirmware(strPath, SLoadOptions {std::nullopt, true});
    EXPECT_EQ(pVerify->problem, EFirmwareLoadProblem::kNone);
    EXPECT_EQ(GivenOf(pVerify->image), (std::vector<GivenBlock> {{0x40, 0xFFFF}}));
}

TEST(GivenBytesTest, InfoListsTheBytesGivenAndTheBlocksWrittenEachUnderItsName)
{
    // Each case is loaded as a verify and its listing is compared whole: the given ranges, the
    // blocks a download writes, then a summary line.
    const struct {
        const char* pName;
        std::string strFileName;
        std::string strContent;
        std::optional<uint32_t> nAddress;
        std::string strText;
    } cases[] = {
        {"four bytes make a whole block", "four.hex", HexFile(0, kFourBytes), std::nullopt,
         "Bytes the file gives:\n  0x000000-0x000003  4 bytes\n"
         "Blocks a download writes, 0xFF where the file gives no byte:\n  0x000000-0x00000F  16 bytes\n"
         "4 bytes given; 1 block written, 16 bytes.\n"},
        {"a blank block is given but not written", "blank.s28",
         JoinLines({SRecord(2, 0x10FFF0, kSixteenBlank), SRecord(2, 0x110000, {0x5A}), SRecord(2, 0x110008, {0xFF}),
                    SRecord(8, 0, {})}),
         std::nullopt,
         "Bytes the file gives:\n  0x10FFF0-0x110000  17 bytes\n  0x110008-0x110008  1 byte\n"
         "Blocks a download writes, 0xFF where the file gives no byte:\n  0x110000-0x11000F  16 bytes\n"
         "18 bytes given; 1 block written, 16 bytes; 1 blank block (all 0xFF) left out.\n"},
        {"a raw binary from inside a block", "app.bin", std::string(20, '\x11'), 0x2008,
         "Bytes the file gives:\n  0x002008-0x00201B  20 bytes\n"
         "Blocks a download writes, 0xFF where the file gives no byte:\n  0x002000-0x00201F  32 bytes\n"
         "20 bytes given; 2 blocks written, 32 bytes.\n"},
        {"ASC writes what it gives", "app.asc", "@105\n01\n02\n", std::nullopt,
         "Bytes the file gives:\n  0x000105-0x000106  2 bytes\n"
         "Blocks a download writes, 0xFF where the file gives no byte:\n  0x000105-0x000106  2 bytes\n"
         "2 bytes given; 1 block written, 2 bytes.\n"},
        {"nothing", "empty.hex", ":00000001FF\n", std::nullopt,
         "Bytes the file gives:\nBlocks a download writes, 0xFF where the file gives no byte:\n"
         "0 bytes given; 0 blocks written, 0 bytes.\n"},
    };
    // In the S-record case the sixteen 0xFF from 0x10FFF0 run straight into 0x5A at 0x110000,
    // making one range of 17 bytes. Their block holds only 0xFF and is left out, while the block
    // at 0x110000 is written whole. The binary at 0x2008 gives 0x2008 to 0x201B, which touches the
    // blocks at 0x2000 and 0x2010, so 32 bytes are written. ASC lists just the two bytes it gives,
    // not a whole block.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // The format is picked from the file name, so each name here must map to a known format.
        const SFirmwareFormat* pFormat = FirmwareFormatOf(c.strFileName);
        ASSERT_NE(pFormat, nullptr);
        CRecordingLog log;
        FirmwareImage image;
        // Loaded as a verify so that blank blocks stay in the image for the listing to count.
        ASSERT_TRUE(pFormat->pLoadText(c.strContent, SLoadOptions {c.nAddress, true}, image, log));
        EXPECT_EQ(CoverageText(*pFormat, image), c.strText);
    }
}

// The UTF-8 byte order mark, three bytes that some editors put at the start of a text file.
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Each file is read once from its text as it is and once from disk with the mark in front; both
// reads must give the same image, and the marked read must log nothing.
TEST(TextReadersTest, AByteOrderMarkAtTheStartIsSkipped)
{
    const struct {
        const char* pFileName;
        std::string strContent;
    } files[] = {
        {"app.hex", HexFile(0x20, kFourBytes)},
        {"app.srec", JoinLines({SRecord(0, 0, {}), SRecord(1, 0x20, kFourBytes), SRecord(9, 0, {})}, "\r\n")},
        {"app.asc", "@20\r\n01\r\n02\r\n03\r\n04\r\n"},
        {"data-first.asc", "01\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.pFileName);
        const SFirmwareFormat* pFormat = FirmwareFormatOf(file.pFileName);
        ASSERT_NE(pFormat, nullptr);
        CRecordingLog plainLog;
        FirmwareImage plain;
        // The unmarked read must succeed and give data, or two empty images would match and prove
        // nothing.
        ASSERT_TRUE(pFormat->pLoadText(file.strContent, {}, plain, plainLog));
        ASSERT_FALSE(plain.empty());
        CTempDir dir;
        CRecordingLog log;
        FirmwareImage marked;
        EXPECT_TRUE(
            pFormat->pLoadFile(dir.Write(file.pFileName, kByteOrderMark + file.strContent), {}, marked, log, nullptr));
        EXPECT_TRUE(log.m_vecEntries.empty());
        EXPECT_EQ(DescribeImage(marked), DescribeImage(plain));
    }
}

TEST(TextReadersTest, LinesThatEndInCrAloneAreRefusedInWords)
{
    const struct {
        const char* pFileName;
        std::vector<std::string> vecLines;
        std::string strAfter;  // what comes before those lines, ending in LF
    } files[] = {
        {"app.hex", {HexRecord(0, 0, kFourBytes), HexRecord(0, 0x10, kFourBytes), ":00000001FF"}, ""},
        // A start address record first is not checked, so the run-on line
        // would otherwise read as that record alone.
        {"start.hex", {":0400000500000000F7", HexRecord(0, 0, kFourBytes), ":00000001FF"}, ""},
        {"app.s19", {SRecord(1, 0, kFourBytes), SRecord(9, 0, {})}, ""},
        {"app.asc", {"@10", "01", "02"}, ""},
        // A file whose first lines end in LF, and the rest in CR.
        {"mixed.hex", {HexRecord(0, 0x10, kFourBytes), ":00000001FF"}, HexRecord(0, 0, kFourBytes) + "\n\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.pFileName);
        const SFirmwareFormat* pFormat = FirmwareFormatOf(file.pFileName);
        ASSERT_NE(pFormat, nullptr);
        CRecordingLog log;
        FirmwareImage image;
        // Joining with CR alone turns the listed lines into what the reader sees as one line; the
        // load must fail and leave nothing in the image.
        EXPECT_FALSE(pFormat->pLoadText(file.strAfter + JoinLines(file.vecLines, "\r"), {}, image, log));
        EXPECT_TRUE(image.empty());
        const int nLine = file.strAfter.empty() ? 1 : 3;
        const std::vector<std::pair<std::string, int>> vecLog = {
            {fmt::format("##  The file's lines end in CR alone, so it reads as one line: save it with LF or CR LF "
                         "line ends. (L{})\r\n",
                         nLine),
             kLogRed}};
        EXPECT_EQ(log.m_vecEntries, vecLog);
    }
}

// A raw binary placed at an address it runs past is named by BinFileOverrun, and the reader
// refuses just those placements.
TEST(BinPlacementTest, AnAddressThatRunsTheFileOffTheAddressesIsNamed)
{
    const struct {
        size_t nSize;
        uint32_t nAddress;
        // Empty when the whole file fits. Two bytes at 0xFFFFFFFF leave room for one below 4 GiB.
        // The address 0x01FF0000 keeps its low 24 bits, 0xFF0000, which leaves 0x10000 = 65536
        // bytes up to 0xFFFFFF, so 0x20000 bytes overrun and 0x10000 bytes fit.
        std::string strOverrun;
    } cases[] = {
        {2, 0xFFFFFFFF, "only 1 byte fits below 4 GiB"},
        {32, 0xFFFFFFF0, "only 16 bytes fit below 4 GiB"},
        {16, 0xFFFFFFF0, ""},
        {17, 0x00FFFFF0,
         "only 16 bytes fit up to 0xFFFFFF, the device's last address (an address keeps its low 24 bits)"},
        {0x20000, 0x01FF0000,
         "only 65536 bytes fit up to 0xFFFFFF, the device's last address (an address keeps its low 24 bits)"},
        {0x10000, 0x01FF0000, ""},
        {0, 0xFFFFFFFF, ""},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes from 0x{:08X}", c.nSize, c.nAddress));
        // Each case rewrites the same file with that many 0x42 bytes.
        const std::string strPath = dir.Write("app.bin", std::string(c.nSize, '\x42'));
        EXPECT_EQ(BinFileOverrun(strPath, c.nAddress), c.strOverrun);
        // The reader refuses exactly what the check names.
        CRecordingLog log;
        FirmwareImage image;
        EXPECT_EQ(static_cast<bool>(LoadBinFile(strPath, SLoadOptions {c.nAddress}, image, log)), c.strOverrun.empty());
    }
    // A file that cannot be read gives an empty text, so the check names no overrun for it.
    EXPECT_EQ(BinFileOverrun(dir.File("missing.bin"), 0xFFFFFFFF), "");
}

}  // namespace
