#pragma once
// The language the system asks for, and the choice of language for a
// process: an option first, then the settings file, then the system, then
// the original language.
#include <string>
#include <string_view>

namespace text {

// The language code the system's settings name ("en", "zh", "de"), empty
// when they name none (unset, "C", "POSIX"). Linux: the first set of LC_ALL,
// LC_MESSAGES, LANG; Windows: the user's interface language.
std::string SystemLanguage();

// The language code of a locale name: "en_US.UTF-8" -> "en", "zh-Hans" -> "zh",
// "C" and "POSIX" -> "".
std::string LanguageOfLocale(std::string_view locale);

// The language to use: `option` (from --lang), else `setting` (Language= under
// [ui]), else the system's when this program carries it, else the original.
// An option or setting naming a language this program does not carry is
// refused by the caller, not here: see IsLanguage.
std::string ChooseLanguage(std::string_view option, std::string_view setting, std::string_view system);

}  // namespace text
