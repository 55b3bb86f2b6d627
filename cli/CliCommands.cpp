#include "cli/Console.h"
#include "cli/CliCommands.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "settings/ProfileFile.h"
#include "settings/Settings.h"
#include "core/TextNumber.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/FirmwareReader.h"
#include "serial/ComPortMap.h"
#include "serial/PortEnumeration.h"
#include "serial/PortResolver.h"
#include "serial/SerialDevice.h"
#include "text/Catalog.h"

namespace {

// Reader messages go to standard output, as in the log.
class CStdoutLog : public CLogSink {
public:
    void AppendLog(const std::string& strText, int) override
    {
        std::string strOut;
        for (size_t i = 0; i < strText.size(); ++i) {
            if (!(strText[i] == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n'))
                strOut += strText[i];
        }
        std::fputs(strOut.c_str(), stdout);
    }
};

// The dialog's settings file, read and never written: the one --ini names,
// else the one the dialog itself would read.
void UseDialogSettings(const std::string& strIni, CProfileFile& profile, CComPortMap& comPorts)
{
    profile.SetPath(strIni.empty() ? profile.SettingsFilePath("vantrel") : strIni);
    LoadPortMap(profile, comPorts);
}

// The port a run opens, resolved once against the search `ports` runs: on
// the same machine with the same settings file both give the same answer.
// strGiven: the port the command line named; empty for COM nSettingsNumber,
// the settings file's choice. A number nothing stands for is a port that is not
// there, as a device path that leads nowhere is: a connection problem.
CResult<SResolvedPort> ResolveRunPort(const std::string& strGiven, int nSettingsNumber, CComPortMap& comPorts,
                                      std::optional<CPortSearch>& search, int& nExitStatus)
{
    const bool bFromSettings = strGiven.empty();
    int nNumber = nSettingsNumber;
    if (!bFromSettings && !ParseComName(strGiven, nNumber))
        return ResolvePort(strGiven, comPorts);  // AUTOCHECK, a path, or no port at all
    // The command line never stores the numbers it shows, so it runs the
    // same search that `ports` runs: once for all the ports of a command.
    if (!search)
        search.emplace(comPorts);
    const CResult<SResolvedPort> port = ResolveComPort(nNumber, comPorts, &*search);
    if (port)
        return port;
    nExitStatus = kExitConnection;
    // One text for each case, so that each reads as a whole.
    const std::string& strSearch = search->Failure();
    if (bFromSettings && !strSearch.empty()) {
        return CFailure {text::TrFormat("{}, the dialog's port choice; give --port (the port search failed: {}). "
                                        "`vantrel-cli ports` lists the ports there are",
                                        port.Reason(), strSearch)};
    }
    if (bFromSettings) {
        return CFailure {text::TrFormat(
            "{}, the dialog's port choice; give --port. `vantrel-cli ports` lists the ports there are", port.Reason())};
    }
    if (!strSearch.empty()) {
        return CFailure {
            text::TrFormat("{} (the port search failed: {}). `vantrel-cli ports` lists the ports there are",
                           port.Reason(), strSearch)};
    }
    return CFailure {text::TrFormat("{}. `vantrel-cli ports` lists the ports there are", port.Reason())};
}

}  // namespace

CResult<SAddressRange> ParseAddressRange(const std::string& strText)
{
    // Blanks around the numbers are taken as --address takes them.
    const size_t nAt = strText.find_first_of(":+");
    uint64_t nStart = 0, nOther = 0;
    if (nAt == std::string::npos || !ParseUnsigned(std::string_view(strText).substr(0, nAt), nStart) ||
        !ParseUnsigned(std::string_view(strText).substr(nAt + 1), nOther)) {
        return CFailure {
            text::TrFormat("bad range '{}': expected START:END or START+LENGTH, e.g. 0x0000:0x0800", strText)};
    }
    const uint64_t nEnd = strText[nAt] == ':' ? nOther : nStart + nOther;
    if (nEnd <= nStart) {
        return CFailure {
            text::TrFormat("range '{}' holds no byte: END is exclusive and must lie above START", strText)};
    }
    if (nEnd > kDeviceAddressSpace) {
        return CFailure {text::TrFormat("range '{}' reaches past 0x{:06X}, the device's last address", strText,
                                        kDeviceAddressSpace - 1)};
    }
    return SAddressRange {static_cast<uint32_t>(nStart), static_cast<uint32_t>(nEnd - nStart)};
}

CResult<> CheckRangesApart(const std::vector<SAddressRange>& ranges)
{
    for (size_t i = 0; i < ranges.size(); ++i) {
        for (size_t j = i + 1; j < ranges.size(); ++j) {
            const SAddressRange& a = ranges[i];
            const SAddressRange& b = ranges[j];
            if (a.nStart < b.nStart + b.nLength && b.nStart < a.nStart + a.nLength) {
                return CFailure {text::TrFormat("ranges 0x{:06X}:0x{:06X} and 0x{:06X}:0x{:06X} overlap", a.nStart,
                                                a.nStart + a.nLength, b.nStart, b.nStart + b.nLength)};
            }
        }
    }
    return {};
}

namespace {

// The settings file a command's runs start from, read once.
struct SRunSettings {
    CProfileFile profile;
    CSettings settings;
    bool bUsedFile = false;
};

// One port's request, from the settings read and the search run once for
// the command.
CResult<SPreparedRun> PrepareOne(const CDownloadOptions& options, const std::string& strPort, const SRunSettings& from,
                                 CComPortMap& comPorts, std::optional<CPortSearch>& search, int& nExitStatus)
{
    nExitStatus = kExitUsage;
    const CProfileFile& profile = from.profile;
    const CSettings& settings = from.settings;
    const bool bUsedFile = from.bUsedFile;
    SPreparedRun prepared;
    SRunRequest& request = prepared.request;
    request.eKind = options.eKind;
    if (options.eKind == ERunKind::kRead) {
        request.strOutputPath = options.strFile;
        request.vecReadRanges = options.vecRanges;
    }
    request.identity.nBurnType = options.nBurnType;
    request.identity.bChipTypeCheck = options.bChipCheck;
    request.identity.nVerMajor = options.nVerMajor;
    request.identity.nVerMinor = options.nVerMinor;
    request.identity.nVerPatch = options.nVerPatch;
    request.identity.strSupportVersion =
        options.bSupportVersionGiven ? options.strSupportVersion : settings.strSupportVersion;
    request.nWindow = options.nWindow > 0 ? options.nWindow : settings.nWindow;
    request.bSkipUnchanged =
        options.eKind == ERunKind::kDownload && (options.bSkipUnchanged || settings.bSkipUnchanged);
    request.bWindowAuto = options.nWindow > 0 ? options.bWindowAuto : settings.bWindowAuto;
    if (request.bWindowAuto && options.nWindow <= 0)
        request.nWindow = kAutoWindowStart;
    if (const std::string strWindow = WindowProblem(request.nWindow); !strWindow.empty())
        return CFailure {text::TrFormat("SendAhead in the settings file {}: {}", profile.Path(), strWindow)};
    if (options.resetSteps) {
        request.resetSteps = *options.resetSteps;
    } else {
        CResult<std::vector<SResetStep>> steps = ParseResetSequence(settings.strReset);
        if (!steps)
            return CFailure {text::TrFormat("Reset in the settings file {}: {}", profile.Path(), steps.Reason())};
        request.resetSteps = std::move(*steps);
    }
    request.nRetries = options.nRetries >= 0 ? options.nRetries : settings.nRetries;
    if (const std::string strRetries = RetriesProblem(request.nRetries); !strRetries.empty())
        return CFailure {text::TrFormat("Retries in the settings file {}: {}", profile.Path(), strRetries)};

    const int nPortIndex = settings.nPortNum;  // the dialog's port box: COM1 to COM12, then AUTOCHECK
    if (strPort.empty() && (nPortIndex < 0 || nPortIndex > kOfferedComPorts))
        return CFailure {text::TrFormat("the settings file {} holds no port choice (PortNum={}); give --port",
                                        profile.Path(), nPortIndex)};
    CResult<SResolvedPort> port = strPort.empty() && nPortIndex == kOfferedComPorts
                                      ? CResult<SResolvedPort>(AutoCheckPort())
                                      : ResolveRunPort(strPort, nPortIndex + 1, comPorts, search, nExitStatus);
    if (!port)
        return port.Failure();
    request.port = *port;
    const int nBaudIndex = settings.nBaudRate;
    if (options.nBaudRate > 0)
        request.nBaudRate = options.nBaudRate;
    else if (nBaudIndex >= 0 && nBaudIndex < static_cast<int>(kBaudRates.size()))
        request.nBaudRate = kBaudRates[static_cast<size_t>(nBaudIndex)];
    else
        return CFailure {text::TrFormat("the settings file {} holds no baud rate (BaudRate={}); give --baud",
                                        profile.Path(), nBaudIndex)};
    // Whatever the command line left open is said, with where it came from:
    // a port nobody chose must never be written to unannounced.
    std::string strChosen;
    if (strPort.empty())
        strChosen = text::TrFormat("{} at {} bit/s", request.port.strName, request.nBaudRate);
    else if (options.nBaudRate <= 0)
        strChosen = text::TrFormat("{} bit/s", request.nBaudRate);
    if (!strChosen.empty() && bUsedFile)
        prepared.strNote = text::TrFormat("{} from the settings file {}", strChosen, profile.Path());
    else if (!strChosen.empty())
        prepared.strNote =
            text::TrFormat("{}, the first-run choice: the settings file {} holds none; give {} to choose", strChosen,
                           profile.Path(), strPort.empty() ? "--port" : "--baud");
    return prepared;
}

}  // namespace

SPreparedPorts PreparePorts(const CDownloadOptions& options, const std::vector<std::string>& vecPorts)
{
    SPreparedPorts prepared;
    CComPortMap comPorts;
    SRunSettings from;
    // What the dialog would start with: the stored choices of a used file,
    // the first-run choices otherwise (COM1, 115200).
    UseDialogSettings(options.strIni, from.profile, comPorts);
    from.bUsedFile = ReadSettings(from.profile, from.settings);
    std::optional<CPortSearch> search;
    for (const std::string& strPort : vecPorts) {
        SPortPreparation& port = prepared.ports.emplace_back();
        port.strPort = strPort;
        port.run = PrepareOne(options, strPort, from, comPorts, search, port.nRefusedStatus);
    }
    prepared.comPorts = comPorts.Entries();
    return prepared;
}

CResult<SPreparedRun> PrepareRun(const CDownloadOptions& options, CComPortMap& comPorts, int& nExitStatus)
{
    SPreparedPorts prepared = PreparePorts(options, {options.strPort});
    comPorts.SetEntries(prepared.comPorts);
    nExitStatus = prepared.ports.front().nRefusedStatus;
    return std::move(prepared.ports.front().run);
}

CResult<> CheckDistinctPorts(const SPreparedPorts& prepared)
{
    if (prepared.ports.size() < 2)
        return {};
    for (const SPortPreparation& port : prepared.ports) {
        if (EqualsNoCase(port.strPort, "AUTOCHECK"))
            return CFailure {std::string(text::Tr("AUTOCHECK writes whichever port opens first, which may be one of "
                                                  "the other ports: give it alone, or name every port"))};
    }
    std::map<std::string, std::string> named;  // identity -> the first port that named it
    for (const SPortPreparation& port : prepared.ports) {
        // A port that cannot be resolved is left to its run, which says why.
        if (!port.run)
            continue;
        const std::string strIdentity = DeviceIdentity(port.run->request.port.strPath);
        if (strIdentity.empty())
            continue;
        const auto [it, bNew] = named.emplace(strIdentity, port.strPort);
        if (!bNew)
            return CFailure {
                text::TrFormat("{} and {} name the same device: give each device once", it->second, port.strPort)};
    }
    return {};
}

std::vector<std::string> PinnedPortPaths(const std::string& strIni)
{
    CProfileFile profile;
    CComPortMap comPorts;
    UseDialogSettings(strIni, profile, comPorts);
    std::vector<std::string> vecPaths;
    for (const auto& [nNumber, port] : comPorts.Entries()) {
        if (port.bPinned && !port.strPath.empty())
            vecPaths.push_back(port.strPath);
    }
    return vecPaths;
}

CResult<> CheckLoadAddress(const std::string& strFile, const std::optional<uint32_t>& nLoadAddress)
{
    const SFirmwareFormat* pFormat = FirmwareFormatOf(strFile);
    if (!pFormat)
        return {};  // the load says what is wrong with the file itself
    if (pFormat->bNeedsAddress && !nLoadAddress) {
        return CFailure {text::TrFormat("{}: a {} file holds no address: give --address, e.g. --address 0x8000",
                                        strFile, pFormat->pName)};
    }
    if (!pFormat->bNeedsAddress && nLoadAddress) {
        return CFailure {text::TrFormat(
            "{}: --address is for raw binary files only; {} files carry their own addresses", strFile, pFormat->pName)};
    }
    // An address that runs the file off the addresses is the command line's
    // mistake, as a missing one is.
    if (const std::string strOverrun = nLoadAddress ? BinFileOverrun(strFile, *nLoadAddress) : std::string();
        !strOverrun.empty()) {
        return CFailure {
            text::TrFormat("{} does not fit from --address 0x{:08X}: {}", strFile, *nLoadAddress, strOverrun)};
    }
    return {};
}

int RunInfo(const std::string& strFile, const SLoadOptions& options, int nFileExitStatus)
{
    if (const CResult<> fits = CheckLoadAddress(strFile, options.nLoadAddress); !fits) {
        WriteToolLine(fits.Reason());
        return kExitUsage;
    }
    const CFirmwareFileCheck check = CheckFirmwareFile(strFile);
    if (check.problem == EFileProblem::kNotFound) {
        WriteToolLine(text::TrFormat("{}: file not found", strFile));
        return nFileExitStatus;
    }
    if (check.problem != EFileProblem::kNone) {
        WriteToolLine(strFile + ": " + check.strReason);
        return nFileExitStatus;
    }
    // The reader the download would use, without keeping the bytes: a
    // listing needs no digest, and a large file is read in pieces. Blank
    // blocks are kept: they are bytes the file gives.
    CStdoutLog log;
    FirmwareImage image;
    const SFirmwareFormat& format = *FirmwareFormatOf(strFile);
    if (!format.pLoadFile(strFile, SLoadOptions {options.nLoadAddress, true}, image, log, nullptr)) {
        WriteToolLine(text::TrFormat("{}: the file cannot be read", strFile));
        return nFileExitStatus;
    }
    std::fputs(CoverageText(format, std::move(image)).c_str(), stdout);
    return 0;
}

int RunPorts(const std::string& strIni)
{
    CProfileFile profile;
    CComPortMap comPorts;
    UseDialogSettings(strIni, profile, comPorts);
    PortInfoList ports;
    try {
        ListComPorts(comPorts, ports);
    } catch (const CPortEnumerationError& error) {
        WriteToolLine(error.what());
        return kExitConnection;
    }
    for (const PortInfo& port : ports) {
        const int nNumber = ComNumberOfDisplayName(port.displayName);
        const std::string strComName = nNumber > 0 ? ComName(nNumber) : port.comName;
        std::printf("%-6s %-40s %-3s %s\n", strComName.c_str(), port.openPath.c_str(), port.onUsb ? "USB" : "-",
                    port.displayName.c_str());
    }
    // The original says "1 ports"; a catalog gives its language's forms.
    std::printf("%s\n", text::TrFormatPlural("{} ports", "{} ports", ports.size(), ports.size()).c_str());
    return 0;
}
