#pragma once
// `vantrel-cli info`: a file loaded as a download would load it, without a device.
#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

struct CInfoCommand {
    std::string strFile;
    std::optional<uint32_t> nLoadAddress;  // --address, for a raw binary file
};

CLI::App* SetUpInfo(CLI::App& app, CInfoCommand& command);
int RunInfoCommand(const CInfoCommand& command);
