// vantrel-bench: the speed and memory figures of the download path, each a
// ratio against a baseline measured in the same run, with its target.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "PostgresServer.h"
#include "download/CLoader.h"
#include "firmware/FirmwareReader.h"
#include "protocol/Checksums.h"
#include "records/RecordStore.h"
#include "sim/CDeviceSimulator.h"

extern char** environ;

namespace {

struct CFigure {
    std::string strName;
    double dValue;
    double dTarget;
    bool bAtLeast;  // the value must reach the target (else stay below it)
    std::string strDetail;
};

std::vector<CFigure> g_figures;
// The programs next to this one, for the figures that run them as a user does.
std::string g_strCli;
std::string g_strSimExe;

void Report(const CFigure& figure)
{
    const bool bMet = figure.bAtLeast ? figure.dValue >= figure.dTarget : figure.dValue < figure.dTarget;
    std::printf("%-46s %9.3f  target %s %-7.3g %s   %s\n", figure.strName.c_str(), figure.dValue,
                figure.bAtLeast ? ">=" : "< ", figure.dTarget, bMet ? "met" : "MISSED", figure.strDetail.c_str());
    std::fflush(stdout);
    g_figures.push_back(figure);
}

std::vector<uint8_t> Pattern(size_t nLength, uint32_t nSeed)
{
    std::vector<uint8_t> data(nLength);
    for (uint8_t& byte : data) {
        nSeed = nSeed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(nSeed >> 24);
    }
    return data;
}

// Intel HEX of data placed at the given addresses, 16 bytes a record.
void WriteHex(const std::string& strPath, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chunks)
{
    std::string strText;
    strText.reserve(64 << 20);
    uint32_t nUpper = 0xFFFFFFFF;
    auto record = [&](uint8_t nType, uint16_t nOffset, const uint8_t* pData, size_t nLength) {
        unsigned nSum = static_cast<unsigned>(nLength) + (nOffset >> 8) + (nOffset & 0xFF) + nType;
        strText += fmt::format(":{:02X}{:04X}{:02X}", nLength, nOffset, nType);
        for (size_t i = 0; i < nLength; ++i) {
            strText += fmt::format("{:02X}", pData[i]);
            nSum += pData[i];
        }
        strText += fmt::format("{:02X}\r\n", (0x100 - (nSum & 0xFF)) & 0xFF);
    };
    for (const auto& [nAddress, data] : chunks) {
        for (size_t i = 0; i < data.size(); i += 16) {
            const uint32_t nAt = nAddress + static_cast<uint32_t>(i);
            if ((nAt >> 16) != nUpper) {
                nUpper = nAt >> 16;
                const uint8_t upper[2] = {static_cast<uint8_t>(nUpper >> 8), static_cast<uint8_t>(nUpper)};
                record(0x04, 0, upper, 2);
            }
            record(0x00, static_cast<uint16_t>(nAt), data.data() + i, std::min<size_t>(16, data.size() - i));
        }
    }
    record(0x01, 0, nullptr, 0);
    std::ofstream(strPath, std::ios::binary) << strText;
}

// A HEX file of nLength pattern bytes at nAddress, and the image it loads to.
FirmwareImage WriteAndLoad(const std::string& strFile, uint32_t nAddress, size_t nLength, uint32_t nSeed)
{
    WriteHex(strFile, {{nAddress, Pattern(nLength, nSeed)}});
    FirmwareImage image;
    CSilentView log;
    static_cast<void>(LoadHexFile(strFile, image, log));  // an empty image shows the failure
    return image;
}

// Starts a program with its standard output (and, with bQuietErrors, its
// standard error) thrown away; its process id, or -1 when it did not start.
pid_t SpawnQuietly(std::vector<std::string> args, bool bQuietErrors)
{
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (bQuietErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int nSpawn = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return nSpawn == 0 ? pid : -1;
}

// Runs a program to its end; its peak resident memory in KiB through
// pnMaxRssKib, the processor time it took (user and system) through pdCpuSeconds.
int RunProgram(const std::vector<std::string>& args, long* pnMaxRssKib = nullptr, double* pdCpuSeconds = nullptr)
{
    const pid_t pid = SpawnQuietly(args, true);
    if (pid < 0)
        return -1;
    int nStatus = 0;
    rusage usage {};
    if (::wait4(pid, &nStatus, 0, &usage) != pid)
        return -1;
    if (pnMaxRssKib)
        *pnMaxRssKib = usage.ru_maxrss;
    if (pdCpuSeconds) {
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        *pdCpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// The same exchanges a run makes, straight on the channel: nothing but the
// protocol and the device's own waits around leaving IAP mode.
double BareExchanges(CDeviceSimulator& sim, const FirmwareImage& image)
{
    CDeviceChannel channel;
    const auto start = BenchClock::now();
    if (!channel.Open(SResolvedPort {sim.SlavePath(), sim.SlavePath()}, 115200))
        return -1;
    // Only the time counts here: the exchanges' outcomes are the run's to judge.
    uint8_t frame[kIapFrameLength] = {0, 0, 'S', 'L', 0, 0, 0, 0};
    static_cast<void>(channel.IapCommand(kIapIdentify, frame, 10, 10));
    uint8_t enter[kIapFrameLength] = {0, 0, 0xAC, 0x01, 0x53, 0xFE, 0, 0};
    static_cast<void>(channel.IapCommand(kIapEnter, enter, 10, 10));
    uint8_t query[kIapFrameLength] = {0, 0, 0x2A, 0x2A, 0x2A, 0, 'S', 'L'};
    static_cast<void>(channel.IapCommand(kIapQuery, query, 10, 10));
    for (const FirmwareBlock& block : image) {
        if (!channel.WriteBlock(block.address, block.length, block.data))
            return -1;
    }
    uint8_t buffer[kFlashMaxRead];
    for (const FirmwareBlock& block : image) {
        if (!channel.ReadBlock(block.address, block.length, buffer))
            return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint8_t leave[kIapFrameLength] = {0, 0, 0xFE, 0x53, 0x01, 0xAC, 0, 0};
    static_cast<void>(channel.IapCommand(kIapLeave, leave, 10, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    channel.ClosePort();
    return SecondsSince(start);
}

double EngineRun(CDeviceSimulator& sim, const std::string& strFile, bool* pbSuccess, int nWindow = 1)
{
    CSilentView view;
    CLoader loader(view);
    SRunRequest request;
    request.nWindow = nWindow;
    request.port = SResolvedPort {sim.SlavePath(), sim.SlavePath()};
    request.identity.strSupportVersion = "*.*.*";
    // The file is loaded as a run's caller loads it: inside the time measured.
    const auto start = BenchClock::now();
    request.pFirmware = LoadFirmware(strFile, LoadOptionsOf(ERunKind::kDownload, std::nullopt));
    loader.Start(request);
    loader.WaitForRun();
    const double dSeconds = SecondsSince(start);
    *pbSuccess = loader.Result().end == ERunEnd::kSuccess;
    return dSeconds;
}

void DownloadFigures(const std::string& strDir, int nBaudRate, double dTarget)
{
    const std::string strFile = strDir + "/image-256k.hex";
    const FirmwareImage image = WriteAndLoad(strFile, 0x010000, 256 * 1024, 7);

    CSimConfig config;
    config.m_nBaudRate = nBaudRate;
    config.m_bRecordFrames = false;
    CDeviceSimulator sim(config);
    if (!sim.Start()) {
        std::printf("cannot start the simulator\n");
        return;
    }
    // Alternating rounds, the best of each: a busy moment of the machine
    // then weighs on neither side alone. Line time makes one round enough.
    const int nRounds = nBaudRate ? 1 : 3;
    double dBaseline = 1e9;
    double dRun = 1e9;
    bool bSuccess = true;
    for (int i = 0; i < nRounds; ++i) {
        // On a thread of its own, as the run's worker is: where the scheduler
        // puts a fresh thread against the simulator's moves an exchange by
        // more than the engine does.
        double dRound = 0;
        std::thread baseline([&] { dRound = BareExchanges(sim, image); });
        baseline.join();
        dBaseline = std::min(dBaseline, dRound);
        bool bRunSuccess = false;
        dRun = std::min(dRun, EngineRun(sim, strFile, &bRunSuccess));
        bSuccess = bSuccess && bRunSuccess;
    }
    const std::string strLine = nBaudRate ? fmt::format(" at {} bit/s", nBaudRate) : std::string(", no line time");
    Report({"download+verify 256 KiB vs bare exchanges" + strLine, dBaseline / dRun, dTarget, true,
            fmt::format("run {:.2f} s, baseline {:.2f} s{}", dRun, dBaseline, bSuccess ? "" : ", RUN FAILED")});
    if (!nBaudRate) {
        const size_t nExchanges = 4 + image.size() * 11;
        std::printf("%-46s %9.0f  (%zu exchanges in the bare baseline, 0.8 s of device waits included)\n",
                    "  bare exchanges per second", static_cast<double>(nExchanges) / (dBaseline - 0.8), nExchanges);
    }
}

// The line at its barest: the same frames a run sends, each written with one
// write() and its reply taken with poll() and read(), straight on the tty.
class CBareLine {
public:
    explicit CBareLine(const std::string& strPath) : m_fd(::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios tio {};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~CBareLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CBareLine(const CBareLine&) = delete;
    CBareLine& operator=(const CBareLine&) = delete;

    bool Iap(uint8_t nCode, const std::array<uint8_t, 6>& payload)
    {
        uint8_t frame[kIapFrameLength] = {kIapMarker, nCode};
        std::copy(payload.begin(), payload.end(), frame + 2);
        const uint16_t crc = Crc16(frame, kIapFrameLength - 2);
        frame[8] = static_cast<uint8_t>(crc >> 8);
        frame[9] = static_cast<uint8_t>(crc);
        return Exchange(frame, kIapFrameLength, kIapFrameLength);
    }
    bool Flash(uint8_t nCode, const uint8_t* pData, int nLength, int nReplyData)
    {
        uint8_t frame[8] = {nCode};
        std::copy(pData, pData + nLength, frame + 1);
        frame[nLength + 1] = static_cast<uint8_t>(Sum8(frame, nLength + 1));
        return Exchange(frame, nLength + 2, nReplyData + 2);
    }

private:
    bool Exchange(const uint8_t* pFrame, int nLength, int nReply)
    {
        if (::write(m_fd, pFrame, static_cast<size_t>(nLength)) != nLength)
            return false;
        uint8_t reply[kFlashMaxRead + 2];
        for (int nGot = 0; nGot < nReply;) {
            pollfd pfd {m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, kLinkTimeoutMs) <= 0)
                return false;
            const ssize_t n = ::read(m_fd, reply + nGot, static_cast<size_t>(nReply - nGot));
            if (n <= 0)
                return false;
            nGot += static_cast<int>(n);
        }
        return true;
    }

    int m_fd;
};

// The exchanges of a whole run on the bare line, with the device's waits
// around leaving IAP mode that a run has too.
double BareLoop(const std::string& strPath, const FirmwareImage& image)
{
    const auto start = BenchClock::now();
    CBareLine line(strPath);
    bool bOk = line.Iap(kIapIdentify, {'S', 'L', 0, 0, 0, 0}) && line.Iap(kIapEnter, {0xAC, 0x01, 0x53, 0xFE, 0, 0}) &&
               line.Iap(kIapQuery, {0x2A, 0x2A, 0x2A, 0, 'S', 'L'});
    for (const FirmwareBlock& block : image) {
        const uint8_t address[3] = {static_cast<uint8_t>(block.address >> 16), static_cast<uint8_t>(block.address >> 8),
                                    static_cast<uint8_t>(block.address)};
        bOk = bOk && line.Flash(kFlashSetAddress, address, 3, 0);
        for (int i = 0; i + 1 < block.length; i += 2)
            bOk = bOk && line.Flash(kFlashWriteTwo, block.data + i, 2, 0);
    }
    for (const FirmwareBlock& block : image) {
        const uint8_t address[3] = {static_cast<uint8_t>(block.address >> 16), static_cast<uint8_t>(block.address >> 8),
                                    static_cast<uint8_t>(block.address)};
        const uint8_t nLength = static_cast<uint8_t>(block.length);
        bOk = bOk && line.Flash(kFlashSetAddress, address, 3, 0) && line.Flash(kFlashRead, &nLength, 1, block.length);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bOk = bOk && line.Iap(kIapLeave, {0xFE, 0x53, 0x01, 0xAC, 0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return bOk ? SecondsSince(start) : -1;
}

// vantrel-cli as a script runs it, a whole process from start to exit,
// paired run by run with the bare loop on the same line: the median of the
// pair ratios, so a busy moment of the machine weighs on one pair only.
void WholeProcessFigure(const std::string& strDir, const std::string& strSelf, const std::string& strCli)
{
    const std::string strFile = strDir + "/image-64k.hex";
    const FirmwareImage image = WriteAndLoad(strFile, 0x020000, 64 * 1024, 11);

    CSimConfig config;
    config.m_bRecordFrames = false;
    config.m_strLinkPath = strDir + "/ttyPAIR";
    CDeviceSimulator sim(config);
    if (!sim.Start()) {
        std::printf("cannot start the simulator\n");
        return;
    }
    ::setenv("VANTREL_INI", (strDir + "/absent.Ini").c_str(), 1);
    std::vector<double> ratios;
    std::string strPairs;
    bool bAllOk = true;
    for (int i = 0; i < 5; ++i) {
        // The bare loop is a process of its own too: a switch between two
        // processes costs more than one between two threads of the
        // simulator's, and both sides must pay it alike.
        const auto bareStart = BenchClock::now();
        const int nBareExit = RunProgram({strSelf, "--bare-loop", strFile, config.m_strLinkPath});
        const double dBare = nBareExit == 0 ? SecondsSince(bareStart) : -1;
        const auto start = BenchClock::now();
        const int nExit =
            RunProgram({strCli, "download", strFile, "--port", config.m_strLinkPath, "--support-version", "*.*.*"});
        const double dCli = SecondsSince(start);
        bAllOk = bAllOk && nExit == 0 && dBare > 0;
        ratios.push_back(dBare / dCli);
        strPairs += fmt::format("{}{:.2f}/{:.2f}", i ? " " : "", dCli, dBare);
    }
    std::sort(ratios.begin(), ratios.end());
    Report({"vantrel-cli process vs bare write/poll/read loop", ratios[ratios.size() / 2], 0.95, true,
            fmt::format("median of 5 pairs, cli/bare s: {}{}", strPairs, bAllOk ? "" : ", A RUN FAILED")});
}

// The load as a user waits for it: a whole vantrel-cli info process, page
// faults of its work area and its image included, against objcopy
// converting the same file.
void HexLoadFigure(const std::string& strDir, const std::string& strCli)
{
    // 8 MiB of data in 64 KiB pieces, every other 64 KiB of the 24-bit space.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
    for (uint32_t i = 0; i < 128; ++i)
        chunks.push_back({i * 0x20000, Pattern(0x10000, i)});
    const std::string strFile = strDir + "/large.hex";
    WriteHex(strFile, chunks);

    double dLoad = 1e9;
    for (int i = 0; i < 3; ++i) {
        FirmwareImage image;
        CSilentView log;
        const auto start = BenchClock::now();
        static_cast<void>(LoadHexFile(strFile, image, log));  // timed, not checked
        dLoad = std::min(dLoad, SecondsSince(start));
    }
    double dObjcopy = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = BenchClock::now();
        if (RunProgram({"objcopy", "-I", "ihex", "-O", "binary", strFile, strDir + "/large.bin"}) != 0) {
            std::printf("objcopy is not available\n");
            return;
        }
        dObjcopy = std::min(dObjcopy, SecondsSince(start));
    }
    Report({"HEX load (8 MiB data) vs objcopy -O binary", dObjcopy / dLoad, 2.0, true,
            fmt::format("load {:.3f} s, objcopy {:.3f} s", dLoad, dObjcopy)});
    double dInfo = 1e9;
    bool bInfoOk = true;
    for (int i = 0; i < 5; ++i) {
        const auto start = BenchClock::now();
        bInfoOk = RunProgram({strCli, "info", strFile}) == 0 && bInfoOk;
        dInfo = std::min(dInfo, SecondsSince(start));
    }
    Report({"vantrel-cli info process vs objcopy process", dObjcopy / dInfo, 2.0, true,
            fmt::format("info {:.3f} s, objcopy {:.3f} s (best of 5 and 3){}", dInfo, dObjcopy,
                        bInfoOk ? "" : ", INFO FAILED")});
}

// One vantrel-cli process writing the same image into N simulators at once,
// each emulating the line time of 115200 bit/s: with every device waiting on
// its own line, N devices should take hardly longer than one. The image is
// small so that the whole figure takes about half a minute on two cores.
void ManyDevicesFigure(const std::string& strDir, const std::string& strCli, EAdapter eAdapter = EAdapter::kNone,
                       int nWindow = 1)
{
    const std::string strFile = strDir + "/image-8k.hex";
    const uint32_t nAddress = 0x030000;
    const size_t nLength = 8 * 1024;
    WriteAndLoad(strFile, nAddress, nLength, 13);
    const std::vector<uint8_t> expected = Pattern(nLength, 13);
    ::setenv("VANTREL_INI", (strDir + "/absent.Ini").c_str(), 1);

    struct SRun {
        int nDevices;
        double dSeconds = 1e9;
        double dCpuPerDevice = 1e9;  // the cli's processor time over the devices
        bool bOk = true;
    };
    std::vector<SRun> runs = {{1}, {4}, {8}};
    // Two rounds, the best of each: a busy moment of the machine then weighs
    // on one round only.
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (SRun& run : runs) {
            std::vector<std::unique_ptr<CDeviceSimulator>> sims;
            std::vector<std::string> args = {strCli, "download", strFile, "--support-version", "*.*.*"};
            if (nWindow > 1)
                args.insert(args.end(), {"--window", std::to_string(nWindow)});
            for (int i = 0; i < run.nDevices; ++i) {
                CSimConfig config;
                config.m_nBaudRate = 115200;
                config.m_eAdapter = eAdapter;
                config.m_bRecordFrames = false;
                config.m_strLinkPath = fmt::format("{}/ttyMANY{}", strDir, i);
                sims.push_back(std::make_unique<CDeviceSimulator>(config));
                if (!sims.back()->Start()) {
                    std::printf("cannot start the simulator\n");
                    return;
                }
                args.insert(args.end(), {"--port", config.m_strLinkPath});
            }
            double dCpu = 0;
            const auto start = BenchClock::now();
            const int nExit = RunProgram(args, nullptr, &dCpu);
            const double dSeconds = SecondsSince(start);
            bool bOk = nExit == 0;
            for (const auto& sim : sims)
                bOk = bOk && sim->ReadMemory(nAddress, nLength) == expected;
            run.bOk = run.bOk && bOk;
            run.dSeconds = std::min(run.dSeconds, dSeconds);
            run.dCpuPerDevice = std::min(run.dCpuPerDevice, dCpu / run.nDevices);
        }
    }
    std::string strDetail;
    bool bAllOk = true;
    for (const SRun& run : runs) {
        strDetail += fmt::format("{}{}: {:.2f} s", strDetail.empty() ? "" : ", ", run.nDevices, run.dSeconds);
        bAllOk = bAllOk && run.bOk;
    }
    const SRun& one = runs.front();
    const SRun& eight = runs.back();
    // A run that failed or wrote a device wrong proves nothing about speed:
    // the figure is then no number, and missed.
    const double dRatio = bAllOk ? eight.dSeconds / one.dSeconds : std::numeric_limits<double>::quiet_NaN();
    const std::string strName = eAdapter == EAdapter::kFtdi
                                    ? fmt::format("8 devices vs 1, ftdi:16, window {}, one vantrel-cli", nWindow)
                                    : std::string("8 devices vs 1 at 115200 bit/s, one vantrel-cli");
    Report({strName, dRatio, 1.15, false, strDetail + (bAllOk ? "" : ", A RUN FAILED")});
    std::printf("%-46s %9.3f  (4 devices vs 1)\n", "  time for N over time for 1", runs[1].dSeconds / one.dSeconds);
    for (const SRun& run : runs)
        std::printf("%-46s %9.1f  ms of vantrel-cli processor time per device, %d device%s\n", "  CPU time per device",
                    run.dCpuPerDevice * 1000, run.nDevices, run.nDevices == 1 ? "" : "s");
}

// The device's fixed waits around leaving IAP mode, in every run.
constexpr double kLeaveWaits = 0.8;
constexpr double kBytesPerSecond = 11520;  // 115200 bit/s, 10 bits a byte

// The least time the line allows for a run of image: for each pass, the
// bytes of its busier direction at the line rate. Sent ahead, the two
// directions overlap, so this lies below even a strict run with no adapter.
double LineCeiling(const FirmwareImage& image)
{
    double dWriteOut = 0, dWriteIn = 0, dReadOut = 0, dReadIn = 0;
    for (const FirmwareBlock& block : image) {
        const int nOdd = block.address & 1;
        const int nPairs = (block.length - nOdd) / 2;
        const int nSingles = nOdd + (block.length - nOdd) % 2;
        dWriteOut += 5 + 4 * nPairs + 3 * nSingles;
        dWriteIn += 2 * (1 + nPairs + nSingles);
        dReadOut += 5 + 3;
        dReadIn += 2 + block.length + 2;
    }
    return (std::max(dWriteOut, dWriteIn) + std::max(dReadOut, dReadIn)) / kBytesPerSecond;
}

// The same run, one direction after the other: what a strict exchange
// needs of the line when replies come at once.
double StrictLineTime(const FirmwareImage& image)
{
    double dBytes = 0;
    for (const FirmwareBlock& block : image) {
        const int nCommands = 1 + (block.length + 1) / 2;
        dBytes += 5 + 4 * (nCommands - 1) + 2 * nCommands + 5 + 2 + 3 + block.length + 2;
    }
    return dBytes / kBytesPerSecond;
}

// A run through a simulated USB adapter at 115200 bit/s: its time without
// the device's fixed waits, -1 when it failed.
double AdapterRun(const std::string& strFile, EAdapter eAdapter, int nWindow)
{
    CSimConfig config;
    config.m_nBaudRate = 115200;
    config.m_eAdapter = eAdapter;
    config.m_bRecordFrames = false;
    CDeviceSimulator sim(config);
    if (!sim.Start())
        return -1;
    bool bSuccess = false;
    const double dSeconds = EngineRun(sim, strFile, &bSuccess, nWindow);
    return bSuccess ? dSeconds - kLeaveWaits : -1;
}

// The window on USB adapters: 64 KiB against the line's ceiling; the strict
// exchange through an FTDI adapter on a smaller image (at 16 ms an exchange
// 64 KiB would take a quarter of an hour), against its own line time.
void AdapterFigures(const std::string& strDir)
{
    const std::string strFile = strDir + "/image-64k-adapter.hex";
    const FirmwareImage image = WriteAndLoad(strFile, 0x040000, 64 * 1024, 17);
    const double dCeiling = LineCeiling(image);
    struct {
        const char* pName;
        EAdapter eAdapter;
        int nWindow;
        double dTarget;
    } const cases[] = {
        {"window 64 through ftdi:16, ceiling/time", EAdapter::kFtdi, 64, 0.85},
        {"window 64 through cdc, ceiling/time", EAdapter::kCdc, 64, 0.9},
    };
    for (const auto& c : cases) {
        const double dSeconds = AdapterRun(strFile, c.eAdapter, c.nWindow);
        Report({c.pName, dSeconds > 0 ? dCeiling / dSeconds : std::numeric_limits<double>::quiet_NaN(), c.dTarget, true,
                fmt::format("64 KiB: {:.2f} s (+{:.1f} s of device waits), ceiling {:.2f} s{}", dSeconds, kLeaveWaits,
                            dCeiling, dSeconds > 0 ? "" : ", RUN FAILED")});
    }
    // A smaller window, for the README's choice: no target of its own.
    const double dSmallWindow = AdapterRun(strFile, EAdapter::kCdc, 16);
    std::printf("%-46s %9.3f  (64 KiB: %.2f s)\n", "  window 16 through cdc, ceiling/time", dCeiling / dSmallWindow,
                dSmallWindow);
    const std::string strSmall = strDir + "/image-2k-adapter.hex";
    const FirmwareImage small = WriteAndLoad(strSmall, 0x040000, 2 * 1024, 19);
    const double dStrict = AdapterRun(strSmall, EAdapter::kFtdi, 1);
    const double dLine = StrictLineTime(small);
    std::printf("%-46s %9.1f  (2 KiB: %.2f s, line time %.2f s; 64 KiB would take about %.0f s, "
                "ceiling %.1f s)\n",
                "strict through ftdi:16, time/line time", dStrict / dLine, dStrict, dLine, dStrict * 32, dCeiling);
}

// One download by the engine of a run, its window fixed or finding itself.
struct SWindowRun {
    double dSeconds = 0;
    bool bOk = false;   // the run went through and the device holds the image
    int nSettled = 0;   // where a window that finds itself settled
    bool bRan = false;  // the run itself reported success
};

SWindowRun WindowRun(const std::string& strPort, const std::string& strFile, int nWindow, bool bAuto, int nBurnType)
{
    CSilentView view;
    CLoader loader(view);
    SRunRequest request;
    request.nWindow = nWindow;
    request.bWindowAuto = bAuto;
    request.port = SResolvedPort {strPort, strPort};
    request.identity.nBurnType = nBurnType;
    request.identity.nVerMajor = 1;
    request.identity.strSupportVersion = "*.*.*";
    const auto start = BenchClock::now();
    request.pFirmware = LoadFirmware(strFile, LoadOptionsOf(ERunKind::kDownload, std::nullopt));
    loader.Start(request);
    loader.WaitForRun();
    const bool bSuccess = loader.Result().end == ERunEnd::kSuccess;
    return {SecondsSince(start), bSuccess, loader.Result().nSettledWindow, bSuccess};
}

// The fastest fixed window that went through, as found by hand, against the
// window that finds itself from its wide start; runFixed and runAuto give
// each run on a fresh device.
void ReportAutoWindow(const std::string& strName, const std::vector<int>& vecFixed,
                      const std::function<SWindowRun(int nWindow, bool bAuto)>& run)
{
    std::string strFixed;
    SWindowRun best {1e9, false, 0, false};
    int nBest = 0;
    for (int nWindow : vecFixed) {
        const SWindowRun fixed = run(nWindow, false);
        strFixed += fmt::format("{}{}: {}", strFixed.empty() ? "" : ", ", nWindow,
                                fixed.bOk    ? fmt::format("{:.2f} s", fixed.dSeconds)
                                : fixed.bRan ? std::string("DEVICE DIFFERS FROM THE FILE")
                                             : std::string("failed"));
        if (fixed.bOk && fixed.dSeconds < best.dSeconds) {
            best = fixed;
            nBest = nWindow;
        }
    }
    const SWindowRun automatic = run(kAutoWindowStart, true);
    // A run that failed, or left the device other than the file, is no figure.
    const double dRatio =
        automatic.bOk && nBest > 0 ? automatic.dSeconds / best.dSeconds : std::numeric_limits<double>::quiet_NaN();
    Report({strName, dRatio, 1.1, false,
            fmt::format("auto {:.2f} s settled on {}{}; best fixed {} ({})", automatic.dSeconds, automatic.nSettled,
                        automatic.bOk ? "" : ", AUTO FAILED", nBest, strFixed)});
}

// --window auto against fixed windows: 64 KiB on the simulator behind an FTDI
// adapter with a 64-byte receive buffer (busy 500 us with each write, so that
// the buffer fills as a real device's does), and the reference board with the
// largest image below its bootloader.
void AutoWindowFigures(const std::string& strDir)
{
    const std::string strFile = strDir + "/image-64k-auto.hex";
    const FirmwareImage image = WriteAndLoad(strFile, 0x040000, 64 * 1024, 23);
    const std::vector<uint8_t> expected = Pattern(64 * 1024, 23);
    ReportAutoWindow("--window auto vs best fixed, ftdi:16 rx 64", {16, 24, 32, 48, 64}, [&](int nWindow, bool bAuto) {
        CSimConfig config;
        config.m_nBaudRate = 115200;
        config.m_eAdapter = EAdapter::kFtdi;
        config.m_nRxBuffer = 64;
        config.m_nWriteUs = 500;
        config.m_bRecordFrames = false;
        CDeviceSimulator sim(config);
        if (!sim.Start())
            return SWindowRun {};
        SWindowRun run = WindowRun(sim.SlavePath(), strFile, nWindow, bAuto, 0);
        run.bOk = run.bOk && sim.ReadMemory(0x040000, expected.size()) == expected;
        return run;
    });
#ifdef VANTREL_AVR_SIM_EXE
    // The application section ends where the bootloader begins.
    constexpr size_t kAvrImage = 0x7000;
    const std::string strAvrFile = strDir + "/image-avr.hex";
    // The board starts what it was given once it leaves IAP mode: an endless
    // loop first (rjmp .-2), so that random bytes never run and stop the host
    // before the leave's reply is out.
    std::vector<uint8_t> avrExpected = Pattern(kAvrImage, 29);
    avrExpected[0] = 0xFF;
    avrExpected[1] = 0xCF;
    WriteHex(strAvrFile, {{0, avrExpected}});
    ReportAutoWindow("--window auto vs best fixed, ATmega328P board", {8, 12, 16}, [&](int nWindow, bool bAuto) {
        const std::string strLink = strDir + "/ttyAVR";
        const std::string strFlash = strDir + "/avr-flash.bin";
        const pid_t pid = SpawnQuietly({VANTREL_AVR_SIM_EXE, "--boot", VANTREL_AVR_BOOT_ELF, "--flash", strFlash,
                                        "--new-flash", "--link", strLink},
                                       true);
        for (int i = 0; pid > 0 && i < 200 && ::access(strLink.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (pid <= 0)
            return SWindowRun {};
        SWindowRun run = WindowRun(strLink, strAvrFile, nWindow, bAuto, 2);
        // The board writes its flash file as it stops.
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::ifstream flash(strFlash, std::ios::binary);
        std::vector<uint8_t> held(kAvrImage);
        flash.read(reinterpret_cast<char*>(held.data()), static_cast<std::streamsize>(held.size()));
        run.bOk = run.bOk && flash && held == avrExpected;
        return run;
    });
#endif
}

void PeakMemoryFigure(const std::string& strDir, const std::string& strCli, const std::string& strSimExe)
{
    const std::string strFile = strDir + "/image-1m.hex";
    WriteHex(strFile, {{0x000000, Pattern(1024 * 1024, 3)}});
    const std::string strLink = strDir + "/ttyBENCH";
    const pid_t simPid = SpawnQuietly({strSimExe, "--link", strLink, "--quiet"}, false);
    for (int i = 0; simPid > 0 && i < 100 && ::access(strLink.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    long nMaxRssKib = 0;
    const int nExit =
        RunProgram({strCli, "download", strFile, "--port", strLink, "--support-version", "*.*.*"}, &nMaxRssKib);
    // A simulator that did not start has no process to end (and -1 would signal every process of the user).
    if (simPid > 0) {
        ::kill(simPid, SIGTERM);
        ::waitpid(simPid, nullptr, 0);
    }
    Report({"peak memory of vantrel-cli download, 1 MiB (MiB)", static_cast<double>(nMaxRssKib) / 1024.0, 64.0, false,
            fmt::format("exit status {}", nExit)});
}

// One whole download as a user runs it: vantrel-sim at 115200 bit/s line
// time (losing every nDropEvery-th byte it receives, 0 none) and vantrel-cli
// with nRetries. The seconds, the exit status, and whether the device's
// memory equals the image afterwards.
struct SRetryRun {
    double dSeconds = 0;
    int nExit = -1;
    bool bMemoryEqual = false;
};
SRetryRun RetryRun(const std::string& strDir, const std::string& strFile, const std::vector<uint8_t>& expected,
                   int nDropEvery, int nRetries)
{
    const std::string strLink = strDir + "/ttyRETRY";
    const std::string strDump = strDir + "/retry-dump.bin";
    ::unlink(strDump.c_str());
    const pid_t simPid = SpawnQuietly({g_strSimExe, "--link", strLink, "--quiet", "--baud", "115200", "--drop-every",
                                       std::to_string(nDropEvery), "--dump", strDump, "--dump-range",
                                       fmt::format("0:{}", expected.size())},
                                      false);
    for (int i = 0; simPid > 0 && i < 100 && ::access(strLink.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SRetryRun run;
    const auto start = BenchClock::now();
    run.nExit = RunProgram({g_strCli, "download", strFile, "--port", strLink, "--baud", "115200", "--support-version",
                            "*.*.*", "--retries", std::to_string(nRetries)});
    run.dSeconds = SecondsSince(start);
    if (simPid > 0) {
        ::kill(simPid, SIGTERM);
        ::waitpid(simPid, nullptr, 0);
    }
    std::ifstream dump(strDump, std::ios::binary);
    const std::vector<uint8_t> memory {std::istreambuf_iterator<char>(dump), std::istreambuf_iterator<char>()};
    run.bMemoryEqual = memory == expected;
    return run;
}

// A line that loses one byte in every 20,000 the device receives: with three
// retries a 64 KiB download goes through in hardly more time than on a clean
// line; without retries it fails, truthfully.
void RetriesFigure(const std::string& strDir)
{
    const std::string strFile = strDir + "/image-retries.hex";
    const size_t nLength = 64 * 1024;
    WriteHex(strFile, {{0x000000, Pattern(nLength, 29)}});
    const std::vector<uint8_t> expected = Pattern(nLength, 29);
    ::setenv("VANTREL_INI", (strDir + "/absent.Ini").c_str(), 1);
    // Two rounds, the quicker run of each kind: a busy moment of the machine
    // then weighs on one round only.
    SRetryRun clean;
    SRetryRun noisy;
    bool bOk = true;
    for (int nRound = 0; nRound < 2; ++nRound) {
        const SRetryRun cleanRun = RetryRun(strDir, strFile, expected, 0, 3);
        const SRetryRun noisyRun = RetryRun(strDir, strFile, expected, 20000, 3);
        bOk = bOk && cleanRun.nExit == 0 && cleanRun.bMemoryEqual && noisyRun.nExit == 0 && noisyRun.bMemoryEqual;
        if (nRound == 0 || cleanRun.dSeconds < clean.dSeconds)
            clean = cleanRun;
        if (nRound == 0 || noisyRun.dSeconds < noisy.dSeconds)
            noisy = noisyRun;
    }
    Report({"64 KiB, 1 byte in 20000 lost, --retries 3 vs clean",
            bOk ? noisy.dSeconds / clean.dSeconds : std::numeric_limits<double>::quiet_NaN(), 1.15, false,
            fmt::format("{:.2f} s vs {:.2f} s clean, exit statuses {} and {}", noisy.dSeconds, clean.dSeconds,
                        noisy.nExit, clean.nExit)});
    const SRetryRun without = RetryRun(strDir, strFile, expected, 20000, 0);
    // A write that fails says so (exit status 5) and never leaves the file's
    // image behind as if it had been written.
    Report({"  the same line, --retries 0, fails (1: it did)", without.nExit == 5 && !without.bMemoryEqual ? 1.0 : 0.0,
            1.0, true, fmt::format("exit status {} after {:.2f} s", without.nExit, without.dSeconds)});
}

// A new image that differs from the device's in one block of 64 KiB, written
// by whole vantrel-cli processes at 115200 bit/s: with --skip-unchanged (the
// device read first, the one block written and verified) against a full
// download. The device holds the old image before each run.
void SkipUnchangedFigure(const std::string& strDir, const std::string& strCli)
{
    const std::string strFile = strDir + "/image-64k-one-changed.hex";
    const uint32_t nAddress = 0x020000;
    const size_t nLength = 64 * 1024;
    const std::vector<uint8_t> held = Pattern(nLength, 17);
    std::vector<uint8_t> changed = held;
    changed[nLength / 2 + 5] ^= 0x5A;
    WriteHex(strFile, {{nAddress, changed}});
    ::setenv("VANTREL_INI", (strDir + "/absent.Ini").c_str(), 1);

    CSimConfig config;
    config.m_nBaudRate = 115200;
    config.m_bRecordFrames = false;
    config.m_strLinkPath = strDir + "/ttySKIP";
    CDeviceSimulator sim(config);
    if (!sim.Start()) {
        std::printf("cannot start the simulator\n");
        return;
    }
    bool bAllOk = true;
    const auto timed = [&](bool bSkip) {
        sim.WriteMemory(nAddress, held);
        std::vector<std::string> args = {
            strCli, "download", strFile, "--port", config.m_strLinkPath, "--support-version", "*.*.*"};
        if (bSkip)
            args.emplace_back("--skip-unchanged");
        const auto start = BenchClock::now();
        const int nExit = RunProgram(args);
        const double dSeconds = SecondsSince(start);
        bAllOk = bAllOk && nExit == 0 && sim.ReadMemory(nAddress, nLength) == changed;
        return dSeconds;
    };
    const double dSkip = timed(true);
    const double dFull = timed(false);
    // A run that failed or left the device wrong proves nothing about speed.
    const double dRatio = bAllOk ? dSkip / dFull : std::numeric_limits<double>::quiet_NaN();
    Report({"skip-unchanged vs full, 1 block of 64 KiB changed", dRatio, 0.4, false,
            fmt::format("115200 bit/s, skip {:.2f} s, full {:.2f} s{}", dSkip, dFull, bAllOk ? "" : ", A RUN FAILED")});
}

// What keeping a record adds to a run: a 64 KiB download at 115200 bit/s by
// whole vantrel-cli processes, with --records FILE.sqlite against without.
// The runs alternate and the quicker of each kind counts, so that a slow
// moment of a shared machine falls on neither side alone.
void RecordOverheadFigure(const std::string& strDir, const std::string& strCli)
{
    const std::string strFile = strDir + "/image-64k-record.hex";
    const std::string strRecords = strDir + "/records.sqlite";
    const uint32_t nAddress = 0x020000;
    const size_t nLength = 64 * 1024;
    const std::vector<uint8_t> data = Pattern(nLength, 23);
    WriteHex(strFile, {{nAddress, data}});
    ::setenv("VANTREL_INI", (strDir + "/absent.Ini").c_str(), 1);
    CSimConfig config;
    config.m_nBaudRate = 115200;
    config.m_bRecordFrames = false;
    config.m_strLinkPath = strDir + "/ttyRECORD";
    CDeviceSimulator sim(config);
    if (!sim.Start()) {
        std::printf("cannot start the simulator\n");
        return;
    }
    bool bAllOk = true;
    const auto timed = [&](bool bRecord) {
        sim.WriteMemory(nAddress, std::vector<uint8_t>(nLength, 0xFF));
        std::vector<std::string> args = {
            strCli, "download", strFile, "--port", config.m_strLinkPath, "--support-version", "*.*.*"};
        if (bRecord) {
            args.emplace_back("--records");
            args.push_back(strRecords);
        }
        const auto start = BenchClock::now();
        const int nExit = RunProgram(args);
        const double dSeconds = SecondsSince(start);
        bAllOk = bAllOk && nExit == 0 && sim.ReadMemory(nAddress, nLength) == data;
        return dSeconds;
    };
    double dWithout = std::numeric_limits<double>::max();
    double dWith = std::numeric_limits<double>::max();
    for (int i = 0; i < 2; ++i) {
        dWithout = std::min(dWithout, timed(false));
        dWith = std::min(dWith, timed(true));
    }
    // Each run with --records must have left its whole record.
    size_t nRecorded = 0;
    if (CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(strRecords, ""); store) {
        if (CResult<std::vector<SRunRecord>> records = (*store)->List({}); records) {
            nRecorded = static_cast<size_t>(std::count_if(
                records->begin(), records->end(), [](const SRunRecord& r) { return r.strOutcome == "success"; }));
        }
    }
    bAllOk = bAllOk && nRecorded == 2;
    const double dRatio = bAllOk ? dWith / dWithout : std::numeric_limits<double>::quiet_NaN();
    // The whole runs differ by the machine's moods as much as by the record;
    // what the record itself costs, as a run pays it (the file opened, the
    // record begun and finished, each on the disk), is measured apart.
    std::vector<double> vecRecordSeconds;
    for (int i = 0; i < 9; ++i) {
        const auto start = BenchClock::now();
        CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(strRecords, "");
        SRunRecord record;
        record.strRunId = NewRunId();
        record.strStartUtc = RecordTimeNow();
        bool bKept = store && (*store)->Begin(record);
        record.strOutcome = "success";
        bKept = bKept && (*store)->Finish(record);
        vecRecordSeconds.push_back(bKept ? SecondsSince(start) : std::numeric_limits<double>::quiet_NaN());
    }
    std::sort(vecRecordSeconds.begin(), vecRecordSeconds.end());
    const double dRecord = vecRecordSeconds[vecRecordSeconds.size() / 2];
    Report({"64 KiB download with --records vs without", dRatio, 1.02, false,
            fmt::format("115200 bit/s, SQLite file, with {:.2f} s, without {:.2f} s; a record alone {:.1f} ms "
                        "({:.3f} % of the run){}",
                        dWith, dWithout, dRecord * 1000, 100 * dRecord / dWithout,
                        bAllOk ? "" : ", A RUN FAILED OR LEFT NO RECORD")});
}

// The other side of the server figure: vantrel-bench --record-writer TARGET
// COUNT keeps COUNT records (each begun, then finished, as a run does) on
// the server, as one station's process.
int RecordWriter(const std::string& strTarget, int nCount)
{
    CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(strTarget, "");
    if (!store) {
        std::fprintf(stderr, "%s\n", store.Reason().c_str());
        return 1;
    }
    for (int i = 0; i < nCount; ++i) {
        SRunRecord record;
        record.strRunId = NewRunId();
        record.strStartUtc = RecordTimeNow();
        record.strStation = "bench";
        record.strPort = "/dev/ttyUSB0";
        record.strFileName = "image-64k.hex";
        record.strFileSha256 = std::string(64, '0');
        if (!(*store)->Begin(record))
            return 1;
        record.strEndUtc = RecordTimeNow();
        record.strOutcome = "success";
        record.nExitStatus = 0;
        record.nBytes = 65536;
        if (!(*store)->Finish(record))
            return 1;
    }
    return 0;
}

// Records a second that eight station processes keep on one PostgreSQL
// server together, each record begun and finished; a throwaway server of
// the bench's own (initdb into a temporary folder, a Unix socket only).
void ServerRecordsFigure(const std::string& strSelf)
{
    CPostgresServer server;
    if (!server.Problem().empty()) {
        std::printf("%-46s no PostgreSQL server: %s\n", "records a second, 8 processes, PostgreSQL",
                    server.Problem().c_str());
        return;
    }
    constexpr int kProcesses = 8;
    constexpr int kEach = 250;
    // The schema made once, as a line's owner makes it, not raced for.
    if (RunProgram({strSelf, "--record-writer", server.Target(), "0"}) != 0) {
        std::printf("cannot open the records on the server\n");
        return;
    }
    const auto start = BenchClock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i)
        pids.push_back(SpawnQuietly({strSelf, "--record-writer", server.Target(), std::to_string(kEach)}, false));
    bool bAllOk = true;
    for (pid_t pid : pids) {
        int nStatus = 0;
        bAllOk =
            bAllOk && pid > 0 && ::waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    }
    const double dSeconds = SecondsSince(start);
    const std::string strCount = server.Sql("SELECT count(*) FROM vantrel_runs WHERE outcome = 'success'");
    bAllOk = bAllOk && std::atoi(strCount.c_str()) == kProcesses * kEach;
    const double dRate = bAllOk ? kProcesses * kEach / dSeconds : std::numeric_limits<double>::quiet_NaN();
    Report({"records a second, 8 processes, PostgreSQL", dRate, 100, true,
            fmt::format("{} records in {:.2f} s, each begun and finished{}", kProcesses * kEach, dSeconds,
                        bAllOk ? "" : ", A WRITER FAILED OR A RECORD IS MISSING")});
}

// The figures a run of the bench chooses by its flags (all without one).
void AllFigures(const std::string& strDir, const std::string& strSelf, const std::string& strBin, bool bLineTime,
                bool bManyOnly, bool bAdaptersOnly)
{
    if (bAdaptersOnly) {
        AdapterFigures(strDir);
        ManyDevicesFigure(strDir, strBin + "/vantrel-cli", EAdapter::kFtdi, 64);
    }
    if (!bManyOnly && !bAdaptersOnly) {
        HexLoadFigure(strDir, strBin + "/vantrel-cli");
        DownloadFigures(strDir, 0, 0.9);
        WholeProcessFigure(strDir, strSelf, strBin + "/vantrel-cli");
        if (bLineTime)
            DownloadFigures(strDir, 115200, 0.97);
        PeakMemoryFigure(strDir, strBin + "/vantrel-cli", strBin + "/vantrel-sim");
    }
    if (bLineTime && !bAdaptersOnly)
        ManyDevicesFigure(strDir, strBin + "/vantrel-cli");
    if (bLineTime && !bManyOnly && !bAdaptersOnly)
        AdapterFigures(strDir);
    if (bLineTime && !bAdaptersOnly)
        ManyDevicesFigure(strDir, strBin + "/vantrel-cli", EAdapter::kFtdi, 64);
    if (!bManyOnly && !bAdaptersOnly)
        ServerRecordsFigure(strSelf);
    if (bLineTime && !bManyOnly && !bAdaptersOnly) {
        RecordOverheadFigure(strDir, strBin + "/vantrel-cli");
        SkipUnchangedFigure(strDir, strBin + "/vantrel-cli");
        RetriesFigure(strDir);
        AutoWindowFigures(strDir);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The other side of a pair: vantrel-bench --bare-loop FILE PORT.
    if (argc == 4 && std::string(argv[1]) == "--record-writer")
        return RecordWriter(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--bare-loop") {
        FirmwareImage image;
        CSilentView log;
        return LoadHexFile(argv[2], image, log) && BareLoop(argv[3], image) > 0 ? 0 : 1;
    }
    const std::string strSelf = argv[0];
    const std::string strBin = strSelf.substr(0, strSelf.rfind('/'));
    bool bLineTime = true;
    bool bManyOnly = false;        // --many-devices: that figure alone
    bool bAdaptersOnly = false;    // --adapters: the USB adapter figures alone
    bool bRetriesOnly = false;     // --retries: the figure of a line that loses bytes alone
    bool bSkipOnly = false;        // --skip-unchanged: that figure alone
    bool bAutoWindowOnly = false;  // --auto-window: the window that finds itself alone
    bool bRecordsOnly = false;     // --records: what records cost alone
    g_strCli = strBin + "/vantrel-cli";
    g_strSimExe = strBin + "/vantrel-sim";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--retries")
            bRetriesOnly = true;
        if (std::string(argv[i]) == "--skip-unchanged")
            bSkipOnly = true;
        if (std::string(argv[i]) == "--auto-window")
            bAutoWindowOnly = true;
        if (std::string(argv[i]) == "--records")
            bRecordsOnly = true;
        if (std::string(argv[i]) == "--no-line-time")
            bLineTime = false;
        if (std::string(argv[i]) == "--many-devices")
            bManyOnly = true;
        if (std::string(argv[i]) == "--adapters")
            bAdaptersOnly = true;
    }
    char dirTemplate[] = "/tmp/vantrel-bench-XXXXXX";
    const std::string strDir = ::mkdtemp(dirTemplate);

    std::printf("%-46s %9s  %s\n", "figure", "value", "target");
    if (bRetriesOnly)
        RetriesFigure(strDir);
    if (bSkipOnly)
        SkipUnchangedFigure(strDir, strBin + "/vantrel-cli");
    if (bAutoWindowOnly)
        AutoWindowFigures(strDir);
    if (bRecordsOnly) {
        RecordOverheadFigure(strDir, strBin + "/vantrel-cli");
        ServerRecordsFigure(strSelf);
    }
    if (!bRetriesOnly && !bSkipOnly && !bAutoWindowOnly && !bRecordsOnly)
        AllFigures(strDir, strSelf, strBin, bLineTime, bManyOnly, bAdaptersOnly);

    std::system(("rm -rf " + strDir).c_str());
    int nMissed = 0;
    for (const CFigure& figure : g_figures) {
        const bool bMet = figure.bAtLeast ? figure.dValue >= figure.dTarget : figure.dValue < figure.dTarget;
        nMissed += bMet ? 0 : 1;
    }
    std::printf("%zu figures, %d missed\n", g_figures.size(), nMissed);
    return nMissed == 0 ? 0 : 1;
}
