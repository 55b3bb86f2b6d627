/*
 * Registers the production-station options on a download command and opens the station they ask
 * for. AddStationOptions binds each option to a text field of SStationTexts. OpenCommandStation
 * takes SStationOptions, loads the firmware once and hands that load to CStation::Open. It then
 * returns the station together with SStationRuns pointing at it.
 */
#include "cli/StationOptions.h"

#include "cli/Outcomes.h"
#include "text/Catalog.h"

void AddStationOptions(CLI::App& command, SStationTexts& cli)
{
    // Only the option texts are kept here; for example, --serial 0x1000:1 is stored as that text.
    // type_name sets the placeholder that help shows.
    command
        .add_option("--serial", cli.strSerial,
                    TR_NOOP("write a serial number into each board at ADDR, counted from START by STEP (default 1) in "
                            "the records store, so that no number is given twice; with --serial-list, ADDR alone "
                            "(needs --records; default: key Serial of [production] in the settings file)"))
        ->type_name("ADDR:START[:STEP]");
    command
        .add_option(
            "--serial-layout", cli.strSerialLayout,
            TR_NOOP("how the number is written: le1..le8 or be1..be8 (binary, little or big endian), dec1..dec32 "
                    "or hex1..hex32 (ASCII digits of a fixed width); default le4"))
        ->type_name("LAYOUT");
    command
        .add_option("--serial-counter", cli.strSerialCounter,
                    TR_NOOP("the name of the counter in the records store (default: serial)"))
        ->type_name("NAME");
    command
        .add_option("--serial-list", cli.strSerialList,
                    TR_NOOP("take each board's number from FILE, one a line, each given once (with --serial ADDR)"))
        ->type_name("FILE");
    command
        .add_option("--patch", cli.vecPatches,
                    TR_NOOP("write HEXBYTES at ADDR into each board; may be given more than once"))
        ->type_name("ADDR:HEXBYTES")
        // One value each time: the firmware file after it stays the file.
        ->allow_extra_args(false);
    command
        .add_option("--records", cli.strRecords,
                    TR_NOOP("keep a record of each board's run in TARGET: a SQLite file, or a PostgreSQL server "
                            "(postgresql://..., or key=value text; the password from ~/.pgpass, PGPASSFILE, a service "
                            "file or PGPASSWORD, never here)"))
        ->type_name("TARGET");
    command
        .add_option(
            "--records-spool", cli.strRecordsSpool,
            TR_NOOP("with a server: the SQLite file that keeps the records while it cannot be reached (default: "
                    "vantrel-spool.sqlite beside the settings file)"))
        ->type_name("FILE");
    command
        .add_option("--station", cli.strStation, TR_NOOP("the station's name in the records (default: the host name)"))
        ->type_name("NAME");
    command
        .add_option("--operator", cli.strOperator,
                    TR_NOOP("the operator's name in the records (default: the login name)"))
        ->type_name("NAME");
}

CResult<SCommandStation> OpenCommandStation(const SStationOptions& options, const CDownloadOptions& download,
                                            int& nExitStatus)
{
    // This is set before any return, so a refusal always carries an exit status. On success it
    // stays kExitUsage, and the caller goes by the result.
    nExitStatus = kExitUsage;
    SCommandStation station;
    // --station and --operator alone open no station. Only a store, a serial number, a serial list
    // or a patch does, and with none of these the result is an empty SCommandStation.
    const bool bAsked =
        !options.strRecords.empty() || options.serial || !options.strSerialList.empty() || !options.vecPatches.empty();
    if (!bAsked)
        return station;
    // The one load every board's image is made from and every record names.
    station.runs.pLoad = LoadFirmware(download.strFile, LoadOptionsOf(download.eKind, download.nLoadAddress));
    EStationRefusal refusal = EStationRefusal::kNone;
    // Open reports through refusal whether the store is what failed. A record refusal maps to
    // kExitRecord and any other to kExitUsage.
    CResult<std::unique_ptr<CStation>> opened = CStation::Open(options, station.runs.pLoad, refusal);
    if (!opened) {
        nExitStatus = refusal == EStationRefusal::kRecord ? kExitRecord : kExitUsage;
        return opened.Failure();
    }
    // runs.pStation points at the object pStation owns. Moving the returned SCommandStation moves
    // the unique_ptr but not that object, so the pointer stays valid for as long as pStation holds
    // it.
    station.pStation = std::move(*opened);
    station.runs.pStation = station.pStation.get();
    return station;
}
