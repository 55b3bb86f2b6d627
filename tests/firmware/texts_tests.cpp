// The readers' refusals in the language chosen: the same log line, with its
// mark and line end, in the catalog's words.
#include <gtest/gtest.h>

#include "ReaderFixtures.h"
#include "firmware/FirmwareLoad.h"
#include "text/Catalog.h"

namespace {

// Restores the original language when the test ends, even when an ASSERT leaves it early, so later
// tests read the texts they expect.
class CLanguageGuard {
public:
    ~CLanguageGuard() { text::SetLanguage(text::kOriginalLanguage); }
};

TEST(FirmwareTexts, ARefusedFileIsLoggedInTheChosenLanguage)
{
    struct SCase {
        const char* pName;
        std::string strContent;
        const char* pOriginal;
        const char* pEnglish;
    };
    // Each file is refused with one log line; the HEX record's count does not match the data it
    // holds.
    const SCase cases[] = {
        {"short.hex", ":04000000010203F2\n:00000001FF\n", "##  Data length not equal to 4.(L1)\r\n",
         "##  Data length is not 4. (L1)\r\n"},
        {"class.elf",
         std::string("\x7F"
                     "ELF\x03\x01\x01",
                     7) +
             std::string(9, '\0'),
         "##  Unknown ELF class 3: 1 is 32 bits, 2 is 64 bits.\r\n",
         "##  Unknown ELF class 3: 1 is 32-bit, 2 is 64-bit.\r\n"},
    };
    CLanguageGuard guard;
    CTempDir dir;
    for (const SCase& c : cases) {
        const std::string strPath = dir.Write(c.pName, c.strContent);
        // zh selects the original wording and en the English one; the same file is loaded again in
        // each language.
        for (const char* pLanguage : {"zh", "en"}) {
            ASSERT_TRUE(text::SetLanguage(pLanguage));
            const auto pLoad = LoadFirmware(strPath);
            ASSERT_EQ(pLoad->vecLog.size(), 1u) << c.pName;
            EXPECT_EQ(pLoad->vecLog[0].first, std::string(pLanguage) == "zh" ? c.pOriginal : c.pEnglish)
                << c.pName << " in " << pLanguage;
        }
    }
}

}  // namespace
