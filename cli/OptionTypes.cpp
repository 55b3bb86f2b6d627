/*
 * Turns command-line texts into option values. Each parse function either returns the value or a
 * CFailure whose reason becomes the refusal, and each SOptionKind constant pairs a parse with the
 * type name the help shows. Texts that stay texts go through CLI::Validator checks instead, which
 * return an empty string to accept. AddFileOptions and AddConnectionOptions attach the shared
 * options to a subcommand. Each parsed value is stored through a lambda holding a reference to the
 * caller's variables, so those must outlive the command line's parse.
 */
#include "cli/OptionTypes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli/PlugTracker.h"
#include "core/FileSystem.h"
#include "core/TextNumber.h"
#include "text/Catalog.h"
#include "firmware/FirmwareReader.h"
#include "serial/ComPortMap.h"
#include "terminal/TerminalSession.h"

namespace {

CResult<SVersionNumber> ParseVersionText(const std::string& strText)
{
    unsigned a = 0, b = 0, c = 0;
    char cExtra = 0;
    // The %c catches anything after the third number, even a blank: "1.2.3x" makes sscanf return 4
    // and is refused, as is "1.2", which returns 2.
    if (std::sscanf(strText.c_str(), "%u.%u.%u%c", &a, &b, &c, &cExtra) != 3 || a > 255 || b > 255 || c > 255)
        return CFailure {text::TrFormat("bad version text '{}': expected A.B.C, each 0 to 255", strText)};
    return SVersionNumber {static_cast<int>(a), static_cast<int>(b), static_cast<int>(c)};
}

// The engine reads any text somehow ("1.2" permits 0.1.2), so a typing error
// would permit versions nobody meant.
CResult<std::string> ParsePermittedVersions(const std::string& strText)
{
    size_t nFields = 0;
    bool bGood = true;
    for (size_t nStart = 0; bGood && nStart <= strText.size(); ++nFields) {
        const size_t nEnd = std::min(strText.find('.', nStart), strText.size());
        const std::string_view field = std::string_view(strText).substr(nStart, nEnd - nStart);
        unsigned nValue = 0;
        const auto [pEnd, error] = std::from_chars(field.data(), field.data() + field.size(), nValue);
        // from_chars fails on "*", so the star is matched as text; a leading blank or sign also
        // fails from_chars.
        bGood = field == "*" ||
                (!field.empty() && error == std::errc() && pEnd == field.data() + field.size() && nValue <= 255);
        nStart = nEnd + 1;
    }
    if (bGood && nFields == 3)
        return strText;
    return CFailure {
        text::TrFormat("bad permitted versions '{}': expected three fields, each 0 to 255 or *, e.g. 1.2.*", strText)};
}

CResult<int> ParseBitRate(const std::string& strText)
{
    int nValue = 0;
    const auto [pEnd, error] = std::from_chars(strText.data(), strText.data() + strText.size(), nValue);
    // Nothing is trimmed, so "115200 " is refused; a number too large for int makes from_chars
    // report an error.
    if (error != std::errc() || pEnd != strText.data() + strText.size() || nValue <= 0)
        return CFailure {text::TrFormat(
            "the bit rate must be a positive whole number of bits per second, e.g. 115200 (not '{}')", strText)};
    return nValue;
}

// 0 programmer firmware, 1 emulator firmware, 2 program.
CResult<int> ParseBurnType(const std::string& strText)
{
    int nValue = 0;
    // Blanks are trimmed here, unlike for the bit rate, but the refusal quotes the text as given.
    const std::string_view text = TrimBlanks(strText);
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    if (text.empty() || error != std::errc() || pEnd != text.data() + text.size() || nValue < 0 || nValue > 2)
        return CFailure {text::TrFormat("Value {} not in range 0 to 2", strText)};
    return nValue;
}

// A whole number of 0 to kMaxRetries, in the words Retries of the settings
// file is refused with.
CResult<int> ParseRetries(const std::string& strText)
{
    // The text is read as long long, so a number beyond int still reaches RetriesProblem, whose
    // message names the allowed range.
    long long nValue = 0;
    const std::string_view text = TrimBlanks(strText);
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    if (text.empty() || error != std::errc() || pEnd != text.data() + text.size())
        return CFailure {
            text::TrFormat("the retries must be a whole number, 0 to {} (not '{}')", kMaxRetries, strText)};
    // A non-empty message from RetriesProblem refuses the text.
    if (std::string strProblem = RetriesProblem(nValue); !strProblem.empty())
        return CFailure {std::move(strProblem)};
    return static_cast<int>(nValue);
}

// A whole number of 1 to kMaxWindow, in the words SendAhead of the settings
// file is refused with; bAuto: the option also takes auto.
CResult<int> ParseWindowNumber(const std::string& strText, bool bAuto)
{
    long long nValue = 0;
    const std::string_view text = TrimBlanks(strText);
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    // Only the form that also takes auto says so in its refusal.
    if (text.empty() || error != std::errc() || pEnd != text.data() + text.size())
        return CFailure {bAuto ? text::TrFormat("the window must be a whole number of flash commands ahead, 1 to {}, "
                                                "or auto (not '{}')",
                                                kMaxWindow, strText)
                               : text::TrFormat("the window must be a whole number of flash commands ahead, 1 to {} "
                                                "(not '{}')",
                                                kMaxWindow, strText)};
    if (std::string strProblem = WindowProblem(nValue); !strProblem.empty())
        return CFailure {std::move(strProblem)};
    return static_cast<int>(nValue);
}

CResult<int> ParseWindow(const std::string& strText)
{
    // The plain window option, whose refusal does not offer auto.
    return ParseWindowNumber(strText, false);
}

// A download's window may also find itself.
CResult<SWindowChoice> ParseWindowChoice(const std::string& strText)
{
    // "auto" is matched after trimming and in any case, and starts the search at kAutoWindowStart;
    // any other text must be a number, and its failure is passed on unchanged.
    if (EqualsNoCase(TrimBlanks(strText), "auto"))
        return SWindowChoice {kAutoWindowStart, true};
    CResult<int> nWindow = ParseWindowNumber(strText, true);
    if (!nWindow)
        return nWindow.Failure();
    return SWindowChoice {*nWindow, false};
}

CResult<uint32_t> ParseLoadAddressText(const std::string& strText)
{
    // The refusal wording belongs to this function: an empty optional from ParseLoadAddress
    // becomes this failure.
    if (const std::optional<uint32_t> nAddress = ParseLoadAddress(strText))
        return *nAddress;
    return CFailure {text::TrFormat(
        "bad address '{}': expected 0x and hexadecimal digits or a decimal number, below 4 GiB", strText)};
}

CResult<std::string> ParseLineEnd(const std::string& strText)
{
    // The match is exact: "CR" or " lf" is refused.
    if (strText != "cr" && strText != "lf" && strText != "crlf")
        return CFailure {text::TrFormat("{} not in {{cr,lf,crlf}}", strText)};
    // The value stored is what TerminalLineEnd makes of the word, not the word itself.
    return TerminalLineEnd(strText);
}

// --ini must name a settings file that can be read as text: a missing file,
// a folder, a FIFO or a binary file would otherwise give silent defaults, or
// a read that never ends.
std::string CheckSettingsFile(const std::string& strPath)
{
    const CResult<EPathKind> kind = PathKindOf(strPath);
    // When the kind of path cannot be found, its reason is shown after the path.
    if (!kind)
        return strPath + ": " + kind.Reason();
    switch (*kind) {
    case EPathKind::kMissing: return text::TrFormat("{}: No such file or directory", strPath);
    case EPathKind::kFolder: return text::TrFormat("{}: is a folder, not a settings file", strPath);
    case EPathKind::kOther: return text::TrFormat("{}: is not a regular file", strPath);
    case EPathKind::kRegularFile: break;
    }
    // Only a regular file gets this far, so the read below cannot block on a FIFO.
    CInputFile file;
    if (const CResult<> opened = file.Open(strPath); !opened)
        return strPath + ": " + opened.Reason();
    // Only what one Read returns, at most 64 KiB, is checked; a NUL byte anywhere in it refuses
    // the file, and an empty file (nRead 0) passes.
    char buffer[64 * 1024];
    const long nRead = file.Read(buffer, sizeof buffer);
    if (nRead < 0)
        return text::TrFormat("{}: cannot be read", strPath);
    if (std::memchr(buffer, '\0', static_cast<size_t>(nRead)))
        return text::TrFormat("{}: is not a text file", strPath);
    // An empty string is how a CLI11 validator accepts a text.
    return std::string();
}

std::string CheckPortText(const std::string& strText)
{
    int nNumber = 0;
    // The number ParseComName fills in is unused: only the check matters, and AUTOCHECK is matched
    // in any case.
    if (ParseComName(strText, nNumber) || EqualsNoCase(strText, "AUTOCHECK") || IsDevicePathText(strText))
        return std::string();
    return text::TrFormat("bad port '{}': expected COMn, AUTOCHECK or a device path", strText);
}

}  // namespace

// The first text of each kind is what the help shows after the option's name.
const SOptionKind<SVersionNumber> kVersionOption {"TEXT:A.B.C", ParseVersionText};
const SOptionKind<std::string> kPermittedVersionsOption {"TEXT:A.B.C", ParsePermittedVersions};
const SOptionKind<int> kBitRateOption {"INT:BITS/S", ParseBitRate};
const SOptionKind<int> kWindowOption {"INT:N", ParseWindow};
const SOptionKind<int> kRetriesOption {"INT:N", ParseRetries};
const SOptionKind<SWindowChoice> kWindowChoiceOption {"TEXT:N|auto", ParseWindowChoice};
const SOptionKind<int> kBurnTypeOption {"INT:INT in [0 - 2]", ParseBurnType};
const SOptionKind<uint32_t> kLoadAddressOption {"TEXT:ADDR", ParseLoadAddressText};
const SOptionKind<SAddressRange> kRangeOption {"TEXT:START:END", ParseAddressRange};
const SOptionKind<std::string> kLineEndOption {"TEXT:{cr,lf,crlf}", ParseLineEnd};
const SOptionKind<std::vector<SResetStep>> kResetOption {"TEXT:SEQUENCE|PRESET", ParseResetSequence};

// The three validators check a text without changing what is stored.
const CLI::Validator kSettingsFile(CheckSettingsFile, "FILE");
const CLI::Validator kPortText(CheckPortText, "PORT");
const CLI::Validator kPortFilter(PortFilterProblem, "GLOB");

void AddFileOptions(CLI::App& command, std::string& strFile, std::optional<uint32_t>& nLoadAddress)
{
    // The file is a required positional argument.
    command.add_option("file", strFile, text::TrFormat("{} firmware file", FirmwareFormatsText()))->required();
    // nLoadAddress is set only when --address is given; otherwise it keeps the value the caller
    // gave it.
    AddParsedOption<uint32_t>(
        command, "--address", kLoadAddressOption, [&nLoadAddress](uint32_t nAddress) { nLoadAddress = nAddress; },
        TR_NOOP(
            "where the first byte of a raw binary (.bin) file goes, 0x8000 or 32768; required for a .bin and refused "
            "for the other formats, which carry their own addresses"));
}

void AddConnectionOptions(CLI::App& command, CDownloadOptions& options, const char* pVersionHelp)
{
    AddParsedOption<int>(
        command, "--retries", kRetriesOption, [&options](int nRetries) { options.nRetries = nRetries; },
        TR_NOOP("send a block or an IAP command again, up to N times, when its reply does not come or comes wrong, "
                "after the line is quiet; a write the device refuses is never sent again (default: key Retries of the "
                "settings file, else 0)"));
    AddParsedOption<int>(
        command, "--baud", kBitRateOption, [&options](int nBaudRate) { options.nBaudRate = nBaudRate; },
        TR_NOOP("bit rate (default: the settings file)"));
    AddParsedOption<int>(
        command, "--burn-type", kBurnTypeOption, [&options](int nBurnType) { options.nBurnType = nBurnType; },
        TR_NOOP("0 programmer firmware, 1 emulator firmware, 2 program"));
    // The three version numbers are stored as separate fields of the options.
    AddParsedOption<SVersionNumber>(
        command, "--version", kVersionOption,
        [&options](SVersionNumber version) {
            options.nVerMajor = version.nMajor;
            options.nVerMinor = version.nMinor;
            options.nVerPatch = version.nPatch;
        },
        pVersionHelp);
    command.add_flag("--chip-check", options.bChipCheck,
                     TR_NOOP("ask the device to check the chip type (burn type 2)"));
    AddParsedOption<std::string>(
        command, "--support-version", kPermittedVersionsOption,
        [&options](std::string strVersions) {
            options.strSupportVersion = std::move(strVersions);
            // The flag tells a given --support-version apart from the settings file's default.
            options.bSupportVersionGiven = true;
        },
        TR_NOOP("permitted firmware versions, three fields each 0 to 255 or *, e.g. 1.2.* (default: "
                "the settings file); not checked with --burn-type 2"));
    // The help is formatted here, at set-up, so that it lists the presets.
    AddParsedOption<std::vector<SResetStep>>(
        command, "--reset", kResetOption,
        [&options](std::vector<SResetStep> steps) { options.resetSteps = std::move(steps); },
        text::TrFormat("reset the board through the adapter's modem lines once the port is open, before identify: "
                       "steps joined by |, D1/D0 asserting/releasing DTR, R1/R0 the same for RTS, W<ms> a wait of 0 "
                       "to 10000 ms (asserted means the adapter's pin is low, the line's active level: D1 pulls a "
                       "reset wired to DTR), e.g. D1|W50|D0|W100; or a preset: {}. A port without modem lines (a "
                       "pseudo-terminal) says so and goes on without a reset (default: key Reset of the settings "
                       "file)",
                       ResetPresetsHelp()));
    command
        .add_option("--ini", options.strIni, TR_NOOP("settings file to read instead of the dialog's (never written)"))
        ->check(kSettingsFile);
}
