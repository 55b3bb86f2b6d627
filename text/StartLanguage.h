#pragma once
// The language a program starts in, chosen once before any thread: --lang,
// else Language= under [ui] of its settings file, else the system's when
// the program carries it, else the original. Every program (the dialogs, the
// command line, the simulators) chooses so, and refuses alike.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The value the last `name VALUE` or `name=VALUE` before a "--" gives; none
// when the arguments give none, "" for the name with nothing after it. Read
// before a program's options are parsed: their help is made in the language.
std::optional<std::string> EarlyOptionValue(const std::vector<std::string>& args, std::string_view name);

struct SStartLanguage {
    std::string strCode;     // the language chosen: always one the program carries
    std::string strError;    // --lang naming none it carries: a usage error (exit status 2)
    std::string strWarning;  // Language= naming none it carries: said, and the next choice used
};

// Chooses the language and sets it (text::SetLanguage). args: the command
// line after the program's name; strSetting: Language= as read (empty when
// unset), from strSettingsFile. The error and the warning are written in the
// language chosen, which a refused --lang leaves to the setting and the system.
SStartLanguage ChooseStartLanguage(const std::vector<std::string>& args, const std::string& strSetting,
                                   const std::string& strSettingsFile, const std::string& strSystem);

// "zh (中文), en (English)": the languages carried, each as --lang and
// Language= take it, with its own name.
std::string CarriedLanguagesText();
// "zh|en": the codes --lang takes, for a help text.
std::string LanguageCodesText();

}  // namespace text
