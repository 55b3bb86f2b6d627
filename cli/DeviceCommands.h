#pragma once
// `vantrel-cli read` and `vantrel-cli verify`: runs on one device that write
// nothing to it; their options, how they are read, and their run.
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CSignalWatcher.h"
#include "cli/CliCommands.h"
#include "cli/EarlyEnd.h"

// The options of a read or a verify, as parsed: one port, never a question.
struct CDeviceCommand {
    CDownloadOptions options;  // the ranges of a read, where a raw binary file's first byte goes for a verify
    bool bJson = false;
};

CLI::App* SetUpRead(CLI::App& app, CDeviceCommand& command);
CLI::App* SetUpVerify(CLI::App& app, CDeviceCommand& command);
int RunDeviceCommand(const CDeviceCommand& command, CSignalWatcher& signals, const CEarlyEnd& usage);
