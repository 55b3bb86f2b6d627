#pragma once
// The options of a production station on the download command: the records
// of runs and the bytes each board gets of its own, with section
// "production" of the settings file filling in what the command line leaves
// open.
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CliCommands.h"
#include "cli/PortsDownload.h"
#include "core/Result.h"
#include "station/Station.h"
#include "station/StationSettings.h"

// The options, each stored as given in cli.
void AddStationOptions(CLI::App& command, SStationTexts& cli);

// The station of a download command, opened before any port is looked at;
// none (empty) when the options ask nothing of one. Refused with the reason
// and nExitStatus: kExitRecord for a store that cannot be used, else
// kExitUsage.
struct SCommandStation {
    std::unique_ptr<CStation> pStation;
    SStationRuns runs;
};
CResult<SCommandStation> OpenCommandStation(const SStationOptions& options, const CDownloadOptions& download,
                                            int& nExitStatus);
