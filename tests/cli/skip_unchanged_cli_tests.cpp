// vantrel-cli download --skip-unchanged against vantrel-sim, as a line
// station runs it: the option or the settings file's key turns it on, the
// result event counts the blocks left alone, and the device holds the file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "common/HexWriter.h"

namespace {

constexpr uint32_t kBase = 0x8000;
constexpr size_t kLength = 64 * 16;  // 64 blocks

TEST(CliSkipUnchanged, OptionOrSettingsKeyWritesOnlyTheChangedBlock)
{
    struct SCase {
        const char* pName;
        std::vector<std::string> vecArgs;
        const char* pSettings;
        int nSkipped;
    } const cases[] = {
        {"--skip-unchanged", {"--skip-unchanged"}, "[update]\nsupportversion=*.*.*\n", 63},
        {"SkipUnchanged=1", {}, "[update]\nsupportversion=*.*.*\nSkipUnchanged=1\n", 63},
        {"neither", {}, "[update]\nsupportversion=*.*.*\nSkipUnchanged=0\n", 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        // The device holds the old firmware; the new one differs in one byte.
        const Bytes oldImage = Pattern(kLength);
        Bytes newImage = oldImage;
        newImage[40 * 16 + 3] ^= 0x80;
        const std::string strHeld = dir.Write("held.bin", std::string(oldImage.begin(), oldImage.end()));
        CSimProcess sim(dir, {"--load", strHeld + "@0x8000"});
        ASSERT_TRUE(sim.Ready());
        const std::string strFile = dir.Write("new.hex", HexFile(kBase, newImage));
        const std::string strIni = dir.Write("station.Ini", c.pSettings);
        std::vector<std::string> args = {"download", strFile, "--port", sim.Link(), "--baud",
                                         "115200",   "--ini", strIni,   "--json"};
        args.insert(args.end(), c.vecArgs.begin(), c.vecArgs.end());
        const CCliResult result = RunCli(args);
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        const nlohmann::json event = FirstResultEvent(result.strOut);
        EXPECT_EQ(event.value("class", ""), "success") << result.strOut;
        EXPECT_EQ(event.value("skipped_blocks", -1), c.nSkipped) << result.strOut;
        EXPECT_EQ(event.value("bytes_written", -1), static_cast<int>(16 * (64 - c.nSkipped))) << result.strOut;
        EXPECT_EQ(sim.StopAndDump(kBase, kLength), newImage);
    }
}

TEST(CliSkipUnchanged, HelpSaysItIsForDevicesThatKeepTheirApplication)
{
    const CCliResult result = RunCli({"download", "--help"});
    EXPECT_EQ(result.nExit, 0);
    std::string strHelp = result.strOut;
    // CLI11 wraps the text; the words are compared as one line.
    for (size_t n = strHelp.find('\n'); n != std::string::npos; n = strHelp.find('\n', n))
        strHelp.replace(n, 1, " ");
    while (strHelp.find("  ") != std::string::npos)
        strHelp.replace(strHelp.find("  "), 2, " ");
    EXPECT_NE(strHelp.find("--skip-unchanged read each block first and write only the blocks that differ"),
              std::string::npos)
        << result.strOut;
    EXPECT_NE(strHelp.find("for devices that keep their application in IAP mode"), std::string::npos) << result.strOut;
}

}  // namespace
