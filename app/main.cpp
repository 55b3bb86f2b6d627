// vantrel: the desktop dialog.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>

#include "app/AppIcon.h"
#include "app/CLoaderDlg.h"
#include "core/StandardStreams.h"
#include "core/Version.h"
#include "firmware/FirmwareReader.h"
#include "settings/LanguageSetting.h"
#include "text/Catalog.h"
#include "text/StartLanguage.h"
#include "text/SystemLanguage.h"

namespace {

// The formats come from the readers' table, so the help names every one.
std::string HelpText()
{
    // TrFormat translates this template in the language SetStartLanguage has set, so the help must
    // be built after it; the two placeholders take the firmware formats and the language codes.
    return text::TrFormat(
        "Usage: vantrel [OPTION]...\n"
        "Write a firmware file into a device over a serial line, read every block back to verify it, and\n"
        "take the device out of IAP mode again; a small serial terminal talks to the device.\n"
        "The file may be {}.\n"
        "All of it happens in one dialog: the port settings, the log, the progress bar and the terminal.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this help and exit\n"
        "  --version      print the version and exit\n"
        "  --lang CODE    the language of the window and the log: {}; without it,\n"
        "                 Language= under [ui] in the settings file, else the system's, else zh\n"
        "\n"
        "Qt's own options work as well, for example -platform NAME or -style NAME.\n"
        "vantrel-cli does the same work without a window.\n",
        FirmwareFormatsText(), text::LanguageCodesText());
}

// The language of every text, chosen before Qt and any thread start; false
// when --lang is refused (said on stderr).
bool SetStartLanguage(int argc, char** argv)
{
    // The settings file is located first because its Language= is one input to the choice, and its
    // path names the file in any warning.
    CProfileFile profile;
    profile.SetPath(profile.SettingsFilePath());
    const text::SStartLanguage start =
        text::ChooseStartLanguage(std::vector<std::string>(argv + 1, argv + argc), ReadLanguageSetting(profile),
                                  profile.Path(), text::SystemLanguage());
    if (!start.strError.empty()) {
        std::fprintf(stderr, "vantrel: %s\n", start.strError.c_str());
        return false;
    }
    // A warning does not stop the start; the next choice of language is used.
    if (!start.strWarning.empty())
        std::fprintf(stderr, "vantrel: %s\n", start.strWarning.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    OpenStandardStreams();
    IgnoreBrokenPipes();
    // The language is set before anything else so that the help below comes out in it; 2 is the
    // usage-error exit status, and a refused --lang wins over --help on the same line.
    if (!SetStartLanguage(argc, argv))
        return 2;
    // Answered before Qt starts: they work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view strArg(argv[i]);
        if (strArg == "--help" || strArg == "-h") {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
        if (strArg == "--version") {
            std::printf("vantrel %s\n", kVantrelVersion);
            return 0;
        }
    }
    // Qt reads its own options, such as -platform, from these same arguments.
    QApplication app(argc, argv);
    QApplication::setWindowIcon(AppIcon());
    CLoaderDlg dlg;
    // The dialog's result is not used: the exit status here is always 0.
    dlg.exec();
    return 0;
}
