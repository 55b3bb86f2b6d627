// Loading Motorola S-record and raw binary files: addressing, blocks, the
// failure messages, the load address, and the table that chooses a reader.
#include <gtest/gtest.h>

#include "ReaderFixtures.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/FirmwareReader.h"

namespace {

// An S9 end record with address 0 and no data; most cases close with it, while a few end with S7,
// S8 or a count record to show that those also end a file.
const std::string kEnd = SRecord(9, 0, {});
// A record whose checksum is known from outside this code base.
const std::string kKnownRecord = "S1130000285F245F2212226A000424290008237C2A";
// These are the characters of kKnownRecord between its four-digit address 0000 and its two-digit
// checksum, so the expected block holds them from address 0.
const std::string kKnownBytes = "285F245F2212226A000424290008237C";

// Each case gives a name, the file's text, the result expected (1 loaded, 0 refused), the blocks
// expected and the exact log text; every refusal here expects no blocks.
std::vector<SReaderCase> SrecCases()
{
    // The cases show that an S0 header adds nothing to the image and is not counted: in
    // CountsThatMatch, one S1 and one S2 record make both counts 2.
    const std::string strHeader = SRecord(0, 0, {'h', 'd', 'r'});
    const std::string strTwoBytes = SRecord(1, 0x0100, {0x11, 0x22});
    // The last checksum digit is changed: a '0' becomes '1' and any other digit becomes '0', so
    // the new digit always differs from the old one.
    std::string strBadSum = strTwoBytes;
    strBadSum.back() = strBadSum.back() == '0' ? '1' : '0';
    // Blocks are 16-byte aligned: 0x0005 is expected 5 bytes into the block at 0, and 0x0035 5
    // bytes into the block at 0x30. Sixteen 0xFF bytes at 0x20 fill a block with erased bytes
    // only, and no such block appears. Where records overlap, the later byte wins: 01 02 03 04 at
    // 0x10 with AA at 0x12 reads 0102AA04. Three bytes from 0xFFFFFE would need 0x1000000 and are
    // refused, but an S3 address 0x08000010 keeps only its low 24 bits, 0x10. The (L…) mark counts
    // lines from 1, blank ones included.
    return {
        {"EmptyFile", "", 1, {}, ""},
        {"HeaderAndEndOnly", JoinLines({strHeader, kEnd}), 1, {}, ""},
        {"KnownRecord", JoinLines({kKnownRecord, kEnd}), 1, {{0, kKnownBytes}}, ""},
        {"LowerCaseAndCrLfAndBlanks",
         "\r\n  s1130000285f245f2212226a000424290008237c2a \r\n\r\n" + kEnd + "\r\n",
         1,
         {{0, kKnownBytes}},
         ""},
        {"ThreeAddressWidths",
         JoinLines({SRecord(1, 0x0005, {0xA1, 0xA2, 0xA3}), SRecord(2, 0x012340, {0xB1}),
                    SRecord(3, 0x00FFFFF0, {0xC1}), SRecord(8, 0, {})}),
         1,
         {ErasedBlockWith(0, 5, "A1A2A3"), ErasedBlockWith(0x012340, 0, "B1"), ErasedBlockWith(0xFFFFF0, 0, "C1")},
         ""},
        // Only 24 bits reach the device, as a HEX file's linear base 0x0800 shows.
        {"AddressBeyond24BitsKeepsItsLow24",
         JoinLines({SRecord(3, 0x08000010, {0x11, 0x22}), SRecord(7, 0x08000000, {})}),
         1,
         {ErasedBlockWith(0x10, 0, "1122")},
         ""},
        {"LaterRecordWinsWhereTwoOverlap",
         JoinLines({SRecord(1, 0x0010, {1, 2, 3, 4}), SRecord(1, 0x0012, {0xAA}), kEnd}),
         1,
         {ErasedBlockWith(0x10, 0, "0102AA04")},
         ""},
        {"ErasedBytesAloneMakeNoBlock",
         JoinLines({SRecord(1, 0x0020, std::vector<uint8_t>(16, 0xFF)), SRecord(1, 0x0035, {0x00}), kEnd}),
         1,
         {ErasedBlockWith(0x30, 5, "00")},
         ""},
        {"CountsThatMatch",
         JoinLines({strHeader, strTwoBytes, SRecord(2, 0x0200, {0x33}), SRecord(5, 2, {}), SRecord(6, 2, {}), kEnd}),
         1,
         {ErasedBlockWith(0x100, 0, "1122"), ErasedBlockWith(0x200, 0, "33")},
         ""},
        {"CountThatDoesNotMatch",
         JoinLines({strHeader, strTwoBytes, SRecord(5, 3, {}), kEnd}),
         0,
         {},
         "##  Record count 3 does not match the 1 data records before it. (L3)\r\n"},
        // Two files joined: the second one's data is not written where the first ended.
        {"DataAfterTheEndIsRefused",
         JoinLines({strHeader, strTwoBytes, kEnd, strHeader, SRecord(1, 0x0200, {0x33}), kEnd}),
         0,
         {},
         "##  Data record after the end record of line 3: the file may be two files joined together. (L5)\r\n"},
        {"HeaderAndCountAfterTheEndAreRead",
         JoinLines({strTwoBytes, SRecord(8, 0, {}), strHeader, SRecord(5, 1, {})}),
         1,
         {ErasedBlockWith(0x100, 0, "1122")},
         ""},
        {"ReservedS4IsSkipped",
         JoinLines({"S4030000FC00", strTwoBytes, kEnd}),
         1,
         {ErasedBlockWith(0x100, 0, "1122")},
         ""},
        {"ChecksumWrong", JoinLines({strHeader, strBadSum, kEnd}), 0, {}, "##  Checksum error. (L2)\r\n"},
        {"HeaderChecksumWrongToo", JoinLines({"S0030000FB", kEnd}), 0, {}, "##  Checksum error. (L1)\r\n"},
        {"CountLongerThanTheRecord",
         JoinLines({"S10601001122C5", kEnd}),
         0,
         {},
         "##  Data length not equal to 6.(L1)\r\n"},
        {"CountTooShortForItsAddress", JoinLines({"S2020000", kEnd}), 0, {}, "##  Data length not equal to 2.(L1)\r\n"},
        {"NotARecord", JoinLines({strTwoBytes, "", "abc", kEnd}), 0, {}, "##  Invalid format: abc. (L3)\r\n"},
        {"NonHexDigitIsShownEscaped",
         JoinLines({"S10501\x1b[31m"}),
         0,
         {},
         "##  Invalid format: S10501\\x1B[31m. (L1)\r\n"},
        {"OddNumberOfDigits",
         JoinLines({strTwoBytes + "0", kEnd}),
         0,
         {},
         "##  Invalid format: " + strTwoBytes + "0. (L1)\r\n"},
        {"RunsPastTheTopOf24Bits",
         JoinLines({SRecord(2, 0xFFFFFE, {1, 2, 3}), kEnd}),
         0,
         {},
         "##  Address out of range. (L1)\r\n"},
        {"EndRecordMissing",
         JoinLines({strHeader, strTwoBytes, ""}),
         0,
         {},
         "##  End record (S7, S8 or S9) or record count (S5 or S6) missing after line 2: " + strTwoBytes +
             "; the file may be cut off.\r\n"},
        // srec_cat's way without a start address: the count comes last.
        {"CountLastEndsTheFile",
         JoinLines({strHeader, strTwoBytes, SRecord(5, 1, {})}),
         1,
         {ErasedBlockWith(0x100, 0, "1122")},
         ""},
        {"CountInTheMiddleDoesNot",
         JoinLines({strTwoBytes, SRecord(5, 1, {}), strTwoBytes}),
         0,
         {},
         "##  End record (S7, S8 or S9) or record count (S5 or S6) missing after line 3: " + strTwoBytes +
             "; the file may be cut off.\r\n"},
    };
}

// Each case from SrecCases runs twice with the same expectations, once through the file reader and
// once through the text reader.
class SrecCaseTest : public ::testing::TestWithParam<SReaderCase> {};

TEST_P(SrecCaseTest, LoadsAsDescribed)
{
    const SReaderCase& c = GetParam();
    CTempDir dir;
    CRecordingLog log;
    // The text load below starts from an empty image, so the two loads differ only in where they
    // start and where their bytes come from.
    FirmwareImage image(3);  // left over from an earlier load
    const CResult<> result = LoadSrecFile(dir.Write("case.s19", c.strFile), image, log);
    ExpectLoaded(result, image, log, c.nResult, c.vecBlocks, c.strLog);

    // The text reader the fuzzers use gives the same.
    CRecordingLog textLog;
    FirmwareImage textImage;
    const CResult<> textResult = LoadSrecText(c.strFile, textImage, textLog);
    ExpectLoaded(textResult, textImage, textLog, c.nResult, c.vecBlocks, c.strLog);
}

// The generator names each instance after strName, and gtest accepts only letters, digits and
// underscores there, so the case names are single words.
INSTANTIATE_TEST_SUITE_P(Cases, SrecCaseTest, ::testing::ValuesIn(SrecCases()),
                         [](const ::testing::TestParamInfo<SReaderCase>& info) { return info.param.strName; });

// A raw binary case holds the file's bytes, the load address (std::nullopt for none), and the
// result, blocks and log expected, as in the S-record cases.
struct SBinCase {
    std::string strName;
    std::string strBytes;
    std::optional<uint32_t> nAddress;
    int nResult;
    std::vector<BlockText> vecBlocks;
    std::string strLog;
};

// gtest prints a parameter through PrintTo, so a failing case shows its name and not its raw
// bytes.
void PrintTo(const SBinCase& c, std::ostream* pStream)
{
    *pStream << c.strName;
}

// 13 bytes from 0x1005 put 11 of them in 0x1005 to 0x100F and the last 2 in the block at 0x1010.
// 16 bytes from 0xFFFFF0 end exactly at 0xFFFFFF, and a 17th byte is refused. 0xFFFFFFF0 leaves
// only 16 bytes below 4 GiB, so 32 bytes are refused. 0x08000020 keeps its low 24 bits, 0x20.
std::vector<SBinCase> BinCases()
{
    return {
        {"EmptyFile", "", 0x1000, 1, {}, ""},
        {"AlignedAddress", "\x01\x02", 0x1000, 1, {ErasedBlockWith(0x1000, 0, "0102")}, ""},
        {"AddressInsideABlock",
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D", 13),
         0x1005,
         1,
         {ErasedBlockWith(0x1000, 5, "0102030405060708090A0B"), ErasedBlockWith(0x1010, 0, "0C0D")},
         ""},
        {"ErasedBlocksAreLeftOut",
         std::string(16, '\xFF') + std::string(1, '\0'),
         0,
         1,
         {ErasedBlockWith(0x10, 0, "00")},
         ""},
        {"AddressBeyond24BitsKeepsItsLow24", "\x5A", 0x08000020, 1, {ErasedBlockWith(0x20, 0, "5A")}, ""},
        {"EndsAtTheTopOf24Bits", std::string(16, '\x11'), 0xFFFFF0, 1, {{0xFFFFF0, std::string(32, '1')}}, ""},
        {"NoAddress", "\x01", std::nullopt, 0, {}, "##  A raw binary file needs a load address.\r\n"},
        {"RunsPastTheTopOf24Bits",
         std::string(17, '\x11'),
         0xFFFFF0,
         0,
         {},
         "##  Address out of range: the file runs past 0xFFFFFF from 0xFFFFF0.\r\n"},
        {"WouldPass4GiB",
         std::string(32, '\x11'),
         0xFFFFFFF0,
         0,
         {},
         "##  The file would pass 4 GiB: more than 16 bytes from 0xFFFFFFF0.\r\n"},
    };
}

class BinCaseTest : public ::testing::TestWithParam<SBinCase> {};

TEST_P(BinCaseTest, LoadsAsDescribed)
{
    const SBinCase& c = GetParam();
    CTempDir dir;
    CRecordingLog log;
    FirmwareImage image(3);
    // This is set beforehand so the check below shows that a successful load replaces the text.
    std::string strRead = "left over";
    const std::string strPath = dir.Write("case.bin", c.strBytes);
    const CResult<> result = LoadBinFile(strPath, SLoadOptions {c.nAddress}, image, log, &strRead);
    ExpectLoaded(result, image, log, c.nResult, c.vecBlocks, c.strLog);
    if (c.nResult) {
        EXPECT_EQ(strRead, c.strBytes) << "the bytes read, for the digest";
    }

    CRecordingLog textLog;
    FirmwareImage textImage;
    // The text reader gets the same options, so both paths must agree on the address checks as
    // well as on the blocks.
    const CResult<> textResult = LoadBinText(c.strBytes, SLoadOptions {c.nAddress}, textImage, textLog);
    ExpectLoaded(textResult, textImage, textLog, c.nResult, c.vecBlocks, c.strLog);
}

INSTANTIATE_TEST_SUITE_P(Cases, BinCaseTest, ::testing::ValuesIn(BinCases()),
                         [](const ::testing::TestParamInfo<SBinCase>& info) { return info.param.strName; });

// Hex needs a 0x or 0X prefix, and decimal has none; surrounding spaces are allowed. A sign, a
// trailing h, a bare 0x, hex letters without the prefix, and any value from 2^32 up all give no
// address.
TEST(LoadAddressTest, ReadsHexWith0xOrDecimalBelow4GiB)
{
    const std::pair<std::string, std::optional<uint32_t>> cases[] = {
        {"0x8000", 0x8000},
        {"32768", 32768},
        {" 0X1f ", 0x1F},
        {"0", 0},
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"4294967295", 0xFFFFFFFF},
        {"0x100000000", std::nullopt},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"12ab", std::nullopt},
        {"0x12g", std::nullopt},
        {"8000h", std::nullopt},
    };
    for (const auto& [strText, nExpected] : cases)
        EXPECT_EQ(ParseLoadAddress(strText), nExpected) << "'" << strText << "'";
}

TEST(FirmwareFormatsTest, EveryEndingChoosesItsReaderInAnyCase)
{
    const std::pair<std::string, EFirmwareKind> cases[] = {
        {"a.hex", EFirmwareKind::kHex},     {"a.ASC", EFirmwareKind::kAsc},   {"a.srec", EFirmwareKind::kSrec},
        {"a.S19", EFirmwareKind::kSrec},    {"a.s28", EFirmwareKind::kSrec},  {"a.s37", EFirmwareKind::kSrec},
        {"a.Mot", EFirmwareKind::kSrec},    {"a.bin", EFirmwareKind::kBin},   {"a.txt", EFirmwareKind::kUnknown},
        {"a.s20", EFirmwareKind::kUnknown}, {"bin", EFirmwareKind::kUnknown},
    };
    for (const auto& [strPath, kind] : cases)
        EXPECT_EQ(FirmwareKindOf(strPath), kind) << strPath;
    EXPECT_TRUE(FirmwareNeedsAddress("fw.BIN"));
    EXPECT_FALSE(FirmwareNeedsAddress("fw.s19"));
    // The three texts list the endings in one fixed order and include .elf and .axf, which the
    // kind table above does not ask about.
    EXPECT_EQ(FirmwareEndingsText(), ".hex, .asc, .srec, .s19, .s28, .s37, .mot, .elf, .axf or .bin");
    EXPECT_EQ(FirmwareFormatsText(),
              "Intel HEX (.hex), ASC (.asc), Motorola S-record (.srec, .s19, .s28, .s37, .mot), ELF (.elf, .axf) or "
              "raw binary (.bin)");
    EXPECT_EQ(FirmwarePatternsText(), "*.hex *.asc *.srec *.s19 *.s28 *.s37 *.mot *.elf *.axf *.bin");
}

TEST(FirmwareLoadTest, RawBinaryLoadsOnlyWithAnAddressAndKeepsIt)
{
    CTempDir dir;
    const std::string strPath = dir.Write("app.bin", "\x12\x34");

    // Without options, a .bin file is refused with kNoAddress, an empty image and exactly one red
    // log line that names the file.
    const auto pRefused = LoadFirmware(strPath);
    EXPECT_EQ(pRefused->problem, EFirmwareLoadProblem::kNoAddress);
    EXPECT_TRUE(pRefused->image.empty());
    const std::vector<std::pair<std::string, int>> vecRefusal = {
        {"## The file " + strPath + " cannot be used: a raw binary file needs a load address.\r\n", kLogRed}};
    EXPECT_EQ(pRefused->vecLog, vecRefusal);

    // With 0x2008, the two bytes are expected 8 bytes into the aligned block at 0x2000, and the
    // options and the bytes read are kept on the result.
    const auto pLoaded = LoadFirmware(strPath, SLoadOptions {0x2008});
    ASSERT_EQ(pLoaded->problem, EFirmwareLoadProblem::kNone);
    EXPECT_EQ(pLoaded->options.nLoadAddress, 0x2008u);
    EXPECT_EQ(DescribeImage(pLoaded->image), std::vector<BlockText> {ErasedBlockWith(0x2000, 8, "1234")});
    EXPECT_EQ(pLoaded->strBytes, "\x12\x34");
    EXPECT_TRUE(FirmwareFileUnchanged(*pLoaded));

    // An S-record file goes the same one way, chosen by its ending.
    const auto pSrec = LoadFirmware(dir.Write("app.S37", JoinLines({SRecord(3, 0x30, {0x56}), SRecord(7, 0, {})})));
    // No address is passed, yet the file loads, because an S-record file carries its own
    // addresses.
    ASSERT_EQ(pSrec->problem, EFirmwareLoadProblem::kNone);
    EXPECT_EQ(DescribeImage(pSrec->image), std::vector<BlockText> {ErasedBlockWith(0x30, 0, "56")});
}

}  // namespace
