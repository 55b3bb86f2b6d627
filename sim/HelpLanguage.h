#pragma once
// --lang for a simulator's command line, and its help in the language
// chosen (the language itself is chosen before the options are made).
#include <CLI/CLI.hpp>

#include "text/Catalog.h"
#include "text/StartLanguage.h"

// Adds --lang, then puts the descriptions, which are the originals marked
// where they are given, into the language chosen.
inline void TranslateSimulatorHelp(CLI::App& app)
{
    app.add_option("--lang")
        ->description(text::TrFormat("the language of the messages and the help: {} (default: the system's language, "
                                     "else zh)",
                                     text::LanguageCodesText()))
        ->type_name("CODE");
    app.description(std::string(text::Tr(app.get_description())));
    for (CLI::Option* pOption : app.get_options())
        pOption->description(std::string(text::Tr(pOption->get_description())));
}
