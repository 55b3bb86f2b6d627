#pragma once
// `vantrel-cli download`: its options, how they are read, and its run on one
// port, on several, or on each device plugged in.
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CSignalWatcher.h"
#include "cli/CliCommands.h"
#include "cli/EarlyEnd.h"
#include "cli/Monitor.h"
#include "cli/StationOptions.h"
#include "cli/WatchDownload.h"

// The options of one download, as parsed.
struct CDownloadCommand {
    CDownloadOptions options;
    std::vector<std::string> vecPorts;
    bool bYes = false;
    bool bNo = false;
    bool bJson = false;
    std::string strReport;
    bool bWatch = false;
    SWatchOptions watch;
    bool bMonitor = false;
    CMonitorOptions monitor;
    SStationTexts station;
};

CLI::App* SetUpDownload(CLI::App& app, CDownloadCommand& command);
int RunDownload(const CDownloadCommand& command, CSignalWatcher& signals, const CEarlyEnd& usage);
