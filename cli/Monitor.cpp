#include "cli/Monitor.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "cli/CConsoleView.h"
#include "cli/CSignalWatcher.h"
#include "cli/MonitorText.h"
#include "terminal/TerminalSession.h"
#include "serial/CSerialLink.h"
#include "serial/ComPortMap.h"
#include "text/Catalog.h"

namespace {

// How long one wait for the keyboard lasts: what arrives from the device
// meanwhile waits at most this long to be shown.
constexpr int kTickMs = 20;
// Once standard input has ended, the device's answer is still shown until
// the line has been quiet this long (at most the link's time-out in all).
constexpr auto kDrainQuiet = std::chrono::milliseconds(250);

// Standard output with the line being typed drawn after what the device sent:
// received text goes in front of it, and it is drawn again after.
class CMonitorScreen {
public:
    explicit CMonitorScreen(bool bShowTyped) : m_bShowTyped(bShowTyped) {}

    void ShowReceived(const std::string& strText)
    {
        if (strText.empty())
            return;
        std::string strOut = EraseTyped();
        strOut += strText;
        strOut += DrawTyped();
        Write(strOut);
    }
    void ShowTyped(const std::string& strTyped)
    {
        if (!m_bShowTyped || strTyped == m_strTyped)
            return;
        std::string strOut = EraseTyped();
        m_strTyped = strTyped;
        strOut += DrawTyped();
        Write(strOut);
    }

private:
    std::string EraseTyped()
    {
        std::string strOut;
        if (m_nDrawnColumns > 0)
            strOut = fmt::format("\033[{}D\033[K", m_nDrawnColumns);
        m_nDrawnColumns = 0;
        return strOut;
    }
    std::string DrawTyped()
    {
        const std::string strShown = EscapedControls(m_strTyped);
        m_nDrawnColumns = TextColumns(strShown);
        return strShown;
    }
    static void Write(const std::string& strOut)
    {
        std::fwrite(strOut.data(), 1, strOut.size(), stdout);
        std::fflush(stdout);
    }

    const bool m_bShowTyped;
    std::string m_strTyped;
    size_t m_nDrawnColumns = 0;
};

}  // namespace

CResult<CFilePtr> OpenMonitorLog(const CMonitorOptions& options)
{
    if (options.strLog.empty())
        return CFilePtr();
    CResult<CFilePtr> log = OpenAppendFile(options.strLog);
    if (!log)
        return CFailure {text::TrFormat("cannot open the log {}: {}", options.strLog, log.Reason())};
    return log;
}

CMonitorPort MonitorPortOf(const SRunRequest& request)
{
    CMonitorPort port;
    port.nBaudRate = request.nBaudRate;
    if (!request.port.bAutoCheck)
        port.port = request.port;
    return port;
}

int MonitorPort(const CMonitorPort& port, const CMonitorOptions& options, std::FILE* pLog, CSignalWatcher& signals)
{
    CSerialLink link;
    link.SetLineParameters(port.nBaudRate, 0, 0, 8, 0);
    if (const CResult<> opened = link.Open(port.port.nComNumber, port.port.strPath); !opened) {
        WriteToolLine(text::TrFormat("cannot open {}: {}", port.port.strName, opened.Reason()));
        return kExitConnection;
    }
    std::atomic<bool> bStop {false};
    signals.OnFirstSignal([&] { bStop = true; });
    const bool bKeys = BeginKeyInput();
    WriteToolLine(
        bKeys ? text::TrFormat("monitoring {} at {} bit/s; Ctrl-] or Ctrl-C ends it", port.port.strName, port.nBaudRate)
              : text::TrFormat("monitoring {} at {} bit/s; the end of standard input or Ctrl-C ends it",
                               port.port.strName, port.nBaudRate));
    // The line being typed is drawn and taken back with cursor sequences;
    // where output takes none, it is typed unseen.
    CMonitorScreen screen(bKeys && EnableOutputSequences());
    CTerminalSession terminal(MonitorTerminalOptions(options.bHex, options.bTimestamps, options.strLineEnd));
    CTypedLine typed;
    const auto show = [&](const std::string& strText) {
        screen.ShowReceived(strText);
        if (pLog && !strText.empty()) {
            std::fwrite(strText.data(), 1, strText.size(), pLog);
            std::fflush(pLog);
        }
    };
    int nExit = kExitSuccess;
    bool bInput = true;
    auto lastActivity = std::chrono::steady_clock::now();
    auto inputEnded = lastActivity;
    while (!bStop.load()) {
        std::string strIn;
        std::vector<std::string> vecLines;
        if (!bInput) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        } else if (ReadInput(kTickMs, strIn) == EInputRead::kEnd) {
            bInput = false;
            inputEnded = lastActivity = std::chrono::steady_clock::now();
        }
        if (bKeys && typed.TakeKeys(strIn, vecLines))
            bStop = true;
        else if (!bKeys)
            typed.TakeText(strIn, vecLines);
        if (std::string strRest; !bInput && typed.TakeRest(strRest))
            vecLines.push_back(strRest);
        for (const std::string& strLine : vecLines) {
            std::string strBytes;
            std::string strRefusal;  // none: typed lines go out as text
            terminal.BytesToSend(strLine, ESendAs::kText, strBytes, strRefusal);
            const CResult<> sent =
                link.Write(reinterpret_cast<const uint8_t*>(strBytes.data()), static_cast<int>(strBytes.size()));
            if (!sent) {
                // The line being typed is taken back first, so the reason
                // stands on a line of its own.
                screen.ShowTyped(std::string());
                WriteToolLine(text::TrFormat("cannot send to {}: {}", port.port.strName, sent.Reason()));
                nExit = kExitConnection;
                bStop = true;
                break;
            }
        }
        screen.ShowTyped(typed.Text());
        uint8_t buffer[4096];
        CResult<int> received = 0;
        while ((received = link.ReadAvailable(buffer, sizeof buffer)) && *received > 0) {
            show(terminal.Receive(buffer, static_cast<size_t>(*received),
                                  options.bTimestamps ? TerminalTimeStamp() : ""));
            lastActivity = std::chrono::steady_clock::now();
        }
        if (!received) {
            screen.ShowTyped(std::string());
            show(terminal.Finish());
            WriteToolLine(text::TrFormat("{} is gone: {}", port.port.strName, received.Reason()));
            nExit = kExitConnection;
            break;
        }
        // Nobody reads what would be shown: as after "| head".
        if (StandardOutputClosed())
            break;
        const auto now = std::chrono::steady_clock::now();
        if (!bInput &&
            (now - lastActivity >= kDrainQuiet || now - inputEnded >= std::chrono::milliseconds(kLinkTimeoutMs)))
            break;
    }
    screen.ShowTyped(std::string());
    show(terminal.Finish());
    EndKeyInput();
    signals.OnFirstSignal(nullptr);
    return nExit;
}

int RunMonitor(const CDownloadOptions& portOptions, const CMonitorOptions& options, CSignalWatcher& signals)
{
    const CResult<CFilePtr> log = OpenMonitorLog(options);
    if (!log) {
        WriteToolLine(log.Reason());
        return kExitUsage;
    }
    CComPortMap comPorts;
    // Only the port and the bit rate count: the monitor sends no flash
    // command and resets nothing, so the settings file's SendAhead and Reset
    // are not its business.
    CDownloadOptions monitorOptions = portOptions;
    monitorOptions.nWindow = 1;
    monitorOptions.resetSteps.emplace();
    int nExit = kExitUsage;
    const CResult<SPreparedRun> prepared = PrepareRun(monitorOptions, comPorts, nExit);
    if (!prepared) {
        WriteToolLine(prepared.Reason());
        return nExit;
    }
    const CMonitorPort port = MonitorPortOf(prepared->request);
    if (port.port.strName.empty()) {
        WriteToolLine(std::string(text::Tr("the monitor watches one port, and AUTOCHECK names none: give the port")));
        return kExitUsage;
    }
    if (!prepared->strNote.empty())
        WriteToolLine(prepared->strNote);
    return MonitorPort(port, options, log->get(), signals);
}
