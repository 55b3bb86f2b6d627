#include "text/SystemLanguage.h"

#include <cctype>

#include "text/Catalog.h"

namespace text {

std::string LanguageOfLocale(std::string_view locale)
{
    std::string code;
    for (char c : locale) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // "C" and "POSIX" name no language; a language code has two or three letters.
    if (code.size() < 2 || code.size() > 3)
        return {};
    return code;
}

std::string ChooseLanguage(std::string_view option, std::string_view setting, std::string_view system)
{
    if (!option.empty())
        return std::string(option);
    if (!setting.empty())
        return std::string(setting);
    if (IsLanguage(system))
        return std::string(system);
    return std::string(kOriginalLanguage);
}

}  // namespace text
