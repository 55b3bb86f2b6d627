/*
 * Declares the download subcommand and runs it. SetUpDownload binds each option to a field of
 * CDownloadCommand and ties options together: --watch against --port, --port-filter and
 * --include-present needing --watch, --no against --yes, --monitor against --watch. RunDownload
 * reads those fields after parsing. It checks, in order, what can be refused before a device is
 * touched: the load address, the monitor's limits, the station options, outputs against inputs,
 * the monitor log, the report, the station and the prepared ports. It returns through usage at the
 * first refusal, and only then hands off to CWatch or RunPortsDownload.
 */
#include "cli/DownloadCommand.h"

#include "cli/CsvReport.h"
#include "cli/MonitorCommand.h"
#include "cli/OptionTypes.h"
#include "cli/PortsDownload.h"
#include "cli/RunFiles.h"
#include "text/Catalog.h"

// Every option writes straight into command's fields, so command must outlive the parse and be
// what RunDownload is later given.
CLI::App* SetUpDownload(CLI::App& app, CDownloadCommand& command)
{
    CDownloadOptions& download = command.options;
    CLI::App* pDownload =
        app.add_subcommand("download", TR_NOOP("Write FILE into the device, read it back and compare"));
    AddFileOptions(*pDownload, download.strFile, download.nLoadAddress);
    // Each --port given appends one name to vecPorts. pPort is kept so that --watch can exclude
    // it.
    auto* pPort =
        pDownload
            ->add_option("--port", command.vecPorts,
                         TR_NOOP("COMn, AUTOCHECK or a device path (default: the dialog's settings file); given "
                                 "more than once, the ports are written at once"))
            ->check(kPortText);
    // pWatch is kept so that the two filter options can need it and --monitor can exclude it.
    auto* pWatch =
        pDownload
            ->add_flag("--watch", command.bWatch,
                       TR_NOOP("wait for serial devices to be plugged in and write each new one, once until it "
                               "is unplugged, until Ctrl-C; a path the settings file pins counts when it appears"))
            ->excludes(pPort);
    pDownload
        ->add_option("--port-filter", command.watch.strPortFilter,
                     TR_NOOP("with --watch: only devices whose path or name matches GLOB, e.g. 'ttyUSB*' or 'COM1?'"))
        ->check(kPortFilter)
        ->needs(pWatch);
    pDownload
        ->add_flag("--include-present", command.watch.bIncludePresent,
                   TR_NOOP("with --watch: also write the devices present at the start"))
        ->needs(pWatch);
    AddConnectionOptions(*pDownload, download, TR_NOOP("version A.B.C of the file being written"));
    auto* pYes = pDownload->add_flag("--yes", command.bYes,
                                     TR_NOOP("answer Yes to the question whether to write an older version"));
    // Because --yes and --no exclude each other, at most one answer is fixed; with neither,
    // RunDownload asks.
    pDownload->add_flag("--no", command.bNo, TR_NOOP("answer No to that question"))->excludes(pYes);
    pDownload->add_flag(
        "--json", command.bJson,
        TR_NOOP("write JSON Lines on standard output instead of the log: start, log, progress, result and "
                "summary events"));
    pDownload->add_option("--report", command.strReport,
                          TR_NOOP("append a CSV row per port to FILE.csv: UTC time, port, USB serial number, file, its "
                                  "SHA-256, result, bytes, seconds"));
    // Both fields are set from one parsed SWindowChoice, so the window count and the auto flag
    // always come from the same --window.
    AddParsedOption<SWindowChoice>(
        *pDownload, "--window", kWindowChoiceOption,
        [&download](SWindowChoice window) {
            download.nWindow = window.nWindow;
            download.bWindowAuto = window.bAuto;
        },
        TR_NOOP(
            "send up to N flash commands ahead of their replies (default: key SendAhead of the settings file, else 1, "
            "the strict exchange); auto: start wide and halve at each wrong reply until the device keeps up; for USB "
            "adapters that hold replies back, see the README"));
    pDownload->add_flag(
        "--skip-unchanged", download.bSkipUnchanged,
        TR_NOOP("read each block first and write only the blocks that differ (default: key SkipUnchanged "
                "of the settings file); meant, as read and verify are, for devices that keep their "
                "application in IAP mode: one that clears it then gets every block written"));
    auto* pMonitor = pDownload
                         ->add_flag("--monitor", command.bMonitor,
                                    TR_NOOP("after a download that went through, go on from the same port at the same "
                                            "bit rate and show what the application prints, as `monitor` does, "
                                            "until Ctrl-C; the exit status stays the download's"))
                         ->excludes(pWatch);
    AddMonitorOptions(*pDownload, command.monitor, pMonitor);
    AddStationOptions(*pDownload, command.station);
    pDownload->footer(ExitStatusHelp());
    return pDownload;
}

// Returns the exit status. Every refusal before a port is prepared goes through usage. Only the
// station's refusal passes a status of its own.
int RunDownload(const CDownloadCommand& command, CSignalWatcher& signals, const CEarlyEnd& usage)
{
    const CDownloadOptions& download = command.options;
    // Before any port is looked at: a file that cannot be placed is the
    // command line's mistake.
    if (const CResult<> fits = CheckLoadAddress(download.strFile, download.nLoadAddress); !fits)
        return usage(fits.Reason());
    // A program's version is not checked against the permitted ones; said
    // once, so that nobody relies on the option there.
    if (download.bSupportVersionGiven && download.nBurnType == 2)
        WriteToolLine(std::string(
            text::Tr("--support-version has no effect with --burn-type 2: the device's version is not checked")));
    // Each port is resolved once, here: checked against the others, then run.
    std::vector<std::string> vecPorts = command.vecPorts;
    // With no --port, one empty name stands for the settings file's port, so port preparation and
    // the run always see at least one entry. The monitor check below looks at command.vecPorts, so
    // this added entry never counts as a second port.
    if (vecPorts.empty())
        vecPorts.emplace_back();  // the settings file's port
    // The monitor shows one device, and the application's output is text,
    // not events.
    if (command.bMonitor && (command.vecPorts.size() > 1 || command.bJson || !command.strReport.empty()))
        return usage(
            std::string(text::Tr("--monitor follows one download: give one port, without --json and --report")));
    // What the run writes must not be what it reads: a typo of the report's
    // name would append rows to the firmware file.
    const CResult<SStationOptions> stationOptions =
        ResolveStationOptions(command.station, CliSettingsPath(download.strIni));
    // An unreadable or conflicting station option is refused here, before the records file it
    // names is compared with the inputs.
    if (!stationOptions)
        return usage(stationOptions.Reason());
    // The log is compared only with --monitor, since only then does the run write it.
    const std::vector<SRunFile> outputs = {{"--report", command.strReport},
                                           {"--log", command.bMonitor ? command.monitor.strLog : std::string()},
                                           {"--records", RecordsFileOf(*stationOptions)}};
    const std::vector<SRunFile> inputs = {{TR_NOOP("firmware file"), download.strFile},
                                          {TR_NOOP("settings file"), CliSettingsPath(download.strIni)}};
    if (const std::string strProblem = OutputIsInputProblem(outputs, inputs); !strProblem.empty())
        return usage(strProblem);
    // pMonitorLog owns the open log until RunDownload returns; ports.pMonitorLog only borrows it
    // for RunPortsDownload.
    CFilePtr pMonitorLog;
    if (command.bMonitor) {
        CResult<CFilePtr> log = OpenMonitorLog(command.monitor);
        if (!log)
            return usage(log.Reason());
        pMonitorLog = std::move(*log);
    }
    // A report that cannot be appended to is found before any device is
    // touched, not after a line of boards has been flashed unrecorded.
    if (!command.strReport.empty()) {
        // Checked without writing or creating anything, so a refused command leaves no empty
        // report behind.
        if (const CResult<> writable = CheckReportWritable(command.strReport); !writable)
            return usage(writable.Reason());
    }
    // The station: its bytes checked against the file and its store opened
    // before any port is looked at.
    int nStationExit = kExitUsage;
    // nStationExit starts as kExitUsage and is replaced by whatever status OpenCommandStation
    // sets, which the refusal then exits with.
    CResult<SCommandStation> station = OpenCommandStation(*stationOptions, download, nStationExit);
    if (!station)
        return usage(station.Reason(), nStationExit);
    // With --watch no port is prepared up front: the empty SPreparedPorts passes
    // CheckDistinctPorts, and devices are taken as they are plugged in.
    const SPreparedPorts prepared = command.bWatch ? SPreparedPorts() : PreparePorts(download, vecPorts);
    if (const CResult<> distinct = CheckDistinctPorts(prepared); !distinct)
        return usage(distinct.Reason());
    // Example: --yes gives kYes, --no gives kNo, neither gives kAsk.
    const EAnswer answer = command.bYes ? EAnswer::kYes : command.bNo ? EAnswer::kNo : EAnswer::kAsk;
    const EConsoleFormat format = command.bJson ? EConsoleFormat::kJson : EConsoleFormat::kText;
    // The watch writes the report and the station's runs itself, and its status becomes the
    // command's.
    if (command.bWatch)
        return CWatch(download, command.watch, answer, format, command.strReport, station->runs).Run(signals);
    // ports points at prepared, which lives until this function returns, so the pointer stays
    // valid throughout RunPortsDownload.
    SPortsCommand ports {vecPorts, &prepared, answer, format, command.strReport};
    ports.station = station->runs;
    // The monitor fields are filled only with --monitor; otherwise they keep SPortsCommand's own
    // values.
    if (command.bMonitor) {
        ports.pMonitor = &command.monitor;
        ports.pMonitorLog = pMonitorLog.get();
    }
    return RunPortsDownload(download, ports, signals);
}
