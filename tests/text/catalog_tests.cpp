// The catalog: the texts in each language the program carries, and how a
// language is chosen.
#include <gtest/gtest.h>

#include "text/Catalog.h"
#include "text/PluralRule.h"
#include "text/SystemLanguage.h"

namespace {

class CLanguageGuard {
public:
    ~CLanguageGuard() { text::SetLanguage(text::kOriginalLanguage); }
};

TEST(Catalog, TheOriginalIsShownUntilAnotherLanguageIsChosen)
{
    CLanguageGuard guard;
    EXPECT_EQ(text::CurrentLanguage(), "zh");
    EXPECT_EQ(text::Tr("-- Verify successfully."), "-- Verify successfully.");
    ASSERT_TRUE(text::SetLanguage("en"));
    EXPECT_EQ(text::CurrentLanguage(), "en");
    EXPECT_EQ(text::Tr("-- Verify successfully."), "-- Verify succeeded.");
    // A text the catalog does not hold is shown as it is.
    EXPECT_EQ(text::Tr("no such text"), "no such text");
    EXPECT_FALSE(text::SetLanguage("xx"));
    EXPECT_EQ(text::CurrentLanguage(), "en");
}

TEST(Catalog, EveryCarriedLanguageHasItsOwnName)
{
    const std::vector<text::SLanguage> languages = text::Languages();
    ASSERT_GE(languages.size(), 2u);
    EXPECT_EQ(languages[0].strCode, "zh");
    EXPECT_EQ(languages[0].strNativeName, "中文");
    EXPECT_EQ(languages[1].strCode, "en");
    EXPECT_EQ(languages[1].strNativeName, "English");
}

TEST(PluralRule, PicksTheFormOfEachCount)
{
    struct SCase {
        const char* pForms;
        uint64_t nCount;
        unsigned nForm;
    };
    const SCase cases[] = {
        {"nplurals=2; plural=(n != 1);", 1, 0},
        {"nplurals=2; plural=(n != 1);", 0, 1},
        {"nplurals=1; plural=0;", 5, 0},
        // Russian: one, few, many.
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 21,
         0},
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 22,
         1},
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 11,
         2},
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 112,
         2},
        // A rule that names a form past the last is held to the last.
        {"nplurals=2; plural=n;", 7, 1},
        // Unreadable: English's rule.
        {"nplurals=2; plural=(n !=;", 1, 0},
        {"nplurals=2; plural=(n !=;", 3, 1},
        {"", 2, 1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(text::CPluralRule(c.pForms).FormFor(c.nCount), c.nForm) << c.pForms << " n=" << c.nCount;
}

TEST(SystemLanguage, ReadsTheLanguageOfALocaleName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "en"},
        {"zh_CN.GB2312", "zh"},
        {"zh-Hans-CN", "zh"},
        {"de", "de"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
    };
    for (const auto& [pLocale, pCode] : cases)
        EXPECT_EQ(text::LanguageOfLocale(pLocale), pCode) << pLocale;
}

TEST(SystemLanguage, AnOptionWinsOverTheSettingAndTheSettingOverTheSystem)
{
    EXPECT_EQ(text::ChooseLanguage("en", "zh", "zh"), "en");
    EXPECT_EQ(text::ChooseLanguage("", "en", "zh"), "en");
    EXPECT_EQ(text::ChooseLanguage("", "", "en"), "en");
    // A system language this program does not carry leaves the original.
    EXPECT_EQ(text::ChooseLanguage("", "", "de"), "zh");
    EXPECT_EQ(text::ChooseLanguage("", "", ""), "zh");
}

}  // namespace

namespace {

TEST(Catalog, ACountPicksItsForm)
{
    CLanguageGuard guard;
    // The original picks by one or more, as the log always has.
    EXPECT_EQ(text::TrFormatPlural("{} byte", "{} bytes", 1, 1), "1 byte");
    EXPECT_EQ(text::TrFormatPlural("{} byte", "{} bytes", 0, 0), "0 bytes");
}

}  // namespace

#include "text/StartLanguage.h"

namespace {

// --lang first, then Language= under [ui], then the system's language when
// carried, then Chinese; a language not carried is refused: the option's
// refusal is a usage error, the setting's a warning.
TEST(StartLanguage, OptionThenSettingThenSystemThenChinese)
{
    CLanguageGuard guard;
    enum EProblem { kNone, kError, kWarning };
    struct SCase {
        std::vector<std::string> args;
        std::string strSetting;
        std::string strSystem;
        std::string strCode;
        EProblem eProblem;
    };
    const SCase cases[] = {
        {{}, "", "", "zh", kNone},
        {{}, "", "en", "en", kNone},
        {{}, "", "de", "zh", kNone},
        {{}, "zh", "en", "zh", kNone},
        {{}, "en", "zh", "en", kNone},
        {{"--lang", "zh"}, "en", "en", "zh", kNone},
        {{"--lang=en"}, "zh", "zh", "en", kNone},
        {{"--lang", "zh", "--lang", "en"}, "", "", "en", kNone},
        {{"other", "--lang", "en", "words"}, "", "", "en", kNone},
        // After "--" the words are the program's own, not options.
        {{"--", "--lang", "en"}, "", "", "zh", kNone},
        {{"--lang", "fr"}, "en", "zh", "en", kError},
        {{"--lang"}, "", "en", "en", kError},
        {{"--lang="}, "", "", "zh", kError},
        {{}, "fr", "en", "en", kWarning},
        {{}, "fr", "", "zh", kWarning},
        // A setting the option overrides is not worth a word.
        {{"--lang", "en"}, "fr", "", "en", kNone},
    };
    for (const SCase& c : cases) {
        const text::SStartLanguage start = text::ChooseStartLanguage(c.args, c.strSetting, "vantrel.Ini", c.strSystem);
        const std::string strWhere =
            ::testing::PrintToString(c.args) + " setting " + c.strSetting + " system " + c.strSystem;
        EXPECT_EQ(start.strCode, c.strCode) << strWhere;
        EXPECT_EQ(text::CurrentLanguage(), c.strCode) << strWhere;
        EXPECT_EQ(!start.strError.empty(), c.eProblem == kError) << strWhere;
        EXPECT_EQ(!start.strWarning.empty(), c.eProblem == kWarning) << strWhere;
    }
}

// Each refusal names what was refused and the languages carried, in the
// language the program goes on in.
TEST(StartLanguage, RefusalsNameTheLanguagesCarried)
{
    CLanguageGuard guard;
    EXPECT_EQ(text::ChooseStartLanguage({"--lang", "fr"}, "", "", "").strError,
              "--lang fr: not a language of this program; it speaks zh (中文), en (English)");
    EXPECT_EQ(text::ChooseStartLanguage({"--lang"}, "", "", "").strError,
              "--lang needs a language; this program speaks zh (中文), en (English)");
    EXPECT_EQ(text::ChooseStartLanguage({}, "fr", "/tmp/设置.Ini", "en").strWarning,
              "warning: the settings file /tmp/设置.Ini asks for Language=fr under [ui], which this program does not "
              "speak; it speaks zh (中文), en (English)");
    EXPECT_EQ(text::LanguageCodesText(), "zh|en");
}

}  // namespace
