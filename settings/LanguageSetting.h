#pragma once
// Section "ui" of the settings file: the language a person reads
// (Language=zh, Language=en). Empty when not set: the system then chooses.
#include <string>

#include "settings/ProfileFile.h"

inline constexpr const char* kUiSection = "ui";
inline constexpr const char* kLanguageKey = "Language";

std::string ReadLanguageSetting(const CProfileFile& profile);
bool WriteLanguageSetting(CProfileFile& profile, const std::string& strCode);
