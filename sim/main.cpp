// vantrel-sim: the simulated device on a pseudo-terminal, for demos, manual
// runs and benchmarks. Runs until SIGINT/SIGTERM (or a leave-IAP command with
// --exit-after-leave).
#include <signal.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "text/Catalog.h"
#include "text/StartLanguage.h"
#include "sim/HelpLanguage.h"
#include "text/SystemLanguage.h"
#include "core/StandardStreams.h"
#include "core/Version.h"
#include "sim/CDeviceSimulator.h"
#include "sim/SimOptions.h"
#include "sim/WritableFile.h"

namespace {
// The help footer, marked with TR_NOOP for the catalog and translated with text::Tr only when it
// is handed to the parser, so it shows in the chosen language.
constexpr const char* kFooter = TR_NOOP(R"(Values: command codes and byte values are hex (c2, 0x55); addresses,
lengths and counts are decimal unless written with 0x.

Protocol: IAP frames FE CODE b2..b7 CRC16hi CRC16lo (codes 03 identify,
02 enter, E3 query, EC leave; others refused with AA; a wrong CRC is
answered AA). Flash commands C1 set address, C2 write two bytes, C3 write
one byte, CA read N (0 = 256) carry an 8-bit sum; a wrong sum is answered
00 0D and nothing is stored. Other bytes are dropped as line noise. Memory is
16 MiB, starts as FF and wraps at FFFFFF. A command takes effect only when
its reply status is the accepted one (55, or Cx for flash).

Faults (--fault CODE:KIND[=ARG][@K], repeatable; hits the K-th frame with
that code, default the 1st, so a later run on the same device works):
  refuse      IAP status AA / flash status 00; not carried out
  malformed   IAP status 00 / flash status 7F; not carried out
  badcrc      IAP reply with its CRC inverted; carried out
  silent      no reply; carried out
  cut=N       only the first N reply bytes; carried out
  garbage=N   N bytes of A5 before the reply; carried out
  vanish      the line closes (the host sees the far end gone); not carried out
  hold        the reply waits until the next byte comes in; carried out
  lost        the request never arrives: no reply; not carried out
Examples: --fault c2:silent@100  --fault 03:refuse  --fault ca:cut=5
          --fault e3:garbage=3   --fault ec:vanish

Fault counters (@K) and --silent-after count frames from start, bad
checksums included; a hung device still takes frames in but does nothing.
A refused command (bad sum, refused write, fault, a --status override
without a high nibble of C) stores nothing and leaves the address as it was;
such a flash reply is just status and closing byte. IAP replies keep their
data under --status. After a vanish the process runs on without a line until
SIGINT/SIGTERM.)");

// The option texts as the command line gives them. BuildConfig and main parse them afterwards, so
// that an error message can quote what was typed.
struct CArguments {
    std::string m_strAppVersion = "1.0.0";
    std::string m_strFwVersion = "1.0.0";
    // 0 keeps the default of answering at once; addCount lets --baud range from 0 to 100 000 000.
    int m_nBaudRate = 0;
    std::string m_strAdapter = "none";
    int m_nRxBuffer = 0;
    int m_nDropEvery = 0;
    int m_nWriteUs = 0;
    std::string m_strLink;
    bool m_bQuiet = false;
    bool m_bTrace = false;
    bool m_bExitAfterLeave = false;
    bool m_bFlashNeedsIap = false;
    bool m_bEraseOnEnter = false;
    bool m_bTtyDefaults = false;
    bool m_bEcho = false;
    std::string m_strAppBanner;
    std::string m_strDump;
    std::string m_strDumpRange;
    // -1 stands for "not given". The 0 to INT_MAX range check applies only to a value that is
    // typed, so the default survives parsing.
    int m_nSilentAfter = -1;
    std::vector<std::string> m_vecFaults;
    std::vector<std::string> m_vecStatus;
    std::vector<std::string> m_vecRefused;
    std::vector<std::string> m_vecCorrupt;
    std::vector<std::string> m_vecLoad;
};

// Prints the message with the program's prefix and returns false, so a bool function can end with
// "return Fail(...)". main ignores the result and picks its own exit code.
bool Fail(const std::string& strText)
{
    std::fprintf(stderr, "vantrel-sim: %s\n", strText.c_str());
    return false;
}

// Copies the plain values into config and parses every textual one. It stops at the first bad
// option, with its message already printed, and leaves config partly filled.
bool BuildConfig(const CArguments& args, CSimConfig& config)
{
    if (!ParseVersion(args.m_strAppVersion, config.m_appVersion))
        return Fail(text::TrFormat("bad --app-version '{}' (expected A.B.C)", args.m_strAppVersion));
    if (!ParseVersion(args.m_strFwVersion, config.m_fwVersion))
        return Fail(text::TrFormat("bad --fw-version '{}' (expected A.B.C)", args.m_strFwVersion));
    config.m_nBaudRate = args.m_nBaudRate;
    if (!ParseAdapter(args.m_strAdapter, config.m_eAdapter, config.m_nLatencyMs))
        return Fail(text::TrFormat("bad --adapter '{}' (expected ftdi, ftdi:MS with MS 1-255, cdc or none)",
                                   args.m_strAdapter));
    config.m_nRxBuffer = args.m_nRxBuffer;
    config.m_nDropEvery = args.m_nDropEvery;
    config.m_nWriteUs = args.m_nWriteUs;
    config.m_strLinkPath = args.m_strLink;
    config.m_nSilentAfter = args.m_nSilentAfter;
    config.m_bFlashNeedsIapMode = args.m_bFlashNeedsIap;
    config.m_bEraseOnEnter = args.m_bEraseOnEnter;
    config.m_bTrace = args.m_bTrace;
    config.m_bTtyDefaults = args.m_bTtyDefaults;
    config.m_bEcho = args.m_bEcho;
    if (!ParseByteText(args.m_strAppBanner, config.m_vecAppBanner))
        return Fail(
            text::TrFormat("bad --app-banner '{}' (a backslash starts \\xHH or \\\\ only)", args.m_strAppBanner));
    config.m_bRecordFrames = false;  // nobody asks for them here; long runs stay small
    for (const std::string& strFault : args.m_vecFaults) {
        const CResult<CSimFault> fault = ParseFault(strFault);
        if (!fault)
            return Fail(text::TrFormat("bad --fault {}", fault.Reason()));
        config.m_vecFaults.push_back(*fault);
    }
    for (const std::string& strStatus : args.m_vecStatus) {
        uint8_t nCode = 0, nStatus = 0;
        if (!ParseStatus(strStatus, nCode, nStatus))
            return Fail(text::TrFormat("bad --status '{}' (expected CODE=STATUS, hex)", strStatus));
        // A map keyed by command code: with "--status e3=12 --status e3=14" the later one wins and
        // E3 replies carry 14.
        config.m_mapStatus[nCode] = nStatus;
    }
    for (const std::string& strAddress : args.m_vecRefused) {
        uint32_t nAddress = 0;
        // Addresses go from 0 to kSimMemorySize - 1, which is 16 777 215 for the 16 MiB memory.
        if (!ParseNumber(strAddress, kSimMemorySize - 1, nAddress))
            return Fail(text::TrFormat("bad --refuse-write '{}'", strAddress));
        config.m_vecRefusedWrites.push_back(nAddress);
    }
    for (const std::string& strCorrupt : args.m_vecCorrupt) {
        CCorruptByte corrupt;
        if (!ParseCorrupt(strCorrupt, corrupt))
            return Fail(text::TrFormat("bad --corrupt '{}' (expected ADDR or ADDR=VALUE)", strCorrupt));
        config.m_vecCorrupt.push_back(corrupt);
    }
    return true;
}

// Puts each --load file into memory in command-line order. It returns false at the first bad
// address, unreadable file or oversized file.
bool LoadFiles(const std::vector<std::string>& vecLoads, CDeviceSimulator& simulator)
{
    for (const std::string& strLoad : vecLoads) {
        std::string strPath = strLoad;
        uint32_t nAddress = 0;
        const size_t nAt = strLoad.rfind('@');
        if (nAt != std::string::npos) {
            strPath = strLoad.substr(0, nAt);
            if (!ParseNumber(strLoad.substr(nAt + 1), kSimMemorySize - 1, nAddress))
                return Fail(text::TrFormat("bad --load address in '{}'", strLoad));
        }
        std::ifstream file(strPath, std::ios::binary);
        if (!file)
            return Fail(text::TrFormat("cannot read {}", strPath));
        // Reads the whole file as raw bytes through istreambuf_iterator, with no newline
        // translation and no skipping of whitespace.
        const std::vector<uint8_t> vecData {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // Only the file's size is compared with the memory. The load address does not enter this
        // check.
        if (vecData.size() > kSimMemorySize)
            return Fail(text::TrFormat("{} is larger than the 16 MiB memory", strPath));
        simulator.WriteMemory(nAddress, vecData);
    }
    return true;
}

// Waits for SIGINT/SIGTERM, or for a leave-IAP command when asked to.
void WaitForEnd(const sigset_t& signals, bool bExitAfterLeave, CDeviceSimulator& simulator, bool bQuiet)
{
    // 20 ms. The wait returns at least this often, so the leave count is looked at about 50 times
    // a second.
    const timespec tick {0, 20'000'000};
    for (;;) {
        // The two signals are blocked in main, so they stay pending until this call takes them. On
        // a timeout or an interruption the call returns -1 and the loop goes on.
        const int nSignal = sigtimedwait(&signals, nullptr, &tick);
        if (nSignal > 0)
            return;
        // A non-zero LeaveCount means at least one leave-IAP command has been served. It is
        // checked only with --exit-after-leave, so otherwise the loop ends only on a signal.
        if (bExitAfterLeave && simulator.LeaveCount() > 0) {
            // Let the host read the reply: closing the line would discard it.
            simulator.Flush(2000);
            if (!bQuiet)
                std::fprintf(stderr, "vantrel-sim: %s\n", std::string(text::Tr("leave-IAP answered, exiting")).c_str());
            return;
        }
    }
}
}  // namespace

int main(int argc, char** argv)
{
    // Both calls come before anything is printed, so the language refusal and the help below
    // already go through the prepared streams.
    OpenStandardStreams();
    IgnoreBrokenPipes();
    // The language first: the help and every message below are made in it.
    if (const std::string strRefusal =
            text::ChooseStartLanguage(std::vector<std::string>(argv + 1, argv + argc), "", "", text::SystemLanguage())
                .strError;
        !strRefusal.empty()) {
        Fail(strRefusal);
        // Exit code 2 is used for every problem with the command line; 1 is kept for failures
        // while starting or dumping.
        return 2;
    }
    CArguments args;
    // TR_NOOP marks the description for the catalog; the help text is translated later by
    // TranslateSimulatorHelp.
    CLI::App app {TR_NOOP("vantrel-sim: a simulated IAP device on a pseudo-terminal")};
    app.name("vantrel-sim");
    app.footer(std::string(text::Tr(kFooter)));
    // "--version" prints "vantrel-sim " followed by kVantrelVersion and exits during parsing.
    app.set_version_flag("--version", std::string("vantrel-sim ") + kVantrelVersion);
    // A whole number from 0 to nMax.
    const auto addCount = [&app](const char* pszName, int& nValue, int nMax, const char* pszHelp) {
        // CLI::Range rejects a value outside 0..nMax while the command line is parsed, so
        // BuildConfig copies these counts without checking them again.
        app.add_option(pszName, nValue, pszHelp)->check(CLI::Range(0, nMax));
    };
    // One value an occurrence: "--fault A --fault B", never "--fault A B".
    const auto addRepeatable = [&app](const char* pszName, std::vector<std::string>& values, const char* pszHelp) {
        // Without allow_extra_args(false), CLI11 could take the words after "--fault A" as more
        // faults. Here each occurrence takes exactly one value.
        app.add_option(pszName, values, pszHelp)->allow_extra_args(false);
    };
    app.add_option("--app-version", args.m_strAppVersion, TR_NOOP("Application version A.B.C given by identify (03)"))
        ->capture_default_str();
    app.add_option("--fw-version", args.m_strFwVersion, TR_NOOP("Firmware version A.B.C given by query IAP mode (E3)"))
        ->capture_default_str();
    addCount("--baud", args.m_nBaudRate, 100'000'000,
             TR_NOOP("Emulate line time at N bit/s, 10 bits a byte, full duplex (default: "
                     "answer at once)"));
    app.add_option("--adapter", args.m_strAdapter,
                   TR_NOOP("USB adapter in the way: ftdi[:MS] (replies leave in packets of 62 bytes or after the "
                           "latency timer, MS ms, default 16), cdc (1 ms frames both ways) or none"))
        ->capture_default_str();
    // 1 << 20 is 1 048 576 bytes. The default 0 means no limit, as the help says.
    addCount("--rx-buffer", args.m_nRxBuffer, 1 << 20,
             TR_NOOP("The device holds N received bytes it has not handled; a byte arriving when it is full is "
                     "lost, as in a UART overrun (default: no limit)"));
    // The 0 default means no byte is dropped; INT_MAX is the only upper bound.
    addCount("--drop-every", args.m_nDropEvery, INT_MAX,
             TR_NOOP("Lose every N-th byte the device receives, as line noise does; a frame left partly received "
                     "is forgotten after 20 ms of quiet (default 0: none)"));
    addCount("--write-us", args.m_nWriteUs, 10'000'000,
             TR_NOOP("The device is busy N microseconds with each write command (C2, C3) before it answers, and "
                     "keeps receiving meanwhile (default 0)"));
    app.add_option("--link", args.m_strLink,
                   TR_NOOP("Also make a symlink PATH to the slave, removed at exit; a link a killed simulator left "
                           "(to a pseudo-terminal that is gone) is replaced, anything else there is refused"));
    app.add_flag("--quiet", args.m_bQuiet, TR_NOOP("Print nothing but the device line and errors"));
    app.add_flag("--trace", args.m_bTrace, TR_NOOP("Print each received frame and reply in hex on stderr"));
    app.add_flag("--exit-after-leave", args.m_bExitAfterLeave,
                 TR_NOOP("Exit once a leave-IAP command (EC) has been answered and read"));
    app.add_option("--dump", args.m_strDump, TR_NOOP("Write the memory image to FILE at exit"));
    app.add_option("--dump-range", args.m_strDumpRange,
                   TR_NOOP("START:LEN: dump only this part of memory (default all 16 MiB)"));
    addRepeatable("--load", args.m_vecLoad,
                  TR_NOOP("FILE[@ADDR]: put FILE into memory at ADDR (default 0) before serving; "
                          "repeatable"));
    addRepeatable("--fault", args.m_vecFaults, TR_NOOP("CODE:KIND[=ARG][@K]: a one-shot fault, see below; repeatable"));
    addRepeatable("--status", args.m_vecStatus,
                  TR_NOOP("CODE=STATUS: every reply to CODE carries STATUS (e.g. e3=12, c2=b0); "
                          "repeatable"));
    addRepeatable("--refuse-write", args.m_vecRefused,
                  TR_NOOP("ADDR: a C2/C3 write touching ADDR answers 00 and stores nothing; "
                          "repeatable"));
    addRepeatable("--corrupt", args.m_vecCorrupt,
                  TR_NOOP("ADDR[=VALUE]: the byte at ADDR reads back (CA) as hex VALUE, or inverted "
                          "without one; repeatable"));
    addCount("--silent-after", args.m_nSilentAfter, INT_MAX,
             TR_NOOP("Answer N commands, then nothing more (a hung device)"));
    app.add_flag("--tty-defaults", args.m_bTtyDefaults,
                 TR_NOOP("Leave the line at a new tty's kernel defaults (echo, XON/XOFF, CR/NL mapping), as a "
                         "freshly plugged USB adapter has it, instead of making it raw"));
    app.add_option("--app-banner", args.m_strAppBanner,
                   TR_NOOP("TEXT: after leaving IAP mode the application sends TEXT and CR LF, and again every "
                           "second until it enters IAP mode; \\xHH stands for any byte (\\xD6\\xD0\\xCE\\xC4 is 中文 "
                           "in code page 936), \\\\ for a backslash"));
    app.add_flag("--echo", args.m_bEcho,
                 TR_NOOP("Outside IAP mode the application sends back every byte that starts no command (typed text, "
                         "for a terminal to show)"));
    app.add_flag("--erase-on-enter", args.m_bEraseOnEnter,
                 TR_NOOP("Clear the whole memory to FF each time IAP mode is entered (a device that erases its "
                         "application then: a read gives FF, a verify finds differences)"));
    app.add_flag("--flash-needs-iap", args.m_bFlashNeedsIap,
                 TR_NOOP("Refuse flash commands (status 00) outside IAP mode (default: answer them)"));
    // Runs after every option has been added and before CLI11_PARSE. CLI11_PARSE prints --help or
    // --version, or reports a parse error, and returns from main on any of them.
    TranslateSimulatorHelp(app);
    CLI11_PARSE(app, argc, argv);

    CSimConfig config;
    // Without --dump-range the dump covers the whole memory, from address 0 for kSimMemorySize
    // bytes.
    uint32_t nDumpStart = 0, nDumpLength = kSimMemorySize;
    if (!BuildConfig(args, config))
        return 2;
    // The range is parsed only when it is given; ParseRange checks that it lies within the 24-bit
    // memory.
    if (!args.m_strDumpRange.empty() && !ParseRange(args.m_strDumpRange, nDumpStart, nDumpLength)) {
        Fail(text::TrFormat("bad --dump-range '{}' (expected START:LEN)", args.m_strDumpRange));
        return 2;
    }

    // Signals are taken synchronously; the serving thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Once blocked, SIGINT and SIGTERM no longer end the process at once; they wait for
    // sigtimedwait in WaitForEnd. That is what lets Stop and the dump run after Ctrl-C. The mask
    // is set before Start, so any thread Start creates inherits it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // A dump that cannot be written would only fail after the whole session.
    if (const CResult<> dump = args.m_strDump.empty() ? CResult<>() : CanWriteFile(args.m_strDump, false); !dump) {
        Fail(text::TrFormat("cannot write --dump {}: {}", args.m_strDump, dump.Reason()));
        return 2;
    }

    CDeviceSimulator simulator(config);
    // Files are loaded after the simulator is built and before Start, so they are in memory before
    // the first byte is served. A bad --load still ends with exit code 2.
    if (!LoadFiles(args.m_vecLoad, simulator))
        return 2;
    std::string strError;
    // A failure to start is a runtime failure, so it gives exit code 1 with the simulator's own
    // reason.
    if (!simulator.Start(&strError)) {
        Fail(text::TrFormat("cannot start: {}", strError));
        return 1;
    }
    std::string strLine = "vantrel-sim: device on " + simulator.SlavePath();
    if (!args.m_strLink.empty())
        strLine += " (link " + args.m_strLink + ")";
    // This line goes to stdout even with --quiet, since it names the device. It is flushed at
    // once: when stdout is a pipe, a script waiting for the slave path would otherwise get it only
    // at exit.
    std::printf("%s\n", strLine.c_str());
    std::fflush(stdout);

    WaitForEnd(signals, args.m_bExitAfterLeave, simulator, args.m_bQuiet);
    // The dump is taken after Stop, from the memory as the last served command left it.
    simulator.Stop();
    if (!args.m_strDump.empty()) {
        // The check made before the session does not guarantee success here, so a failed dump
        // still gives exit code 1.
        if (!simulator.DumpMemory(args.m_strDump, nDumpStart, nDumpLength)) {
            Fail(text::TrFormat("cannot write {}", args.m_strDump));
            return 1;
        }
        if (!args.m_bQuiet)
            std::fprintf(stderr, "vantrel-sim: %s\n", text::TrFormat("memory written to {}", args.m_strDump).c_str());
    }
    // CommandCount is passed twice: the first copy, as uint64_t, chooses between the singular and
    // plural forms, and the second fills the "{}".
    if (!args.m_bQuiet)
        std::fprintf(stderr, "vantrel-sim: %s\n",
                     text::TrFormatPlural("{} commands served", "{} commands served",
                                          static_cast<uint64_t>(simulator.CommandCount()), simulator.CommandCount())
                         .c_str());
    return 0;
}
