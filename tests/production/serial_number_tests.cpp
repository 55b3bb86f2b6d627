// Serial numbers and patches as an operator writes them: the bytes each
// layout gives, the values and sizes a layout refuses, and the texts of
// ADDR:START[:STEP] and ADDR:HEXBYTES that are taken or refused.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "production/SerialNumbers.h"

namespace {

using EEncoding = SSerialLayout::EEncoding;
using Bytes = std::vector<uint8_t>;

// Turns a C string into its bytes without the terminating NUL, so the text layouts can be compared
// byte for byte.
Bytes Text(const char* pText)
{
    return Bytes(pText, pText + std::char_traits<char>::length(pText));
}

// Binary layouts write the value into nSize bytes, low byte first for little and high byte first
// for big, padding unused high bytes with zero: 0x123456 as be4 gives 00 12 34 56. Text layouts
// give exactly nSize digits, hex in upper case, left-padded with '0': 42 as dec6 is "000042".
// UINT64_MAX exactly fills 20 decimal or 16 hex digits.
TEST(EncodeSerial, GivesTheBytesOfEachLayout)
{
    struct SCase {
        uint64_t nValue;
        SSerialLayout layout;
        Bytes expected;
    } const cases[] = {
        {0x12, {EEncoding::kBinaryLittle, 1}, {0x12}},
        {0x1234, {EEncoding::kBinaryLittle, 2}, {0x34, 0x12}},
        {0x1234, {EEncoding::kBinaryBig, 2}, {0x12, 0x34}},
        {0x123456, {EEncoding::kBinaryLittle, 3}, {0x56, 0x34, 0x12}},
        {0x123456, {EEncoding::kBinaryBig, 4}, {0x00, 0x12, 0x34, 0x56}},
        {0xFF, {EEncoding::kBinaryBig, 1}, {0xFF}},
        {0xFFFFFFFF, {EEncoding::kBinaryLittle, 4}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x0102030405, {EEncoding::kBinaryLittle, 5}, {5, 4, 3, 2, 1}},
        {0x0102030405, {EEncoding::kBinaryBig, 6}, {0, 1, 2, 3, 4, 5}},
        {0x01020304050607, {EEncoding::kBinaryLittle, 7}, {7, 6, 5, 4, 3, 2, 1}},
        {0x0102030405060708, {EEncoding::kBinaryLittle, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {0x0102030405060708, {EEncoding::kBinaryBig, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {UINT64_MAX, {EEncoding::kBinaryBig, 8}, Bytes(8, 0xFF)},
        {0, {EEncoding::kAsciiDecimal, 1}, Text("0")},
        {42, {EEncoding::kAsciiDecimal, 6}, Text("000042")},
        {999999, {EEncoding::kAsciiDecimal, 6}, Text("999999")},
        {UINT64_MAX, {EEncoding::kAsciiDecimal, 20}, Text("18446744073709551615")},
        {7, {EEncoding::kAsciiDecimal, 32}, Text("00000000000000000000000000000007")},
        {0xABCDEF, {EEncoding::kAsciiHex, 8}, Text("00ABCDEF")},
        {0xF, {EEncoding::kAsciiHex, 1}, Text("F")},
        {UINT64_MAX, {EEncoding::kAsciiHex, 16}, Text("FFFFFFFFFFFFFFFF")},
    };
    for (const SCase& c : cases) {
        // The trace shows the value in hex, the encoding as its enum number, and the size.
        SCOPED_TRACE(fmt::format("{:#x} in {} of {}", c.nValue, static_cast<int>(c.layout.eEncoding), c.layout.nSize));
        const CResult<Bytes> bytes = EncodeSerial(c.nValue, c.layout);
        ASSERT_TRUE(bytes) << bytes.Reason();
        EXPECT_EQ(*bytes, c.expected);
    }
}

// A value is refused rather than truncated when it needs more room than the layout has. For
// example, 1 << 56 needs 8 bytes where 7 are given, and 0x100 needs 3 hex digits where 2 are
// given. The size is checked on its own: 1 to 8 for binary and 1 to 32 for text, with -1 refused
// as well.
TEST(EncodeSerial, RefusesWhatDoesNotFit)
{
    struct SCase {
        uint64_t nValue;
        SSerialLayout layout;
        const char* pReason;
    } const cases[] = {
        {0x100, {EEncoding::kBinaryLittle, 1}, "serial number 256 does not fit in 1 byte"},
        {0x10000, {EEncoding::kBinaryBig, 2}, "serial number 65536 does not fit in 2 bytes"},
        {uint64_t {1} << 56, {EEncoding::kBinaryLittle, 7}, "does not fit in 7 bytes"},
        {1, {EEncoding::kBinaryLittle, 0}, "a binary serial number is 1 to 8 bytes long, not 0"},
        {1, {EEncoding::kBinaryBig, 9}, "a binary serial number is 1 to 8 bytes long, not 9"},
        {1, {EEncoding::kBinaryBig, -1}, "not -1"},
        {1000000, {EEncoding::kAsciiDecimal, 6}, "serial number 1000000 needs 7 digits, more than the 6 it has"},
        {0x100, {EEncoding::kAsciiHex, 2}, "needs 3 digits, more than the 2 it has"},
        {1, {EEncoding::kAsciiDecimal, 0}, "a text serial number is 1 to 32 characters long, not 0"},
        {1, {EEncoding::kAsciiHex, 33}, "a text serial number is 1 to 32 characters long, not 33"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pReason);
        const CResult<Bytes> bytes = EncodeSerial(c.nValue, c.layout);
        ASSERT_FALSE(bytes);
        EXPECT_NE(bytes.Reason().find(c.pReason), std::string::npos) << bytes.Reason();
    }
}

// Address and start read as decimal or as hex with 0x or 0X, and spaces around each field are
// trimmed. STEP defaults to 1. An address alone is taken with start 0, step 1 and bCounted false.
// Any text with a start gives bCounted true.
TEST(ParseSerialNumbering, TakesAddressStartAndStep)
{
    struct SCase {
        const char* pText;
        uint32_t nAddress;
        uint64_t nStart;
        uint64_t nStep;
        // Defaults to true, so only the address-only case has to set it.
        bool bCounted = true;
    } const cases[] = {
        {"0x7F00:1000", 0x7F00, 1000, 1},
        {"32512:0x10:2", 32512, 0x10, 2},
        {"0XFFFFF8:0:0x100", 0xFFFFF8, 0, 0x100},
        {" 0x10 : 5 : 3 ", 0x10, 5, 3},
        {"0:18446744073709551615", 0, UINT64_MAX, 1},
        {"0x7F00", 0x7F00, 0, 1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<SSerialNumbering> numbering = ParseSerialNumbering(c.pText);
        ASSERT_TRUE(numbering) << numbering.Reason();
        EXPECT_EQ(numbering->nAddress, c.nAddress);
        EXPECT_EQ(numbering->nStart, c.nStart);
        EXPECT_EQ(numbering->nStep, c.nStep);
        EXPECT_EQ(numbering->bCounted, c.bCounted);
    }
}

// A trailing colon, a fourth field, a non-number, a sign, an empty step and a start of 2^64 all
// give the format message. The address has its own checks: without 0x, "7F00" is refused rather
// than read as hex. Addresses stop at 0xFFFFFF, so 0x1000000 is refused. A step of 0 is refused
// because every board would repeat the start.
TEST(ParseSerialNumbering, RefusesBadTexts)
{
    struct SCase {
        const char* pText;
        const char* pReason;
    } const cases[] = {
        {"", "bad address ''"},
        {"0x7F00:", "expected ADDR:START[:STEP]"},
        {"0x7F00:1:2:3", "expected ADDR:START[:STEP]"},
        {"0x7F00:abc", "expected ADDR:START[:STEP]"},
        {"0x7F00:-1", "expected ADDR:START[:STEP]"},
        {"0x7F00:1:", "expected ADDR:START[:STEP]"},
        {"0x7F00:18446744073709551616", "expected ADDR:START[:STEP]"},
        {"0x:1", "bad address '0x'"},
        {"7F00:1", "bad address '7F00'"},
        {"0x1000000:1", "lies past 0xFFFFFF, the device's last address"},
        {"0x7F00:1:0", "steps by 0: every board would get the same one"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<SSerialNumbering> numbering = ParseSerialNumbering(c.pText);
        ASSERT_FALSE(numbering);
        EXPECT_NE(numbering.Reason().find(c.pReason), std::string::npos) << numbering.Reason();
    }
}

// The serial is start + board × step, and it fails instead of wrapping past UINT64_MAX. With start
// UINT64_MAX − 10 and step 5, board 2 adds 10 and lands exactly on UINT64_MAX, while board 3 would
// add 15 and is refused. In the last case, start is 0 but 2^32 × 2^32 = 2^64 overflows the product
// itself.
TEST(SerialForBoard, CountsFromStartByStepAndNeverWraps)
{
    struct SCase {
        SSerialNumbering numbering;
        uint64_t nBoard;
        bool bGiven;
        uint64_t nSerial;
    } const cases[] = {
        {{0, 1000, 1}, 0, true, 1000},
        {{0, 1000, 1}, 5, true, 1005},
        {{0, 0x10, 0x100}, 3, true, 0x310},
        {{0, UINT64_MAX, 1}, 0, true, UINT64_MAX},
        {{0, UINT64_MAX - 10, 5}, 2, true, UINT64_MAX},
        {{0, UINT64_MAX - 10, 5}, 3, false, 0},
        {{0, UINT64_MAX, 1}, 1, false, 0},
        {{0, 0, uint64_t {1} << 32}, uint64_t {1} << 32, false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} by {}, board {}", c.numbering.nStart, c.numbering.nStep, c.nBoard));
        const CResult<uint64_t> serial = SerialForBoard(c.numbering, c.nBoard);
        // HasValue is compared with bGiven, so one loop checks both the value and the failure
        // message.
        ASSERT_EQ(serial.HasValue(), c.bGiven);
        if (c.bGiven) {
            EXPECT_EQ(*serial, c.nSerial);
        } else {
            EXPECT_NE(serial.Reason().find("run past 18446744073709551615 before board"), std::string::npos)
                << serial.Reason();
        }
    }
}

// Data bytes are pairs of hex digits in either case, taken in order. 0xFFFFFE with two bytes ends
// exactly on 0xFFFFFF and is accepted.
TEST(ParsePatch, TakesAddressAndBytes)
{
    struct SCase {
        const char* pText;
        uint32_t nAddress;
        Bytes bytes;
    } const cases[] = {
        {"0x7FF0:DEADBEEF", 0x7FF0, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"16:00ff", 16, {0x00, 0xFF}},
        {"0xFFFFFF:5a", 0xFFFFFF, {0x5A}},
        {"0xFFFFFE:0102", 0xFFFFFE, {1, 2}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<SPatch> patch = ParsePatch(c.pText);
        ASSERT_TRUE(patch) << patch.Reason();
        EXPECT_EQ(patch->nAddress, c.nAddress);
        EXPECT_EQ(patch->vecBytes, c.bytes);
    }
}

// An odd digit count, a 0x before the bytes, a space, a non-hex digit and a second colon all give
// the format message. 0xFFFFFF with two bytes would need 0x1000000 and runs past the last address.
TEST(ParsePatch, RefusesBadTexts)
{
    struct SCase {
        const char* pText;
        const char* pReason;
    } const cases[] = {
        {"0x7FF0", "expected ADDR:HEXBYTES"},       {"0x7FF0:", "expected ADDR:HEXBYTES"},
        {"0x7FF0:ABC", "expected ADDR:HEXBYTES"},   {"0x7FF0:0xAB", "expected ADDR:HEXBYTES"},
        {"0x7FF0:AB CD", "expected ADDR:HEXBYTES"}, {"0x7FF0:GG", "expected ADDR:HEXBYTES"},
        {"0x7FF0:AB:CD", "expected ADDR:HEXBYTES"}, {"x:AB", "bad address 'x'"},
        {"0x1000000:AB", "lies past 0xFFFFFF"},     {"0xFFFFFF:ABCD", "runs past 0xFFFFFF, the device's last address"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<SPatch> patch = ParsePatch(c.pText);
        ASSERT_FALSE(patch);
        EXPECT_NE(patch.Reason().find(c.pReason), std::string::npos) << patch.Reason();
    }
}

// A layout text is a lower-case kind (le, be, dec or hex) followed directly by a decimal size.
TEST(ParseSerialLayout, TakesEachKindAndSize)
{
    struct SCase {
        const char* pText;
        EEncoding eEncoding;
        int nSize;
    } const cases[] = {
        {"le1", EEncoding::kBinaryLittle, 1},  {"le4", EEncoding::kBinaryLittle, 4},
        {"le8", EEncoding::kBinaryLittle, 8},  {"be2", EEncoding::kBinaryBig, 2},
        {"be8", EEncoding::kBinaryBig, 8},     {"dec1", EEncoding::kAsciiDecimal, 1},
        {"dec8", EEncoding::kAsciiDecimal, 8}, {"dec32", EEncoding::kAsciiDecimal, 32},
        {"hex6", EEncoding::kAsciiHex, 6},     {"hex32", EEncoding::kAsciiHex, 32},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<SSerialLayout> layout = ParseSerialLayout(c.pText);
        ASSERT_TRUE(layout) << layout.Reason();
        EXPECT_EQ(layout->eEncoding, c.eEncoding);
        EXPECT_EQ(layout->nSize, c.nSize);
    }
}

// Upper case, a trailing space, a sign, a hex size, an unknown kind and a size too long to read
// all give the format message. Sizes that read but fall out of range give the range message
// instead, such as 0 and 9 for binary or 0 and 33 for text.
TEST(ParseSerialLayout, RefusesBadTexts)
{
    struct SCase {
        const char* pText;
        const char* pReason;
    } const cases[] = {
        {"", "expected le1..le8"},           {"le", "expected le1..le8"},
        {"le0", "1 to 8 bytes long, not 0"}, {"le9", "1 to 8 bytes long"},
        {"be+4", "expected le1..le8"},       {"dec0", "1 to 32 characters long"},
        {"dec33", "1 to 32 characters"},     {"hex99999999999999999999", "expected le1..le8"},
        {"LE4", "expected le1..le8"},        {"le4 ", "expected le1..le8"},
        {"oct4", "expected le1..le8"},       {"hex0x4", "expected le1..le8"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<SSerialLayout> layout = ParseSerialLayout(c.pText);
        ASSERT_FALSE(layout);
        EXPECT_NE(layout.Reason().find(c.pReason), std::string::npos) << layout.Reason();
    }
}

}  // namespace
