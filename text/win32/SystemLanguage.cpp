#include <windows.h>

#include "text/SystemLanguage.h"

namespace text {

std::string SystemLanguage()
{
    // The user's display language, as Windows' own dialogs use it.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return {};
    std::string ascii;
    for (const wchar_t* p = name; *p && *p < 128; ++p)
        ascii += static_cast<char>(*p);
    return LanguageOfLocale(ascii);
}

}  // namespace text
