// Loading and saving the settings record, the COM-number map, atomic
// replacement under a killed writer, and the fall-back to the per-user file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "SettingsFixtures.h"
#include "settings/ProfileFile.h"
#include "settings/Settings.h"
#include "serial/ComPortMap.h"

// Google Test finds this overload when a comparison of port maps fails, so each entry prints as
// "pin" or "given", its path and its seen time instead of raw bytes.
void PrintTo(const SComPort& port, std::ostream* pOut)
{
    *pOut << (port.bPinned ? "pin " : "given ") << port.strPath << " seen " << port.nLastSeen;
}

namespace {

namespace fs = std::filesystem;

using SettingsTest = CSettingsTest;

// These are the exact bytes LoadSettings writes when it finds no file: CRLF line endings,
// UsedTimes=1 first, then the keys in the order SaveSettings uses. The first test shows these
// values equal a default CSettings.
const std::string kFirstRunFile = "[Port:]\r\n"
                                  "UsedTimes=1\r\n"
                                  "StopBit=0\r\n"
                                  "PortNum=0\r\n"
                                  "DataBit=3\r\n"
                                  "BaudRate=7\r\n"
                                  "CsBit=2\r\n"
                                  "SendType=1\r\n"
                                  "FrameLen=1024\r\n"
                                  "TimeInterval=1000\r\n"
                                  "RepeatTimes=1\r\n";

// The argument order is not the file's key order: CsBit comes before BaudRate, and RepeatTimes
// before TimeInterval. So Made(1,2,3,4,5,6,7,8,9) is saved as BaudRate=5, CsBit=4, TimeInterval=9,
// RepeatTimes=8. nRetries is left at its default.
CSettings Made(int nStopBit, int nPortNum, int nDataBit, int nCsBit, int nBaudRate, int nSendType, int nFrameLen,
               int nRepeatTimes, int nTimeInterval, const std::string& strSupportVersion = "")
{
    CSettings settings;
    settings.nStopBit = nStopBit;
    settings.nPortNum = nPortNum;
    settings.nDataBit = nDataBit;
    settings.nCsBit = nCsBit;
    settings.nBaudRate = nBaudRate;
    settings.nSendType = nSendType;
    settings.nFrameLen = nFrameLen;
    settings.nRepeatTimes = nRepeatTimes;
    settings.nTimeInterval = nTimeInterval;
    settings.strSupportVersion = strSupportVersion;
    return settings;
}

TEST_F(SettingsTest, FirstRunTakesAndWritesTheDefaults)
{
    // Every field is set to 9 and the version to text, so the test can show that a first run
    // overwrites all of them, the version included, and adds no log entry.
    CSettings settings = Made(9, 9, 9, 9, 9, 9, 9, 9, 9, "kept?");
    CRecordingLog log;
    LoadSettings(*m_pProfile, settings, log);
    EXPECT_EQ(settings, CSettings());
    EXPECT_EQ(ReadBytes(IniPath()), kFirstRunFile);
    EXPECT_TRUE(log.m_vecEntries.empty());

    // The next start finds the file used.
    CSettings again = Made(9, 9, 9, 9, 9, 9, 9, 9, 9);
    // The file now says UsedTimes=1, so this load takes the values from it and leaves its bytes
    // alone.
    LoadSettings(*m_pProfile, again, log);
    EXPECT_EQ(again, CSettings());
    EXPECT_EQ(ReadBytes(IniPath()), kFirstRunFile);
}

TEST_F(SettingsTest, UnusedFileHasItsValuesOverwrittenInPlace)
{
    // When UsedTimes is 0, the file counts as a first run. Keys already in [Port:] keep their
    // places and get default values. Missing keys are appended before the blank line, and
    // UsedTimes becomes 1. The [update] section survives and is still read.
    WriteBytes(IniPath(),
               "[Port:]\r\nBaudRate=3\r\nUsedTimes=0\r\nFrameLen=99\r\n\r\n[update]\r\nsupportversion=1.2\r\n");
    CSettings settings;
    CRecordingLog log;
    LoadSettings(*m_pProfile, settings, log);
    CSettings expected;
    expected.strSupportVersion = "1.2";
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(ReadBytes(IniPath()),
              "[Port:]\r\nBaudRate=7\r\nUsedTimes=1\r\nFrameLen=1024\r\nStopBit=0\r\nPortNum=0\r\n"
              "DataBit=3\r\nCsBit=2\r\nSendType=1\r\nTimeInterval=1000\r\nRepeatTimes=1\r\n"
              "\r\n[update]\r\nsupportversion=1.2\r\n");
}

TEST_F(SettingsTest, UsedFileIsReadAsItStands)
{
    // When UsedTimes is set, a missing key reads as 0, not as its default; BaudRate and FrameLen
    // in the first case show this. A value is read as its leading integer: "abc" and "" give 0,
    // "+5x" gives 5, " 12 ms" gives 12, and negatives are kept. The spaces around supportversion
    // are trimmed.
    const struct {
        const char* pszFile;
        CSettings expected;
    } cases[] = {
        {"[Port:]\nUsedTimes=1\nStopBit=1\nPortNum=2\nDataBit=3\nCsBit=4\nSendType=0\nRepeatTimes=6\nTimeInterval=7\n",
         Made(1, 2, 3, 4, 0, 0, 0, 6, 7)},
        {"[Port:]\nUsedTimes=5\nStopBit=2\nPortNum=11\nDataBit=1\nCsBit=0\nBaudRate=12\nSendType=1\nFrameLen=64\n"
         "RepeatTimes=3\nTimeInterval=20\n[update]\nsupportversion = V1.0.0, V1.0.1 \n",
         Made(2, 11, 1, 0, 12, 1, 64, 3, 20, "V1.0.0, V1.0.1")},
        // Indexes past the end of their lists are kept; the view shows no selection.
        {"[Port:]\nUsedTimes=1\nStopBit=7\nPortNum=40\nDataBit=abc\nCsBit=-3\nBaudRate=-2\nSendType=99\nFrameLen=+5x\n"
         "RepeatTimes=\nTimeInterval= 12 ms\n",
         Made(7, 40, 0, -3, -2, 99, 5, 0, 12)},
    };
    for (const auto& c : cases) {
        WriteBytes(IniPath(), c.pszFile);
        CSettings settings;
        CRecordingLog log;
        LoadSettings(*m_pProfile, settings, log);
        EXPECT_EQ(settings, c.expected) << c.pszFile;
        // A load of a used file writes nothing, so even LF-only endings stay.
        EXPECT_EQ(ReadBytes(IniPath()), c.pszFile);
    }
}

TEST_F(SettingsTest, AUtf16FileIsReadAsUsedAndSavedInUtf16)
{
    // As Notepad saves it as "Unicode": the start reads the operator's
    // settings, not the first-run ones, and the save leaves one encoding.
    const std::u16string_view file = u"[Port:]\r\nUsedTimes=1\r\nStopBit=1\r\nPortNum=2\r\nDataBit=3\r\nCsBit=4\r\n"
                                     u"BaudRate=5\r\nSendType=0\r\nFrameLen=64\r\nRepeatTimes=6\r\nTimeInterval=7\r\n"
                                     u"[update]\r\nsupportversion=1.2.*\r\n";
    // The load has to detect the UTF-16 encoding to see UsedTimes=1; otherwise it would treat the
    // file as a first run and rewrite it.
    WriteBytes(IniPath(), Utf16File(file, true));
    CSettings settings;
    CRecordingLog log;
    LoadSettings(*m_pProfile, settings, log);
    EXPECT_EQ(settings, Made(1, 2, 3, 4, 5, 0, 64, 6, 7, "1.2.*"));
    EXPECT_EQ(ReadBytes(IniPath()), Utf16File(file, true));  // a start writes nothing

    settings.nPortNum = 10;
    SaveSettings(*m_pProfile, settings, log);
    EXPECT_TRUE(log.m_vecEntries.empty());
    std::u16string saved(file);
    // "PortNum=2" is 9 characters long. The saved file differs from the original only in that
    // value, so the save keeps the encoding, the CRLF endings, the key order and [update].
    saved.replace(saved.find(u"PortNum=2"), 9, u"PortNum=10");
    EXPECT_EQ(ReadBytes(IniPath()), Utf16File(saved, true));
    // NewStart comes before the reload, so the version is read back from the file, not kept from
    // the earlier load.
    NewStart();
    CSettings again;
    LoadSettings(*m_pProfile, again, log);
    EXPECT_EQ(again, settings);
}

TEST_F(SettingsTest, PermittedVersionsAreReadAtEveryStart)
{
    // A file written only to permit versions has no UsedTimes: its very
    // first start is the one it was written for.
    const char* files[] = {
        "[update]\nsupportversion=1.*.*\n",
        "[Port:]\nUsedTimes=0\nBaudRate=3\n[update]\nsupportversion=1.*.*\n",
        "[Port:]\nUsedTimes=1\n[update]\nsupportversion=1.*.*\n",
    };
    // The three shapes are: no [Port:] section, a first-run file with UsedTimes=0, and a used
    // file. The first two are rewritten at their first start, so each file gets a second start to
    // show that the rewrite kept [update].
    for (const char* pszFile : files) {
        WriteBytes(IniPath(), pszFile);
        for (int nStart = 1; nStart <= 2; ++nStart) {
            NewStart();
            CSettings settings;
            CRecordingLog log;
            LoadSettings(*m_pProfile, settings, log);
            EXPECT_EQ(settings.strSupportVersion, "1.*.*") << pszFile << "start " << nStart;
            EXPECT_TRUE(log.m_vecEntries.empty()) << pszFile;
        }
    }
}

// Retries as written in [update]: no key is none, a number is taken as it
// stands (a run refuses one out of range), and a text that is no number is
// kept as a value a run refuses, never as 0, which would turn retries off.
TEST_F(SettingsTest, RetriesAreReadAsWritten)
{
    // Retries is stricter than the [Port:] integers. "2x" gives -1 here, while "+5x" gave 5 there.
    // A missing key and an empty value both give 0, and " 250 " is trimmed to 250.
    const std::pair<const char*, int> cases[] = {
        {"[update]\nsupportversion=1.*.*\n", 0}, {"[update]\nRetries=3\n", 3},   {"[update]\nRetries = 250 \n", 250},
        {"[update]\nRetries=three\n", -1},       {"[update]\nRetries=2x\n", -1}, {"[update]\nRetries=\n", 0},
    };
    for (const auto& [pszFile, nRetries] : cases) {
        WriteBytes(IniPath(), pszFile);
        NewStart();
        CSettings settings;
        CRecordingLog log;
        LoadSettings(*m_pProfile, settings, log);
        EXPECT_EQ(settings.nRetries, nRetries) << pszFile;
    }
}

TEST_F(SettingsTest, SaveWritesTheSettingsInItsOrderAndNothingElse)
{
    CRecordingLog log;
    // With no file, a save writes only [Port:] in its own key order. It adds no UsedTimes and no
    // [update], even though the settings carry a version.
    SaveSettings(*m_pProfile, Made(1, 2, 3, 4, 5, 6, 7, 8, 9, "not written"), log);
    EXPECT_EQ(ReadBytes(IniPath()), "[Port:]\r\nStopBit=1\r\nPortNum=2\r\nDataBit=3\r\nBaudRate=5\r\nCsBit=4\r\n"
                                    "SendType=6\r\nFrameLen=7\r\nTimeInterval=9\r\nRepeatTimes=8\r\n");

    fs::remove(IniPath());
    CSettings loaded;
    // The load recreates the file as a first run. The next line replaces it with those bytes plus
    // an [update] section.
    LoadSettings(*m_pProfile, loaded, log);
    WriteBytes(IniPath(), kFirstRunFile + "\r\n[update]\r\nsupportversion=2.0\r\n");
    const CSettings saved = Made(1, 11, 2, 0, 5, 0, 256, 4, 50);
    // This save replaces values in place and keeps UsedTimes and the [update] section, so the
    // reload that follows also gets version "2.0".
    SaveSettings(*m_pProfile, saved, log);
    EXPECT_EQ(ReadBytes(IniPath()), "[Port:]\r\nUsedTimes=1\r\nStopBit=1\r\nPortNum=11\r\nDataBit=2\r\nBaudRate=5\r\n"
                                    "CsBit=0\r\nSendType=0\r\nFrameLen=256\r\nTimeInterval=50\r\nRepeatTimes=4\r\n"
                                    "\r\n[update]\r\nsupportversion=2.0\r\n");
    LoadSettings(*m_pProfile, loaded, log);
    EXPECT_EQ(loaded, Made(1, 11, 2, 0, 5, 0, 256, 4, 50, "2.0"));
    EXPECT_TRUE(log.m_vecEntries.empty());
}

// The file as SaveSettings leaves it for one value per key, behind a large
// section that makes each replacement take a while.
std::string SavedFile(const std::array<int, 9>& values, const std::string& strPadding)
{
    // The array is in file order: index 3 is BaudRate and 4 is CsBit, 7 is TimeInterval and 8 is
    // RepeatTimes. That is why the test below swaps those pairs when it passes them to Made.
    return fmt::format("[Port:]\r\nUsedTimes=1\r\nStopBit={}\r\nPortNum={}\r\nDataBit={}\r\nBaudRate={}\r\nCsBit={}\r\n"
                       "SendType={}\r\nFrameLen={}\r\nTimeInterval={}\r\nRepeatTimes={}\r\n\r\n[Padding]\r\n{}",
                       values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
                       values[8], strPadding);
}

TEST_F(SettingsTest, KilledWriterLeavesAWholeFile)
{
    const std::array<int, 9> a {0, 1, 2, 3, 4, 5, 600, 700, 800};
    const std::array<int, 9> b {10, 11, 12, 13, 14, 15, 1600, 1700, 1800};
    const CSettings settingsA = Made(a[0], a[1], a[2], a[4], a[3], a[5], a[6], a[8], a[7]);
    const CSettings settingsB = Made(b[0], b[1], b[2], b[4], b[3], b[5], b[6], b[8], b[7]);
    std::string strPadding;
    // There are 4000 lines of roughly 65 bytes each, a few hundred kilobytes in all. Each save
    // takes long enough that a kill often lands in the middle of writing.
    for (int i = 0; i < 4000; ++i)
        strPadding += fmt::format("; padding line {:05} ------------------------------------------\r\n", i);
    WriteBytes(IniPath(), SavedFile(a, strPadding));
    // The forked child is a copy of this process, so it saves through a profile that points at the
    // same file the parent checks.
    m_pProfile->SetPath(IniPath());

    // The fixed seed gives the same kill times on every run.
    std::mt19937 random(12345);
    for (int nRound = 0; nRound < 20; ++nRound) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child alternates between the two settings until SIGKILL ends it. It never returns
        // into the test, so it never runs Google Test's teardown.
        if (child == 0) {
            CRecordingLog log;
            for (;;) {
                SaveSettings(*m_pProfile, settingsB, log);
                SaveSettings(*m_pProfile, settingsA, log);
            }
        }
        // The delay is 1 ms up to just under 31 ms, given in microseconds.
        usleep(1000 + random() % 30000);
        kill(child, SIGKILL);
        int nStatus = 0;
        // Reaping the child makes sure it is gone before the file is read.
        waitpid(child, &nStatus, 0);

        // Every key holds one of its two values, and the file is exactly what
        // those values make: nothing cut short, nothing doubled.
        std::array<int, 9> found {};
        const char* keys[] = {"StopBit",  "PortNum",  "DataBit",      "BaudRate",   "CsBit",
                              "SendType", "FrameLen", "TimeInterval", "RepeatTimes"};
        for (size_t i = 0; i < found.size(); ++i) {
            // A torn write could leave a value that is neither a nor b, and the check below
            // catches it. A file cut short or doubled fails the byte comparison.
            found[i] = m_pProfile->IniReadInt("Port:", keys[i]);
            EXPECT_TRUE(found[i] == a[i] || found[i] == b[i]) << keys[i] << "=" << found[i];
        }
        // ASSERT stops at the first broken round and reports its number.
        ASSERT_EQ(ReadBytes(IniPath()), SavedFile(found, strPadding)) << "round " << nRound;
    }
}

TEST_F(SettingsTest, UnwritableFileFallsBackToThePerUserFileLoggingOnce)
{
    // The named file lies under a regular file, so creating it fails with "Not a directory".
    WriteBytes(m_dir.File("plain"), "a file, not a folder");
    const std::string strNamed = m_dir.File("plain") + "/vantrel.Ini";
    CScopedEnv named("VANTREL_INI", strNamed);

    CSettings settings;
    CRecordingLog log;
    // The load falls back to the per-user file and starts with defaults. It logs one red line
    // naming the path that failed.
    LoadSettings(*m_pProfile, settings, log);
    EXPECT_EQ(settings, CSettings());
    const std::vector<std::pair<std::string, int>> expectedLog {
        {"## Cannot write the settings file " + strNamed + ": Not a directory\r\n", kLogRed}};
    EXPECT_EQ(log.m_vecEntries, expectedLog);
    EXPECT_EQ(m_pProfile->Path(), UserIniPath());

    const CSettings saved = Made(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // The later save and load go to the user file without logging again. The first-run write there
    // left UsedTimes=1, and the named path is never created.
    SaveSettings(*m_pProfile, saved, log);
    CSettings loaded;
    LoadSettings(*m_pProfile, loaded, log);
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(log.m_vecEntries, expectedLog);
    EXPECT_EQ(m_pProfile->IniReadInt("Port:", "UsedTimes"), 1);
    EXPECT_FALSE(fs::exists(strNamed));
}

TEST_F(SettingsTest, FallBackCarriesOverWhatTheUsualFileHolds)
{
    m_pProfile->SetPath(IniPath());
    WriteBytes(IniPath(), "[Port:]\nUsedTimes=3\nBaudRate=5\n");
    // The fall-back copies the usual file's bytes unchanged and returns true. A second call
    // returns false, because the profile is already on the user file.
    EXPECT_TRUE(m_pProfile->IniFallBackToUserFile());
    EXPECT_EQ(m_pProfile->Path(), UserIniPath());
    EXPECT_EQ(ReadBytes(UserIniPath()), "[Port:]\nUsedTimes=3\nBaudRate=5\n");
    EXPECT_FALSE(m_pProfile->IniFallBackToUserFile());
    EXPECT_EQ(m_pProfile->SettingsFilePath(), UserIniPath());
}

TEST_F(SettingsTest, PortMapRoundTrip)
{
    // As the program wrote it before it kept times, with an operator's pin and
    // keys that are no COM numbers.
    const std::string strFile = "[Port:]\r\nUsedTimes=1\r\n"
                                "[Ports]\r\n"
                                "COM3=/dev/serial/by-id/usb-A\r\n"
                                "com7 = /dev/pts/4\r\n"
                                "; COM8=/commented\r\n"
                                "COM0=/x\r\nCOM257=/x\r\nCOM03=/x\r\nCOMx=/x\r\nCOM9=\r\nFoo=/x\r\nCOM3=/dup\r\n"
                                "\r\n[Other]\r\nK=v\r\n";
    // The load takes a key of COM plus a number in any case, trimming the spaces around it. It
    // skips comments, COM0, COM257, a leading zero, COMx, an empty path and other keys. Of the two
    // COM3 lines, the first wins.
    WriteBytes(IniPath(), strFile);
    m_pProfile->SetPath(IniPath());
    m_comPorts.SetPath(1, "/from/before");
    // The entry for COM1, set before the load, is missing afterwards, so the load replaces the
    // whole map.
    LoadPortMap(*m_pProfile, m_comPorts);
    const std::map<int, SComPort> loaded {{3, {"/dev/serial/by-id/usb-A", false, 0}}, {7, {"/dev/pts/4", true, 0}}};
    EXPECT_EQ(m_comPorts.Entries(), loaded);

    // The first save tells each number's kind; then nothing has changed and
    // the file is not even written again.
    EXPECT_TRUE(SavePortMap(*m_pProfile, m_comPorts));
    // Only [PortsSeen] is appended. A given number that was never seen is written as 0, and a pin
    // as "pinned".
    EXPECT_EQ(ReadBytes(IniPath()), strFile + "\r\n[PortsSeen]\r\nCOM3=0\r\nCOM7=pinned\r\n");
    // The file gets an old fixed time, and the save that follows changes nothing. The unchanged
    // modification time shows that the file was not written.
    const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, IniPath().c_str(), longAgo, 0), 0);
    EXPECT_TRUE(SavePortMap(*m_pProfile, m_comPorts));
    struct stat after {};
    ASSERT_EQ(stat(IniPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, 946684800);

    std::map<int, SComPort> changed = loaded;
    changed.erase(3);
    changed[7].strPath = "/dev/pts/5";
    changed[12] = {"/dev/ttyUSB0", false, 1765372800};
    m_comPorts.SetEntries(changed);
    // COM3 goes, along with its duplicate line. com7 is rewritten in place, keeping its lowercase
    // key but losing its spaces. COM12 is added at the end of [Ports], before the blank line.
    // Skipped lines stay as they were, and [PortsSeen] is rebuilt.
    EXPECT_TRUE(SavePortMap(*m_pProfile, m_comPorts));
    EXPECT_EQ(ReadBytes(IniPath()), "[Port:]\r\nUsedTimes=1\r\n"
                                    "[Ports]\r\n"
                                    "com7=/dev/pts/5\r\n"
                                    "; COM8=/commented\r\n"
                                    "COM0=/x\r\nCOM257=/x\r\nCOM03=/x\r\nCOMx=/x\r\nCOM9=\r\nFoo=/x\r\n"
                                    "COM12=/dev/ttyUSB0\r\n"
                                    "\r\n[Other]\r\nK=v\r\n"
                                    "\r\n[PortsSeen]\r\nCOM7=pinned\r\nCOM12=1765372800\r\n");
    // Clearing first shows that the pin and the seen time both come back from the file.
    m_comPorts.Clear();
    LoadPortMap(*m_pProfile, m_comPorts);
    EXPECT_EQ(m_comPorts.Entries(), changed);

    WriteBytes(m_dir.File("plain"), "not a folder");
    m_pProfile->SetPath(m_dir.File("plain") + "/vantrel.Ini");
    // The new entry gives the save something to write. Writing fails under the regular file, so
    // the save returns false.
    m_comPorts.SetPath(5, "/dev/ttyACM0");
    EXPECT_FALSE(SavePortMap(*m_pProfile, m_comPorts));
}

// Which numbers are the operator's pins and which the program gave a device,
// in files from before the times were kept (told by the path) and after.
TEST_F(SettingsTest, PortMapTellsPinsFromNumbersTheProgramGave)
{
    const SComPort given {"", false, 0};
    const SComPort pin {"", true, 0};
    const struct {
        const char* pszPath;
        const char* pszSeen;  // nullptr: the file has no section PortsSeen
        SComPort kind;
    } cases[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", nullptr, given},
        {"/dev/ttyUSB0", nullptr, given},
        {"/dev/ttyS0", nullptr, given},
        {"/dev/pts/4", nullptr, pin},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", nullptr, pin},
        {"/dev/serial/by-id/", nullptr, pin},
        {"/dev/", nullptr, pin},
        {"/tmp/ttyV0", nullptr, pin},
        {"ttyUSB1", nullptr, pin},
        {"/dev/ttyUSB0", "1765372800", {"", false, 1765372800}},
        {"/dev/pts/4", "1765372800", {"", false, 1765372800}},
        {"/dev/ttyUSB0", "pinned", pin},
        {"/dev/ttyUSB0", "", pin},  // written in by hand after the times were kept
        {"/dev/ttyUSB0", "-5", pin},
        {"/dev/ttyUSB0", "12x", pin},
        {"/dev/ttyUSB0", "99999999999999999999", pin},
    };
    m_pProfile->SetPath(IniPath());
    for (const auto& c : cases) {
        // With the section present and pszSeen empty, COM2 gets no entry at all. Only COM9 is
        // there, so the section is not empty.
        std::string strText = "[Ports]\r\nCOM2=" + std::string(c.pszPath) + "\r\n";
        if (c.pszSeen)
            strText += "[PortsSeen]\r\nCOM9=5\r\n" + std::string(*c.pszSeen ? "COM2=" : "") + c.pszSeen + "\r\n";
        WriteBytes(IniPath(), strText);
        // Without [PortsSeen], the path decides the kind. /dev/ttyUSB, /dev/ttyS and a named
        // /dev/serial/by-id entry are given; anything else is a pin. With the section present, a
        // plain non-negative number that fits means given with that time, even for /dev/pts.
        // "pinned", no entry, a negative value, junk or an overflowing value means a pin.
        LoadPortMap(*m_pProfile, m_comPorts);
        SComPort expected = c.kind;
        // COM9 is only in [PortsSeen], so it never enters the map. Each load replaces the map with
        // COM2 alone.
        expected.strPath = c.pszPath;
        EXPECT_EQ(m_comPorts.Entries(), (std::map<int, SComPort> {{2, expected}}))
            << c.pszPath << " seen " << (c.pszSeen ? c.pszSeen : "(no section)");
    }
}

}  // namespace
