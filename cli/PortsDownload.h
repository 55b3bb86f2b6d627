#pragma once
// The one driver of the runs of a command, on one port, on several at once,
// or on each device a watch sees: one engine per port, each on its own
// worker, so that a device that fails or hangs never holds up the others.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/CConsoleView.h"
#include "cli/CPortConsole.h"
#include "cli/CSignalWatcher.h"
#include "cli/CliCommands.h"
#include "cli/Monitor.h"
#include "cli/PortResults.h"
#include "cli/RunView.h"
#include "serial/DeviceWatch.h"
#include "station/Station.h"

// How the runs show themselves.
enum class ERunsView {
    // Each port's log lines whole, its name before them (or JSON events);
    // the options answer the questions, no one can be asked for several.
    kPorts,
    // The one port's log as the dialog's, without its name, and its
    // questions asked of the operator unless the options answer them.
    kOnePort,
};

// A production station's part in the runs: the file loaded once before any
// port opens, and the station that gives each board its own image and record.
struct SStationRuns {
    std::shared_ptr<const CLoadedFirmware> pLoad;  // none: the runs load the file themselves
    CStation* pStation = nullptr;
};

// What the runs of one command share apart from the download's options.
struct SRunsSetup {
    EAnswer answer = EAnswer::kAsk;
    EConsoleFormat format = EConsoleFormat::kText;
    ERunsView view = ERunsView::kPorts;
    std::string strReport;  // the CSV report each result gets its row in, or none
    // kOnePort: the signals, whose first answers a pending question No (so
    // that the question's run may end before the stop reaches it): a run
    // that ends after a signal ends cancelled unless it went through.
    const CSignalWatcher* pSignals = nullptr;
    bool bMonitorAfter = false;  // a monitor follows the run: its port must name one device
    SStationRuns station {};
};

// The runs of one command, one engine per device, each on its own worker:
// started as ports are named or devices plugged in, each ended into its
// result. With several ports the file is loaded once, before the first run;
// a run on one port loads it itself, as the dialog does, and looks at it
// again once the device is connected.
class CPortRuns {
public:
    // onRunEnded: called on a run's worker as its run ends (the watch wakes on it).
    CPortRuns(const CDownloadOptions& options, SRunsSetup setup, std::function<void()> onRunEnded = nullptr);
    ~CPortRuns();
    CPortRuns(const CPortRuns&) = delete;
    CPortRuns& operator=(const CPortRuns&) = delete;

    // Starts the download to strPort (a COM number, a path, or empty for the
    // settings file's); the number of its run. A port whose inputs are
    // refused gets its result at once, with a note saying why. pDevice: the
    // device as the watch saw it, whose USB identity goes into the result.
    size_t Start(const std::string& strPort, const SSerialDevice* pDevice = nullptr);
    // The same for a port already prepared, resolved by comPorts.
    size_t Start(const SPortPreparation& port, const std::map<int, SComPort>& comPorts,
                 const SSerialDevice* pDevice = nullptr);
    // Whether run n has ended: its worker is done, or it never started.
    bool Ended(size_t n) const;
    // Waits for run n and fills in its result; its engine and port are
    // released. With a report, its row is written first, so that software
    // reading the result finds the row on the disk; a row that could not be
    // written makes the result's outcome "record".
    const SPortResult& Finish(size_t n);
    // Ctrl-C: every run still going stops before its next block, a run
    // being started included.
    void StopAll();
    // A note of the tool's own about every run: with the one port's view,
    // through that view, so that its progress line makes way for it.
    void Note(const std::string& strText);
    // The port a monitor after run n opens (with bMonitorAfter).
    const CMonitorPort& FollowedPort(size_t n) const { return m_runs[n].followedPort; }
    size_t Count() const { return m_runs.size(); }
    const SPortResult& Result(size_t n) const { return m_runs[n].result; }
    std::vector<SPortResult> Results() const;
    CPortConsole& Console() { return m_console; }
    // The file's load, made once before the first run: what every run
    // writes, or why none can. Not for a run on one port.
    const CLoadedFirmware& FileLoad() const { return *m_pLoad; }
    // The SHA-256 of the file the runs write: of the bytes loaded once, or of
    // the file as it is when it could not be loaded (of nothing for an empty
    // file); empty when the file is missing or cannot be read. Worked out
    // once, on first use.
    std::string FileSha256() const;

private:
    struct SRun {
        std::unique_ptr<CRunView> pView;
        std::unique_ptr<CLoader> pLoader;
        SPortResult result;
        CMonitorPort followedPort;
        bool bFinished = false;
        bool bStopRequested = false;  // still running when Ctrl-C came
        bool bIdentityKnown = false;  // the watch gave the device's USB identity
        bool bRetries = false;        // the run sends an exchange again after a passing fault
        SRunRecord record;            // begun in the station's store as the run started
        bool bRecordBegun = false;
    };

    std::unique_ptr<CRunView> MakeView(size_t nPort);
    // Why a run that was prepared cannot start; empty when it can.
    std::string FollowProblem(SRun& run, const SRunRequest& request) const;
    // The station's board for the run: its own image and begun record. False
    // when the board is refused (its note said why).
    bool PrepareBoard(SRun& run, SRunRequest& request, const std::string& strPort);
    // The run's record finished with its result.
    void FinishRecord(SRun& run);

    const CDownloadOptions m_options;
    const SRunsSetup m_setup;
    const std::function<void()> m_onRunEnded;
    CPortConsole m_console;
    std::shared_ptr<const CLoadedFirmware> m_pLoad;
    mutable std::once_flag m_sha256Once;
    mutable std::string m_strSha256;
    nlohmann::json m_fileSize;  // for the start events: the bytes read, or null when unread
    std::deque<SRun> m_runs;
    // By device path: the window a write that finds its own settled on
    // there, where the next run on that port starts.
    std::map<std::string, int> m_mapSettledWindows;
    mutable std::mutex m_mutex;                  // the runs list: Ctrl-C walks it from another thread
    std::atomic<bool> m_bSettingsNoted {false};  // the port and bit rate's origin was said
    std::atomic<bool> m_bStopAsked {false};      // StopAll was called
};

// The summary of the results at the end: the table, or in JSON the summary event.
void WriteSummary(CPortConsole& console, const std::vector<SPortResult>& results);

// A command's runs on the ports it names.
struct SPortsCommand {
    std::vector<std::string> vecPorts;  // an empty port: the settings file's
    // The ports already prepared (PreparePorts of vecPorts), or none.
    const SPreparedPorts* pPrepared = nullptr;
    EAnswer answer = EAnswer::kAsk;
    EConsoleFormat format = EConsoleFormat::kText;
    std::string strReport;
    // After a run on one port that went through, the same port is monitored
    // (its output into pMonitorLog too, when given).
    const CMonitorOptions* pMonitor = nullptr;
    std::FILE* pMonitorLog = nullptr;
    SStationRuns station {};
};

// Runs options on every port of the command at once. One port in text
// without a report shows the dialog's log and no summary; otherwise each
// port's lines are prefixed with its name and the summary ends them, or in
// JSON a start and a result event per port and a summary event; with a
// report, a row per port is appended to it. Ctrl-C stops every run before
// its next block. Returns the exit status: the highest of the ports' (a port
// whose row could not be written counts as a lost record); a monitor after
// the run leaves it as it is.
int RunPortsDownload(const CDownloadOptions& options, const SPortsCommand& command, CSignalWatcher& signals);
