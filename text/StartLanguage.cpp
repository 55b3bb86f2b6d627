/*
 * Picks the language a program starts in and builds the texts that list the languages it carries.
 * ChooseStartLanguage reads --lang through EarlyOptionValue before the normal option parsing. It
 * drops an option or a setting that IsLanguage refuses and lets ChooseLanguage pick from what
 * remains and the system's language. It sets that language first and only then writes any error or
 * warning, so they come out in it.
 */
#include "text/StartLanguage.h"

#include "text/Catalog.h"
#include "text/SystemLanguage.h"

namespace text {

std::optional<std::string> EarlyOptionValue(const std::vector<std::string>& args, std::string_view name)
{
    std::optional<std::string> value;
    // The scan stops at "--", and a later match overrides an earlier one, so "--lang de --lang=fr"
    // gives "fr".
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::string_view arg = args[i];
        // "--lang" as the last argument gives "" rather than none; "--language=x" is not taken,
        // because the character right after the name must be '='.
        if (arg == name)
            value = i + 1 < args.size() ? args[++i] : std::string();
        else if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
            value = std::string(arg.substr(name.size() + 1));
    }
    return value;
}

SStartLanguage ChooseStartLanguage(const std::vector<std::string>& args, const std::string& strSetting,
                                   const std::string& strSettingsFile, const std::string& strSystem)
{
    const std::optional<std::string> option = EarlyOptionValue(args, "--lang");
    // A refused option counts as absent for the choice, so the setting and the system still decide
    // the language its error is written in.
    const bool bOptionCarried = option && IsLanguage(*option);
    const bool bSettingCarried = IsLanguage(strSetting);
    SStartLanguage start;
    start.strCode = ChooseLanguage(bOptionCarried ? *option : std::string(),
                                   bSettingCarried ? strSetting : std::string(), strSystem);
    SetLanguage(start.strCode);
    // An empty or uncarried option is an error; a refused setting only warns, and only when no
    // option was given.
    if (option && option->empty())
        start.strError = TrFormat("--lang needs a language; this program speaks {}", CarriedLanguagesText());
    else if (option && !bOptionCarried)
        start.strError =
            TrFormat("--lang {}: not a language of this program; it speaks {}", *option, CarriedLanguagesText());
    // A setting the option overrides is not worth a word.
    else if (!option && !strSetting.empty() && !bSettingCarried)
        start.strWarning = TrFormat("warning: the settings file {} asks for Language={} under [ui], which this "
                                    "program does not speak; it speaks {}",
                                    strSettingsFile, strSetting, CarriedLanguagesText());
    return start;
}

std::string CarriedLanguagesText()
{
    std::string strText;
    for (const SLanguage& language : Languages())
        strText += (strText.empty() ? "" : ", ") + language.strCode + " (" + language.strNativeName + ")";
    return strText;
}

std::string LanguageCodesText()
{
    std::string strText;
    for (const SLanguage& language : Languages())
        strText += (strText.empty() ? "" : "|") + language.strCode;
    return strText;
}

}  // namespace text
