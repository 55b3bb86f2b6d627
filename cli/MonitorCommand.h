#pragma once
// `vantrel-cli monitor`: its options, how they are read, and its run.
#include <CLI/CLI.hpp>

#include "cli/CSignalWatcher.h"
#include "cli/CliCommands.h"
#include "cli/EarlyEnd.h"
#include "cli/Monitor.h"

// The options of `monitor`, as parsed.
struct CMonitorCommand {
    CDownloadOptions port;  // the port, the bit rate and the settings file only
    CMonitorOptions options;
};

// How the monitor shows and sends, for `monitor` and for `download --monitor`;
// pNeeds: the option these need, or none.
void AddMonitorOptions(CLI::App& command, CMonitorOptions& options, CLI::Option* pNeeds);

CLI::App* SetUpMonitor(CLI::App& app, CMonitorCommand& command);
int RunMonitorCommand(const CMonitorCommand& command, CSignalWatcher& signals, const CEarlyEnd& usage);
