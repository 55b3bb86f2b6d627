#pragma once
// `vantrel-cli ports`: the serial ports the port search finds.
#include <string>

#include <CLI/CLI.hpp>

struct CPortsCommand {
    std::string strIni;  // the settings file, or the one beside the program
};

CLI::App* SetUpPorts(CLI::App& app, CPortsCommand& command);
int RunPortsCommand(const CPortsCommand& command);
