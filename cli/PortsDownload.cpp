#include "cli/PortsDownload.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/FileSystem.h"
#include "core/Sha256.h"
#include "cli/JsonEvents.h"
#include "cli/ReportRows.h"
#include "serial/DeviceWatch.h"
#include "text/Catalog.h"

namespace {

// Said once when a run without retries ended at a fault that may pass.
constexpr const char* kRetriesHint =
    TR_NOOP("the run ended at a reply that did not come or came wrong, which on a noisy line may pass: --retries N "
            "sends such an exchange again, up to N times, after the line is quiet (key Retries in [update] of the "
            "settings file does the same).");

// The load every run shares: the file to write or compare with. A read makes
// its file, so there is nothing to load.
std::shared_ptr<const CLoadedFirmware> SharedLoad(const CDownloadOptions& options)
{
    if (options.eKind == ERunKind::kRead)
        return std::make_shared<const CLoadedFirmware>();
    return LoadFirmware(options.strFile, LoadOptionsOf(options.eKind, options.nLoadAddress));
}

}  // namespace

CPortRuns::CPortRuns(const CDownloadOptions& options, SRunsSetup setup, std::function<void()> onRunEnded)
    : m_options(options), m_setup(std::move(setup)), m_onRunEnded(std::move(onRunEnded)), m_console(m_setup.format),
      m_pLoad(m_setup.station.pLoad ? m_setup.station.pLoad : SharedLoad(options))
{
    // The size goes into the start events; the file a read makes has none
    // before the run.
    if (m_setup.format != EConsoleFormat::kJson || options.eKind == ERunKind::kRead)
        return;
    if (m_pLoad->bReadWhole) {
        m_fileSize = m_pLoad->strBytes.size();
    } else if (const CResult<std::string> bytes = ReadFileBytes(options.strFile);
               bytes && (!bytes->empty() || PathExists(options.strFile))) {
        m_fileSize = bytes->size();
    }
}

CPortRuns::~CPortRuns()
{
    StopAll();
    for (size_t i = 0; i < m_runs.size(); ++i)
        Finish(i);
}

size_t CPortRuns::Start(const std::string& strPort, const SSerialDevice* pDevice)
{
    const SPreparedPorts prepared = PreparePorts(m_options, {strPort});
    return Start(prepared.ports.front(), prepared.comPorts, pDevice);
}

size_t CPortRuns::Start(const SPortPreparation& port, const std::map<int, SComPort>& comPorts,
                        const SSerialDevice* pDevice)
{
    const std::string& strPort = port.strPort;
    const size_t nPort = m_console.AddPort(strPort);
    SRun* pRun = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SRun& run = m_runs.emplace_back();
        run.result.strPort = strPort;
        // Ctrl-C while the runs are being started stops those still to come.
        run.bStopRequested = m_bStopAsked.load();
        if (pDevice) {
            run.bIdentityKnown = true;
            run.result.strUsbVendor = pDevice->strUsbVendor;
            run.result.strUsbProduct = pDevice->strUsbProduct;
            run.result.strUsbSerial = pDevice->strUsbSerial;
        }
        run.pView = MakeView(nPort);
        run.pLoader = std::make_unique<CLoader>(*run.pView);
        pRun = &run;
    }
    // An AUTOCHECK run's own search starts from the numbers the ports were
    // resolved by.
    pRun->pLoader->ComPorts().SetEntries(comPorts);
    if (!port.run) {
        pRun->result.nRefusedStatus = port.nRefusedStatus;
        pRun->pView->Note(port.run.Reason());
        return nPort;
    }
    SRunRequest request = port.run->request;
    if (request.bWindowAuto) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto it = m_mapSettledWindows.find(request.port.strPath); it != m_mapSettledWindows.end())
            request.nWindow = it->second;
    }
    if (const std::string strProblem = FollowProblem(*pRun, request); !strProblem.empty()) {
        pRun->result.nRefusedStatus = kExitUsage;
        pRun->pView->Note(strProblem);
        return nPort;
    }
    // Said once: a watch starts a run for every device it sees.
    if (!port.run->strNote.empty() && !m_bSettingsNoted.exchange(true))
        Note(port.run->strNote);
    // Every run writes this load, or ends as it says before touching its
    // device. A run of its own looks at the file again once connected.
    // A station's runs write the load its records name and its board's bytes
    // were checked against, never a later one.
    if (m_options.eKind != ERunKind::kRead) {
        request.pFirmware = m_pLoad;
        request.bReloadWhenChanged = m_setup.view == ERunsView::kOnePort && !m_setup.station.pStation;
    }
    if (!PrepareBoard(*pRun, request, strPort))
        return nPort;
    pRun->result.bStarted = true;
    pRun->bRetries = request.nRetries > 0;
    pRun->result.strDevicePath = request.port.strPath;
    if (m_console.Format() == EConsoleFormat::kJson)
        m_console.WriteOutput(JsonLine(StartEvent(strPort, m_options.strFile, m_fileSize)));
    pRun->pLoader->Start(request);
    // A stop asked for while the run was being prepared: the start has just
    // cleared it in the engine.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pRun->bStopRequested)
        pRun->pLoader->RequestStop();
    return nPort;
}

bool CPortRuns::PrepareBoard(SRun& run, SRunRequest& request, const std::string& strPort)
{
    CStation* pStation = m_setup.station.pStation;
    if (!pStation || m_options.eKind != ERunKind::kDownload)
        return true;
    const SDeviceIdentity& identity = request.identity;
    SBoard board = pStation->PrepareBoard(
        strPort, fmt::format("{}.{}.{}", identity.nVerMajor, identity.nVerMinor, identity.nVerPatch));
    run.record = std::move(board.record);
    run.bRecordBegun = board.bBegun;
    if (board.bBegun)
        run.result.strRunId = run.record.strRunId;
    run.result.nSerialNumber = run.record.nSerialNumber;
    if (board.refusal != EStationRefusal::kNone) {
        run.result.nRefusedStatus = board.refusal == EStationRefusal::kRecord ? kExitRecord : kExitUsage;
        run.pView->Note(board.strRefusal);
        return false;
    }
    request.pFirmware = std::move(board.pFirmware);
    return true;
}

void CPortRuns::FinishRecord(SRun& run)
{
    if (!run.bRecordBegun)
        return;
    const SPortResult& result = run.result;
    SBoardEnd end;
    end.strOutcome = ResultClass(result);
    end.nExitStatus = ResultExitStatus(result);
    end.nBytes = result.nBytes;
    end.dSeconds = result.dSeconds;
    end.nRetries = result.nRetries;
    end.strDeviceVersionBefore = result.strDeviceVersion;
    end.strPort = result.strDevicePath;
    end.strUsbVendor = result.strUsbVendor;
    end.strUsbProduct = result.strUsbProduct;
    end.strUsbSerial = result.strUsbSerial;
    if (const CResult<> finished = m_setup.station.pStation->FinishBoard(run.record, end); !finished) {
        run.result.bRecordLost = true;
        run.result.strRecordError = finished.Reason();
    }
}

std::unique_ptr<CRunView> CPortRuns::MakeView(size_t nPort)
{
    if (m_setup.view == ERunsView::kOnePort)
        return std::make_unique<CConsoleView>(m_setup.answer, m_setup.pSignals ? m_setup.pSignals->InterruptFd() : -1,
                                              m_onRunEnded);
    return std::make_unique<CPortView>(m_console, nPort, m_setup.answer, m_onRunEnded);
}

std::string CPortRuns::FollowProblem(SRun& run, const SRunRequest& request) const
{
    if (!m_setup.bMonitorAfter)
        return std::string();
    run.followedPort = MonitorPortOf(request);
    return run.followedPort.port.strName.empty()
               ? std::string(text::Tr("--monitor follows one port, and AUTOCHECK names none: give the port"))
               : std::string();
}

bool CPortRuns::Ended(size_t n) const
{
    const SRun& run = m_runs[n];
    return run.bFinished || !run.result.bStarted || run.pView->RunEnded();
}

const SPortResult& CPortRuns::Finish(size_t n)
{
    SRun& run = m_runs[n];
    if (run.bFinished)
        return run.result;
    SPortResult& result = run.result;
    if (result.bStarted) {
        CLoader& loader = *run.pLoader;
        loader.WaitForRun();
        result.dSeconds = run.pView->RunSeconds();
        const SRunResult& ended = loader.Result();
        const ERunEnd end = ended.end;
        bool bStopRequested = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bStopRequested = run.bStopRequested;
        }
        // The question the one port's view asks is answered No by the signal
        // itself, which may end the run before the stop reaches it.
        bStopRequested = bStopRequested || (m_setup.pSignals && m_setup.pSignals->Interrupted());
        // A run that Ctrl-C ended is cancelled, whichever step it was at; one
        // that had failed on its own before keeps its own class.
        result.end = EndAfterStop(end, bStopRequested);
        result.nBytes = ended.nBytes;
        result.nBytesWritten = ended.nBytesWritten;
        result.unconfirmed = ended.unconfirmed;
        result.nSettledWindow = ended.nSettledWindow;
        // The next run on this port starts from the window that worked.
        if (ended.nSettledWindow > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mapSettledWindows[result.strDevicePath] = ended.nSettledWindow;
        }
        result.nBlankBlocksLeftOut = ended.nBlankBlocksLeftOut;
        result.nSkippedBlocks = ended.nSkippedBlocks;
        result.nRetries = ended.nRetries;
        if (ended.bPassingFault && !run.bRetries && result.end != ERunEnd::kSuccess &&
            result.end != ERunEnd::kCancelled)
            m_console.NoteOnce(std::string(text::Tr(kRetriesHint)));
        if (const int nVersion = ended.nChipVersion; nVersion != 0)
            result.strDeviceVersion =
                fmt::format("{}.{}.{}", (nVersion >> 16) & 0xFF, (nVersion >> 8) & 0xFF, nVersion & 0xFF);
        // A port named on the command line is looked up now; a watched device
        // came with its identity.
        SSerialDevice device;
        if (!run.bIdentityKnown && !result.strDevicePath.empty() && FindUsbIdentity(result.strDevicePath, device)) {
            result.strUsbVendor = device.strUsbVendor;
            result.strUsbProduct = device.strUsbProduct;
            result.strUsbSerial = device.strUsbSerial;
        }
    }
    // The engine closes its port; the view then prints what the run left unended.
    std::unique_ptr<CLoader> pLoader;
    std::unique_ptr<CRunView> pView;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pLoader = std::move(run.pLoader);
        pView = std::move(run.pView);
        run.bFinished = true;
    }
    pLoader.reset();
    pView.reset();
    if (const CResult<> recorded = m_setup.strReport.empty()
                                       ? CResult<>()
                                       : AppendReportRows(m_setup.strReport, m_options.strFile, FileSha256(), {result});
        !recorded) {
        result.bRecordLost = true;
        result.strRecordError = recorded.Reason();
    }
    FinishRecord(run);
    return result;
}

void CPortRuns::StopAll()
{
    m_bStopAsked = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SRun& run : m_runs) {
        if (!run.pLoader || run.pView->RunEnded())
            continue;
        run.bStopRequested = true;
        run.pLoader->RequestStop();
    }
}

void CPortRuns::Note(const std::string& strText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_setup.view == ERunsView::kOnePort && !m_runs.empty() && m_runs.back().pView) {
        m_runs.back().pView->Note(strText);
        return;
    }
    m_console.Note(strText);
}

std::vector<SPortResult> CPortRuns::Results() const
{
    std::vector<SPortResult> results;
    for (const SRun& run : m_runs)
        results.push_back(run.result);
    return results;
}

std::string CPortRuns::FileSha256() const
{
    std::call_once(m_sha256Once, [this] {
        if (m_pLoad) {
            m_strSha256 = LoadedFileSha256(*m_pLoad);
            return;
        }
        // A run on one port loads the file itself: its row names the file
        // as it is, an empty file by the digest of nothing.
        if (const CResult<std::string> bytes = ReadFileBytes(m_options.strFile); bytes && PathExists(m_options.strFile))
            m_strSha256 = Sha256Hex(*bytes);
    });
    return m_strSha256;
}

void WriteSummary(CPortConsole& console, const std::vector<SPortResult>& results)
{
    console.WriteOutput(console.Format() == EConsoleFormat::kJson ? JsonLine(SummaryEvent(results))
                                                                  : SummaryText(results));
}

int RunPortsDownload(const CDownloadOptions& options, const SPortsCommand& command, CSignalWatcher& signals)
{
    const bool bOnePort =
        command.vecPorts.size() == 1 && command.format == EConsoleFormat::kText && command.strReport.empty();
    // A run that ends wakes the loop below, so that its result and its row
    // go out at once, not after the slowest port.
    std::mutex wakeMutex;
    std::condition_variable woken;
    int nWakes = 0;
    CPortRuns runs(options,
                   {command.answer, command.format, bOnePort ? ERunsView::kOnePort : ERunsView::kPorts,
                    command.strReport, bOnePort ? &signals : nullptr, command.pMonitor != nullptr, command.station},
                   [&] {
                       std::lock_guard<std::mutex> lock(wakeMutex);
                       ++nWakes;
                       woken.notify_all();
                   });
    CPortConsole& console = runs.Console();
    // Held while a run is started or its result given out: the signal
    // watcher gives out those that have ended before it quits at once.
    std::mutex resultMutex;
    std::vector<bool> vecGiven;
    const auto giveEnded = [&] {
        for (size_t i = 0; i < runs.Count(); ++i) {
            if (vecGiven[i] || !runs.Ended(i))
                continue;
            vecGiven[i] = true;
            const SPortResult& result = runs.Finish(i);
            if (result.bRecordLost)
                console.Note(result.strRecordError);
            if (command.format == EConsoleFormat::kJson)
                console.WriteOutput(JsonLine(ResultEvent(result)));
        }
    };
    signals.OnFirstSignal([&] {
        runs.Note(bOnePort
                      ? text::TrFormat("stopping before the next block ({})", signals.AgainToQuitText())
                      : text::TrFormat("stopping every port before its next block ({})", signals.AgainToQuitText()));
        runs.StopAll();
    });
    signals.BeforeQuitting([&] {
        std::lock_guard<std::mutex> lock(resultMutex);
        giveEnded();
    });
    // Each port resolved once: by the caller, who checked them against each
    // other, or here.
    const SPreparedPorts prepared = command.pPrepared ? SPreparedPorts() : PreparePorts(options, command.vecPorts);
    const SPreparedPorts& ports = command.pPrepared ? *command.pPrepared : prepared;
    for (const SPortPreparation& port : ports.ports) {
        std::lock_guard<std::mutex> lock(resultMutex);
        runs.Start(port, ports.comPorts);
        vecGiven.push_back(false);
    }
    for (;;) {
        int nWakesSeen = 0;
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            nWakesSeen = nWakes;
        }
        {
            std::lock_guard<std::mutex> lock(resultMutex);
            giveEnded();
            if (std::find(vecGiven.begin(), vecGiven.end(), false) == vecGiven.end())
                break;
        }
        std::unique_lock<std::mutex> lock(wakeMutex);
        woken.wait(lock, [&] { return nWakes != nWakesSeen; });
    }
    signals.BeforeQuitting(nullptr);
    signals.OnFirstSignal(nullptr);
    console.EndProgress();
    const std::vector<SPortResult> results = runs.Results();
    // One port's log is the dialog's, which ends with the run's own last line.
    if (!bOnePort)
        WriteSummary(console, results);
    // The application starts once the device has left IAP mode; an operator
    // who asked to stop meanwhile wants no monitor.
    if (const SPortResult& result = results.front();
        command.pMonitor && result.bStarted && result.end == ERunEnd::kSuccess && !signals.Interrupted())
        MonitorPort(runs.FollowedPort(0), *command.pMonitor, command.pMonitorLog, signals);
    return HighestExitStatus(results);
}
