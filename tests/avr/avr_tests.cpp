// vantrel-cli against the reference bootloader running in simavr
// (vantrel-avr-sim): real page programming, a real receive buffer, a real
// application that resets into the bootloader. Each test starts its own
// device with its own flash file and reads that file back once the device
// has stopped.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ChildProcess.h"
#include "common/HexWriter.h"
#include "common/TempDir.h"
#include "core/LogSink.h"
#include "firmware/FirmwareReader.h"

namespace {

constexpr uint32_t kFlashSize = 32 * 1024;
constexpr uint32_t kBootStart = 0x7000;
const std::string kFirmwareDir = VANTREL_AVR_FIRMWARE_DIR;

std::string Firmware(const std::string& strName)
{
    return kFirmwareDir + "/" + strName;
}

std::vector<uint8_t> ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}

class CNoLog : public CLogSink {
public:
    void AppendLog(const std::string&, int) override {}
};

// Erased flash with a HEX file's bytes in it: what a device holds after a
// correct download of that file into an empty application section.
std::vector<uint8_t> FlashWith(const std::string& strHex, std::vector<uint8_t> vecFlash = {})
{
    if (vecFlash.empty())
        vecFlash.assign(kFlashSize, 0xFF);
    FirmwareImage image;
    CNoLog log;
    EXPECT_TRUE(LoadHexFile(strHex, image, log)) << strHex;
    for (const FirmwareBlock& block : image) {
        for (int i = 0; i < block.length; ++i)
            vecFlash.at(static_cast<size_t>(block.address) + static_cast<size_t>(i)) = block.data[i];
    }
    return vecFlash;
}

// The boot section as the bootloader was burned: its binary at 0x7000, the
// rest erased.
std::vector<uint8_t> BootSection()
{
    std::vector<uint8_t> vecBoot(kFlashSize - kBootStart, 0xFF);
    const std::vector<uint8_t> vecBinary = ReadFile(Firmware("avr-bootloader.bin"));
    EXPECT_GT(vecBinary.size(), 256u);
    EXPECT_LE(vecBinary.size(), vecBoot.size());
    std::copy(vecBinary.begin(), vecBinary.end(), vecBoot.begin());
    return vecBoot;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& vec, uint32_t nFrom, uint32_t nTo)
{
    return std::vector<uint8_t>(vec.begin() + nFrom, vec.begin() + nTo);
}

// One device: vantrel-avr-sim with the bootloader, a flash file and a link.
class CAvrDevice {
public:
    CAvrDevice(const CTempDir& dir, const std::string& strApp = {}, const std::string& strFlashName = "flash.bin",
               const std::vector<std::string>& vecExtra = {})
        : m_strFlash(dir.Path(strFlashName)), m_strLink(dir.Path("line"))
    {
        std::vector<std::string> args {"--boot", Firmware("avr-bootloader.elf"), "--flash", m_strFlash, "--link",
                                       m_strLink};
        if (!strApp.empty()) {
            args.push_back("--app");
            args.push_back(strApp);
        }
        args.insert(args.end(), vecExtra.begin(), vecExtra.end());
        m_pProcess = std::make_unique<CChildProcess>(VANTREL_AVR_SIM_EXE, args);
        // The slave's path comes once the line and its link are there.
        m_bStarted = m_pProcess->WaitForOutput("/dev/pts/");
    }

    bool Started() const { return m_bStarted; }
    const std::string& Link() const { return m_strLink; }
    // Waits until the host has said strText on its standard error.
    bool WaitForHostText(const std::string& strText) const { return m_pProcess->WaitForError(strText, 20000); }

    // Reads the line itself until strText came, or gives up after a long
    // bound; all that was read.
    std::string ReadLineUntil(const std::string& strText, int nLimitMs = 8000) const
    {
        std::string strSeen;
        const int fd = ::open(m_strLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return strSeen;
        termios tio {};
        if (::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
        while (strSeen.find(strText) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd {fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                strSeen.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        return strSeen;
    }

    // Waits until the device has said something more on the line, without
    // reading it: it stays there for whoever opens the line next.
    bool WaitForUnreadText(int nLimitMs = 8000) const
    {
        const int fd = ::open(m_strLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        pollfd pfd {fd, POLLIN, 0};
        const bool bReady = ::poll(&pfd, 1, nLimitMs) == 1 && (pfd.revents & POLLIN);
        ::close(fd);
        return bReady;
    }

    // Stops the device as a user would (SIGTERM, or Ctrl-C's SIGINT) and
    // gives its flash file.
    std::vector<uint8_t> StopAndDump(int nSignal = SIGTERM)
    {
        m_pProcess->Signal(nSignal);
        EXPECT_EQ(m_pProcess->Wait(), 0) << m_pProcess->Err();
        return ReadFile(m_strFlash);
    }

private:
    std::string m_strFlash;
    std::string m_strLink;
    std::unique_ptr<CChildProcess> m_pProcess;
    bool m_bStarted = false;
};

struct CCliRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// A download by vantrel-cli as the README gives it for this device.
CCliRun Download(const std::string& strLink, const std::string& strHex, const std::string& strVersion,
                 std::vector<std::string> vecExtra = {})
{
    std::vector<std::string> args {"download", strHex,        "--port", strLink,     "--baud",
                                   "115200",   "--burn-type", "2",      "--version", strVersion};
    args.insert(args.end(), vecExtra.begin(), vecExtra.end());
    CChildProcess cli(VANTREL_CLI_EXE, args);
    CCliRun run;
    run.nExit = cli.Wait(60000);
    run.strOut = cli.Out();
    run.strErr = cli.Err();
    return run;
}

class AvrDevice : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1); }

    CTempDir m_dir;
};

TEST_F(AvrDevice, FirstDownloadWritesTheHexLeavesTheBootloaderAndStartsTheApplication)
{
    const std::string strApp = Firmware("avr-example-app-1.0.0.hex");
    CAvrDevice device(m_dir);
    ASSERT_TRUE(device.Started());

    const CCliRun run = Download(device.Link(), strApp, "1.0.0");
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    // An empty device reports no application version.
    EXPECT_NE(run.strOut.find("0.0.0"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("Download successfully."), std::string::npos) << run.strOut;

    // After leave the application runs and says so on the line.
    const std::string strLine = device.ReadLineUntil("Vantrel example application 1.0.0\r\n");
    EXPECT_NE(strLine.find("Vantrel example application 1.0.0\r\n"), std::string::npos) << strLine;

    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    const std::vector<uint8_t> vecExpected = FlashWith(strApp);
    EXPECT_EQ(Slice(vecFlash, 0, kBootStart), Slice(vecExpected, 0, kBootStart));
    EXPECT_EQ(Slice(vecFlash, kBootStart, kFlashSize), BootSection());
}

// Flash, then monitor: the application just written prints its banner, and
// vantrel-cli shows it from the same port until Ctrl-C.
TEST_F(AvrDevice, DownloadThenMonitorShowsTheNewApplicationsBanner)
{
    CAvrDevice device(m_dir);
    ASSERT_TRUE(device.Started());
    CChildStreams streams;
    streams.bInputPipe = true;  // a user who types nothing; its end would end the monitor
    CChildProcess cli(VANTREL_CLI_EXE,
                      {"download", Firmware("avr-example-app-1.0.0.hex"), "--port", device.Link(), "--baud", "115200",
                       "--burn-type", "2", "--version", "1.0.0", "--monitor"},
                      streams);
    ASSERT_TRUE(cli.WaitForOutput("Download successfully.", 60000)) << cli.Out() << cli.Err();
    EXPECT_TRUE(cli.WaitForOutput("Vantrel example application 1.0.0", 10000)) << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(10000), 0) << cli.Out() << cli.Err();
}

TEST_F(AvrDevice, NewerVersionOverARunningApplicationGoesThroughItsResetIntoTheBootloader)
{
    const std::string strOld = Firmware("avr-example-app-1.0.0.hex");
    const std::string strNew = Firmware("avr-example-app-1.1.0.hex");
    CAvrDevice device(m_dir, strOld);
    ASSERT_TRUE(device.Started());
    // The old application is running: its banner comes every second.
    const std::string strBefore = device.ReadLineUntil("application 1.0.0\r\n");
    ASSERT_NE(strBefore.find("application 1.0.0\r\n"), std::string::npos) << strBefore;
    // And its next banner waits on the line when the download opens it.
    ASSERT_TRUE(device.WaitForUnreadText());

    const CCliRun run = Download(device.Link(), strNew, "1.1.0");
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    // The application answered identify with its own version; enter was
    // accepted, so the bootloader took the query and the writes.
    EXPECT_NE(run.strOut.find("##  the cmdcheckid is ok!"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("1.0.0 !"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("Download successfully."), std::string::npos) << run.strOut;

    const std::string strAfter = device.ReadLineUntil("application 1.1.0\r\n");
    EXPECT_NE(strAfter.find("application 1.1.0\r\n"), std::string::npos) << strAfter;

    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    // Every byte of the new file, and of the old one only what the new one
    // did not cover.
    const std::vector<uint8_t> vecExpected = FlashWith(strNew, FlashWith(strOld));
    EXPECT_EQ(Slice(vecFlash, 0, kBootStart), Slice(vecExpected, 0, kBootStart));
    EXPECT_EQ(Slice(vecFlash, kBootStart, kFlashSize), BootSection());
}

// A board whose application answers nothing: a download fails truthfully.
// Its reset line brings it into the bootloader. A pseudo-terminal carries no
// DTR, so the test stands for the wire: it holds the chip in reset, starts
// the download with --reset, and releases the reset once the tool has done
// its reset and spoken. What the tool sent waits on the line meanwhile, so the
// bootloader hears identify in its start window however the machine is loaded.
TEST_F(AvrDevice, AnApplicationThatAnswersNothingIsReachedThroughTheResetLine)
{
    const std::string strMute = Firmware("avr-mute-app-1.0.0.hex");
    const std::string strNew = Firmware("avr-example-app-1.1.0.hex");
    const std::string strResetLine = m_dir.Path("reset line 复位");
    CAvrDevice device(m_dir, strMute, "flash.bin", {"--reset-file", strResetLine});
    ASSERT_TRUE(device.Started());
    const std::string strBanner = device.ReadLineUntil("Vantrel mute application 1.0.0\r\n");
    ASSERT_NE(strBanner.find("Vantrel mute application 1.0.0\r\n"), std::string::npos) << strBanner;

    const CCliRun unanswered = Download(device.Link(), strNew, "1.1.0");
    EXPECT_EQ(unanswered.nExit, 4) << unanswered.strOut << unanswered.strErr;
    EXPECT_NE(unanswered.strOut.find("##  cmdcheckid fail!"), std::string::npos) << unanswered.strOut;
    EXPECT_NE(unanswered.strOut.find("## Flash  查询iap模式 Error !"), std::string::npos) << unanswered.strOut;

    WriteText(strResetLine, "1\n");
    ASSERT_TRUE(device.WaitForHostText("reset held: the chip is stopped"));
    CChildProcess cli(VANTREL_CLI_EXE, {"download", strNew, "--port", device.Link(), "--baud", "115200", "--burn-type",
                                        "2", "--version", "1.1.0", "--reset", "dtr-pulse"});
    ASSERT_TRUE(cli.WaitForOutput("-- Reset: this port has no modem lines (DTR, RTS); the run goes on without a "
                                  "reset.\n",
                                  20000))
        << cli.Out() << cli.Err();
    ASSERT_TRUE(device.WaitForHostText("reset held: the host is sending"));
    WriteText(strResetLine, "0\n");
    EXPECT_EQ(cli.Wait(60000), 0) << cli.Out() << cli.Err();
    // The bootloader answered identify with the mute application's version.
    EXPECT_NE(cli.Out().find("##  the cmdcheckid is ok!\n##  当前芯片应用程序版本：1.0.0 !"), std::string::npos)
        << cli.Out();
    EXPECT_NE(cli.Out().find("-- Download successfully."), std::string::npos) << cli.Out();
    // The new application runs (the start of its first banner may go with
    // the port's closing).
    const std::string strAfter = device.ReadLineUntil("application 1.1.0\r\n");
    EXPECT_NE(strAfter.find("application 1.1.0\r\n"), std::string::npos) << strAfter;

    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    const std::vector<uint8_t> vecExpected = FlashWith(strNew, FlashWith(strMute));
    EXPECT_EQ(Slice(vecFlash, 0, kBootStart), Slice(vecExpected, 0, kBootStart));
    EXPECT_EQ(Slice(vecFlash, kBootStart, kFlashSize), BootSection());
}

TEST_F(AvrDevice, WriteIntoTheBootSectionIsRefusedAndTheRunFailsWithTheBootloaderIntact)
{
    // 64 bytes from 0x6FE0: the last two blocks lie in the boot section.
    std::vector<uint8_t> vecData(64);
    for (size_t i = 0; i < vecData.size(); ++i)
        vecData[i] = static_cast<uint8_t>(0x40 + i);
    const std::string strHex = m_dir.Path("into-boot.hex");
    WriteText(strHex, HexFile(0x6FE0, vecData));
    CAvrDevice device(m_dir);
    ASSERT_TRUE(device.Started());

    const CCliRun run = Download(device.Link(), strHex, "1.0.0");
    EXPECT_EQ(run.nExit, 5) << run.strOut << run.strErr;
    // The first block of the boot section is the one refused.
    EXPECT_NE(run.strOut.find("Write error:Addr=007000H"), std::string::npos) << run.strOut;
    EXPECT_EQ(run.strOut.find("Download successfully."), std::string::npos) << run.strOut;

    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    EXPECT_EQ(Slice(vecFlash, kBootStart, kFlashSize), BootSection());
}

TEST_F(AvrDevice, PartialPagesKeepTheirOtherBytes)
{
    // Two pages of a pattern already in flash (an application section with
    // no program at 0, so the bootloader stays), then a file with a few
    // bytes in the first page and a run across the boundary of the two.
    constexpr uint32_t kBase = 0x4000;
    std::vector<uint8_t> vecPattern(256);
    for (size_t i = 0; i < vecPattern.size(); ++i)
        vecPattern[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::string strPattern = m_dir.Path("pattern.hex");
    WriteText(strPattern, HexFile(kBase, vecPattern));

    const std::vector<uint8_t> vecFew {0x11, 0x22, 0x33, 0x44};
    const std::vector<uint8_t> vecAcross {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    std::string strFirst = HexFile(kBase + 0x05, vecFew);
    strFirst.erase(strFirst.rfind(":00000001FF"));  // one file: a single end record
    const std::string strPartial = m_dir.Path("partial.hex");
    WriteText(strPartial, strFirst + HexFile(kBase + 0x7C, vecAcross));

    CAvrDevice device(m_dir, strPattern);
    ASSERT_TRUE(device.Started());
    const CCliRun run = Download(device.Link(), strPartial, "1.0.0");
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;

    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    // The file's bytes as the reader makes blocks of them (a block's bytes
    // that the file leaves out are written as FF), over the pattern; the
    // blocks cover only part of each page.
    const std::vector<uint8_t> vecBefore = FlashWith(strPattern);
    const std::vector<uint8_t> vecExpected = FlashWith(strPartial, vecBefore);
    const std::vector<uint8_t> vecWritten = FlashWith(strPartial);
    for (uint32_t nPage : {kBase, kBase + 128}) {
        const auto nCovered =
            128 - std::count(vecWritten.begin() + nPage, vecWritten.begin() + nPage + 128, uint8_t {0xFF});
        EXPECT_GT(nCovered, 0) << std::hex << nPage;
        EXPECT_LT(nCovered, 64) << std::hex << nPage;
    }
    EXPECT_EQ(Slice(vecFlash, kBase, kBase + 256), Slice(vecExpected, kBase, kBase + 256));
    for (size_t i = 0; i < vecFew.size(); ++i)
        EXPECT_EQ(vecFlash[kBase + 0x05 + i], vecFew[i]) << i;
    // Bytes of the pattern outside the file's blocks survived in both pages.
    EXPECT_EQ(Slice(vecFlash, kBase + 0x10, kBase + 0x70), Slice(vecPattern, 0x10, 0x70));
    EXPECT_EQ(Slice(vecFlash, kBase + 0x90, kBase + 0x100), Slice(vecPattern, 0x90, 0x100));
    // Nothing else changed: the pages around stay erased.
    EXPECT_EQ(Slice(vecFlash, kBase - 128, kBase), std::vector<uint8_t>(128, 0xFF));
    EXPECT_EQ(Slice(vecFlash, kBase + 256, kBase + 384), std::vector<uint8_t>(128, 0xFF));
}

TEST_F(AvrDevice, SendingAheadWorksUpToTheReceiveRingAndBeyondItFailsTruthfully)
{
    // The bootloader's ring holds 64 bytes: 16 write commands of 4 bytes
    // fit, and no more; more are lost while a page is programmed or a reply goes out,
    // a command then fails its checksum and the run stops there. A strict
    // run afterwards writes the whole file.
    const std::string strApp = Firmware("avr-example-app-1.0.0.hex");
    const std::vector<uint8_t> vecExpected = FlashWith(strApp);
    CAvrDevice device(m_dir);
    ASSERT_TRUE(device.Started());

    struct Case {
        const char* pWindow;
        int nExit;
    };
    for (const Case& c : {Case {"16", 0}, Case {"17", 5}, Case {"32", 5}, Case {"1", 0}}) {
        // The same version again: the question is answered Yes.
        const CCliRun run = Download(device.Link(), strApp, "1.0.0", {"--window", c.pWindow, "--yes"});
        EXPECT_EQ(run.nExit, c.nExit) << "window " << c.pWindow << "\n" << run.strOut << run.strErr;
        if (c.nExit != 0) {
            EXPECT_NE(run.strOut.find("Write error"), std::string::npos) << run.strOut;
        }
    }
    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    EXPECT_EQ(Slice(vecFlash, 0, kBootStart), Slice(vecExpected, 0, kBootStart));
    EXPECT_EQ(Slice(vecFlash, kBootStart, kFlashSize), BootSection());
}

TEST_F(AvrDevice, WindowThatFindsItselfSettlesWithinTheReceiveRingAndWritesTheBoard)
{
    // From its wide start the window halves at each command the ring lost,
    // to the 16 that fit, and the board ends up holding the file.
    const std::string strApp = Firmware("avr-example-app-1.0.0.hex");
    CAvrDevice device(m_dir);
    ASSERT_TRUE(device.Started());
    const CCliRun run = Download(device.Link(), strApp, "1.0.0", {"--window", "auto"});
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    const size_t nSettled = run.strOut.find("-- Send-ahead settled on a window of ");
    ASSERT_NE(nSettled, std::string::npos) << run.strOut;
    EXPECT_LE(std::stoi(run.strOut.substr(nSettled + 37)), 16) << run.strOut;
    EXPECT_NE(run.strOut.find("-- Download successfully."), std::string::npos) << run.strOut;
    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    EXPECT_EQ(Slice(vecFlash, 0, kBootStart), Slice(FlashWith(strApp), 0, kBootStart));
    EXPECT_EQ(Slice(vecFlash, kBootStart, kFlashSize), BootSection());
}

TEST_F(AvrDevice, FlashFileCarriesTheMemoryIntoTheNextRun)
{
    // A device with the application, stopped by Ctrl-C; a new one on the
    // same flash file, given no application, starts it after its quiet time.
    const std::string strApp = Firmware("avr-example-app-1.1.0.hex");
    std::vector<uint8_t> vecFirst;
    {
        CAvrDevice device(m_dir, strApp, "board ä 板.bin");
        ASSERT_TRUE(device.Started());
        vecFirst = device.StopAndDump(SIGINT);
    }
    ASSERT_EQ(vecFirst.size(), kFlashSize);
    EXPECT_EQ(Slice(vecFirst, 0, kBootStart), Slice(FlashWith(strApp), 0, kBootStart));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_dir.Path("line"))));

    CAvrDevice device(m_dir, {}, "board ä 板.bin");
    ASSERT_TRUE(device.Started());
    const std::string strLine = device.ReadLineUntil("application 1.1.0\r\n");
    EXPECT_NE(strLine.find("application 1.1.0\r\n"), std::string::npos) << strLine;
    EXPECT_EQ(device.StopAndDump(), vecFirst);
}

TEST_F(AvrDevice, HostRefusesFilesItCannotUseWithOneLineAndStatusOne)
{
    // Firmware that does not fit, files that are missing or of the wrong
    // kind, a flash file of another size, a flash that could not be written
    // at the end, a link that is somebody's: the host says why, does not
    // start and leaves every file as it was.
    const std::string strIntoBoot = m_dir.Path("into-boot.hex");
    WriteText(strIntoBoot, HexFile(0x6FF8, std::vector<uint8_t>(16, 0x5A)));
    const std::string strBeyond = m_dir.Path("beyond.hex");
    WriteText(strBeyond, HexFile(0x8000, std::vector<uint8_t>(16, 0x5A)));
    const std::string strNotHex = m_dir.Path("not-a-hex.hex");
    WriteText(strNotHex, "/dev/pts/0\n");
    const std::string strNotElf = m_dir.Path("not-an-elf.elf");
    WriteText(strNotElf, "not an ELF file\n");
    const std::string strEmpty = m_dir.Path("empty.elf");
    WriteText(strEmpty, "");
    const std::string strMissing = m_dir.Path("no-such-file");
    const std::string strFolder = m_dir.Path("a folder");
    std::filesystem::create_directory(strFolder);
    // A user's application binary of 40,000 bytes, given as the flash.
    const std::string strBig = m_dir.Path("application.bin");
    std::vector<uint8_t> vecBig(40000);
    for (size_t i = 0; i < vecBig.size(); ++i)
        vecBig[i] = static_cast<uint8_t>(i * 13);
    WriteText(strBig, std::string(vecBig.begin(), vecBig.end()));
    const std::string strRelease = m_dir.Path("current.hex");
    std::filesystem::create_symlink(Firmware("avr-example-app-1.0.0.hex"), strRelease);
    const std::string strBoot = Firmware("avr-bootloader.elf");
    struct Case {
        std::vector<std::string> args;
        std::string strReason;
    };
    const Case cases[] = {
        {{"--boot", strBoot, "--app", strIntoBoot}, "into-boot.hex: reaches into the boot section"},
        {{"--boot", strBoot, "--app", strBeyond}, "beyond.hex: has data up to 0x800F, beyond the 32 KiB flash"},
        {{"--boot", strBoot, "--app", strNotHex}, "not an Intel HEX file"},
        {{"--boot", strBoot, "--app", strMissing}, "--app " + strMissing + ": No such file or directory"},
        {{"--boot", strBoot, "--app", strFolder}, "--app " + strFolder + ": a folder, not a file"},
        {{"--boot", strNotElf}, "not a firmware ELF"},
        {{"--boot", strEmpty}, "empty.elf: an empty file, not the bootloader's ELF"},
        {{"--boot", Firmware("avr-bootloader.hex")}, "an Intel HEX file; the bootloader is needed as its ELF"},
        {{"--boot", Firmware("avr-example-app-1.0.0.elf")}, "not linked into the boot section"},
        {{"--boot", strMissing}, "--boot " + strMissing + ": No such file or directory"},
        {{"--boot", strBoot, "--flash", strFolder}, "--flash " + strFolder + ": a folder, not a file"},
        {{"--boot", strBoot, "--flash", strBig},
         "--flash " + strBig + ": 40000 bytes, where a flash file has 32768; left as it is (--new-flash"},
        {{"--boot", strBoot, "--flash", m_dir.Path("no-such-folder/board.bin")},
         "board.bin: cannot be written at the end: " + m_dir.Path("no-such-folder") + ": No such file or directory"},
        {{"--boot", strBoot, "--link", strRelease},
         "current.hex: a symbolic link to " + Firmware("avr-example-app-1.0.0.hex") +
             ", not one a simulator left behind; not replaced"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--flash") == args.end())
            args.insert(args.end(), {"--flash", m_dir.Path("refused.bin")});
        CChildProcess host(VANTREL_AVR_SIM_EXE, args);
        EXPECT_EQ(host.Wait(), 1) << c.strReason;
        // One line of the program's own gives the reason (simavr's reader
        // may say more of a HEX file).
        std::istringstream err(host.Err());
        std::vector<std::string> vecOwn;
        for (std::string strLine; std::getline(err, strLine);) {
            if (strLine.rfind("vantrel-avr-sim: ", 0) == 0)
                vecOwn.push_back(strLine);
        }
        ASSERT_EQ(vecOwn.size(), 1u) << host.Err();
        EXPECT_NE(vecOwn[0].find(c.strReason), std::string::npos) << host.Err();
        EXPECT_TRUE(host.Out().empty()) << host.Out();
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("refused.bin"))) << c.strReason;
    }
    EXPECT_EQ(ReadFile(strBig), vecBig);
    EXPECT_EQ(std::filesystem::read_symlink(strRelease), Firmware("avr-example-app-1.0.0.hex"));
}

// --new-flash starts an erased chip over a file of any size, and the flash
// is written through a link to its file.
TEST_F(AvrDevice, NewFlashReplacesAFileOfAnotherSizeThroughALink)
{
    WriteText(m_dir.Path("board.bin"), std::string(40000, 'x'));
    std::filesystem::create_symlink("board.bin", m_dir.Path("board-link.bin"));
    CAvrDevice device(m_dir, {}, "board-link.bin", {"--new-flash"});
    ASSERT_TRUE(device.Started());
    const std::vector<uint8_t> vecFlash = device.StopAndDump();
    ASSERT_EQ(vecFlash.size(), kFlashSize);
    EXPECT_EQ(Slice(vecFlash, 0, kBootStart), std::vector<uint8_t>(kBootStart, 0xFF));
    EXPECT_EQ(Slice(vecFlash, kBootStart, kFlashSize), BootSection());
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.Path("board-link.bin")));
    EXPECT_EQ(ReadFile(m_dir.Path("board.bin")), vecFlash);
}

}  // namespace
