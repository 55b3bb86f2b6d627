// vantrel-cli read and verify against the simulated device: the files a read
// makes hold what the device holds, a failed read makes none, and a verify
// compares without ever sending a write command.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "common/HexWriter.h"
#include "common/ElfWriter.h"
#include "common/SrecWriter.h"
#include "common/TempDir.h"
#include "firmware/FirmwareWriter.h"
#include "sim/CDeviceSimulator.h"

namespace {

// The device's memory in the tests below: a pattern over the low 256 KiB.
constexpr uint32_t kLoaded = 0x40000;

// The bytes the simulator is started with.
std::string LoadedMemory()
{
    // Pattern fills all kLoaded bytes, 0x40000 or 256 KiB, so every range the read cases ask for
    // lies inside what the simulator is loaded with and what StopAndDump(0, kLoaded) later gives
    // back.
    const Bytes memory = Pattern(kLoaded);
    return std::string(memory.begin(), memory.end());
}

// Opens the file in binary mode, so the bytes compared with the expected HEX, S-record or raw text
// are exactly those on disk, with no newline translation.
std::string ReadWhole(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Lists only the names directly inside the temporary folder, not those below it, which is enough
// to see a stray output or temporary file.
std::vector<std::string> FolderNames(const CTempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        names.push_back(entry.path().filename().string());
    // Sorted so that two listings, taken before and after a run, compare equal whatever order the
    // directory iterator gives.
    std::sort(names.begin(), names.end());
    return names;
}

// The ranges [start, end) of memory as a read of them gives them.
std::vector<SMemoryRange> RangesOf(const Bytes& memory, const std::vector<std::pair<uint32_t, uint32_t>>& spans)
{
    std::vector<SMemoryRange> ranges;
    // Each span is [start, end) with the end excluded: {0x1F00, 0x2300} gives the 1024 bytes
    // 0x1F00 through 0x22FF. The spans must lie inside memory. Their order is kept, so the
    // expected file lists the ranges in the order they were typed.
    for (const auto& [nStart, nEnd] : spans)
        ranges.push_back({nStart, Bytes(memory.begin() + nStart, memory.begin() + nEnd)});
    return ranges;
}

bool HaveTool(const char* pTool)
{
    // command -v exits 0 only when the shell finds the tool. Its output is discarded, so nothing
    // reaches the test log.
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", pTool).c_str()) == 0;
}

// One read case: the --range values as typed, the [start, end) spans the CLI must take them to
// mean, and the output file, whose ending decides through OutputKindOf which text the made file is
// compared with.
struct SReadCase {
    const char* pName;
    std::vector<std::string> vecRanges;                   // as typed
    std::vector<std::pair<uint32_t, uint32_t>> vecSpans;  // what they mean, in order
    const char* pOutput;
};

// The first four cases name the same 1024 bytes in different notations: 0x1F00:0x2300, 0x1F00+1024
// and 7936:8960 all mean [0x1F00, 0x2300). 0x2FFF0+40 ends at 0x30018, so that range crosses the
// 64 KiB boundary at 0x30000.
const SReadCase kReadCases[] = {
    {"one range, END exclusive", {"0x1F00:0x2300"}, {{0x1F00, 0x2300}}, "dump.hex"},
    {"one range by length", {"0x1F00+1024"}, {{0x1F00, 0x2300}}, "dump.srec"},
    {"one range, decimal", {"7936:8960"}, {{0x1F00, 0x2300}}, "dump.bin"},
    // Blanks around the numbers, as --address takes them.
    {"blanks around the numbers", {" 0x1F00 : 0x2300 "}, {{0x1F00, 0x2300}}, "dump.hex"},
    {"one byte", {"16+1"}, {{16, 17}}, "dump.hex"},
    {"several, one across 64 KiB",
     {"0x2FFF0+40", "0x1F00:0x2000", "16:17"},
     {{0x2FFF0, 0x30018}, {0x1F00, 0x2000}, {16, 17}},
     "dump.hex"},
    {"several into S-records", {"0x2FFF0+40", "0x1F00:0x2000"}, {{0x2FFF0, 0x30018}, {0x1F00, 0x2000}}, "dump.s28"},
};

TEST(CliRead, ReadsTheRangesIntoTheFileTheEndingNames)
{
    // Each case gets its own folder and simulator, so no case sees another's files, memory or
    // port.
    for (const SReadCase& c : kReadCases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        const std::string strMemory = dir.Write("loaded.bin", LoadedMemory());
        CSimProcess sim(dir, {"--load", strMemory});
        ASSERT_TRUE(sim.Ready());
        const std::string strOutput = dir.Path(c.pOutput);
        std::vector<std::string> args {"read", "--port", sim.Link(), "-o", strOutput, "--support-version", "*.*.*"};
        for (const std::string& strRange : c.vecRanges)
            args.insert(args.end(), {"--range", strRange});
        const CCliResult result = RunCli(args);
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        // The byte count the summary line must give: for "several, one across 64 KiB" it is 40 +
        // 256 + 1 = 297.
        size_t nBytes = 0;
        for (const auto& [nStart, nEnd] : c.vecSpans)
            nBytes += nEnd - nStart;
        // The log must end with the disconnect line and then the summary. "byte" is singular only
        // for a count of exactly one, as in the "16+1" case.
        EXPECT_TRUE(
            result.strOut.ends_with("##  the disconnect is ok!\n-- Read successfully: " + std::to_string(nBytes) +
                                    (nBytes == 1 ? " byte" : " bytes") + " into " + strOutput + ".\n"))
            << result.strOut;
        EXPECT_TRUE(sim.PortReleased());
        // Memory is dumped after the run rather than taken from LoadedMemory, so the file is
        // checked against what the device holds at the end.
        const Bytes memory = sim.StopAndDump(0, kLoaded);
        ASSERT_EQ(memory.size(), kLoaded);
        const std::vector<SMemoryRange> ranges = RangesOf(memory, c.vecSpans);
        const std::string strMade = ReadWhole(strOutput);
        // Only the first span is compared for a raw binary. It holds one range, and several ranges
        // into a .bin are refused as a usage error further down.
        switch (OutputKindOf(strOutput)) {
        case EOutputKind::kIntelHex: EXPECT_EQ(strMade, IntelHexText(ranges)); break;
        case EOutputKind::kSRecord: EXPECT_EQ(strMade, SRecordText(ranges)); break;
        default: EXPECT_EQ(strMade, std::string(ranges[0].vecData.begin(), ranges[0].vecData.end())); break;
        }
    }
}

// Tools from outside this code base read our files and find the device's memory.
TEST(CliRead, OtherToolsReadTheFilesAsTheDeviceHoldsThem)
{
    const bool bSrecCat = HaveTool("srec_cat");
    const bool bObjcopy = HaveTool("objcopy");
    // The test skips only when both tools are missing. Otherwise each tool that is present is
    // checked on its own.
    if (!bSrecCat && !bObjcopy)
        GTEST_SKIP() << "neither srec_cat (package srecord) nor objcopy (binutils) is installed";
    // Three ranges out of address order, one crossing 0x30000 and one a single byte at 0x12345.
    // The tools must therefore place data by address, not by record order.
    const std::vector<std::pair<uint32_t, uint32_t>> spans = {{0x2FFF0, 0x30018}, {0x100, 0x1F00}, {0x12345, 0x12346}};
    for (const char* pOutput : {"dump.hex", "dump.srec", "dump.s37"}) {
        SCOPED_TRACE(pOutput);
        CTempDir dir;
        const std::string strMemory = dir.Write("loaded.bin", LoadedMemory());
        CSimProcess sim(dir, {"--load", strMemory});
        ASSERT_TRUE(sim.Ready());
        const std::string strOutput = dir.Path(pOutput);
        std::vector<std::string> args {"read", "--port", sim.Link(), "-o", strOutput, "--support-version", "*.*.*"};
        for (const auto& [nStart, nEnd] : spans)
            args.insert(args.end(), {"--range", fmt::format("0x{:X}:0x{:X}", nStart, nEnd)});
        const CCliResult result = RunCli(args);
        ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        const Bytes memory = sim.StopAndDump(0, kLoaded);
        ASSERT_EQ(memory.size(), kLoaded);
        // What the tools should give: the ranges, 0xFF between them, from the
        // lowest address read to the highest.
        std::string strExpected(0x30018 - 0x100, '\xFF');
        // The expected image begins at 0x100, the lowest address read, so each range is copied to
        // its start minus 0x100. Bytes in no range keep the 0xFF the string was made of. The
        // length is 0x30018 - 0x100 = 0x2FF18.
        for (const auto& [nStart, nEnd] : spans)
            std::copy(memory.begin() + nStart, memory.begin() + nEnd, strExpected.begin() + (nStart - 0x100));
        // .srec and .s37 are both given to the tools as Motorola S-records. Only .hex is read as
        // Intel HEX.
        const bool bHex = OutputKindOf(strOutput) == EOutputKind::kIntelHex;
        const std::string strBinary = dir.Path("tool.bin");
        if (bSrecCat) {
            // srec_cat fills every gap from 0x100 up to 0x30018 with 0xFF and shifts the data down
            // by 0x100, so its binary begins with the byte at 0x100.
            const std::string strCommand =
                fmt::format("srec_cat '{}' {} -fill 0xFF 0x100 0x30018 -offset -0x100 -o '{}' -Binary", strOutput,
                            bHex ? "-Intel" : "-Motorola", strBinary);
            ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
            // Compared as a bool, so a mismatch does not print both images of nearly 196 KiB.
            EXPECT_TRUE(ReadWhole(strBinary) == strExpected) << "srec_cat";
        }
        if (bObjcopy) {
            // objcopy's binary output begins at the lowest address in its input, here 0x100, and
            // --gap-fill sets the holes to 0xFF. So it must give the same image as srec_cat.
            const std::string strCommand = fmt::format("objcopy -I {} -O binary --gap-fill 0xFF '{}' '{}'",
                                                       bHex ? "ihex" : "srec", strOutput, strBinary);
            ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
            EXPECT_TRUE(ReadWhole(strBinary) == strExpected) << "objcopy";
        }
    }
}

TEST(CliRead, AFailedReadMakesNoFileAndLeavesAnOlderOneAlone)
{
    // Each case gives a fault spec for the simulator's --fault option. One case also puts earlier
    // contents into the output file before the read.
    const struct {
        const char* pFault;
        const char* pOlder;  // a file already there, or nullptr
    } cases[] = {
        {"ca:silent@3", nullptr},
        {"ca:cut=5@2", "older contents"},
        {"ca:refuse@17", nullptr},
        {"c1:refuse@9", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pFault);
        CTempDir dir;
        CSimProcess sim(dir, {"--fault", c.pFault});
        ASSERT_TRUE(sim.Ready());
        // A non-ASCII file name, so the no-file rule is also checked for such paths.
        const std::string strOutput = dir.Path("读出.hex");
        if (c.pOlder)
            dir.Write("读出.hex", c.pOlder);
        // Listed after any older file is written. An unchanged listing then means no new output
        // file and no leftover temporary file.
        const std::vector<std::string> before = FolderNames(dir);
        const CCliResult result = RunCli(
            {"read", "--port", sim.Link(), "--range", "0:0x1100", "-o", strOutput, "--support-version", "*.*.*"});
        // 9 is the status the help text gives for a failed read command. The log must name the
        // address that failed and end by saying that nothing was written.
        EXPECT_EQ(result.nExit, 9) << result.strOut << result.strErr;
        EXPECT_NE(result.strOut.find("##  Read error: Addr=0x"), std::string::npos) << result.strOut;
        EXPECT_TRUE(result.strOut.ends_with("## Read failed: no file was written.\n")) << result.strOut;
        EXPECT_EQ(FolderNames(dir), before) << "neither the file nor a temporary one";
        // The output exists afterwards only when an older file was there before, and that file is
        // kept byte for byte.
        EXPECT_EQ(std::filesystem::exists(strOutput), c.pOlder != nullptr);
        if (c.pOlder) {
            EXPECT_EQ(ReadWhole(strOutput), c.pOlder);
        }
        EXPECT_TRUE(sim.PortReleased());
    }
}

TEST(CliRead, CtrlCStopsAReadAndAVerifyBeforeTheirNextBlock)
{
    const struct {
        const char* pName;
        // "%o" and "%f" are replaced below, so each case can be written before its folder exists.
        std::vector<std::string> args;  // %o the output, %f the firmware file
        const char* pWaitFor;
        const char* pTail;
    } cases[] = {
        {"read",
         {"read", "--range", "0:0x20000", "-o", "%o"},
         "-- Reading ...\n",
         "##  the disconnect is ok!\n## Read stopped before it finished: no file was written.\n"},
        {"verify",
         {"verify", "%f"},
         "-- Verifying ...\n",
         "##  the disconnect is ok!\n## The device does not hold the file: the verify pass was cancelled.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        // A slow line gives the test time to press Ctrl-C mid-pass.
        CSimProcess sim(dir, {"--baud", "57600"});
        ASSERT_TRUE(sim.Ready());
        const std::string strOutput = dir.Path("dump.hex");
        std::vector<std::string> args;
        for (const std::string& strArg : c.args)
            args.push_back(strArg == "%o"   ? strOutput
                           : strArg == "%f" ? dir.Write("firmware.hex", HexFile(0, Pattern(32 * 1024)))
                                            : strArg);
        args.insert(args.end(), {"--port", sim.Link(), "--support-version", "*.*.*"});
        ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
        // Started as a separate process, not through RunCli, so the test can wait for a line of
        // its output and signal it while the pass is running.
        CChildProcess cli(VANTREL_CLI_EXE, args);
        // Waits up to 60 s for the line that starts the pass, so the SIGINT arrives during the
        // pass and not before the device is opened.
        ASSERT_TRUE(cli.WaitForOutput(c.pWaitFor, 60000)) << cli.Out();
        cli.Signal(SIGINT);
        // 8 is the status for a stopped pass, within 10 s. The tail shows the device is still
        // disconnected before the process exits.
        EXPECT_EQ(cli.Wait(10000), 8) << cli.Out() << cli.Err();
        EXPECT_TRUE(cli.Out().ends_with(c.pTail)) << cli.Out();
        // For the read, the blocks already received must not be saved. The verify case never uses
        // this path.
        EXPECT_FALSE(std::filesystem::exists(strOutput));
        EXPECT_TRUE(sim.PortReleased());
    }
}

TEST(CliRead, RangesAndFilesThatCannotBeReadAreRefusedBeforeTheDevice)
{
    CTempDir dir;
    const std::string strHex = dir.Path("out.hex");
    // Each case is wrong in one way: overlapping ranges, a range touching the byte another holds,
    // empty, reversed or zero-length ranges, an end past 0x1000000, no end, a non-number, several
    // ranges into a raw binary, an unknown ending, no -o, no --range, no file to verify, or an odd
    // port. Every case must be refused before the port is opened, so /dev/null serves as the port.
    const std::vector<std::vector<std::string>> cases = {
        {"read", "--port", "/dev/null", "--range", "0:0x100", "--range", "0x80:0x180", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0x100:0x200", "--range", "0x1FF+1", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0x100:0x100", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0x200:0x100", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0x100+0", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0xFFFF00:0x1000001", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0x10", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0x10:zz", "-o", strHex},
        {"read", "--port", "/dev/null", "--range", "0:16", "--range", "32:48", "-o", dir.Path("out.bin")},
        {"read", "--port", "/dev/null", "--range", "0:16", "-o", dir.Path("out.txt")},
        {"read", "--port", "/dev/null", "--range", "0:16"},
        {"read", "--port", "/dev/null", "-o", strHex},
        {"verify", "--port", "/dev/null"},
        {"verify", "fw.hex", "--port", "LPT1"},
    };
    for (const std::vector<std::string>& args : cases) {
        const CCliResult result = RunCli(args);
        SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
        // A usage error: status 2, nothing on stdout, and exactly one line on stderr.
        EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
        EXPECT_TRUE(result.strOut.empty()) << result.strOut;
        EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
    }
    // No case left any file behind, not even out.hex, out.bin or out.txt.
    EXPECT_EQ(FolderNames(dir), std::vector<std::string> {});
}

TEST(CliRead, HelpOfReadAndVerifyCautionsAndListsTheReadStatus)
{
    for (const char* pCommand : {"read", "verify"}) {
        const CCliResult help = RunCli({pCommand, "--help"});
        EXPECT_EQ(help.nExit, 0);
        EXPECT_NE(help.strOut.find("Caution: some devices clear their application when they enter IAP mode"),
                  std::string::npos)
            << help.strOut;
        // The leading newline and indent match the status at the start of its line, not inside
        // another line.
        EXPECT_NE(help.strOut.find("\n  9  read: a read command failed"), std::string::npos) << help.strOut;
        EXPECT_NE(help.strOut.find("\n  6  the verify pass found differences"), std::string::npos) << help.strOut;
    }
}

// The device in this process, so that the test sees every command it received.
class CliDeviceTest : public ::testing::Test {
public:
    void SetUp() override
    {
        std::string strError;
        // An ASSERT in SetUp ends the test before its body runs, so no test talks to a simulator
        // that did not start.
        ASSERT_TRUE(m_sim.Start(&strError)) << strError;
    }
    CCliResult Run(std::vector<std::string> args)
    {
        // Appends the simulator's port and the support version, so each test passes only its
        // command and its own options.
        args.insert(args.end(), {"--port", m_sim.SlavePath(), "--support-version", "*.*.*"});
        return RunCli(args);
    }
    // Flash commands received with code nCode, and the count byte of each.
    std::vector<int> FlashCommands(uint8_t nCode) const
    {
        std::vector<int> counts;
        for (const Bytes& frame : m_sim.ReceivedFrames()) {
            if (frame.size() < 10 && frame[0] == nCode)
                counts.push_back(frame.size() > 1 ? frame[1] : -1);
        }
        return counts;
    }
    void EraseOnEnter()
    {
        // Changes a copy of the current configuration and applies it again, so the simulator's
        // other settings stay as they were.
        CSimConfig config = m_sim.Config();
        config.m_bEraseOnEnter = true;
        m_sim.Configure(config);
    }

    CTempDir m_dir;
    CDeviceSimulator m_sim;
};

TEST_F(CliDeviceTest, VerifyComparesWithoutWritingAndTellsBothOutcomes)
{
    // 3000 bytes at 0x3000 make 187 whole 16-byte blocks and one of 8 bytes, so 188 blocks in all.
    const Bytes data = Pattern(3000);
    const std::string strFile = m_dir.Write("固件.hex", HexFile(0x3000, data));
    size_t nNotErased = 0;
    // A device that clears to 0xFF differs at every pattern byte that is not 0xFF. This count is
    // therefore the mismatch total the erase case must report.
    for (uint8_t nByte : data)
        nNotErased += nByte != 0xFF ? 1 : 0;
    const struct {
        const char* pName;
        std::function<void(CliDeviceTest&)> prepare;
        std::vector<std::string> vecExtra;
        int nExit;
        std::string strLine;  // a line the log must hold
    } cases[] = {
        {"device holds the file", [](CliDeviceTest&) {}, {}, 0, "-- Verify successfully.\n"},
        {"with reads sent ahead",
         [](CliDeviceTest&) {},
         {"--window", "8"},
         0,
         "-- The device holds " + strFile + ".\n"},
        {"one byte changed",
         [](CliDeviceTest& t) { t.m_sim.WriteMemory(0x3005, {0x00}); },
         {},
         6,
         fmt::format("++  Addr=003005H, W={:02x}H, R=00H.\n", data[5])},
        {"device that clears its application on entering IAP mode",
         [](CliDeviceTest& t) { t.EraseOnEnter(); },
         {},
         6,
         fmt::format("## Total {} mismatchings found.\n", nNotErased)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // Memory and configuration are restored before each case because an earlier case may have
        // changed them. prepare then applies this case's change.
        m_sim.WriteMemory(0x3000, data);
        m_sim.Configure(CSimConfig());
        c.prepare(*this);
        // Frames are cleared and the leave count is noted, so the checks below cover this run
        // alone.
        m_sim.ClearReceivedFrames();
        const int nLeaves = m_sim.LeaveCount();
        std::vector<std::string> args {"verify", strFile};
        args.insert(args.end(), c.vecExtra.begin(), c.vecExtra.end());
        const CCliResult result = Run(args);
        EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
        EXPECT_NE(result.strOut.find(c.strLine), std::string::npos) << result.strOut;
        if (c.nExit == 0) {
            EXPECT_TRUE(result.strOut.ends_with("##  the disconnect is ok!\n-- The device holds " + strFile + ".\n"))
                << result.strOut;
        } else {
            // Never a word of success on a device that differs.
            EXPECT_EQ(result.strOut.find("successfully"), std::string::npos) << result.strOut;
            // The failure tail says "does not hold", which does not contain "holds", so this check
            // sees only a success line.
            EXPECT_EQ(result.strOut.find("holds"), std::string::npos) << result.strOut;
            EXPECT_TRUE(
                result.strOut.ends_with("## Verify failed.\n##  the disconnect is ok!\n"
                                        "## The device does not hold the file: the verify pass found differences.\n"))
                << result.strOut;
        }
        EXPECT_EQ(FlashCommands(0xC2), std::vector<int> {});
        EXPECT_EQ(FlashCommands(0xC3), std::vector<int> {});
        // (3000 + 15) / 16 = 188: the 8-byte tail still costs one read of its block.
        EXPECT_EQ(FlashCommands(0xCA).size(), (data.size() + 15) / 16) << "every block of the image is read";
        // Exactly one leave per run, and the device is out of IAP mode afterwards.
        EXPECT_EQ(m_sim.LeaveCount(), nLeaves + 1);
        EXPECT_FALSE(m_sim.InIapMode());
    }
}

TEST_F(CliDeviceTest, ReadAsksForUpTo255BytesAtATimeAndWritesNothing)
{
    const Bytes data = Pattern(600);
    m_sim.WriteMemory(0x7000, data);
    const std::string strOutput = m_dir.Path("dump.bin");
    const CCliResult result = Run({"read", "--range", "0x7000+600", "-o", strOutput});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    EXPECT_EQ(ReadWhole(strOutput), std::string(data.begin(), data.end()));
    // 600 bytes are asked for as 255 + 255 + 90. Each count is the second byte of a read frame.
    EXPECT_EQ(FlashCommands(0xCA), (std::vector<int> {255, 255, 90}));
    EXPECT_EQ(FlashCommands(0xC2).size() + FlashCommands(0xC3).size(), 0u);
    // The fixture is new for each test, so one leave means the single read session ended once.
    EXPECT_EQ(m_sim.LeaveCount(), 1);
}

TEST_F(CliDeviceTest, ReadOfADeviceThatClearsItsApplicationGivesErasedMemory)
{
    m_sim.WriteMemory(0x7000, Pattern(64));
    // Set after writing memory, so entering IAP mode clears what was just written.
    EraseOnEnter();
    const std::string strOutput = m_dir.Path("dump.bin");
    const CCliResult result = Run({"read", "--range", "0x7000+64", "-o", strOutput});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    // Still status 0: the read reports what the device holds once in IAP mode, here 64 bytes of
    // 0xFF.
    EXPECT_EQ(ReadWhole(strOutput), std::string(64, '\xFF'));
}

TEST_F(CliDeviceTest, AFileThatCannotBeMadeIsFoundBeforeTheDeviceIsTouched)
{
    // A folder named like an output file, so opening it as a file fails.
    std::filesystem::create_directory(m_dir.Path("folder.hex"));
    for (const std::string& strOutput : {m_dir.Path("missing/dump.hex"), m_dir.Path("folder.hex")}) {
        SCOPED_TRACE(strOutput);
        const CCliResult result = Run({"read", "--range", "0+16", "-o", strOutput});
        // Status 3 with the path and reason, and no command sent to the simulator, in both cases.
        EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
        EXPECT_TRUE(result.strOut.starts_with("## Cannot write " + strOutput + ": ")) << result.strOut;
        EXPECT_EQ(m_sim.CommandCount(), 0);
    }
    // The CLI does not create a missing parent folder.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("missing")));
}

// The events of a --json run, one object per line.
std::vector<nlohmann::json> JsonEvents(const std::string& strOut)
{
    std::vector<nlohmann::json> events;
    std::istringstream lines(strOut);
    // Each line is parsed on its own, so any line of plain text in --json output fails the test
    // with an exception.
    for (std::string strLine; std::getline(lines, strLine);)
        events.push_back(nlohmann::json::parse(strLine));  // throws on a line that is not JSON
    return events;
}

TEST_F(CliDeviceTest, ReadAndVerifyWriteJsonEventsAsDownloadDoes)
{
    // 700 bytes at 0x5000. A verify counts 44 whole blocks, 44 * 16 = 704 bytes, while a read
    // counts the 700 asked for.
    const Bytes data = Pattern(700);
    m_sim.WriteMemory(0x5000, data);
    const std::string strFile = m_dir.Write("firmware.hex", HexFile(0x5000, data));
    const struct {
        const char* pName;
        std::vector<std::string> args;
        const char* pPhase;
        const char* pClass;
        int nExit;
        size_t nBytes;
        const char* pFault;  // of the read commands, or nullptr
    } cases[] = {
        // The bytes of the image, as for a download: its blocks are whole 16s.
        {"verify", {"verify", strFile, "--json"}, "verify", "success", 0, (data.size() + 15) / 16 * 16, nullptr},
        {"read",
         {"read", "--range", "0x5000+700", "-o", m_dir.Path("dump.srec"), "--json"},
         "read",
         "success",
         0,
         data.size(),
         nullptr},
        {"failed read",
         {"read", "--range", "0x5000+700", "-o", m_dir.Path("failed.srec"), "--json"},
         "read",
         "read",
         9,
         255,
         "ca"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        CSimConfig config;
        // The fault is added only for the failed read. A new CSimConfig for every case keeps it
        // from reaching the others.
        if (c.pFault)
            config.m_vecFaults.push_back({0xCA, EFaultKind::kSilent, 0, 2});
        m_sim.Configure(config);
        const CCliResult result = Run(c.args);
        EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
        const std::vector<nlohmann::json> events = JsonEvents(result.strOut);
        // At least a start, a result and a summary event.
        ASSERT_GE(events.size(), 3u) << result.strOut;
        EXPECT_EQ(events.front().at("event"), "start");
        std::vector<std::string> phases;
        // Collects the distinct phases of the progress events in first-seen order. A command must
        // report exactly one phase, its own.
        for (const nlohmann::json& event : events) {
            if (event.at("event") == "progress" &&
                std::find(phases.begin(), phases.end(), event.at("phase")) == phases.end())
                phases.push_back(event.at("phase"));
        }
        EXPECT_EQ(phases, std::vector<std::string> {c.pPhase});
        // The result event comes just before the closing summary.
        const nlohmann::json& resultEvent = events[events.size() - 2];
        EXPECT_EQ(resultEvent.at("event"), "result");
        EXPECT_EQ(resultEvent.at("class"), c.pClass);
        EXPECT_EQ(resultEvent.at("exit_status"), c.nExit);
        // Neither command writes, so bytes_written is 0 even on success.
        EXPECT_EQ(resultEvent.at("bytes_written"), 0);
        if (c.nExit == 0) {
            // Only checked on success. The 255 of the failed case is not compared.
            EXPECT_EQ(resultEvent.at("bytes"), c.nBytes);
        }
        EXPECT_EQ(events.back().at("event"), "summary");
        EXPECT_EQ(events.back().at("exit_status"), c.nExit);
    }
    // Frames are not cleared between cases, so the no-write check below covers all three runs. The
    // failed read left no file, while the earlier read's file holds its 700 bytes.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("failed.srec")));
    EXPECT_EQ(ReadWhole(m_dir.Path("dump.srec")), SRecordText({{0x5000, data}}));
    EXPECT_EQ(FlashCommands(0xC2).size() + FlashCommands(0xC3).size(), 0u);
}

// A verify speaks for every byte the file gives, 0xFF included, and for no
// other: the 0xFF a block is filled out with is not the file's.
TEST_F(CliDeviceTest, VerifyComparesEveryByteTheFileGivesAndNoOther)
{
    const Bytes blank(16, 0xFF);
    const Bytes four = {1, 2, 3, 4};
    // Bytes 1, 2, 3, 4 followed by Pattern's bytes 4 through 15, so only the first four agree with
    // the four-byte files.
    Bytes fourThenPattern = Pattern(16);
    std::copy(four.begin(), four.end(), fourThenPattern.begin());
    Bytes oneDiffers = fourThenPattern;
    // Address 0x103 now holds 0 where the file gives 4.
    oneDiffers[3] = 0x00;
    const Bytes held = Pattern(16);
    const struct {
        const char* pName;
        std::string strFileName;
        std::string strContent;
        std::vector<std::string> vecExtra;
        Bytes device;  // at 0x100
        int nExit;
        std::string strLine;
    } cases[] = {
        {"HEX of 0xFF the device does not hold",
         "blank.hex",
         HexFile(0x100, blank),
         {},
         held,
         6,
         fmt::format("++  Addr=000100H, W=ffH, R={:02x}H.\n", held[0])},
        {"S-record of 0xFF the device does not hold",
         "blank.s19",
         SrecFile(0x100, blank),
         {},
         held,
         6,
         fmt::format("++  Addr=00010fH, W=ffH, R={:02x}H.\n", held[15])},
        {"raw binary of 0xFF the device does not hold",
         "blank.bin",
         std::string(16, '\xFF'),
         {"--address", "0x100"},
         held,
         6,
         "## Total 16 mismatchings found.\n"},
        {"ELF of 0xFF the device does not hold",
         "blank.elf",
         ElfFile({}, {{1, 0x100, 0x100, std::string(16, '\xFF'), 0}}),
         {},
         held,
         6,
         fmt::format("++  Addr=000100H, W=ffH, R={:02x}H.\n", held[0])},
        // Loaded where it is placed, not where it runs; its .bss is not the file's.
        {"ELF bytes the file does not give",
         "four.elf",
         ElfFile({true, true}, {{1, 0x100, 0x800100, std::string(four.begin(), four.end()), 12}}),
         {},
         fourThenPattern,
         0,
         "-- Verify successfully.\n"},
        {"0xFF the device holds", "blank.hex", HexFile(0x100, blank), {}, blank, 0, "-- Verify successfully.\n"},
        {"bytes the file does not give",
         "four.hex",
         HexFile(0x100, four),
         {},
         fourThenPattern,
         0,
         "-- Verify successfully.\n"},
        {"a byte the file gives",
         "four.hex",
         HexFile(0x100, four),
         {},
         oneDiffers,
         6,
         "++  Addr=000103H, W=04H, R=00H.\n## Total 1 mismatchings found.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // Every case rewrites the 16 bytes at 0x100 and clears the frames, so the read count and
        // memory check belong to this case.
        m_sim.WriteMemory(0x100, c.device);
        m_sim.ClearReceivedFrames();
        std::vector<std::string> args {"verify", m_dir.Write(c.strFileName, c.strContent)};
        args.insert(args.end(), c.vecExtra.begin(), c.vecExtra.end());
        const CCliResult result = Run(args);
        EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
        EXPECT_NE(result.strOut.find(c.strLine), std::string::npos) << result.strOut;
        // Unlike a download, a verify omits no blank block.
        EXPECT_EQ(result.strOut.find("left out"), std::string::npos) << "a verify leaves nothing out";
        // Every file here gives bytes only in the block 0x100 to 0x10F, so exactly one 16-byte
        // read is sent.
        EXPECT_EQ(FlashCommands(0xCA), std::vector<int> {16});
        EXPECT_EQ(FlashCommands(0xC2).size() + FlashCommands(0xC3).size(), 0u);
        // The device still holds what the case wrote.
        EXPECT_EQ(m_sim.ReadMemory(0x100, 16), c.device);
    }
}

// A download writes whole 16-byte blocks, 0xFF where the file gives no byte,
// and leaves out a block the file gives as 0xFF alone, saying how many.
TEST_F(CliDeviceTest, DownloadLeavesBlankBlocksOutAndSaysHowMany)
{
    const Bytes four = {1, 2, 3, 4};
    const std::string strText = HexFile(0x200, four);
    const std::string strFile =
        m_dir.Write("blank.hex", HexFile(0x200, four).substr(0, strText.rfind(':')) + HexFile(0x210, Bytes(32, 0xFF)));
    const Bytes before = Pattern(48);
    Bytes expected = before;
    std::copy(four.begin(), four.end(), expected.begin());
    // The block at 0x200 gets the four bytes and 0xFF for the 12 the file does not give. Bytes 16
    // through 47 keep the old pattern because their blocks are not written.
    std::fill(expected.begin() + 4, expected.begin() + 16, 0xFF);
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "json" : "text");
        m_sim.WriteMemory(0x200, before);
        std::vector<std::string> args {"download", strFile};
        if (bJson)
            args.push_back("--json");
        const CCliResult result = Run(args);
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        EXPECT_EQ(m_sim.ReadMemory(0x200, 48), expected);
        // The two all-0xFF blocks are 0x210 to 0x21F and 0x220 to 0x22F.
        const std::string strLine = "-- 2 blank blocks (all 0xFF) left out: erased flash holds them.";
        if (!bJson) {
            EXPECT_TRUE(result.strOut.starts_with(strLine + "\n")) << result.strOut;
            // In text mode the count line must open the log. The JSON checks below apply to the
            // --json run only.
            continue;
        }
        const std::vector<nlohmann::json> events = JsonEvents(result.strOut);
        ASSERT_GE(events.size(), 2u);
        const nlohmann::json& resultEvent = events[events.size() - 2];
        EXPECT_EQ(resultEvent.at("event"), "result");
        EXPECT_EQ(resultEvent.at("blank_blocks_left_out"), 2);
        // Only the block at 0x200 is written: 16 bytes.
        EXPECT_EQ(resultEvent.at("bytes"), 16);
        EXPECT_NE(result.strOut.find(strLine), std::string::npos) << result.strOut;
    }
}

// An --address that runs a raw binary off the addresses is the command
// line's mistake: one line, status 2, before any device is touched.
TEST_F(CliDeviceTest, AnAddressThatRunsTheFilePast4GiBIsAUsageError)
{
    // A two-byte raw binary.
    const std::string strFile = m_dir.Write("app.bin", "AB");
    for (const char* pCommand : {"download", "verify"}) {
        SCOPED_TRACE(pCommand);
        // 0xFFFFFFFF is the last address below 4 GiB, so the first byte fits and the second would
        // land at 2^32.
        const CCliResult result = Run({pCommand, strFile, "--address", "0xFFFFFFFF"});
        EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
        EXPECT_EQ(result.strErr, "vantrel-cli: " + strFile +
                                     " does not fit from --address 0xFFFFFFFF: only 1 byte fits below 4 GiB\n");
        EXPECT_EQ(result.strOut, "");
        // Refused before any command reaches the simulator.
        EXPECT_EQ(m_sim.CommandCount(), 0);
    }
}

// The simulator program too can clear its memory on entering IAP mode.
TEST(CliVerify, AgainstASimulatorThatErasesOnEnterFailsWithDifferences)
{
    CTempDir dir;
    const Bytes data = Pattern(256);
    const std::string strFile = dir.Write("firmware.hex", HexFile(0x200, data));
    // The same 256 bytes are loaded into the simulator at 0x200, so without erasing the device
    // holds the file.
    const std::string strMemory = dir.Write("loaded.bin", std::string(data.begin(), data.end()));
    for (const bool bErase : {false, true}) {
        SCOPED_TRACE(bErase ? "erases on enter" : "keeps its application");
        std::vector<std::string> simArgs {"--load", strMemory + "@0x200"};
        if (bErase)
            simArgs.push_back("--erase-on-enter");
        CSimProcess sim(dir, simArgs);
        ASSERT_TRUE(sim.Ready());
        const CCliResult result = RunCli({"verify", strFile, "--port", sim.Link(), "--support-version", "*.*.*"});
        // 6 only when the simulator erases on entering IAP mode.
        EXPECT_EQ(result.nExit, bErase ? 6 : 0) << result.strOut << result.strErr;
        EXPECT_EQ(result.strOut.find("Verify successfully") != std::string::npos, !bErase) << result.strOut;
        // Afterwards the erasing simulator holds only 0xFF, since a verify writes nothing back.
        EXPECT_EQ(sim.StopAndDump(0x200, data.size()), bErase ? Bytes(data.size(), 0xFF) : data);
    }
}

}  // namespace
