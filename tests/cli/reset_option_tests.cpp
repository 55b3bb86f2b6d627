// --reset and the settings file's Reset as vantrel-cli reads them: a bad text
// is refused before any port is opened, naming the step; a good one runs
// before identify on download, read and verify, and the option wins over the
// settings file.
#include <gtest/gtest.h>

#include "CliFixtures.h"
#include "common/HexWriter.h"

namespace {

// The CLI prints this line when a reset is tried on this port. Its presence in the output marks
// that a reset ran, and its absence that none did.
constexpr const char* kNoModemLines =
    "-- Reset: this port has no modem lines (DTR, RTS); the run goes on without a reset.";

class ResetOptionTest : public CLinkedSimTest {
protected:
    void SetUp() override
    {
        CLinkedSimTest::SetUp();
        // The image is 64 bytes of 0x3C at 0x100, the same span that read is given below.
        m_strFirmware = m_dir.Write("app.hex", HexFile(0x100, std::vector<uint8_t>(64, 0x3C)));
    }
    // download and verify take the firmware as the first argument after the command, and read gets
    // a range and an output file instead. For example, Command("verify", ini, {}) gives {"verify",
    // firmware, "--port", ..., "--baud", "115200", "--ini", ini}, with any extra arguments added
    // last.
    std::vector<std::string> Command(const std::string& strCommand, const std::string& strIni,
                                     std::vector<std::string> extra) const
    {
        std::vector<std::string> args = {strCommand, "--port", m_dir.Path("ttyDEV"), "--baud", "115200",
                                         "--ini",    strIni};
        if (strCommand == "read")
            args.insert(args.end(), {"--range", "0x100+64", "-o", m_dir.Path("read.hex")});
        else
            args.insert(args.begin() + 1, m_strFirmware);
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::string m_strFirmware;
};

// Each bad reset text must make download, read and verify all exit with code 2. The message names
// the source and the failing step, counted from 1.
TEST_F(ResetOptionTest, BadTextsAreRefusedBeforeAnyPortIsOpened)
{
    const std::string strGood = m_dir.Write("good.Ini", "[update]\nsupportversion=*.*.*\n");
    const std::string strBad = m_dir.Write("bad.Ini", "[update]\nsupportversion=*.*.*\nReset=D1|W50|R2\n");
    const struct {
        std::string strIni;
        std::vector<std::string> extra;
        std::string strError;
    } cases[] = {
        {strGood,
         {"--reset", "D1|W50000"},
         "--reset: step 2 'W50000' of the reset sequence waits longer than 10000 ms"},
        {strGood, {"--reset", "dtr"}, "--reset: 'dtr' is neither a reset preset (dtr-pulse, rts-pulse, dtr-rts, none)"},
        {strBad, {}, "Reset in the settings file " + strBad + ": step 3 'R2' of the reset sequence is not D0, D1"},
    };
    for (const auto& c : cases) {
        for (const char* pCommand : {"download", "read", "verify"}) {
            CChildProcess cli(VANTREL_CLI_EXE, Command(pCommand, c.strIni, c.extra));
            EXPECT_EQ(cli.Wait(10000), 2) << pCommand << " " << cli.Err();
            EXPECT_NE(cli.Err().find(c.strError), std::string::npos) << pCommand << " " << cli.Err();
        }
    }
    // A command count of zero shows that no failing run sent anything to the device.
    EXPECT_EQ(m_sim.CommandCount(), 0);
}

// A preset from the settings file runs for each of the three commands. --reset none turns it off,
// and --reset wins even over a settings value that is invalid.
TEST_F(ResetOptionTest, TheResetRunsBeforeIdentifyAndTheOptionWinsOverTheSettingsFile)
{
    const std::string strReset = m_dir.Write("reset.Ini", "[update]\nsupportversion=*.*.*\nReset=dtr-pulse\n");
    const std::string strBad = m_dir.Write("bad.Ini", "[update]\nsupportversion=*.*.*\nReset=D9\n");
    const struct {
        const char* pCommand;
        std::string strIni;
        std::vector<std::string> extra;
        bool bReset;
    } cases[] = {
        {"download", strReset, {}, true},
        {"read", strReset, {}, true},
        {"verify", strReset, {}, true},
        {"download", strReset, {"--reset", "none"}, false},
        {"download", strBad, {"--reset", "rts-pulse"}, true},
    };
    for (const auto& c : cases) {
        CChildProcess cli(VANTREL_CLI_EXE, Command(c.pCommand, c.strIni, c.extra));
        EXPECT_EQ(cli.Wait(30000), 0) << c.pCommand << "\n" << cli.Out() << cli.Err();
        const std::string& strOut = cli.Out();
        const size_t nReset = strOut.find(kNoModemLines);
        EXPECT_EQ(nReset != std::string::npos, c.bReset) << c.pCommand << "\n" << strOut;
        if (c.bReset) {
            // The reset line has to appear before the identify check's reply line, and exactly
            // once.
            EXPECT_LT(nReset, strOut.find("##  the cmdcheckid is ok!")) << strOut;
            EXPECT_EQ(strOut.find(kNoModemLines, nReset + 1), std::string::npos) << strOut;
        }
    }
}

}  // namespace
