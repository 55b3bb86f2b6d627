#pragma once
// The language of vantrel-cli's texts: --lang, else Language= under [ui] of
// the settings file the command reads (--ini's, else the dialog's), else the
// system's, else zh.
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// Chooses the language once, before any thread and before the options are
// made (their help is in it). A Language= the program does not carry is
// warned of on standard error and passed over. Gives the refusal of a --lang
// the program does not carry (a usage error); empty when the choice stands.
std::string ChooseCliLanguage(const std::vector<std::string>& args);
// Adds --lang to a command; the choice itself was made before the parse.
void AddLanguageOption(CLI::App& command);
// Puts the help of a command and of its subcommands into the language
// chosen: their descriptions are the originals, marked where they are made.
void TranslateHelp(CLI::App& command);
