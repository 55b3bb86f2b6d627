#pragma once
// The subcommands of vantrel-cli, apart from parsing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Outcomes.h"
#include "core/Result.h"
#include "download/CLoader.h"

struct CDownloadOptions {
    ERunKind eKind = ERunKind::kDownload;
    std::string strFile;                   // for a read, the file made
    std::vector<SAddressRange> vecRanges;  // for a read
    std::string strPort;                   // COMn, AUTOCHECK or a device path; empty: the settings file
    int nBaudRate = 0;                     // 0: the settings file
    int nBurnType = 0;
    bool bChipCheck = false;
    int nVerMajor = 0;
    int nVerMinor = 0;
    int nVerPatch = 0;
    std::string strSupportVersion;
    bool bSupportVersionGiven = false;  // else the settings file's permitted versions
    std::string strIni;
    int nWindow = 0;                                    // flash commands sent ahead; 0: the settings file
    std::optional<uint32_t> nLoadAddress;               // --address, for a raw binary file
    std::optional<std::vector<SResetStep>> resetSteps;  // --reset; none given: the settings file's Reset
    bool bSkipUnchanged = false;                        // else the settings file's SkipUnchanged
    int nRetries = -1;         // exchanges sent again after a passing fault; -1: the settings file
    bool bWindowAuto = false;  // with nWindow: the window finds itself from there
};

// Whether --address fits the file: a raw binary needs it, and any other
// format carries its own addresses, so giving it there is a mistake worth
// stopping for; an address that runs the file past 4 GiB or the device's
// 24 bits is one too. False with strError saying so (a usage error).
CResult<> CheckLoadAddress(const std::string& strFile, const std::optional<uint32_t>& nLoadAddress);

// A run's request, and what the operator must hear of it before the run.
struct SPreparedRun {
    // Everything but the firmware: the caller loads the file once for all
    // its runs (LoadFirmware, with LoadOptionsOf the request's kind).
    SRunRequest request;
    // The port and bit rate the settings file gave, or the first-run choice
    // that stood in for them ("COM3 at 115200 bit/s from the settings file
    // ..."); empty when the command line gave both.
    std::string strNote;
};

// The request of one run, with the settings file (read, never written)
// filling in what the options leave open; the port resolved once, its COM
// numbers by the search `ports` runs, in comPorts. When refused, the reason
// says why and nExitStatus how a script is told: kExitConnection for a port
// that is not there (as for one that does not open), kExitUsage for a
// settings file that leaves the choice open.
CResult<SPreparedRun> PrepareRun(const CDownloadOptions& options, CComPortMap& comPorts, int& nExitStatus);

// One port of a command, prepared: its request, or why it cannot run and how
// a script is told (PrepareRun's nExitStatus).
struct SPortPreparation {
    std::string strPort;  // as the command line named it; empty: the settings file's
    CResult<SPreparedRun> run = CFailure {};
    int nRefusedStatus = kExitUsage;
};
// The ports of one command, each prepared once: the settings file read once,
// one port search for every COM number named, and the COM map they were
// resolved by (the settings file's pins and the search's numbers), which an
// AUTOCHECK run's own search starts from.
struct SPreparedPorts {
    std::map<int, SComPort> comPorts;
    std::vector<SPortPreparation> ports;
};
SPreparedPorts PreparePorts(const CDownloadOptions& options, const std::vector<std::string>& vecPorts);
// Whether the prepared ports of one download name distinct devices: each
// resolved to what it leads to (a COM number through the port search, a link
// to its device), two names of one device refused, the reason naming both.
// AUTOCHECK takes whichever port opens first, so it is refused among several.
// A port that cannot be resolved is left to its run, which says why.
CResult<> CheckDistinctPorts(const SPreparedPorts& prepared);
// The paths the settings file (strIni, or the dialog's) pins to COM numbers:
// a watch counts each one that appears as a device plugged in.
std::vector<std::string> PinnedPortPaths(const std::string& strIni);
// Loads the file with the download's reader and lists what it covers; a file
// that cannot be loaded exits with nFileExitStatus, as a download of it does.
int RunInfo(const std::string& strFile, const SLoadOptions& options, int nFileExitStatus);
// "START:END" (END exclusive) or "START+LENGTH", each number decimal or hex
// after 0x, within the device's 24-bit addresses and not empty. False with
// the reason in strError.
CResult<SAddressRange> ParseAddressRange(const std::string& strText);
// Whether ranges overlap; strError names the first two that do.
CResult<> CheckRangesApart(const std::vector<SAddressRange>& ranges);
// Lists the ports the port search finds.
int RunPorts(const std::string& strIni);
