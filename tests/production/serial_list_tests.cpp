// List files of serial numbers: the values each text gives, the lines that
// refuse a list (naming both lines of a value given twice), and the counter
// name that follows the list's bytes rather than its name.
#include <gtest/gtest.h>

#include "production/SerialList.h"
#include "tests/common/TempDir.h"

namespace {

// Each text is parsed under the name "list.txt". The cases show that blank and whitespace-only
// lines are skipped, spaces and tabs around a value are trimmed, CRLF endings and a missing last
// newline are accepted, and a 0x prefix reads hex, so "0x10" gives 16. The full 64-bit range is
// taken. An empty text succeeds with an empty list.
TEST(ParseSerialList, GivesTheValuesOfEachText)
{
    struct SCase {
        const char* pText;
        std::vector<uint64_t> expected;
    } const cases[] = {
        {"1\n2\n3\n", {1, 2, 3}},
        {"1\n2\n3", {1, 2, 3}},
        {"1\r\n0x10\r\n", {1, 16}},
        {"\n\n7\n\n  8  \n\t\n", {7, 8}},
        {"0xFFFFFFFFFFFFFFFF\n0\n", {UINT64_MAX, 0}},
        {"", {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<std::vector<uint64_t>> values = ParseSerialList(c.pText, "list.txt");
        ASSERT_TRUE(values) << values.Reason();
        EXPECT_EQ(*values, c.expected);
    }
}

TEST(ParseSerialList, RefusesBadLinesAndValuesGivenTwice)
{
    struct SCase {
        const char* pText;
        const char* pReason;
    } const cases[] = {
        {"1\n2\nabc\n", "list.txt line 3: 'abc' is no number"},
        {"1\n-2\n", "line 2: '-2' is no number"},
        {"1 2\n", "line 1: '1 2' is no number"},
        {"18446744073709551616\n", "line 1"},
        {"5\n6\n\n5\n", "list.txt gives 5 twice, on lines 1 and 4"},
        {"0x10\n16\n", "gives 16 twice, on lines 1 and 2"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        const CResult<std::vector<uint64_t>> values = ParseSerialList(c.pText, "list.txt");
        ASSERT_FALSE(values);
        EXPECT_NE(values.Reason().find(c.pReason), std::string::npos) << values.Reason();
    }
}

TEST(LoadSerialList, NamesItsCounterByTheBytesAndRefusesMissingOrEmptyFiles)
{
    // Files a and b hold the same bytes under different names, one of them non-ASCII with a space,
    // and get equal counters. File c differs in one value and gets a different counter.
    CTempDir dir;
    const std::string strA = dir.Write("列表 a.txt", "100\n101\n");
    const std::string strB = dir.Write("b.txt", "100\n101\n");
    const std::string strOther = dir.Write("c.txt", "100\n102\n");
    const std::string strEmpty = dir.Write("empty.txt", "\n\n");
    const CResult<SSerialList> a = LoadSerialList(strA);
    const CResult<SSerialList> b = LoadSerialList(strB);
    const CResult<SSerialList> other = LoadSerialList(strOther);
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(a->vecValues, (std::vector<uint64_t> {100, 101}));
    EXPECT_EQ(SerialListCounter(*a), SerialListCounter(*b));
    EXPECT_NE(SerialListCounter(*a), SerialListCounter(*other));
    EXPECT_EQ(SerialListCounter(*a).rfind("list:", 0), 0u);
    // The counter is the "list:" prefix followed by 64 more characters: 5 + 64 = 69.
    EXPECT_EQ(SerialListCounter(*a).size(), 5u + 64u);
    // A file of only blank lines parses to no values, which ParseSerialList accepts for empty
    // text, but LoadSerialList refuses it.
    const CResult<SSerialList> empty = LoadSerialList(strEmpty);
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.Reason().find("holds no value"), std::string::npos) << empty.Reason();
    const CResult<SSerialList> missing = LoadSerialList(dir.Path("none.txt"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.Reason().find("is not there"), std::string::npos) << missing.Reason();
}

}  // namespace
