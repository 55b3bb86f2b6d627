#include "dialog/CDialogModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "core/TextNumber.h"
#include "download/RunOutcomes.h"
#include "station/StationSettings.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/FirmwareReader.h"
#include "settings/LanguageSetting.h"
#include "text/Catalog.h"

namespace {

// Set for one scope: a change signal raised by an exchange (or by its box)
// starts no other.
class CFlagScope {
public:
    explicit CFlagScope(bool& bFlag) : m_bFlag(bFlag) { m_bFlag = true; }
    ~CFlagScope() { m_bFlag = false; }
    CFlagScope(const CFlagScope&) = delete;
    CFlagScope& operator=(const CFlagScope&) = delete;

private:
    bool& m_bFlag;
};

// "0x" and upper-case hexadecimal digits, as the settings file keeps an address.
std::string AddressText(uint32_t nAddress)
{
    char szDigits[8];
    const auto result = std::to_chars(szDigits, szDigits + sizeof szDigits, nAddress, 16);
    std::string strText = "0x" + std::string(szDigits, result.ptr);
    std::transform(strText.begin() + 2, strText.end(), strText.begin() + 2,
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return strText;
}

}  // namespace

std::vector<CFileFilter> FirmwareFileFilters()
{
    std::vector<CFileFilter> filters = {{std::string(text::Tr("Firmware")), FirmwarePatternsText()}};
    for (const SFirmwareFormat& format : FirmwareFormats()) {
        std::string strPatterns;
        for (const char* pEnding : format.endings) {
            if (pEnding)
                strPatterns += (strPatterns.empty() ? "*" : " *") + std::string(pEnding);
        }
        filters.push_back({format.pName, strPatterns});
    }
    filters.push_back({std::string(text::Tr("All Files")), "*"});
    return filters;
}

int TimerPeriod(int nTimeInterval)
{
    return std::max(nTimeInterval, kMinTimerMs);
}

CDialogModel::CDialogModel(CDialogView& view, CLoaderView& reports)
    : m_view(view), m_reports(reports), m_loader(reports)
{}

void CDialogModel::InitDialog()
{
    m_view.ShowProgress(false);
    m_log.Clear();
    m_view.ClearLog();

    // The pins of the settings file are known before the search, so that it
    // lists them and gives new devices only numbers that are free.
    LoadPortMap(m_profile, m_loader.ComPorts());
    LogPortSearch(m_loader.ComPorts(), m_reports);
    CSettings settings;
    LoadSettings(m_profile, settings, m_reports);
    m_settings = settings;
    CComboSelection combos;
    ApplySettings(settings, m_values, combos);
    m_view.SelectComboItems(combos);
    UpdateData(false);
    RefreshPortItems();

    m_view.EnableControl(EControl::kChipType, false);
    m_view.FocusControl(EControl::kStart);
    ShowNextSerial();
}

namespace {

// A record's end as the outcome's word and exit status give it.
SBoardEnd BoardEndOf(EOutcome outcome)
{
    SBoardEnd end;
    end.strOutcome = OutcomeInfo(outcome).pWord;
    end.nExitStatus = OutcomeInfo(outcome).nExitStatus;
    return end;
}

}  // namespace

bool CDialogModel::PrepareStation(SRunRequest& request, const std::string& strPort)
{
    m_pStation.reset();
    m_bRecordBegun = false;
    const auto refuse = [this](const std::string& strWhy) {
        m_reports.AppendLog(text::TrFormat("## {}; the download did not start.", strWhy) + "\n", kLogRed);
        return false;
    };
    const CResult<SStationOptions> options = ResolveStationOptions({}, m_profile.Path());
    if (!options)
        return refuse(options.Reason());
    if (!StationAsked(*options))
        return true;
    EStationRefusal refusal = EStationRefusal::kNone;
    CResult<std::unique_ptr<CStation>> station = CStation::Open(*options, request.pFirmware, refusal);
    if (!station)
        return refuse(station.Reason());
    m_pStation = std::move(*station);
    const SDeviceIdentity& identity = request.identity;
    SBoard board = m_pStation->PrepareBoard(strPort, std::to_string(identity.nVerMajor) + "." +
                                                         std::to_string(identity.nVerMinor) + "." +
                                                         std::to_string(identity.nVerPatch));
    m_record = std::move(board.record);
    m_bRecordBegun = board.bBegun;
    m_runStart = std::chrono::steady_clock::now();
    if (board.refusal != EStationRefusal::kNone) {
        const EOutcome outcome = board.refusal == EStationRefusal::kRecord ? EOutcome::kRecord : EOutcome::kUsage;
        if (m_bRecordBegun)
            (void)m_pStation->FinishBoard(m_record, BoardEndOf(outcome));
        m_bRecordBegun = false;
        ShowNextSerial();
        return refuse(board.strRefusal);
    }
    request.pFirmware = std::move(board.pFirmware);
    request.bReloadWhenChanged = false;
    return true;
}

void CDialogModel::FinishStation()
{
    if (!m_pStation || !m_bRecordBegun)
        return;
    m_bRecordBegun = false;
    const SRunResult& result = m_loader.Result();
    SBoardEnd end = BoardEndOf(OutcomeOf(result.end));
    end.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_runStart).count();
    end.strPort = m_record.strPort;
    end.nBytes = result.nBytes;
    end.nRetries = result.nRetries;
    if (const int nVersion = result.nChipVersion; nVersion != 0) {
        end.strDeviceVersionBefore = std::to_string((nVersion >> 16) & 0xFF) + "." +
                                     std::to_string((nVersion >> 8) & 0xFF) + "." + std::to_string(nVersion & 0xFF);
    }
    if (const CResult<> finished = m_pStation->FinishBoard(m_record, end); !finished)
        m_reports.AppendLog("## " + finished.Reason() + ".\n", kLogRed);
    ShowNextSerial();
}

void CDialogModel::ShowNextSerial()
{
    const CResult<SStationOptions> options = ResolveStationOptions({}, m_profile.Path());
    const std::optional<uint64_t> nNext = options ? NextSerialOf(*options) : std::nullopt;
    m_view.ShowNextSerial(nNext ? text::TrFormat("Next serial number: {}", *nNext) : std::string());
}

void CDialogModel::Shutdown()
{
    m_loader.RequestStop();
    m_loader.WaitForRun();
    if (!m_bDestroyed)
        OnDestroy();
}

bool CDialogModel::UpdateData(bool bSaveAndValidate)
{
    if (m_bExchanging)
        return true;
    const CFlagScope exchanging(m_bExchanging);
    if (!bSaveAndValidate) {
        m_view.WriteFields(FieldsOf(m_values));
        return true;
    }
    const EControl eBad = ReadFields(m_view.ReadControls().fields, m_values, true);
    if (eBad == EControl::kNone)
        return true;
    m_view.ShowBox(std::string(text::Tr(kNotAnIntegerText)), EBoxIcon::kWarning);
    m_view.FocusControl(eBad);
    return false;
}

void CDialogModel::ReadControlsQuietly()
{
    if (m_bExchanging)
        return;
    const CFlagScope exchanging(m_bExchanging);
    ReadFields(m_view.ReadControls().fields, m_values, false);
}

CSettings CDialogModel::CurrentSettings() const
{
    return SettingsOf(m_settings, m_values, m_view.ReadControls().combos);
}

void CDialogModel::RefreshPortItems()
{
    m_view.SetPortItems(PortItemTexts(m_loader.ComPorts()));
}

void CDialogModel::OnStartButton()
{
    // A bad edit is reported and stops the exchange there; the press still
    // counts, with what was read, so that "&Cancel" always stops a run.
    UpdateData(true);
    if (!m_loader.IsIdle()) {
        // A running run is asked to stop; one still finishing is left to it.
        m_loader.RequestStop();
        return;
    }
    const CDialogRun run = DialogRunOf(m_values, m_view.ReadControls().combos, m_settings);
    // Refused before anything is asked or opened, so that what is sent is
    // what the controls show.
    const std::vector<std::string> refusals = RunRefusals(run);
    for (const std::string& strLine : refusals)
        m_reports.AppendLog(strLine, kLogRed);
    if (!refusals.empty())
        return;
    // A raw binary typed in by hand is asked for its address once, before
    // its first run; a run without one refuses the file in the log.
    const bool bNeedsAddress = FirmwareNeedsAddress(run.strFilePath);
    if (bNeedsAddress && !ParseLoadAddress(m_settings.strBinAddress))
        AskLoadAddress(run.strFilePath);
    SRunRequest request;
    request.port = ResolvedPortOf(run.port, m_loader.ComPorts());
    request.nBaudRate = LeadingDecimal(run.port.strBaudRate);
    request.identity = run.identity;
    // Refused above when it does not parse.
    if (CResult<std::vector<SResetStep>> steps = ParseResetSequence(run.strReset))
        request.resetSteps = std::move(*steps);
    request.bSkipUnchanged = run.bSkipUnchanged;
    request.nRetries = run.nRetries;
    request.nWindow = run.bWindowAuto ? kAutoWindowStart : run.nWindow;
    request.bWindowAuto = run.bWindowAuto;
    const std::optional<uint32_t> nLoadAddress =
        bNeedsAddress ? ParseLoadAddress(m_settings.strBinAddress) : std::nullopt;
    request.pFirmware = LoadFirmware(run.strFilePath, LoadOptionsOf(request.eKind, nLoadAddress));
    // The file may still change while the device connects: the run looks
    // again, unless a station made the board's image from this load.
    request.bReloadWhenChanged = true;
    if (!PrepareStation(request, request.port.strPath))
        return;
    // A run just started counts as shown before its first report arrives.
    if (m_loader.Start(request))
        m_bRunShown = true;
}

void CDialogModel::OnSelectFile()
{
    UpdateData(true);
    std::string strChosen;
    if (!m_view.ChooseFile(m_values.strFilePath, strChosen) || strChosen.empty())
        return;
    m_values.strFilePath = strChosen;
    UpdateData(false);
    AskLoadAddress(strChosen);
}

void CDialogModel::AskLoadAddress(const std::string& strPath)
{
    if (!FirmwareNeedsAddress(strPath))
        return;
    // The name alone: either system's separator ends a folder.
    const std::string strQuestion =
        text::TrFormat(kLoadAddressQuestion, strPath.substr(strPath.find_last_of("/\\") + 1));
    std::string strAnswer = m_settings.strBinAddress.empty() ? "0x0" : m_settings.strBinAddress;
    while (m_view.AskText(strQuestion, strAnswer, strAnswer)) {
        if (const std::optional<uint32_t> nAddress = ParseLoadAddress(strAnswer)) {
            m_settings.strBinAddress = AddressText(*nAddress);
            SaveBinAddress(m_profile, m_settings.strBinAddress, m_reports);
            m_reports.AppendLog(
                text::TrFormat("-- The raw binary file {} loads at {}.", strPath, m_settings.strBinAddress) + "\r\n",
                kLogBlack);
            return;
        }
        m_view.ShowBox(std::string(text::Tr(kNotAnAddressText)), EBoxIcon::kWarning);
    }
}

void CDialogModel::OnOpenClosePort()
{
    if (!UpdateData(true))
        return;
    // The run owns the channel while it lasts.
    if (!m_loader.IsIdle())
        return;
    // The port button's log lines are the system's own texts, word for word,
    // the line's short form ("115200,8,N,1") the same in every language.
    if (std::string strOwed; m_loader.CloseTerminalPort(&strOwed)) {
        m_reports.AppendLog(strOwed + std::string(text::Tr("串口关闭正常!")) + "\r\n", kLogRed);
        m_reports.OnPortButtonState(false);
        UpdateData(false);
        return;
    }
    const CComboSelection combos = m_view.ReadControls().combos;
    const CPortChoice choice = PortChoiceOf(combos, false);
    const std::string strLine =
        choice.strBaudRate + "," + choice.strDataBits + "," + ParityLetter(combos.parity) + "," + choice.strStopBits;
    const SResolvedPort port = ResolvedPortOf(choice, m_loader.ComPorts());
    if (m_loader.OpenTerminalPort(port, LeadingDecimal(choice.strBaudRate))) {
        m_reports.OnPortButtonState(true);
        m_reports.AppendLog(text::TrFormat("串口打开正常:{},{}", port.strName, strLine) + "\r\n", kLogRed);
        SaveSettings(m_profile, CurrentSettings(), m_reports);
    } else {
        m_reports.OnPortButtonState(false);
        m_reports.AppendLog(std::string(text::Tr("串口打开失败!")) + "\r\n", kLogRed);
    }
    UpdateData(false);
}

void CDialogModel::OnAutoSend()
{
    m_bAutoSending = !m_bAutoSending;
    m_view.SetControlText(EControl::kAutoSend, std::string(text::Tr(m_bAutoSending ? kStopSendText : kAutoSendText)));
    if (!m_bAutoSending) {
        m_view.StopTimer(ETimer::kAutoSend);
        return;
    }
    OnAutoSendTimer();
}

void CDialogModel::OnAutoSendTimer()
{
    m_view.StopTimer(ETimer::kAutoSend);
    if (!m_bAutoSending)
        return;
    OnManualSend();
    // The period follows the interval edit as it is now.
    m_view.StartTimer(ETimer::kAutoSend, TimerPeriod(m_values.nTimeInterval));
}

void CDialogModel::OnReceive()
{
    m_bReceiving = !m_bReceiving;
    m_view.SetControlText(EControl::kReceive, std::string(text::Tr(m_bReceiving ? kStopReceiveText : kReceiveText)));
    if (m_bReceiving)
        m_view.StartTimer(ETimer::kReceive, TimerPeriod(m_values.nTimeInterval));
    else
        m_view.StopTimer(ETimer::kReceive);
}

void CDialogModel::OnReceiveTimer()
{
    m_view.StopTimer(ETimer::kReceive);
    if (!m_bReceiving)
        return;
    m_loader.PollReceive();  // takes what has arrived; never waits
    m_view.StartTimer(ETimer::kReceive, TimerPeriod(m_values.nTimeInterval));
}

void CDialogModel::OnManualSend()
{
    const int nSendMode = SelectedIndex(EControl::kSendMode, m_view.ReadControls().combos.sendMode) == 1 ? 1 : 0;
    m_loader.ManualSend(m_values.strSend, nSendMode);
}

void CDialogModel::OnClear()
{
    m_view.FlushReports();
    m_log.Clear();
    m_view.ClearLog();
}

void CDialogModel::OnEditChanged(EControl eEdit)
{
    if (ExchangesOnChange(eEdit))
        UpdateData(true);
}

void CDialogModel::OnBurnTypeClicked(int nBurnType)
{
    m_view.EnableControl(EControl::kChipType, nBurnType == 2);
}

void CDialogModel::OnDropFiles(const std::vector<CDroppedItem>& items)
{
    if (items.size() != 1) {
        m_reports.AppendLog(text::TrFormatPlural("## Drop one firmware file at a time: {} file was dropped.",
                                                 "## Drop one firmware file at a time: {} files were dropped.",
                                                 items.size(), items.size()) +
                                "\r\n",
                            kLogRed);
        return;
    }
    const CDroppedItem& item = items.front();
    if (item.strLocalPath.empty()) {
        m_reports.AppendLog(text::TrFormat("## Only a local file can be dropped: {}", item.strShown) + "\r\n", kLogRed);
        return;
    }
    if (item.bFolder) {
        m_reports.AppendLog(text::TrFormat("## Not a file: {}", item.strLocalPath) + "\r\n", kLogRed);
        return;
    }
    // Said at once rather than at the start of a run.
    if (!FirmwareFormatOf(item.strLocalPath)) {
        m_reports.AppendLog(text::TrFormat("## Not a {} file: {}", FirmwareEndingsText(), item.strLocalPath) + "\r\n",
                            kLogRed);
        return;
    }
    // The edit exchanges nothing as it changes: the path is read at the next exchange.
    m_view.SetControlText(EControl::kFilePath, item.strLocalPath);
    AskLoadAddress(item.strLocalPath);
}

void CDialogModel::OnLanguageChosen(const std::string& strCode)
{
    if (m_profile.Path().empty())
        m_profile.SetPath(m_profile.SettingsFilePath());
    if (!WriteLanguageSetting(m_profile, strCode)) {
        m_view.ShowBox(text::TrFormat("无法把语言写入设置文件 {}：{}", m_profile.Path(), m_profile.IniWriteError()),
                       EBoxIcon::kWarning);
        return;
    }
    // Choosing the language shown now only keeps it for the next start.
    if (strCode != text::CurrentLanguage())
        m_view.ShowBox(std::string(text::Tr("语言将在下次启动时更改。")), EBoxIcon::kNone);
}

void CDialogModel::OnCloseRequest()
{
    if (m_bClosing || m_bAskingToClose)
        return;  // already waiting for the run to stop, or for the answer
    // Asked only about a run the window still shows as running: once its end
    // has been shown, nothing would take the question down again, though the
    // worker may still be making its last calls.
    if (m_bRunShown && !m_loader.IsIdle()) {
        // Stopping leaves the device half-written in IAP mode: the operator
        // decides, and only Yes closes. A run that ends meanwhile withdraws
        // the question (an answer of No), and its verdict stays in view.
        bool bStop = false;
        {
            const CFlagScope asking(m_bAskingToClose);
            bStop = m_view.AskQuestion(std::string(text::Tr(kStopAndCloseQuestion)), false);
        }
        if (!bStop)
            return;
    }
    if (!m_loader.IsIdle()) {
        m_bClosing = true;
        m_loader.RequestStop();
        m_view.StartTimer(ETimer::kClose, kCloseCheckMs);
        return;
    }
    FinishClose();
}

void CDialogModel::OnTimer(ETimer eTimer)
{
    switch (eTimer) {
    case ETimer::kReceive: OnReceiveTimer(); break;
    case ETimer::kAutoSend: OnAutoSendTimer(); break;
    case ETimer::kClose: OnCloseTimer(); break;
    }
}

void CDialogModel::OnCloseTimer()
{
    if (!m_loader.IsIdle())
        return;
    m_view.StopTimer(ETimer::kClose);
    m_bClosing = false;
    FinishClose();
}

void CDialogModel::FinishClose()
{
    m_loader.WaitForRun();  // idle: the worker has made its last call
    m_view.FlushReports();
    OnDestroy();
    m_view.CloseWindow();
}

void CDialogModel::OnDestroy()
{
    m_bDestroyed = true;
    m_view.StopTimer(ETimer::kReceive);
    m_view.StopTimer(ETimer::kAutoSend);
    // Every edit counts, also the ones that exchange nothing as they change;
    // the window is going away, so an edit without a number keeps its last
    // value quietly.
    ReadControlsQuietly();
    SaveSettings(m_profile, CurrentSettings(), m_reports);
    if (!SavePortMap(m_profile, m_loader.ComPorts()))
        m_reports.AppendLog(std::string(text::Tr("## Cannot write the port map to the settings file.")) + "\r\n",
                            kLogRed);
    if (m_loader.CloseTerminalPort())
        m_reports.OnPortButtonState(false);
}

void CDialogModel::AppendLogs(const std::vector<CLogPiece>& pieces)
{
    const CLogAppend append = m_log.Append(pieces);
    if (!append.pieces.empty())
        m_view.AppendToLog(append);
}

void CDialogModel::BeginProgress(int nCount)
{
    // A range of 0 to 0 would make a bar a busy indicator.
    m_nProgressMax = std::max(nCount & 0xFFFF, 1);
    m_nProgressPos = 0;
    m_view.SetProgressRange(m_nProgressMax);
    m_view.SetProgressPos(m_nProgressPos);
}

void CDialogModel::StepProgress(int nSteps)
{
    m_nProgressPos = std::min(m_nProgressPos + nSteps, m_nProgressMax);
    m_view.SetProgressPos(m_nProgressPos);
}

void CDialogModel::ShowProgress(bool bShow)
{
    if (!bShow) {
        m_nProgressPos = 0;
        m_view.SetProgressPos(m_nProgressPos);
    }
    m_view.ShowProgress(bShow);
}

void CDialogModel::OnRunStateChanged(bool bRunning)
{
    m_bRunShown = bRunning;
    m_view.SetControlText(EControl::kStart, std::string(text::Tr(bRunning ? kCancelText : kStartText)));
    if (bRunning)
        return;
    RefreshPortItems();  // a search of the run may have numbered new devices
    FinishStation();
    // The close question is about a run that is over: it goes, the window
    // stays with the run's verdict.
    if (m_bAskingToClose)
        m_view.DismissQuestion();
}

void CDialogModel::OnPortButtonState(bool bOpen)
{
    m_view.SetControlText(EControl::kOpenPort, std::string(text::Tr(bOpen ? kClosePortText : kOpenPortText)));
}

void CDialogModel::ShowMessageBox(const std::string& strText)
{
    m_view.ShowBox(strText, EBoxIcon::kNone);
}

bool CDialogModel::AskYesNo(const std::string& strText)
{
    // The engine's one question is whether to downgrade the device: Enter
    // must not do that, so No is the default.
    return m_view.AskQuestion(strText, false);
}
