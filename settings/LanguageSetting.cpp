/*
 * Reads and writes the Language key of section ui through CProfileFile. Reading trims blanks and
 * tabs and lowercases ASCII letters; writing stores the given text unchanged.
 */
#include "settings/LanguageSetting.h"

std::string ReadLanguageSetting(const CProfileFile& profile)
{
    std::string strCode = profile.IniReadString(kUiSection, kLanguageKey);
    // Written by hand as often as not: " en " and "EN" mean "en".
    const size_t nFirst = strCode.find_first_not_of(" \t");
    const size_t nLast = strCode.find_last_not_of(" \t");
    // An all-blank value has no first non-blank character and becomes empty; " EN " keeps
    // positions 1 to 2, giving "EN".
    strCode = nFirst == std::string::npos ? std::string() : strCode.substr(nFirst, nLast - nFirst + 1);
    // Only A to Z are lowered, so bytes of other letters pass through as read.
    for (char& c : strCode)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return strCode;
}

bool WriteLanguageSetting(CProfileFile& profile, const std::string& strCode)
{
    return profile.IniWriteString(kUiSection, kLanguageKey, strCode);
}
