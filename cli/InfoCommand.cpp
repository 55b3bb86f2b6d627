#include "cli/InfoCommand.h"

#include "cli/CliCommands.h"
#include "cli/OptionTypes.h"
#include "text/Catalog.h"

CLI::App* SetUpInfo(CLI::App& app, CInfoCommand& command)
{
    CLI::App* pInfo =
        app.add_subcommand("info", TR_NOOP("Load FILE as a download would and list the addresses it covers"));
    AddFileOptions(*pInfo, command.strFile, command.nLoadAddress);
    return pInfo;
}

int RunInfoCommand(const CInfoCommand& command)
{
    // A file that cannot be loaded exits as a download of it does.
    return RunInfo(command.strFile, SLoadOptions {command.nLoadAddress}, kExitFile);
}
