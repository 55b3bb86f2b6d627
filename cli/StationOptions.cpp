#include "cli/StationOptions.h"

#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "cli/Outcomes.h"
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

void AddStationOptions(CLI::App& command, SStationCli& cli)
{
    command
        .add_option("--serial", cli.strSerial,
                    "write a serial number into each board at ADDR, counted from START by STEP (default 1) in "
                    "the records store, so that no number is given twice; with --serial-list, ADDR alone "
                    "(needs --records; default: key Serial of [production] in the settings file)")
        ->type_name("ADDR:START[:STEP]");
    command
        .add_option("--serial-layout", cli.strSerialLayout,
                    "how the number is written: le1..le8 or be1..be8 (binary, little or big endian), dec1..dec32 "
                    "or hex1..hex32 (ASCII digits of a fixed width); default le4")
        ->type_name("LAYOUT");
    command
        .add_option("--serial-counter", cli.strSerialCounter,
                    "the name of the counter in the records store (default: serial)")
        ->type_name("NAME");
    command
        .add_option("--serial-list", cli.strSerialList,
                    "take each board's number from FILE, one a line, each given once (with --serial ADDR)")
        ->type_name("FILE");
    command
        .add_option("--patch", cli.vecPatches, "write HEXBYTES at ADDR into each board; may be given more than once")
        ->type_name("ADDR:HEXBYTES");
    command
        .add_option("--records", cli.strRecords,
                    "keep a record of each board's run in TARGET: a SQLite file, or a PostgreSQL server "
                    "(postgresql://..., or key=value text; the password from ~/.pgpass, PGPASSFILE, a service "
                    "file or PGPASSWORD, never here)")
        ->type_name("TARGET");
    command
        .add_option("--records-spool", cli.strRecordsSpool,
                    "with a server: the SQLite file that keeps the records while it cannot be reached (default: "
                    "vantrel-spool.sqlite beside the settings file)")
        ->type_name("FILE");
    command.add_option("--station", cli.strStation, "the station's name in the records (default: the host name)")
        ->type_name("NAME");
    command.add_option("--operator", cli.strOperator, "the operator's name in the records (default: the login name)")
        ->type_name("NAME");
}

CResult<SStationOptions> ResolveStationOptions(const SStationCli& cli, const std::string& strSettingsPath)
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
        CResult<SSerialSpec> spec = ParseSerialSpec(strSerial);
        if (!spec)
            return CFailure {fmt::format("{}: {}", options.strSerialName, spec.Reason())};
        options.serial = *spec;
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

std::string RecordsFileOf(const SStationOptions& options)
{
    return IsServerTarget(options.strRecords) ? std::string() : options.strRecords;
}

CResult<SCommandStation> OpenCommandStation(const SStationOptions& options, const CDownloadOptions& download,
                                            int& nExitStatus)
{
    nExitStatus = kExitUsage;
    SCommandStation station;
    const bool bAsked =
        !options.strRecords.empty() || options.serial || !options.strSerialList.empty() || !options.vecPatches.empty();
    if (!bAsked)
        return station;
    // The one load every board's image is made from and every record names.
    station.runs.pLoad = LoadFirmware(download.strFile, LoadOptionsOf(download.eKind, download.nLoadAddress));
    EStationRefusal refusal = EStationRefusal::kNone;
    CResult<std::unique_ptr<CStation>> opened = CStation::Open(options, station.runs.pLoad, refusal);
    if (!opened) {
        nExitStatus = refusal == EStationRefusal::kRecord ? kExitRecord : kExitUsage;
        return opened.Failure();
    }
    station.pStation = std::move(*opened);
    station.runs.pStation = station.pStation.get();
    return station;
}
