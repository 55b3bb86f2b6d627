// vantrel-cli: the download engine without a window, for scripts and
// production lines. Its log is the dialog's log, line for line. Each
// subcommand reads its own options and runs in a file of its own; what they
// share is here: the standard streams, the signals, the early end, and which
// subcommand runs.
#include <algorithm>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "core/StandardStreams.h"
#include "core/Version.h"
#include "cli/CSignalWatcher.h"
#include "cli/Console.h"
#include "cli/DeviceCommands.h"
#include "cli/DownloadCommand.h"
#include "cli/EarlyEnd.h"
#include "cli/InfoCommand.h"
#include "cli/Language.h"
#include "cli/MonitorCommand.h"
#include "cli/Outcomes.h"
#include "cli/PortsCommand.h"
#include "cli/RecordsCommand.h"
#include "text/Catalog.h"

namespace {

// Whether --json was asked for, looked at before the options are parsed: a
// command line that does not parse still owes a JSON reader its error.
bool JsonAsked(const std::vector<std::string>& args)
{
    for (const std::string& strArg : args) {
        if (strArg == "--")
            return false;
        if (strArg == "--json")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not become
    // the port, and a reader that goes away must not kill a run mid-protocol.
    OpenStandardStreams();
    IgnoreBrokenPipes();
    PrepareConsole();
    // Ctrl-C, SIGTERM and SIGHUP are taken by the watcher alone, for the whole run of
    // the program; threads started later inherit the mask.
    BlockTerminationSignals();
    CSignalWatcher signals(kExitCancelled);

    std::vector<std::string> args = CommandLineArguments(argc, argv);
    const CEarlyEnd usage(JsonAsked(args));
    // The language first: the help and every message below are made in it.
    if (const std::string strRefusal = ChooseCliLanguage(args); !strRefusal.empty())
        return usage(strRefusal);

    CLI::App app {TR_NOOP("vantrel-cli: write a firmware file into a device over a serial line and verify it; "
                          "read a device into a file, or compare it with one")};
    app.name("vantrel-cli");
    // A path that begins with "/" is a file on Windows too, not an option;
    // every option of ours begins with "-". Subcommands take this over.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer(std::string(text::Tr("vantrel-cli --version, on its own, prints the program's version.")) + "\n\n" +
               ExitStatusHelp());
    CDownloadCommand download;
    CMonitorCommand monitor;
    CDeviceCommand read;
    CDeviceCommand verify;
    CInfoCommand info;
    CPortsCommand ports;
    CRecordsCommand records;
    CLI::App* pDownload = SetUpDownload(app, download);
    CLI::App* pRead = SetUpRead(app, read);
    CLI::App* pVerify = SetUpVerify(app, verify);
    CLI::App* pInfo = SetUpInfo(app, info);
    CLI::App* pPorts = SetUpPorts(app, ports);
    CLI::App* pMonitor = SetUpMonitor(app, monitor);
    CLI::App* pRecords = SetUpRecords(app, records);
    AddLanguageOption(app);
    for (CLI::App* pCommand : {pDownload, pRead, pVerify, pInfo, pPorts, pMonitor, pRecords})
        AddLanguageOption(*pCommand);
    TranslateHelp(app);
    // The program's own version only when asked on its own: in a mistyped
    // command ("donwload fw.hex --version 1.2.3") it is the file's version,
    // and a script must not take the answer for a finished download.
    if (!args.empty() && args.front() == "--version") {
        if (args.size() == 1) {
            std::printf("vantrel-cli %s\n", kVantrelVersion);
            return kExitSuccess;
        }
        return usage(std::string(text::Tr("--version is asked on its own, without other arguments")));
    }
    const auto isSubcommand = [&](const std::string& strWord) {
        return pDownload->check_name(strWord) || pRead->check_name(strWord) || pVerify->check_name(strWord) ||
               pInfo->check_name(strWord) || pPorts->check_name(strWord) || pMonitor->check_name(strWord) ||
               pRecords->check_name(strWord);
    };
    if (!args.empty() && !args.front().starts_with('-') && !isSubcommand(args.front()))
        return usage(text::TrFormat("'{}' is not a subcommand: download, read, verify, monitor, info, ports or records",
                                    args.front()));
    try {
        // CLI11 takes the arguments last first.
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }
    if (pInfo->parsed())
        return RunInfoCommand(info);
    if (pPorts->parsed())
        return RunPortsCommand(ports);
    if (pRecords->parsed())
        return RunRecordsCommand(records, usage);
    if (pMonitor->parsed())
        return RunMonitorCommand(monitor, signals, usage);
    if (pRead->parsed())
        return RunDeviceCommand(read, signals, usage);
    if (pVerify->parsed())
        return RunDeviceCommand(verify, signals, usage);
    return RunDownload(download, signals, usage);
}
