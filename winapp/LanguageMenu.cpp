/*
 * Builds the language popup of the system menu and reads its commands. Each language gets a
 * command ID worked out from its index in text::Languages(), and commands are mapped back through
 * that same index, so the list must keep its order between building the menu and handling a
 * choice. SaveLanguageChoice stores the chosen code in the settings file.
 */
#include "winapp/LanguageMenu.h"

#include <vector>

#include "core/win32/WideText.h"
#include "settings/LanguageSetting.h"
#include "winapp/DialogTexts.h"
#include "winapp/resource.h"

namespace {

UINT CommandOf(size_t nIndex)
{
    // For example, index 0 gives 0x0100 and index 2 gives 0x0120, which leaves the low four bits
    // of each ID at zero.
    return static_cast<UINT>(IDM_LANGUAGE_FIRST + IDM_LANGUAGE_STEP * nIndex);
}

}  // namespace

void AppendLanguageMenu(HMENU hSysMenu, std::string_view checked)
{
    const HMENU hPopup = ::CreatePopupMenu();
    const std::vector<text::SLanguage> languages = text::Languages();
    for (size_t i = 0; i < languages.size(); ++i)
        ::AppendMenuW(hPopup, MF_STRING | (languages[i].strCode == checked ? MF_CHECKED : MF_UNCHECKED), CommandOf(i),
                      Utf8ToWide(languages[i].strNativeName).c_str());
    // The system menu owns the popup from here and destroys it with itself.
    ::AppendMenuW(hSysMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hPopup), TrWide(kLanguageMenuText).c_str());
}

std::string LanguageOfCommand(WPARAM nCommand)
{
    const std::vector<text::SLanguage> languages = text::Languages();
    for (size_t i = 0; i < languages.size(); ++i) {
        // The system uses the low four bits of a system command for itself, so they are masked off
        // before comparing; 0x0113 matches index 1's 0x0110.
        if ((nCommand & 0xFFF0) == CommandOf(i))
            return languages[i].strCode;
    }
    // An empty result tells the caller that the command is not a language item.
    return std::string();
}

void CheckLanguageItem(HMENU hSysMenu, std::string_view code)
{
    const std::vector<text::SLanguage> languages = text::Languages();
    for (size_t i = 0; i < languages.size(); ++i)
        ::CheckMenuItem(hSysMenu, CommandOf(i),
                        MF_BYCOMMAND | (languages[i].strCode == code ? MF_CHECKED : MF_UNCHECKED));
}

std::string SaveLanguageChoice(const std::string& strCode)
{
    CProfileFile profile;
    profile.SetPath(profile.SettingsFilePath());
    // A file this user may not write hands the settings over to the per-user
    // file, as every other setting's write does.
    if (WriteLanguageSetting(profile, strCode) ||
        (profile.IniFallBackToUserFile() && WriteLanguageSetting(profile, strCode)))
        return std::string();
    // Reached when both writes fail, or when the fall back is refused. The message names the path
    // and the write error that the profile holds after its last attempt.
    return text::TrFormat("无法写入设置文件 {}：{}", profile.Path(), profile.IniWriteError());
}
