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

// The station's options as the command line gave them, unparsed: each is
// read where the settings file's key would be, and refused in the same words.
struct SStationCli {
    std::string strRecords;
    std::string strRecordsSpool;
    std::string strStation;
    std::string strOperator;
    std::string strSerial;
    std::string strSerialLayout;
    std::string strSerialCounter;
    std::string strSerialList;
    std::vector<std::string> vecPatches;
};

void AddStationOptions(CLI::App& command, SStationCli& cli);

// The station's options: each option given wins over its key of section
// "production" of the settings file strSettingsPath; the serial number's
// source (--serial with --serial-list) is taken whole from one of them.
// Refused, naming the option or key, for a text that does not parse.
CResult<SStationOptions> ResolveStationOptions(const SStationCli& cli, const std::string& strSettingsPath);

// The SQLite file the records go to, which a run must not read; empty for
// none or a server.
std::string RecordsFileOf(const SStationOptions& options);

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
