/*
 * Chooses the language the program starts in from three sources: its arguments, the stored setting
 * and the system language. It first scans the arguments for the last --lang. It then asks the
 * catalog for a choice based on the setting and the system language. A --lang option then either
 * overrides that choice or records a problem. LanguageProblemText turns a problem into a message,
 * and EndsProgram tells which problems stop the program.
 */
#include "winapp/StartLanguage.h"

#include <optional>
#include <string_view>

#include "text/Catalog.h"
#include "text/SystemLanguage.h"

namespace {

// The option is matched either as a word of its own or followed directly by '='. So "--language"
// is not taken as the option.
constexpr std::string_view kLangOption = "--lang";

// The codes carried, as a person types them: "zh, en".
std::string CarriedCodes()
{
    std::string strCodes;
    // For the languages zh and en, this gives "zh, en".
    for (const text::SLanguage& language : text::Languages())
        strCodes += (strCodes.empty() ? "" : ", ") + language.strCode;
    return strCodes;
}

}  // namespace

SStartLanguage ChooseStartLanguage(const std::vector<std::string>& args, const std::string& strSetting,
                                   const std::string& strSystem)
{
    std::optional<std::string> option;
    // Each --lang found replaces the one before it, so the last one counts. Both "--lang" as the
    // final word and "--lang=" leave an empty option.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == kLangOption)
            option = i + 1 < args.size() ? args[++i] : std::string();
        else if (arg.starts_with(kLangOption) && arg.size() > kLangOption.size() && arg[kLangOption.size()] == '=')
            option = std::string(arg.substr(kLangOption.size() + 1));
    }
    SStartLanguage start;
    // An empty setting counts as carried, meaning no choice was made. An uncarried setting is
    // passed on as empty, so the system language decides instead.
    const bool bSettingCarried = strSetting.empty() || text::IsLanguage(strSetting);
    // A refused option is said in the language the program would have had.
    start.strCode = text::ChooseLanguage("", bSettingCarried ? strSetting : "", strSystem);
    // Option problems are checked first. A valid --lang therefore hides a bad setting: with --lang
    // en and Language=xx, the result is en and no problem is recorded.
    if (option && option->empty()) {
        start.eProblem = ELanguageProblem::kOptionMissing;
    } else if (option && !text::IsLanguage(*option)) {
        start.eProblem = ELanguageProblem::kOptionValue;
        start.strRefused = *option;
    } else if (option) {
        start.strCode = *option;
    } else if (!bSettingCarried) {
        start.eProblem = ELanguageProblem::kSetting;
        start.strRefused = strSetting;
    }
    return start;
}

std::string LanguageProblemText(const SStartLanguage& start)
{
    switch (start.eProblem) {
    case ELanguageProblem::kOptionValue:
        return text::TrFormat("--lang {}：没有这种语言。可选的语言：{}。", start.strRefused, CarriedCodes());
    case ELanguageProblem::kOptionMissing: return text::TrFormat("--lang 后缺少语言。可选的语言：{}。", CarriedCodes());
    case ELanguageProblem::kSetting:
        return text::TrFormat("设置文件 [ui] 中的 Language={} 不是可选的语言（{}），现用 {}。", start.strRefused,
                              CarriedCodes(), start.strCode);
    case ELanguageProblem::kNone: break;
    }
    // The kNone case ends up here and gives an empty text.
    return std::string();
}

bool EndsProgram(ELanguageProblem eProblem)
{
    // kSetting is only a warning, because strCode already holds the fallback language.
    return eProblem == ELanguageProblem::kOptionValue || eProblem == ELanguageProblem::kOptionMissing;
}
