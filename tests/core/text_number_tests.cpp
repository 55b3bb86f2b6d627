// Numbers typed as addresses: decimal or 0x-hexadecimal, the whole text or
// nothing.
#include <gtest/gtest.h>

#include "core/TextNumber.h"

namespace {

// The cases pin both ends: blanks around the text are allowed, and so are both "0x" and "0X". A
// sign, an inner blank, hex digits without "0x", a doubled prefix, or one past UINT64_MAX make the
// whole text refused.
TEST(ParseUnsigned, ReadsTheWholeTextOrRefusesIt)
{
    struct SCase {
        const char* pText;
        bool bTaken;
        uint64_t nValue;
    } const cases[] = {
        {"0", true, 0},
        {"32512", true, 32512},
        {"0x7F00", true, 0x7F00},
        {"0XffFF", true, 0xFFFF},
        {" \t0x10 ", true, 0x10},
        {"18446744073709551615", true, UINT64_MAX},
        {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"7F00", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"12 34", false, 0},
        {"0x0x1", false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pText);
        uint64_t nValue = 0;
        // Asserted, so a wrong verdict stops the case; the value is compared only when the text
        // was taken.
        ASSERT_EQ(ParseUnsigned(c.pText, nValue), c.bTaken);
        if (c.bTaken) {
            EXPECT_EQ(nValue, c.nValue);
        }
    }
}

}  // namespace
