// The reasons a port cannot be used, in the language chosen.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "serial/CSerialLink.h"
#include "text/Catalog.h"

namespace {

// The destructor sets the language back to kOriginalLanguage. This also runs when a failed ASSERT
// leaves the test early, so later tests never start in "zh" or "en".
class CLanguageGuard {
public:
    ~CLanguageGuard() { text::SetLanguage(text::kOriginalLanguage); }
};

// Each lambda calls Open on a fresh link every time it runs, so the reason is built in whatever
// language is active at that call. Port number 7 with an empty path gives the "COM7:" reason. With
// "zh" the test expects the pOriginal text, and with "en" it expects the pEnglish text.
TEST(SerialTexts, AReasonIsGivenInTheChosenLanguage)
{
    struct SCase {
        std::function<std::string()> reason;
        const char* pOriginal;
        const char* pEnglish;
    };
    const SCase cases[] = {
        {[] { return CSerialLink().Open(7, "").Reason(); },
         "COM7: no device has this number (pin a device path to it in section [Ports] of the settings file)",
         "COM7: no device has this number (pin a device path to it in the [Ports] section of the settings file)"},
        {[] { return CSerialLink().Open(0, "/dev/vantrel-no-such-port").Reason(); },
         "/dev/vantrel-no-such-port: not found (not plugged in, or a wrong name)",
         "/dev/vantrel-no-such-port: not found (not plugged in, or the name is wrong)"},
    };
    CLanguageGuard guard;
    for (const SCase& c : cases) {
        ASSERT_TRUE(text::SetLanguage("zh"));
        EXPECT_EQ(c.reason(), c.pOriginal);
        ASSERT_TRUE(text::SetLanguage("en"));
        EXPECT_EQ(c.reason(), c.pEnglish);
    }
}

}  // namespace
