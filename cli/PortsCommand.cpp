/*
 * Registers the `ports` subcommand, whose --ini path is checked by kSettingsFile and then passed
 * to RunPorts, which gives the exit status.
 */
#include "cli/PortsCommand.h"

#include "cli/CliCommands.h"
#include "cli/OptionTypes.h"
#include "text/Catalog.h"

CLI::App* SetUpPorts(CLI::App& app, CPortsCommand& command)
{
    CLI::App* pPorts = app.add_subcommand("ports", TR_NOOP("List the serial ports the port search finds"));
    pPorts->add_option("--ini", command.strIni, TR_NOOP("settings file to use instead of the one beside the program"))
        ->check(kSettingsFile);
    return pPorts;
}

int RunPortsCommand(const CPortsCommand& command)
{
    return RunPorts(command.strIni);
}
