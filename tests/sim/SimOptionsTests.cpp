// The text forms of settings shared by the command line and the tests.
#include <gtest/gtest.h>

#include "sim/SimOptions.h"

namespace {

// One row for ParseFault; in rows where m_bValid is false, the other fields are not checked.
struct CFaultText {
    const char* m_pText;
    bool m_bValid;
    uint8_t m_nCode;
    EFaultKind m_eKind;
    int m_nArg;
    // 1 when the text has no @ part.
    int m_nOccurrence;
};

class SimFaultText : public ::testing::TestWithParam<CFaultText> {};

TEST_P(SimFaultText, ParsesOrRejects)
{
    const CFaultText& c = GetParam();
    const CResult<CSimFault> fault = ParseFault(c.m_pText);
    ASSERT_EQ(fault.HasValue(), c.m_bValid) << c.m_pText;
    if (!c.m_bValid) {
        // A rejection's reason must quote the whole text given.
        EXPECT_NE(fault.Reason().find(c.m_pText), std::string::npos) << fault.Reason();
        return;
    }
    EXPECT_EQ(fault->m_nCode, c.m_nCode);
    EXPECT_EQ(fault->m_eKind, c.m_eKind);
    EXPECT_EQ(fault->m_nArg, c.m_nArg);
    EXPECT_EQ(fault->m_nOccurrence, c.m_nOccurrence);
}

// The form is CODE:KIND, then =ARG and @OCCURRENCE. The code is hex in either case, with or
// without 0x; the occurrence may be hex, so @0x10 gives 16. Refused: an unknown kind, cut without
// =ARG, =ARG on silent, @0, a three-digit code, a missing code and a non-numeric argument.
INSTANTIATE_TEST_SUITE_P(Table, SimFaultText,
                         ::testing::Values(CFaultText {"c2:silent@100", true, 0xC2, EFaultKind::kSilent, 0, 100},
                                           CFaultText {"03:refuse", true, 0x03, EFaultKind::kRefuse, 0, 1},
                                           CFaultText {"ca:cut=5", true, 0xCA, EFaultKind::kCut, 5, 1},
                                           CFaultText {"E3:garbage=3@2", true, 0xE3, EFaultKind::kGarbage, 3, 2},
                                           CFaultText {"0xec:vanish", true, 0xEC, EFaultKind::kVanish, 0, 1},
                                           CFaultText {"c2:hold@11", true, 0xC2, EFaultKind::kHold, 0, 11},
                                           CFaultText {"c2:lost@7", true, 0xC2, EFaultKind::kLost, 0, 7},
                                           CFaultText {"02:malformed", true, 0x02, EFaultKind::kMalformed, 0, 1},
                                           CFaultText {"02:badcrc@0x10", true, 0x02, EFaultKind::kBadCrc, 0, 16},
                                           CFaultText {"c2:explode", false, 0, EFaultKind::kRefuse, 0, 0},
                                           CFaultText {"c2:cut", false, 0, EFaultKind::kRefuse, 0, 0},
                                           CFaultText {"c2:silent=4", false, 0, EFaultKind::kRefuse, 0, 0},
                                           CFaultText {"c2:silent@0", false, 0, EFaultKind::kRefuse, 0, 0},
                                           CFaultText {"1c2:silent", false, 0, EFaultKind::kRefuse, 0, 0},
                                           CFaultText {"silent", false, 0, EFaultKind::kRefuse, 0, 0},
                                           CFaultText {"ca:cut=x", false, 0, EFaultKind::kRefuse, 0, 0}));

// Exactly three dot-separated decimal parts, each up to 255; too few or too many parts, 256,
// letters, an empty part and empty text are refused.
TEST(SimOptions, VersionsAreThreeNumbersUpTo255)
{
    CSimVersion version;
    ASSERT_TRUE(ParseVersion("2.10.255", version));
    EXPECT_EQ(version.m_n1, 2);
    EXPECT_EQ(version.m_n2, 10);
    EXPECT_EQ(version.m_n3, 255);
    for (const char* pBad : {"1.2", "1.2.3.4", "1.2.256", "a.b.c", "1..3", ""})
        EXPECT_FALSE(ParseVersion(pBad, version)) << pBad;
}

// The second argument is an inclusive upper bound, so 0x1000000 fails against 0xFFFFFF; trailing
// letters and a minus sign fail too. ParseHexByte reads hex with no prefix and refuses anything
// above one byte.
TEST(SimOptions, NumbersAreDecimalOrHexWithPrefix)
{
    uint32_t nValue = 0;
    EXPECT_TRUE(ParseNumber("1235", 0xFFFFFF, nValue));
    EXPECT_EQ(nValue, 1235u);
    EXPECT_TRUE(ParseNumber("0x1235", 0xFFFFFF, nValue));
    EXPECT_EQ(nValue, 0x1235u);
    EXPECT_FALSE(ParseNumber("0x1000000", 0xFFFFFF, nValue));
    EXPECT_FALSE(ParseNumber("12a", 0xFFFFFF, nValue));
    EXPECT_FALSE(ParseNumber("-1", 0xFFFFFF, nValue));
    uint8_t nByte = 0;
    EXPECT_TRUE(ParseHexByte("b0", nByte));
    EXPECT_EQ(nByte, 0xB0);
    EXPECT_FALSE(ParseHexByte("100", nByte));
}

// ParseStatus needs code=status, both hex. In ParseCorrupt an address alone means invert, and
// address=hh gives a fixed byte that must fit in one byte; the address 100 is read as decimal.
// ParseRange needs start:length and refuses 0x1000001 as a length.
TEST(SimOptions, StatusCorruptAndRange)
{
    uint8_t nCode = 0, nStatus = 0;
    ASSERT_TRUE(ParseStatus("e3=12", nCode, nStatus));
    EXPECT_EQ(nCode, 0xE3);
    EXPECT_EQ(nStatus, 0x12);
    EXPECT_FALSE(ParseStatus("e3", nCode, nStatus));

    CCorruptByte corrupt;
    ASSERT_TRUE(ParseCorrupt("0x1234", corrupt));
    EXPECT_EQ(corrupt.m_nAddress, 0x1234u);
    EXPECT_TRUE(corrupt.m_bInvert);
    ASSERT_TRUE(ParseCorrupt("100=5a", corrupt));
    EXPECT_EQ(corrupt.m_nAddress, 100u);
    EXPECT_FALSE(corrupt.m_bInvert);
    EXPECT_EQ(corrupt.m_nValue, 0x5A);
    EXPECT_FALSE(ParseCorrupt("100=5a5", corrupt));

    uint32_t nStart = 0, nLength = 0;
    ASSERT_TRUE(ParseRange("0x8000:256", nStart, nLength));
    EXPECT_EQ(nStart, 0x8000u);
    EXPECT_EQ(nLength, 256u);
    EXPECT_FALSE(ParseRange("0x8000", nStart, nLength));
    EXPECT_FALSE(ParseRange("0:0x1000001", nStart, nLength));
}

}  // namespace

// Names are lowercase only. Only ftdi takes a latency, from 1 to 255; without one the latency
// comes out as 16. On failure both outputs keep the values they were given.
TEST(SimOptions, AdapterNamesAndLatencyTimer)
{
    struct {
        const char* pText;
        bool bOk;
        EAdapter eAdapter;
        int nLatencyMs;
    } const cases[] = {
        {"ftdi", true, EAdapter::kFtdi, 16},      {"ftdi:2", true, EAdapter::kFtdi, 2},
        {"ftdi:255", true, EAdapter::kFtdi, 255}, {"cdc", true, EAdapter::kCdc, 16},
        {"none", true, EAdapter::kNone, 16},      {"ftdi:0", false, EAdapter::kNone, 16},
        {"ftdi:256", false, EAdapter::kNone, 16}, {"ftdi:", false, EAdapter::kNone, 16},
        {"cdc:3", false, EAdapter::kNone, 16},    {"FTDI", false, EAdapter::kNone, 16},
    };
    for (const auto& c : cases) {
        EAdapter eAdapter = EAdapter::kNone;
        int nLatencyMs = 16;
        EXPECT_EQ(ParseAdapter(c.pText, eAdapter, nLatencyMs), c.bOk) << c.pText;
        EXPECT_EQ(eAdapter, c.eAdapter) << c.pText;
        EXPECT_EQ(nLatencyMs, c.nLatencyMs) << c.pText;
    }
}

TEST(SimOptions, ByteTextTakesHexEscapesAndKeepsTheRest)
{
    using Bytes = std::vector<uint8_t>;
    struct {
        const char* pText;
        bool bOk;
        Bytes bytes;
    } const cases[] = {
        {"", true, {}},
        {"ok", true, {'o', 'k'}},
        {"\\xD6\\xd0!", true, {0xD6, 0xD0, '!'}},
        {"a\\\\b", true, {'a', '\\', 'b'}},
        {"\\x00\\x1B", true, {0x00, 0x1B}},
        {"中", true, {0xE4, 0xB8, 0xAD}},
        {"\\x4", false, {}},
        {"\\xG0", false, {}},
        {"\\n", false, {}},
        {"end\\", false, {}},
    };
    for (const auto& c : cases) {
        // Preset so the check below shows success replaces the whole vector and failure leaves it
        // untouched.
        Bytes bytes {0x55};
        EXPECT_EQ(ParseByteText(c.pText, bytes), c.bOk) << c.pText;
        EXPECT_EQ(bytes, c.bOk ? c.bytes : Bytes {0x55}) << c.pText;
    }
}
