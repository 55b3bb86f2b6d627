// vantrel.exe: the serial firmware download dialog for Windows.
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "core/win32/WideText.h"
#include "settings/LanguageSetting.h"
#include "text/Catalog.h"
#include "text/StartLanguage.h"
#include "text/SystemLanguage.h"
#include "winapp/CWinLoaderDlg.h"

namespace {

// The words of the command line after the program's name.
std::vector<std::string> CommandLineArgs()
{
    std::vector<std::string> args;
    int nCount = 0;
    if (LPWSTR* pArgs = ::CommandLineToArgvW(::GetCommandLineW(), &nCount)) {
        for (int i = 1; i < nCount; ++i)
            args.push_back(WideToUtf8(pArgs[i]));
        ::LocalFree(pArgs);
    }
    return args;
}

// Chosen once, before the dialog and its threads: false when the program
// must end (a --lang it cannot follow).
bool ChooseLanguage()
{
    CProfileFile profile;
    profile.SetPath(profile.SettingsFilePath());
    const text::SStartLanguage start = text::ChooseStartLanguage(CommandLineArgs(), ReadLanguageSetting(profile),
                                                                 profile.Path(), text::SystemLanguage());
    const bool bEnds = !start.strError.empty();
    if (!bEnds && start.strWarning.empty())
        return true;
    ::MessageBoxW(nullptr, Utf8ToWide(bEnds ? start.strError : start.strWarning).c_str(), L"vantrel",
                  MB_OK | (bEnds ? MB_ICONERROR : MB_ICONWARNING));
    return !bEnds;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int)
{
    // A usage error, as the command line's programs end on one.
    constexpr int kUsageStatus = 2;
    if (!ChooseLanguage())
        return kUsageStatus;
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);
    // The log's class. Nothing to report if it is missing: the dialog then
    // cannot be made and the program ends.
    ::LoadLibraryW(L"riched20.dll");

    CWinLoaderDlg dlg;
    dlg.DoModal(hInstance);
    return 0;
}
