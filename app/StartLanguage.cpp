/*
 * Picks the language of every text at start from the --lang option, the saved setting and the
 * system's code, sets it, and builds any usage error or warning in that language. LangOption scans
 * the arguments, ChooseStartLanguage drops whichever source names no language carried before
 * text::ChooseLanguage weighs them, and LanguageList names the carried languages for the messages.
 */
#include "app/StartLanguage.h"

#include <optional>
#include <string_view>

#include "text/Catalog.h"
#include "text/SystemLanguage.h"

namespace {

// The value of the last --lang; an empty value when one is given without it.
std::optional<std::string> LangOption(const std::vector<std::string>& args)
{
    constexpr std::string_view kOption = "--lang";
    std::optional<std::string> value;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A "--lang" with nothing after it gives an empty value, not no value, so the option still
        // counts as given; the separate form consumes the next argument, so {"--lang", "en",
        // "--lang=zh"} ends with "zh".
        if (arg == kOption)
            value = i + 1 < args.size() ? args[++i] : std::string();
        else if (arg.starts_with(kOption) && arg.size() > kOption.size() && arg[kOption.size()] == '=')
            value = std::string(arg.substr(kOption.size() + 1));
    }
    return value;
}

}  // namespace

std::string LanguageList()
{
    std::string strList;
    for (const text::SLanguage& language : text::Languages())
        strList += (strList.empty() ? "" : ", ") + language.strCode + " (" + language.strNativeName + ")";
    return strList;
}

SStartLanguage ChooseStartLanguage(const std::vector<std::string>& args, const std::string& strSetting,
                                   const std::string& strSettingsFile, const std::string& strSystem)
{
    SStartLanguage start;
    // An empty setting counts as carried because nothing was set and nothing needs a warning; an
    // unknown one is passed on as empty, so the choice falls through to the system's.
    const bool bSettingCarried = strSetting.empty() || text::IsLanguage(strSetting);
    const std::string strUsable = bSettingCarried ? strSetting : std::string();
    const std::optional<std::string> option = LangOption(args);
    // A refused option is passed on as empty, so the language still comes from the setting or the
    // system and the error below is written in it.
    const bool bOptionCarried = !option || text::IsLanguage(*option);
    start.strCode = text::ChooseLanguage(bOptionCarried && option ? *option : std::string(), strUsable, strSystem);
    // The messages below are already in the language chosen.
    text::SetLanguage(start.strCode);
    if (!bOptionCarried) {
        start.strError = option->empty() ? text::TrFormat("vantrel: --lang needs a language: {}", LanguageList())
                                         : text::TrFormat("vantrel: --lang {}: no such language; the languages are {}",
                                                          *option, LanguageList());
    } else if (!bSettingCarried && !option) {
        start.strWarning =
            text::TrFormat("vantrel: Language={} under [ui] in {}: no such language; the languages are {}", strSetting,
                           strSettingsFile, LanguageList());
    }
    return start;
}
