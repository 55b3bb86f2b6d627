#pragma once
// --lang CODE, the language of a program's texts, taken from the command
// line before its options are parsed: the help and the parser's own messages
// are made in that language, so it must be chosen first. The parser then
// takes --lang as one of its options, for its help and nothing more.
#include <optional>
#include <string>
#include <vector>

#include "text/Catalog.h"
#include "text/SystemLanguage.h"

// The value the last `strName VALUE` or `strName=VALUE` before a "--" gives;
// none when the arguments give none, "" for the name with nothing after it.
inline std::optional<std::string> EarlyOptionValue(const std::vector<std::string>& args, const std::string& strName)
{
    std::optional<std::string> value;
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == strName)
            value = i + 1 < args.size() ? args[++i] : std::string();
        else if (args[i].starts_with(strName + "="))
            value = args[i].substr(strName.size() + 1);
    }
    return value;
}

// "zh (中文), en (English)": the languages the program carries, each as
// --lang and Language= take it, with its own name.
inline std::string CarriedLanguagesText()
{
    std::string strText;
    for (const text::SLanguage& language : text::Languages())
        strText += (strText.empty() ? "" : ", ") + language.strCode + " (" + language.strNativeName + ")";
    return strText;
}

// Why --lang CODE is refused: the program does not carry that language.
inline std::string LanguageOptionRefusal(const std::string& strCode)
{
    if (strCode.empty())
        return text::TrFormat("--lang needs a language; this program speaks {}", CarriedLanguagesText());
    return text::TrFormat("--lang {}: not a language of this program; it speaks {}", strCode, CarriedLanguagesText());
}

// "zh|en": the codes --lang takes, for its help.
inline std::string LanguageCodesText()
{
    std::string strText;
    for (const text::SLanguage& language : text::Languages())
        strText += (strText.empty() ? "" : "|") + language.strCode;
    return strText;
}

// Chooses the language of every text from now on, once, before any thread:
// --lang, else strSetting (a language the program carries, or empty), else
// the system's when carried, else the original. A --lang the program does not
// carry leaves the rest to choose and gives its refusal, a usage error,
// written in the language chosen; empty when --lang is good or not given.
inline std::string ChooseStartLanguage(const std::optional<std::string>& option, const std::string& strSetting)
{
    const bool bOptionCarried = option && text::IsLanguage(*option);
    text::SetLanguage(
        text::ChooseLanguage(bOptionCarried ? *option : std::string(), strSetting, text::SystemLanguage()));
    return option && !bOptionCarried ? LanguageOptionRefusal(*option) : std::string();
}
