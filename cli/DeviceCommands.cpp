#include "cli/DeviceCommands.h"

#include "cli/OptionTypes.h"
#include "cli/PortsDownload.h"
#include "cli/RunFiles.h"
#include "text/Catalog.h"

namespace {

// Said in the help of read and verify, and in the README.
constexpr const char* kKeepsApplicationCaution =
    TR_NOOP("Caution: some devices clear their application when they enter IAP mode. read and verify are meant for\n"
            "devices that keep it; on the others a read gives erased memory and a verify fails with differences.");

// What read and verify tell the device of --version: nothing is written.
constexpr const char* kIdentifyVersionHelp =
    TR_NOOP("version A.B.C the identify names to the device, as a download of that version would");

void AddPortOption(CLI::App& command, std::string& strPort)
{
    command
        .add_option("--port", strPort,
                    TR_NOOP("COMn, AUTOCHECK or a device path (default: the dialog's settings file)"))
        ->check(kPortText);
}

void AddJsonOption(CLI::App& command, bool& bJson)
{
    command.add_flag("--json", bJson,
                     TR_NOOP("write JSON Lines on standard output instead of the log: start, log, progress, result and "
                             "summary events, as download writes them"));
}

// Why a read's file cannot be made, before the device is touched; empty when it can.
std::string ReadFileProblem(const CDownloadOptions& options)
{
    if (const CResult<> apart = CheckRangesApart(options.vecRanges); !apart)
        return apart.Reason();
    if (const CResult<> takes = OutputTakes(options.strFile, options.vecRanges.size()); !takes)
        return options.strFile + ": " + takes.Reason();
    // A FIFO, a device or /proc would take the whole read and then fail.
    if (std::string strProblem = ReadOutputProblem(options.strFile); !strProblem.empty())
        return strProblem;
    return OutputIsInputProblem({{"-o", options.strFile}},
                                {{TR_NOOP("settings file"), CliSettingsPath(options.strIni)}});
}

}  // namespace

CLI::App* SetUpRead(CLI::App& app, CDeviceCommand& command)
{
    CDownloadOptions& options = command.options;
    options.eKind = ERunKind::kRead;
    // A read waits for each reply (its commands bring up to 255 bytes): the
    // settings file's SendAhead is not its business.
    options.nWindow = 1;
    CLI::App* pRead = app.add_subcommand(
        "read", TR_NOOP("Read address ranges of the device into FILE; nothing is written to the device"));
    AddPortOption(*pRead, options.strPort);
    AddParsedOption<SAddressRange>(
        *pRead, "--range", kRangeOption, [&options](SAddressRange range) { options.vecRanges.push_back(range); },
        TR_NOOP("START:END (END exclusive: 0x0000:0x0800 reads 2 KiB) or START+LENGTH; repeatable, the ranges must not "
                "overlap"),
        true)
        ->required();
    pRead
        ->add_option(
            "-o,--output", options.strFile,
            TR_NOOP(
                "the file to make, its format chosen by its ending: .hex (Intel HEX), .bin (raw bytes of one "
                "range), .srec/.s19/.s28/.s37/.mot (Motorola S-record); written only when the whole read succeeded"))
        ->required();
    AddConnectionOptions(*pRead, options, kIdentifyVersionHelp);
    AddJsonOption(*pRead, command.bJson);
    pRead->footer(std::string(text::Tr(kKeepsApplicationCaution)) + "\n\n" + ExitStatusHelp());
    return pRead;
}

CLI::App* SetUpVerify(CLI::App& app, CDeviceCommand& command)
{
    CDownloadOptions& options = command.options;
    options.eKind = ERunKind::kVerify;
    CLI::App* pVerify = app.add_subcommand(
        "verify",
        TR_NOOP("Compare the device with FILE, block by block, writing nothing; exit 0 when it holds the file, 6 "
                "when it differs"));
    AddFileOptions(*pVerify, options.strFile, options.nLoadAddress);
    AddPortOption(*pVerify, options.strPort);
    AddConnectionOptions(*pVerify, options, kIdentifyVersionHelp);
    AddJsonOption(*pVerify, command.bJson);
    AddParsedOption<int>(
        *pVerify, "--window", kWindowOption, [&options](int nWindow) { options.nWindow = nWindow; },
        TR_NOOP("send up to N reads ahead of their replies (default: key SendAhead of the settings file, else 1)"));
    pVerify->footer(std::string(text::Tr(kKeepsApplicationCaution)) + "\n\n" + ExitStatusHelp());
    return pVerify;
}

int RunDeviceCommand(const CDeviceCommand& command, CSignalWatcher& signals, const CEarlyEnd& usage)
{
    const CDownloadOptions& options = command.options;
    if (options.eKind == ERunKind::kVerify) {
        if (const CResult<> fits = CheckLoadAddress(options.strFile, options.nLoadAddress); !fits)
            return usage(fits.Reason());
    }
    // A read that could not be kept is refused before the device is touched.
    if (options.eKind == ERunKind::kRead) {
        if (const std::string strProblem = ReadFileProblem(options); !strProblem.empty())
            return usage(strProblem);
    }
    // Nothing is written, so the engine asks no question about an older
    // version; were one asked, No is the safe answer.
    return RunPortsDownload(options,
                            {{options.strPort},
                             nullptr,
                             EAnswer::kNo,
                             command.bJson ? EConsoleFormat::kJson : EConsoleFormat::kText,
                             std::string()},
                            signals);
}
