#include "cli/Language.h"

#include "cli/Console.h"
#include "core/FileSystem.h"
#include "settings/LanguageSetting.h"
#include "settings/ProfileFile.h"
#include "text/Catalog.h"
#include "text/StartLanguage.h"
#include "text/SystemLanguage.h"

namespace {

// Language= of the settings file the command will read, as written there
// (empty when unset); strPath: that file.
std::string SettingsLanguage(const std::vector<std::string>& args, std::string& strPath)
{
    CProfileFile profile;
    const std::optional<std::string> ini = text::EarlyOptionValue(args, "--ini");
    strPath = ini ? *ini : profile.SettingsFilePath("vantrel");
    // Only a regular file is read here: a FIFO would hold the program before
    // it has said a word, and --ini's own check says what is wrong with it.
    if (const CResult<EPathKind> kind = PathKindOf(strPath); !kind || *kind != EPathKind::kRegularFile)
        return std::string();
    profile.SetPath(strPath);
    return ReadLanguageSetting(profile);
}

}  // namespace

std::string ChooseCliLanguage(const std::vector<std::string>& args)
{
    std::string strPath;
    const std::string strSetting = SettingsLanguage(args, strPath);
    const text::SStartLanguage start = text::ChooseStartLanguage(args, strSetting, strPath, text::SystemLanguage());
    if (!start.strWarning.empty())
        WriteToolLine(start.strWarning);
    return start.strError;
}

void AddLanguageOption(CLI::App& command)
{
    command.add_option("--lang")
        ->description(text::TrFormat("the language of the messages and the help: {} (default: key Language of [ui] in "
                                     "the settings file, else the system's language, else zh)",
                                     text::LanguageCodesText()))
        ->type_name("CODE");
}

void TranslateHelp(CLI::App& command)
{
    command.description(std::string(text::Tr(command.get_description())));
    for (CLI::Option* pOption : command.get_options())
        pOption->description(std::string(text::Tr(pOption->get_description())));
    for (CLI::App* pSubcommand : command.get_subcommands([](CLI::App*) { return true; }))
        TranslateHelp(*pSubcommand);
}
