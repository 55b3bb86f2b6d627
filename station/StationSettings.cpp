#include "station/StationSettings.h"

#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "settings/ProductionSettings.h"

namespace {

// The spool of a server store, when neither option nor key names one: beside
// the settings file in use, where the station's own files are.
constexpr const char* kDefaultSpoolName = "vantrel-spool.sqlite";

// The option's text when given, else the key's.
const std::string& Either(const std::string& strOption, const std::string& strKey)
{
    return strOption.empty() ? strKey : strOption;
}

}  // namespace

CResult<SStationOptions> ResolveStationOptions(const SStationTexts& cli, const std::string& strSettingsPath)
{
    const CProfileFile profile(strSettingsPath);
    const SProductionSettings keys = ReadProductionSettings(profile);
    SStationOptions options;
    options.strRecords = Either(cli.strRecords, keys.strRecords);
    // The number's source is one thing: a --serial given on the command line
    // is not joined to a list the settings file names.
    const bool bOptionNumbers = !cli.strSerial.empty() || !cli.strSerialList.empty();
    // A refusal names where the target came from, or where it is missing.
    const bool bRecordsKey = cli.strRecords.empty() && (!keys.strRecords.empty() || !bOptionNumbers);
    options.strRecordsName = bRecordsKey ? "Records=" : "--records";
    options.strRecordsSpool = Either(cli.strRecordsSpool, keys.strRecordsSpool);
    if (options.strRecordsSpool.empty())
        options.strRecordsSpool = (std::filesystem::path(FolderOf(strSettingsPath)) / kDefaultSpoolName).string();
    options.strStation = Either(cli.strStation, keys.strStation);
    options.strOperator = Either(cli.strOperator, keys.strOperator);
    const std::string& strSerial = bOptionNumbers ? cli.strSerial : keys.strSerial;
    options.strSerialName = bOptionNumbers ? "--serial" : "Serial=";
    options.strSerialList = bOptionNumbers ? cli.strSerialList : keys.strSerialList;
    options.strSerialListName = bOptionNumbers ? "--serial-list" : "SerialList=";
    if (!strSerial.empty()) {
        CResult<SSerialNumbering> numbering = ParseSerialNumbering(strSerial);
        if (!numbering)
            return CFailure {fmt::format("{}: {}", options.strSerialName, numbering.Reason())};
        options.serial = *numbering;
    }
    if (const std::string& strLayout = Either(cli.strSerialLayout, keys.strSerialLayout); !strLayout.empty()) {
        CResult<SSerialLayout> layout = ParseSerialLayout(strLayout);
        if (!layout) {
            return CFailure {fmt::format("{}: {}", cli.strSerialLayout.empty() ? "SerialLayout=" : "--serial-layout",
                                         layout.Reason())};
        }
        options.serialLayout = *layout;
    }
    if (const std::string& strCounter = Either(cli.strSerialCounter, keys.strSerialCounter); !strCounter.empty())
        options.strSerialCounter = strCounter;
    std::vector<std::string> vecPatches = cli.vecPatches;
    const char* pPatchName = "--patch";
    if (vecPatches.empty()) {
        pPatchName = "Patch=";
        std::istringstream words(keys.strPatch);
        for (std::string strWord; words >> strWord;)
            vecPatches.push_back(strWord);
    }
    for (const std::string& strPatch : vecPatches) {
        CResult<SPatch> patch = ParsePatch(strPatch);
        if (!patch)
            return CFailure {fmt::format("{}: {}", pPatchName, patch.Reason())};
        options.vecPatches.push_back(std::move(*patch));
    }
    return options;
}

bool StationAsked(const SStationOptions& options)
{
    return !options.strRecords.empty() || options.serial || !options.strSerialList.empty() ||
           !options.vecPatches.empty();
}

std::string RecordsFileOf(const SStationOptions& options)
{
    return IsServerTarget(options.strRecords) ? std::string() : options.strRecords;
}
