#pragma once
// The language of every text of the dialog, chosen once at start before Qt
// and any thread: --lang, else Language= under [ui] of the dialog's settings
// file, else the system's when this program carries it, else the original.
#include <string>
#include <vector>

struct SStartLanguage {
    std::string strCode;     // the language to use; always one this program carries
    std::string strError;    // --lang without a language it carries: the usage error (exit 2)
    std::string strWarning;  // Language= naming none it carries: said, then the next choice used
};

// argv's "--lang CODE" or "--lang=CODE" (the last one given counts), the
// setting's and the system's codes as read. The texts are in the language
// chosen, the one the next choice gives when the option is refused.
SStartLanguage ChooseStartLanguage(const std::vector<std::string>& args, const std::string& strSetting,
                                   const std::string& strSettingsFile, const std::string& strSystem);

// The languages carried, as a reader picks one: "zh (中文), en (English)".
std::string LanguageList();
