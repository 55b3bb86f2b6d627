#pragma once
// The language vantrel.exe starts in: "--lang zh|en" on its command line,
// else Language= under [ui] of the settings file, else the system's when
// this program carries it, else the original.
#include <string>
#include <vector>

enum class ELanguageProblem {
    kNone,
    kOptionValue,    // --lang names a language not carried: the program ends
    kOptionMissing,  // --lang without a language: the program ends
    kSetting,        // Language= names a language not carried: a warning, then the next choice
};

struct SStartLanguage {
    std::string strCode;
    ELanguageProblem eProblem = ELanguageProblem::kNone;
    std::string strRefused;  // the option's or the setting's text that was refused
};

// args: the command line after the program's name; "--lang en" and
// "--lang=en" both work, the last one given counts, other words are left to
// the program.
SStartLanguage ChooseStartLanguage(const std::vector<std::string>& args, const std::string& strSetting,
                                   const std::string& strSystem);
// What was refused, in the current language; empty for none.
std::string LanguageProblemText(const SStartLanguage& start);
// Whether the problem ends the program (a usage error, exit status 2).
bool EndsProgram(ELanguageProblem eProblem);
