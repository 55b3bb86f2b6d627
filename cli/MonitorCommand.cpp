/*
 * Declares the monitor subcommand's options and runs it. AddMonitorOptions is shared with download
 * --monitor. When given pNeeds, each option it adds requires that option, so those flags are
 * refused without it. Before the run, the log is checked against the settings file, and any
 * problem ends the program as a usage error.
 */
#include "cli/MonitorCommand.h"

#include "cli/OptionTypes.h"
#include "cli/RunFiles.h"
#include "text/Catalog.h"

namespace {

// TR_NOOP only marks the text; it is translated when SetUpMonitor builds the footer, after the
// language has been chosen.
const char* const kMonitorKeys =
    TR_NOOP("Keys: what you type is shown until Enter sends it, in code page 936, with the line end of\n"
            "--eol; Backspace takes back a character, Ctrl-U the line. Ctrl-] or Ctrl-C ends the monitor\n"
            "and leaves the terminal as it was. Without a terminal, standard input is sent line by line,\n"
            "and its end ends the monitor once the device has gone quiet.");

}  // namespace

void AddMonitorOptions(CLI::App& command, CMonitorOptions& options, CLI::Option* pNeeds)
{
    // Collected so that each added option can be tied to pNeeds at the end.
    std::vector<CLI::Option*> vecAdded;
    vecAdded.push_back(
        command.add_flag("--hex", options.bHex, TR_NOOP("show what the device sends as hex byte pairs")));
    vecAdded.push_back(AddParsedOption<std::string>(
        command, "--eol", kLineEndOption,
        [&options](std::string strLineEnd) { options.strLineEnd = std::move(strLineEnd); },
        TR_NOOP("line end sent after each typed line: cr, lf or crlf (default crlf)")));
    vecAdded.push_back(command.add_flag("--timestamps", options.bTimestamps,
                                        TR_NOOP("start each received line with the time it began")));
    vecAdded.push_back(
        command
            .add_option("--log", options.strLog, TR_NOOP("also append what is shown of the device's output to FILE"))
            ->type_name("FILE"));
    if (pNeeds) {
        for (CLI::Option* pOption : vecAdded)
            pOption->needs(pNeeds);
    }
}

CLI::App* SetUpMonitor(CLI::App& app, CMonitorCommand& command)
{
    CLI::App* pMonitor = app.add_subcommand(
        "monitor", TR_NOOP("Show what the device sends and send it what you type, a line at a time"));
    pMonitor->add_option("--port", command.port.strPort, TR_NOOP("COMn or a device path"))
        ->check(kPortText)
        ->required();
    AddParsedOption<int>(
        *pMonitor, "--baud", kBitRateOption, [&command](int nBaudRate) { command.port.nBaudRate = nBaudRate; },
        TR_NOOP("bit rate (default: the settings file)"));
    // No pNeeds here: under monitor these options stand on their own.
    AddMonitorOptions(*pMonitor, command.options, nullptr);
    pMonitor
        ->add_option("--ini", command.port.strIni,
                     TR_NOOP("settings file to read instead of the dialog's (never written)"))
        ->check(kSettingsFile);
    pMonitor->footer(std::string(text::Tr(kMonitorKeys)) + "\n\n" +
                     std::string(text::Tr("Exit status: 0 when you ended it, 2 for a usage error, 4 when the port "
                                          "cannot be\nopened or goes away.")));
    return pMonitor;
}

int RunMonitorCommand(const CMonitorCommand& command, CSignalWatcher& signals, const CEarlyEnd& usage)
{
    // The log to be appended is weighed against the settings file to be read. A non-empty problem
    // goes through usage, which exits with kExitUsage before any port is opened and also writes a
    // JSON error event when --json was given.
    if (const std::string strProblem = OutputIsInputProblem(
            {{"--log", command.options.strLog}}, {{TR_NOOP("settings file"), CliSettingsPath(command.port.strIni)}});
        !strProblem.empty())
        return usage(strProblem);
    return RunMonitor(command.port, command.options, signals);
}
