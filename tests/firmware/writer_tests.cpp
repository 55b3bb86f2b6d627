// Writing what was read from a device into Intel HEX, Motorola S-record and
// binary files: every record checked as an outside reader checks it, the
// bytes read back, and the file made whole or not at all.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "core/TextNumber.h"
#include "firmware/FirmwareReader.h"
#include "firmware/FirmwareWriter.h"

namespace {

using Ranges = std::vector<SMemoryRange>;
using Memory = std::map<uint64_t, uint8_t>;

// Collects what the reader logs so that a failed load can show it.
class CNoLog : public CLogSink {
public:
    void AppendLog(const std::string& strText, int) override { m_strText += strText; }
    std::string m_strText;
};

// The bytes differ from their neighbours. With nSeed 1, byte 0 is 1, byte 1 is 30, and byte 256 is
// 2, because 256 * 29 vanishes in the 8-bit cast and i >> 8 adds 1.
SMemoryRange Range(uint32_t nStart, size_t nLength, uint8_t nSeed)
{
    SMemoryRange range;
    range.nStart = nStart;
    for (size_t i = 0; i < nLength; ++i)
        range.vecData.push_back(static_cast<uint8_t>(nSeed + i * 29 + (i >> 8)));
    return range;
}

// A later range overwrites an earlier one at the same address, and addresses are summed as size_t,
// not wrapped to 32 bits.
Memory MemoryOf(const Ranges& ranges)
{
    Memory memory;
    for (const SMemoryRange& range : ranges) {
        for (size_t i = 0; i < range.vecData.size(); ++i)
            memory[range.nStart + i] = range.vecData[i];
    }
    return memory;
}

// A last unpaired digit is left out, and any pair with a digit that HexDigitValue does not take
// fails the test.
std::vector<uint8_t> HexBytes(std::string_view text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int nHigh = HexDigitValue(text[i]);
        const int nLow = HexDigitValue(text[i + 1]);
        EXPECT_TRUE(nHigh >= 0 && nLow >= 0) << text;
        bytes.push_back(static_cast<uint8_t>(nHigh * 16 + nLow));
    }
    return bytes;
}

// An Intel HEX record's bytes, checksum included, sum to 0 in their low byte: in :00000001FF, 00 +
// 00 + 00 + 01 + FF is 0x100. An S-record's bytes sum to 0xFF instead.
unsigned LowByteOfSum(const std::vector<uint8_t>& bytes)
{
    unsigned nSum = 0;
    for (uint8_t nByte : bytes)
        nSum += nByte;
    return nSum & 0xFF;
}

// The text must end with a newline, and getline yields no empty line after it.
std::vector<std::string> Lines(const std::string& strText)
{
    EXPECT_TRUE(strText.ends_with('\n'));
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);)
        lines.push_back(strLine);
    return lines;
}

// What an Intel HEX text holds, each record checked as the format asks: its
// length, its checksum, data never crossing a 64 KiB boundary, one end record last.
Memory CheckedHexMemory(const std::string& strText)
{
    Memory memory;
    const std::vector<std::string> lines = Lines(strText);
    // These are the upper 16 address bits; each type 04 record sets them, and they apply to every
    // data record after it.
    uint64_t nUpper = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& strLine = lines[n];
        SCOPED_TRACE(strLine);
        EXPECT_EQ(strLine[0], ':');
        const std::vector<uint8_t> bytes = HexBytes(std::string_view(strLine).substr(1));
        // The count byte names only the data; the count, two address bytes, type and checksum make
        // up the other five.
        EXPECT_EQ(bytes.size(), bytes[0] + 5u);
        EXPECT_EQ(LowByteOfSum(bytes), 0u);
        const unsigned nOffset = bytes[1] * 256u + bytes[2];
        switch (bytes[3]) {
        case 0x00:
            // A data record must end at or below the next 64 KiB boundary; for example, 8 bytes at
            // offset 0xFFF8 end exactly at 0x10000.
            EXPECT_LE(nOffset + bytes[0], 0x10000u);
            for (size_t i = 0; i < bytes[0]; ++i)
                memory[(nUpper << 16) + nOffset + i] = bytes[4 + i];
            break;
        case 0x04: nUpper = bytes[4] * 256u + bytes[5]; break;
        case 0x01: EXPECT_EQ(n, lines.size() - 1); break;
        default: ADD_FAILURE() << "unexpected record type";
        }
    }
    EXPECT_EQ(lines.back(), ":00000001FF");
    return memory;
}

struct SSRecords {
    Memory memory;
    std::string strDataTypes;  // each data record's type, once
    long nCount = -1;          // the count record's value
    char cCountType = 0;
    char cEnd = 0;
    int nDataRecords = 0;
};

// What an S-record text holds, each record's count and checksum checked.
SSRecords CheckedSRecords(const std::string& strText)
{
    SSRecords parsed;
    const std::vector<std::string> lines = Lines(strText);
    // Every S-record text is expected to start with an S0 header.
    EXPECT_TRUE(lines.front().starts_with("S0"));
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& strLine = lines[n];
        SCOPED_TRACE(strLine);
        EXPECT_EQ(strLine[0], 'S');
        const char cType = strLine[1];
        const std::vector<uint8_t> bytes = HexBytes(std::string_view(strLine).substr(2));
        // Here the count covers the address, the data and the checksum, so the line holds one byte
        // more than the count says.
        EXPECT_EQ(bytes.size(), bytes[0] + 1u);
        EXPECT_EQ(LowByteOfSum(bytes), 0xFFu);
        // The address is 2 bytes for S0, S1, S5 and S9, 3 bytes for S2, S6 and S8, and 4 bytes for
        // any other type, such as S3 and S7.
        const int nAddressBytes = cType == '0' || cType == '1' || cType == '5' || cType == '9' ? 2
                                  : cType == '2' || cType == '6' || cType == '8'               ? 3
                                                                                               : 4;
        uint64_t nAddress = 0;
        for (int i = 0; i < nAddressBytes; ++i)
            nAddress = nAddress * 256 + bytes[1 + static_cast<size_t>(i)];
        // Whatever remains after the count byte, the checksum and the address is data; S0 data is
        // counted this way but never stored.
        const size_t nData = bytes.size() - 2 - static_cast<size_t>(nAddressBytes);
        if (cType >= '1' && cType <= '3') {
            if (parsed.strDataTypes.find(cType) == std::string::npos)
                parsed.strDataTypes += cType;
            ++parsed.nDataRecords;
            for (size_t i = 0; i < nData; ++i)
                parsed.memory[nAddress + i] = bytes[1 + static_cast<size_t>(nAddressBytes) + i];
        } else if (cType == '5' || cType == '6') {
            // A count record holds its count in the address field, so S5 counts in 16 bits and S6
            // in 24.
            parsed.nCount = static_cast<long>(nAddress);
            parsed.cCountType = cType;
        } else if (cType >= '7' && cType <= '9') {
            EXPECT_EQ(n, lines.size() - 1);
            parsed.cEnd = cType;
        }
    }
    return parsed;
}

struct SCase {
    const char* pName;
    Ranges ranges;
    const char* pDataTypes;  // the S-record data type chosen
    char cEnd;
    bool bHexReaderTakes;  // within the 24 bits the download's reader keeps
};

// 16 bytes from 0xFFF0 end exactly at 0x10000 and still fit S1 with an S9 end, while 20 bytes from
// 0xFFF8 pass it and need S2 and S8. 0xFFFFF0 plus 16 still fits 24 bits. 0x1000000 needs S3 and
// S7, and the HEX reader, which keeps 24 bits, is not asked to take it back.
std::vector<SCase> Cases()
{
    return {
        {"one small range", {Range(0x100, 40, 1)}, "1", '9', true},
        {"ends at the last 16-bit address", {Range(0xFFF0, 16, 2)}, "1", '9', true},
        {"crosses 64 KiB", {Range(0xFFF8, 20, 3)}, "2", '8', true},
        {"several, out of order, up to the top of 24 bits",
         {Range(0x20000, 30, 4), Range(0x10, 5, 5), Range(0xFFFFF0, 16, 6)},
         "2",
         '8',
         true},
        {"past 24 bits", {Range(0x1000000, 3, 7)}, "3", '7', false},
    };
}

TEST(FirmwareWriter, IntelHexHoldsTheRangesInCheckedRecords)
{
    for (const SCase& c : Cases()) {
        SCOPED_TRACE(c.pName);
        const std::string strText = IntelHexText(c.ranges);
        EXPECT_EQ(CheckedHexMemory(strText), MemoryOf(c.ranges));
        if (!c.bHexReaderTakes)
            continue;
        // The download's own reader gets the same bytes back; it fills its
        // blocks out to their 16-byte alignment with erased bytes.
        FirmwareImage image;
        CNoLog log;
        ASSERT_TRUE(LoadHexText(strText, image, log)) << log.m_strText;
        const Memory expected = MemoryOf(c.ranges);
        Memory loaded;
        // Each loaded byte must be either one that was written or padding, and padding must be
        // 0xFF.
        for (const FirmwareBlock& block : image) {
            for (int i = 0; i < block.length; ++i) {
                const uint64_t nAt = static_cast<uint32_t>(block.address) + static_cast<uint32_t>(i);
                if (expected.contains(nAt))
                    loaded[nAt] = block.data[i];
                else
                    EXPECT_EQ(block.data[i], 0xFF) << nAt;
            }
        }
        EXPECT_EQ(loaded, expected);
    }
}

TEST(FirmwareWriter, IntelHexNamesTheUpperAddressOnlyWhereItChanges)
{
    const std::string strText = IntelHexText({Range(0xFFF8, 20, 3), Range(0x30000, 4, 9)});
    std::vector<std::string> extended;
    for (const std::string& strLine : Lines(strText)) {
        // Characters 7 and 8 hold the record type, after the colon, two count digits and four
        // address digits.
        if (strLine.substr(7, 2) == "04")
            extended.push_back(strLine);
    }
    // The first range passes 0x10000 and names upper address 1, and the second names 3 at 0x30000;
    // there is no other change, so exactly two type 04 records appear.
    EXPECT_EQ(extended, (std::vector<std::string> {":020000040001F9", ":020000040003F7"}));
    // The first record holds the 8 bytes from 0xFFF8 to 0xFFFF and stops at the 64 KiB boundary,
    // before the upper address changes.
    EXPECT_TRUE(strText.starts_with(":08FFF800")) << "below 64 KiB a file needs no extended address first";
}

TEST(FirmwareWriter, SRecordsTakeTheSmallestAddressSizeAndCountTheirData)
{
    for (const SCase& c : Cases()) {
        SCOPED_TRACE(c.pName);
        const SSRecords parsed = CheckedSRecords(SRecordText(c.ranges));
        EXPECT_EQ(parsed.memory, MemoryOf(c.ranges));
        EXPECT_EQ(parsed.strDataTypes, c.pDataTypes);
        EXPECT_EQ(parsed.cEnd, c.cEnd);
        // Every case here has far fewer than 65536 data records, so the 16-bit S5 count is
        // expected.
        EXPECT_EQ(parsed.cCountType, '5');
        EXPECT_EQ(parsed.nCount, parsed.nDataRecords);
    }
}

TEST(FirmwareWriter, MoreRecordsThanSixteenBitsCountGetTheLongCountRecord)
{
    // 0x10000 * 16 + 16 bytes from 0 come out as 0x10001 records of 16 bytes each, one more than
    // 16 bits can count, so S6 is needed.
    const Ranges ranges = {Range(0, 0x10000 * 16 + 16, 8)};
    const SSRecords parsed = CheckedSRecords(SRecordText(ranges));
    EXPECT_EQ(parsed.nDataRecords, 0x10001);
    EXPECT_EQ(parsed.cCountType, '6');
    EXPECT_EQ(parsed.nCount, 0x10001);
    EXPECT_EQ(parsed.memory, MemoryOf(ranges));
}

TEST(FirmwareWriter, TheEndingChoosesTheFormat)
{
    const struct {
        const char* pName;
        EOutputKind kind;
    } cases[] = {
        {"a.hex", EOutputKind::kIntelHex},    {"A.HEX", EOutputKind::kIntelHex}, {"a.bin", EOutputKind::kBinary},
        {"a.srec", EOutputKind::kSRecord},    {"a.S19", EOutputKind::kSRecord},  {"a.s28", EOutputKind::kSRecord},
        {"a.s37", EOutputKind::kSRecord},     {"a.asc", EOutputKind::kUnknown},  {"hex", EOutputKind::kUnknown},
        {"a.hex.txt", EOutputKind::kUnknown}, {"a.MOT", EOutputKind::kSRecord},  {"a.elf", EOutputKind::kUnknown},
    };
    // Only the last ending counts, and case is ignored: a.hex.txt is unknown, and .asc and .elf
    // cannot be written.
    for (const auto& c : cases)
        EXPECT_EQ(OutputKindOf(c.pName), c.kind) << c.pName;
    // The refusal names what can be written, from the same table of formats.
    const CResult<> takes = OutputTakes("board.asc", 1);
    ASSERT_FALSE(takes);
    EXPECT_EQ(takes.Reason(),
              "the file's ending does not name its format: use .hex, .srec, .s19, .s28, .s37, .mot or .bin");
}

// Reads the file as bytes, with no line-end translation.
std::string ReadWhole(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names are sorted because directory_iterator gives no fixed order.
std::vector<std::string> FolderNames(const std::string& strFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FirmwareWriter, TheFileIsMadeWholeOrNotAtAll)
{
    CTempDir dir;
    // A user's folder with a Chinese name, deep enough for a long path.
    std::string strFolder = dir.Path("读出的固件");
    // Writing must work in a folder whose non-ASCII names run eight levels deep.
    for (int i = 0; i < 8; ++i)
        strFolder += "/一个很长的文件夹名字-" + std::to_string(i);
    std::filesystem::create_directories(strFolder);
    // A .bin file takes only one range, so two ranges into .bin are refused, while .hex and .s19
    // take both.
    const Ranges two = {Range(0x100, 300, 1), Range(0x8000, 17, 2)};
    const Ranges one = {Range(0x100, 300, 1)};

    const struct {
        const char* pName;
        Ranges ranges;
        bool bWritten;
        std::string strExpected;
    } cases[] = {
        {"板子.s19", two, true, SRecordText(two)},
        {"板子.hex", two, true, IntelHexText(two)},
        {"板子.bin", one, true, std::string(one[0].vecData.begin(), one[0].vecData.end())},
        {"两段.bin", two, false, ""},
        {"板子.txt", one, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string strPath = strFolder + "/" + c.pName;
        const CResult<> written = WriteFirmwareFile(strPath, c.ranges);
        EXPECT_EQ(static_cast<bool>(written), c.bWritten) << (written ? "" : written.Reason());
        // A refused file must not exist afterwards, not even as an empty file.
        EXPECT_EQ(std::filesystem::exists(strPath), c.bWritten);
        // Every refusal comes with a reason.
        EXPECT_TRUE(written || !written.Reason().empty());
        if (c.bWritten) {
            EXPECT_EQ(ReadWhole(strPath), c.strExpected);
        }
    }
    // Nothing but the three files: no temporary stays behind.
    EXPECT_EQ(FolderNames(strFolder), (std::vector<std::string> {"板子.bin", "板子.hex", "板子.s19"}));

    // An older file of the same name is replaced, not appended to.
    const std::string strOld = dir.Write("old.hex", std::string(100000, 'x'));
    // The old file is far longer than the new text, so any leftover tail would show in the
    // comparison below.
    ASSERT_TRUE(WriteFirmwareFile(strOld, one));
    EXPECT_EQ(ReadWhole(strOld), IntelHexText(one));

    // A folder that is not there: refused, and nothing made on the way.
    const CResult<> written = WriteFirmwareFile(dir.Path("missing/fw.hex"), one);
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.Reason().empty());
    // Writing does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
}

}  // namespace
