#pragma once
// The system menu's language popup ("语言"): one item per language carried,
// by its native name, the one chosen checked. A choice is written to the
// settings file (Language= under [ui]) and counts from the next start.
#include <string>
#include <string_view>

#include <windows.h>

#include "text/Catalog.h"

inline constexpr const char* kLanguageMenuText = TR_NOOP("语言");
inline constexpr const char* kLanguageAtNextStartText = TR_NOOP("语言将在下次启动时更改。");

// Appends the popup, the language `checked` checked.
void AppendLanguageMenu(HMENU hSysMenu, std::string_view checked);
// The language a system command of the popup stands for; empty for any other
// command.
std::string LanguageOfCommand(WPARAM nCommand);
// Moves the check mark to that language's item.
void CheckLanguageItem(HMENU hSysMenu, std::string_view code);
// Writes the language for the next start into the settings file; empty, or
// why it could not be written (in the current language).
std::string SaveLanguageChoice(const std::string& strCode);
