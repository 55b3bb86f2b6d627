// The ELF reader against the linker and objcopy: ELF files of random
// segments, 32 and 64 bits in both byte orders, and the reference device's
// own firmware read as the Intel HEX objcopy makes of them; malformed files
// refused in their own words, never read out of bounds.
#ifndef _WIN32
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "ReaderFixtures.h"
#include "common/ElfWriter.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/FirmwareReader.h"

namespace {

bool HaveTool(const std::string& strTool)
{
    return std::system(fmt::format("command -v '{}' >/dev/null 2>&1", strTool).c_str()) == 0;
}

std::string ReadBinary(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

::testing::AssertionResult RunTool(const CTempDir& dir, const std::string& strCommand)
{
    const std::string strOutput = dir.File("tool.out");
    if (std::system(fmt::format("{} >'{}' 2>&1", strCommand, strOutput).c_str()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << strCommand << "\n" << ReadBinary(strOutput);
}

// A block as compared here: its address, its bytes and which of them the
// file gives.
using GivenBlock = std::tuple<int32_t, std::string, uint16_t>;

std::vector<GivenBlock> Describe(const FirmwareImage& image)
{
    std::vector<GivenBlock> vecBlocks;
    for (const auto& [nAddress, strBytes] : DescribeImage(image))
        vecBlocks.emplace_back(nAddress, strBytes, 0);
    for (size_t i = 0; i < image.size(); ++i)
        std::get<2>(vecBlocks[i]) = image[i].given;
    return vecBlocks;
}

// The ELF file and the HEX file load to the same image, with blank blocks
// left out and with them kept, and without a log line.
void ExpectSameImage(const std::string& strElf, const std::string& strHex)
{
    for (const bool bKeep : {false, true}) {
        SCOPED_TRACE(bKeep ? "blank blocks kept" : "blank blocks left out");
        const SLoadOptions options {std::nullopt, bKeep};
        CRecordingLog elfLog;
        CRecordingLog hexLog;
        FirmwareImage elfImage;
        FirmwareImage hexImage;
        std::string strRead;
        const CResult<> elf = LoadElfFile(strElf, options, elfImage, elfLog, &strRead);
        ASSERT_TRUE(elf) << elf.Reason();
        ASSERT_TRUE(LoadHexFile(strHex, hexImage, hexLog, nullptr, options));
        EXPECT_TRUE(elfLog.m_vecEntries.empty());
        EXPECT_FALSE(elfImage.empty());
        EXPECT_EQ(Describe(elfImage), Describe(hexImage));
        // The bytes a download takes its digest of are the file's.
        EXPECT_EQ(strRead, ReadBinary(strElf));
    }
}

std::string RandomBytes(std::mt19937& random, size_t nCount)
{
    std::string strBytes(nCount, '\0');
    for (char& c : strBytes)
        c = static_cast<char>(random() % 5 == 0 ? 0xFF : random());  // erased runs too
    return strBytes;
}

// The linker places raw files as sections of an executable, one segment
// each: one loaded where it is not run (AT, as .data is), one followed by
// memory the file does not fill (.bss), one of erased bytes only, and one
// above 16 MiB whose low 24 bits reach the device. objcopy makes the HEX
// file of the same executable.
TEST(ElfReaderTest, LinkedExecutablesReadAsTheHexObjcopyMakesOfThem)
{
    if (!HaveTool("ld") || !HaveTool("objcopy"))
        GTEST_SKIP() << "ld or objcopy (package binutils) is not installed";
    for (const char* pFormat : {"elf32-little", "elf32-big", "elf64-little", "elf64-big"}) {
        for (const uint32_t nSeed : {7u, 20261212u}) {
            SCOPED_TRACE(fmt::format("{}, seed {}", pFormat, nSeed));
            CTempDir dir;
            std::mt19937 random(nSeed);
            const uint32_t nData = 0x100 + random() % 0x4000;
            const uint32_t nCode = 0x8000 + random() % 0x100;
            const uint32_t nHigh = 0x08400000 + random() % 0x1000;
            const struct {
                const char* pName;
                std::string strBytes;
                std::string strPlace;
            } sections[] = {
                {"code", RandomBytes(random, 1 + random() % 3000), fmt::format("0x{:X} :", nCode)},
                {"data", RandomBytes(random, 1 + random() % 300), fmt::format("0x800100 : AT(0x{:X})", nData)},
                {"blank", std::string(48, '\xFF'), "0x20000 :"},
                {"high", RandomBytes(random, 1 + random() % 2000), fmt::format("0x{:X} :", nHigh)},
            };
            std::string strScript = "SECTIONS {\n";
            std::string strObjects;
            for (const auto& section : sections) {
                const std::string strRaw = dir.Write(std::string(section.pName) + ".raw", section.strBytes);
                const std::string strObject = dir.File(std::string(section.pName) + ".o");
                ASSERT_TRUE(RunTool(dir, fmt::format("cd '{}' && ld -r -b binary -o '{}' '{}.raw'", dir.Folder(),
                                                     strObject, section.pName)));
                strScript +=
                    fmt::format("  .{} {} {{ {}.o(.data) }}\n", section.pName, section.strPlace, section.pName);
                strObjects += fmt::format(" '{}.o'", section.pName);
            }
            strScript += "  .bss (NOLOAD) : { . += 0x400; }\n  /DISCARD/ : { *(*) }\n}\n";
            dir.Write("link.ld", strScript);
            const std::string strElf = dir.File("app.elf");
            const std::string strHex = dir.File("app.hex");
            ASSERT_TRUE(RunTool(dir, fmt::format("cd '{}' && ld -N -e 0 -T link.ld --oformat {} -o '{}'{}",
                                                 dir.Folder(), pFormat, strElf, strObjects)));
            ASSERT_TRUE(RunTool(dir, fmt::format("objcopy -O ihex '{}' '{}'", strElf, strHex)));
            ExpectSameImage(strElf, strHex);

            // The data segment sits where it is loaded, not where it runs.
            FirmwareImage image;
            CRecordingLog log;
            ASSERT_TRUE(LoadElfFile(strElf, {}, image, log));
            const auto at = [&](uint32_t nAddress) {
                for (const FirmwareBlock& block : image) {
                    if (nAddress - static_cast<uint32_t>(block.address) < kMaxBlockLength)
                        return static_cast<char>(block.data[nAddress - static_cast<uint32_t>(block.address)]);
                }
                return '\xFF';
            };
            EXPECT_EQ(at(nData), sections[1].strBytes[0]);
            EXPECT_EQ(at(nHigh & 0xFFFFFF), sections[3].strBytes[0]);
        }
    }
}

// The reference device's bootloader and application, as avr-gcc links
// them: .text, .data loaded after it, a version at a place of its own.
TEST(ElfReaderTest, TheDeviceFirmwareReadsAsTheHexAvrObjcopyMakes)
{
#if !defined(VANTREL_AVR_FIRMWARE_DIR)
    GTEST_SKIP() << "the AVR firmware is not built here (no avr-gcc)";
#else
    for (const char* pName : {"avr-bootloader", "avr-example-app-1.0.0"}) {
        SCOPED_TRACE(pName);
        CTempDir dir;
        const std::string strElf = fmt::format("{}/{}.elf", VANTREL_AVR_FIRMWARE_DIR, pName);
        ASSERT_TRUE(std::ifstream(strElf).good()) << strElf;
        const std::string strHex = dir.File("firmware.hex");
        ASSERT_TRUE(RunTool(dir, fmt::format("'{}' -O ihex '{}' '{}'", VANTREL_AVR_OBJCOPY, strElf, strHex)));
        ExpectSameImage(strElf, strHex);
    }
#endif
}

struct SElfCase {
    std::string strName;
    std::string strFile;
    std::string strReason;  // the words of the one red line
};

void PrintTo(const SElfCase& c, std::ostream* pStream)
{
    *pStream << c.strName;
}

// A 32-bit little-endian file of one segment of 32 bytes at 0x100, and the
// same with one field set.
const SElfShape kLittle32;
const SElfShape kBig64 {true, true};

std::string GoodFile(const SElfShape& shape = kLittle32)
{
    return ElfFile(shape, {{1, 0x100, 0x100, std::string(32, '\x5A'), 0}});
}

std::string WithField(const SElfShape& shape, size_t nAt, int nWidth, uint64_t nValue)
{
    std::string strFile = GoodFile(shape);
    PutField(strFile, shape, nAt, nWidth, nValue);
    return strFile;
}

std::vector<SElfCase> MalformedCases()
{
    const SElfFieldPlaces p32 = ElfFieldPlaces(kLittle32);
    const SElfFieldPlaces p64 = ElfFieldPlaces(kBig64);
    const size_t nEntry32 = ElfEntryAt(kLittle32, 0);
    const size_t nEntry64 = ElfEntryAt(kBig64, 0);
    const size_t nSize32 = GoodFile().size();
    const size_t nSize64 = GoodFile(kBig64).size();
    std::string strClass = GoodFile();
    strClass[4] = 3;
    std::string strOrder = GoodFile();
    strOrder[5] = 0;
    return {
        {"empty", "", "Not an ELF file: it does not begin with 0x7F \"ELF\"."},
        {"a Windows program", "MZ\x90\x00" + std::string(60, '\0'),
         "Not an ELF file: it does not begin with 0x7F \"ELF\"."},
        {"ident cut off", GoodFile().substr(0, 10), "ELF header cut off: the file has 10 bytes."},
        {"class", strClass, "Unknown ELF class 3: 1 is 32 bits, 2 is 64 bits."},
        {"byte order", strOrder, "Unknown ELF byte order 0: 1 is little endian, 2 is big endian."},
        {"64-bit header cut off", GoodFile(kBig64).substr(0, 40),
         "ELF header cut off: the file has 40 bytes, a 64-bit header takes 64."},
        {"short program headers", WithField(kLittle32, p32.nEntrySizeAt, 2, 16),
         "ELF program headers of 16 bytes: a 32-bit one takes 32."},
        {"program headers past the end", WithField(kLittle32, p32.nTableOffsetAt, 4, nSize32 - 8),
         fmt::format("ELF program headers cut off: 1 of 32 bytes at offset 0x{:X} pass the end of the file ({} "
                     "bytes).",
                     nSize32 - 8, nSize32)},
        {"program header offset that wraps", WithField(kBig64, p64.nTableOffsetAt, 8, ~uint64_t {0} - 8),
         fmt::format("ELF program headers cut off: 1 of 56 bytes at offset 0xFFFFFFFFFFFFFFF7 pass the end of the "
                     "file ({} bytes).",
                     nSize64)},
        {"absurd count", WithField(kLittle32, p32.nCountAt, 2, 0xFFFF),
         "ELF file with 65535 or more program headers: no firmware has so many."},
        {"count past the end", WithField(kLittle32, p32.nCountAt, 2, 1000),
         fmt::format("ELF program headers cut off: 1000 of 32 bytes at offset 0x34 pass the end of the file ({} "
                     "bytes).",
                     nSize32)},
        {"segment past the end", WithField(kLittle32, nEntry32 + p32.nFileOffsetAt, 4, nSize32 - 31),
         fmt::format("ELF segment 0 cut off: its 32 bytes at offset 0x{:X} pass the end of the file ({} bytes).",
                     nSize32 - 31, nSize32)},
        {"segment size that wraps", WithField(kBig64, nEntry64 + p64.nFileSizeAt, 8, ~uint64_t {0}),
         fmt::format("ELF segment 0 cut off: its 18446744073709551615 bytes at offset 0x78 pass the end of the file "
                     "({} bytes).",
                     nSize64)},
        {"segment offset that wraps", WithField(kBig64, nEntry64 + p64.nFileOffsetAt, 8, ~uint64_t {0} - 15),
         fmt::format("ELF segment 0 cut off: its 32 bytes at offset 0xFFFFFFFFFFFFFFF0 pass the end of the file ({} "
                     "bytes).",
                     nSize64)},
        {"past 4 GiB, 32 bits", WithField(kLittle32, nEntry32 + p32.nPhysicalAt, 4, 0xFFFFFFF0),
         "ELF segment 0 lies past 4 GiB: 32 bytes at 0xFFFFFFF0."},
        {"past 4 GiB, 64 bits", WithField(kBig64, nEntry64 + p64.nPhysicalAt, 8, uint64_t {1} << 32),
         "ELF segment 0 lies past 4 GiB: 32 bytes at 0x100000000."},
        {"past the 24-bit space", WithField(kLittle32, nEntry32 + p32.nPhysicalAt, 4, 0x7FFFFFF8),
         "Address out of range: ELF segment 0 runs past 0xFFFFFF from 0xFFFFF8."},
    };
}

class ElfMalformedTest : public ::testing::TestWithParam<SElfCase> {};

TEST_P(ElfMalformedTest, IsRefusedInItsOwnWords)
{
    const SElfCase& c = GetParam();
    CRecordingLog log;
    FirmwareImage image = {FirmwareBlock {}};  // a load starts from nothing
    const CResult<> result = LoadElfText(c.strFile, {}, image, log);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.Reason(), c.strReason);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(log.m_vecEntries, (std::vector<std::pair<std::string, int>> {{"##  " + c.strReason + "\r\n", kLogRed}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ElfMalformedTest, ::testing::ValuesIn(MalformedCases()));

// Every file cut short anywhere is refused (the sanitizer builds see that
// nothing is read past its end), but for a cut that keeps whole what a
// load reads; a corrupted byte anywhere either loads or is refused.
TEST(ElfReaderTest, AFileCutOrCorruptedAnywhereIsReadSafely)
{
    for (const SElfShape& shape : {kLittle32, kBig64, SElfShape {false, true}, SElfShape {true, false}}) {
        const std::string strFile =
            ElfFile(shape, {{4, 0, 0, "note", 0}, {1, 0x100, 0x100, std::string(40, '\x33'), 8}});
        for (size_t nCut = 0; nCut < strFile.size(); ++nCut) {
            CRecordingLog log;
            FirmwareImage image;
            EXPECT_FALSE(LoadElfText(strFile.substr(0, nCut), {}, image, log)) << nCut;
            EXPECT_EQ(log.m_vecEntries.size(), 1u) << nCut;
            EXPECT_TRUE(image.empty());
        }
        std::mt19937 random(static_cast<uint32_t>(strFile.size()));
        for (size_t nAt = 0; nAt < strFile.size(); ++nAt) {
            std::string strSpoilt = strFile;
            strSpoilt[nAt] = static_cast<char>(random());
            CRecordingLog log;
            FirmwareImage image;
            const CResult<> result = LoadElfText(strSpoilt, {}, image, log);
            EXPECT_EQ(log.m_vecEntries.size(), result ? 0u : 1u) << nAt;
            for (const FirmwareBlock& block : image)
                EXPECT_LE(block.address + block.length, 0x1000000) << nAt;
        }
    }
}

// What holds no bytes to load is refused with a line that says so: an
// object file as objcopy makes it of raw bytes (no program headers at all),
// and an executable whose segments load nothing from the file.
TEST(ElfReaderTest, AFileWithNothingToLoadIsRefusedClearly)
{
    const std::string strReason = "No loadable data in the ELF file: no segment (PT_LOAD) holds bytes of the file. An "
                                  "object file (made with -c) is not linked yet: give the linked program.";
    CTempDir dir;
    std::vector<std::string> vecFiles = {
        ElfFile(kLittle32, {}),
        ElfFile(kBig64, {{4, 0x100, 0x100, "note", 0}, {1, 0x200, 0x200, "", 0x100}}),
    };
    if (HaveTool("objcopy")) {
        const std::string strObject = dir.File("raw.elf");
        ASSERT_TRUE(RunTool(dir, fmt::format("objcopy -I binary -O elf32-little '{}' '{}'",
                                             dir.Write("raw.bin", std::string(64, '\x11')), strObject)));
        vecFiles.push_back(ReadBinary(strObject));
    }
    for (size_t i = 0; i < vecFiles.size(); ++i) {
        SCOPED_TRACE(i);
        CRecordingLog log;
        FirmwareImage image;
        const CResult<> result = LoadElfText(vecFiles[i], {}, image, log);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.Reason(), strReason);
        EXPECT_EQ(log.m_vecEntries,
                  (std::vector<std::pair<std::string, int>> {{"##  " + strReason + "\r\n", kLogRed}}));
    }
    // A download gives the same words as its reason.
    const auto pLoad = LoadFirmware(dir.Write("empty.elf", vecFiles[1]));
    EXPECT_EQ(pLoad->problem, EFirmwareLoadProblem::kRefused);
    EXPECT_EQ(pLoad->strReason, "the reader refuses it: ##  " + strReason);
}

// The table chooses the reader by the name's ending, in any case, and a
// later segment wins where two overlap, as a later HEX record does.
TEST(ElfReaderTest, TheTableChoosesItAndLaterSegmentsWin)
{
    for (const char* pName : {"app.elf", "APP.ELF", "app.axf"}) {
        const SFirmwareFormat* pFormat = FirmwareFormatOf(pName);
        ASSERT_NE(pFormat, nullptr) << pName;
        EXPECT_EQ(pFormat->kind, EFirmwareKind::kElf);
        EXPECT_FALSE(pFormat->bNeedsAddress);
        EXPECT_TRUE(pFormat->bLeavesOutBlankBlocks);
    }
    const std::string strFile =
        ElfFile(kBig64, {{1, 0x1008, 0, std::string(16, '\x01'), 0}, {1, 0x100C, 0, std::string(2, '\x02'), 0}});
    CRecordingLog log;
    FirmwareImage image;
    ASSERT_TRUE(FirmwareFormatOf("a.elf")->pLoadText(strFile, {}, image, log));
    EXPECT_EQ(Describe(image), (std::vector<GivenBlock> {{0x1000, "FFFFFFFFFFFFFFFF0101010102020101", 0xFF00},
                                                         {0x1010, "0101010101010101FFFFFFFFFFFFFFFF", 0x00FF}}));
}

}  // namespace
#endif
