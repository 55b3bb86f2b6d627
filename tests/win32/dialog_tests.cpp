// The Win32 dialog's runs, boxes, drops and menus (WinDialogFixture.h).
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include "WinDialogFixture.h"
#include "dialog/DialogControls.h"
#include "winapp/resource.h"

namespace {

const char* const kRefusedBoxText = "状态返回失败，返回值为0xaa。";
const char* const kDowngradeQuestion = "当前版本比原来的更老，是否继续升级?";

}  // namespace

TEST_F(WinDialogTest, OpensWithItsControlsAsTheModelSetsThem)
{
    EXPECT_EQ(Text(EControl::kStart), kStartText);
    EXPECT_EQ(Text(EControl::kOpenPort), kOpenPortText);
    EXPECT_FALSE(ProgressShown());
    // The port box lists the model's items in the model's order.
    const HWND hPort = Item(EControl::kPort);
    ASSERT_EQ(::SendMessageW(hPort, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(ComboItems(EControl::kPort).size()));
    EXPECT_EQ(::SendMessageW(hPort, CB_GETCURSEL, 0, 0), m_nCom - 1);
    // The prefix's COM ports have no device of the set-up API, so no
    // friendly name: each item is its name alone, not the system's path.
    const std::vector<std::string> names = ComboItems(EControl::kPort);
    for (size_t i = 0; i < names.size(); ++i) {
        wchar_t szItem[64] = {};
        ::SendMessageW(hPort, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(szItem));
        EXPECT_EQ(WideToUtf8(szItem), names[i]) << i;
    }
    // The parity box's template sorts, but the items keep the model's order.
    const HWND hParity = Item(EControl::kParity);
    const std::vector<std::string> parity = ComboItems(EControl::kParity);
    ASSERT_EQ(::SendMessageW(hParity, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(parity.size()));
    for (size_t i = 0; i < parity.size(); ++i) {
        wchar_t szItem[64] = {};
        ::SendMessageW(hParity, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(szItem));
        EXPECT_EQ(WideToUtf8(szItem), parity[i]) << i;
    }
    // The about entry in the system menu.
    const HMENU hSysMenu = ::GetSystemMenu(m_hDlg, FALSE);
    ASSERT_NE(hSysMenu, nullptr);
    wchar_t szAbout[64] = {};
    ASSERT_GT(::GetMenuStringW(hSysMenu, IDM_ABOUTBOX, szAbout, 64, MF_BYCOMMAND), 0);
    EXPECT_EQ(WideToUtf8(szAbout), "关于 Vantrel(&A)...");
}

TEST_F(WinDialogTest, DownloadShowsProgressDuringTheRunOnly)
{
    DownloadWatchingTheProgress();
}

TEST_F(WinDialogTest, CancelStopsARunMidway)
{
    SetFile(Pattern(32768));
    Click(EControl::kStart);
    const HWND hProgress = Item(EControl::kProgress);
    ASSERT_TRUE(WaitFor([&] { return ::SendMessageW(hProgress, PBM_GETPOS, 0, 0) >= 3; }, 30000)) << LogText();
    ASSERT_EQ(Text(EControl::kStart), kCancelText);
    const LRESULT nMax = ::SendMessageW(hProgress, PBM_GETRANGE, FALSE, 0);
    Click(EControl::kStart);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kStart) == kStartText; }, 30000)) << LogText();
    EXPECT_LT(::SendMessageW(hProgress, PBM_GETPOS, 0, 0), nMax);
    EXPECT_FALSE(ProgressShown());
    const std::string strLog = LogText();
    EXPECT_EQ(strLog.find("successfully"), std::string::npos) << strLog;
    EXPECT_TRUE(LogEndsWith("## Download stopped before it finished: the device is still in IAP mode.\n")) << strLog;
    // The run leaves the port open, and the port button says so; it closes it.
    EXPECT_EQ(Text(EControl::kOpenPort), kClosePortText);
    Click(EControl::kOpenPort);
    EXPECT_TRUE(WaitFor([this] { return Text(EControl::kOpenPort) == kOpenPortText; })) << LogText();
}

TEST_F(WinDialogTest, PortButtonOpensAndClosesThePort)
{
    Click(EControl::kOpenPort);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kOpenPort) == kClosePortText; })) << LogText();
    EXPECT_FALSE(FindBox().hBox) << FindBox().strText;
    const std::string strOpened = "串口打开正常:COM" + std::to_string(m_nCom) + ",115200,8,N,1\n";
    EXPECT_TRUE(LogEndsWith(strOpened)) << LogText();
    Click(EControl::kOpenPort);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kOpenPort) == kOpenPortText; })) << LogText();
    EXPECT_TRUE(LogEndsWith(strOpened + "串口关闭正常!\n")) << LogText();
}

TEST_F(WinDialogTest, ClosingDuringARunAsksAndNoKeepsItGoing)
{
    SetFile(Pattern(32768));
    Click(EControl::kStart);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kStart) == kCancelText; }, 10000)) << LogText();
    ::PostMessageW(m_hDlg, WM_CLOSE, 0, 0);
    CFoundBox box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindBox()).hBox != nullptr; })) << LogText();
    EXPECT_EQ(box.strCaption, "vantrel");
    EXPECT_EQ(box.strText, kStopAndCloseQuestion);
    Answer(box, IDNO);
    ASSERT_TRUE(WaitFor([this] { return !FindBox().hBox; }));
    EXPECT_FALSE(m_bEnded);
    EXPECT_EQ(Text(EControl::kStart), kCancelText);
    // Asked again, Yes stops the run and the window closes once it has ended.
    ::PostMessageW(m_hDlg, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return (box = FindBox()).hBox != nullptr; })) << LogText();
    Answer(box, IDYES);
    EXPECT_TRUE(WaitFor([this] { return m_bEnded.load(); }));
}

TEST_F(WinDialogTest, ARunThatEndsWhileTheCloseQuestionIsUpTakesItDownAndTheWindowStays)
{
    SetFile(Pattern(2048));
    Click(EControl::kStart);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kStart) == kCancelText; }, 10000)) << LogText();
    ::PostMessageW(m_hDlg, WM_CLOSE, 0, 0);
    CFoundBox box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindBox()).hBox != nullptr; })) << LogText();
    EXPECT_EQ(box.strText, kStopAndCloseQuestion);
    // Left unanswered, the run goes to its end and the question goes with
    // it; nobody said Yes, so the window stays with the run's verdict.
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(box.hBox); }, 60000)) << LogText();
    EXPECT_TRUE(WaitFor([this] { return Text(EControl::kStart) == kStartText; })) << LogText();
    EXPECT_FALSE(m_bEnded);
    EXPECT_FALSE(FindBox().hBox) << FindBox().strText;
    EXPECT_TRUE(LogEndsWith("-- Download successfully.\n")) << LogText();
    // Closed now, it asks nothing.
    ::PostMessageW(m_hDlg, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([this] { return m_bEnded.load(); })) << FindBox().strText;
    const std::optional<std::string> ini = ReadBytes(m_dir.File("vantrel.Ini"));
    ASSERT_TRUE(ini.has_value());
    EXPECT_NE(ini->find("PortNum=" + std::to_string(m_nCom - 1)), std::string::npos) << *ini;
}

TEST_F(WinDialogTest, AHeldEnterStartsOneRun)
{
    const std::vector<uint8_t> data = Pattern(8192);
    SetFile(data);
    // WM_KEYDOWN's lParam: the repeat count, the scan code, and bit 30 set
    // when the key was down already, as the system repeats a held key.
    constexpr LPARAM kFirst = 0x001C0001;
    constexpr LPARAM kRepeat = 0x401C0001;
    const HWND hStart = Item(EControl::kStart);
    ::PostMessageW(hStart, WM_KEYDOWN, VK_RETURN, kFirst);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kStart) == kCancelText; }, 10000)) << LogText();
    for (int i = 0; i < 10; ++i)
        ::PostMessageW(hStart, WM_KEYDOWN, VK_RETURN, kRepeat);
    ::PostMessageW(hStart, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001u));
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kStart) == kStartText; }, 60000)) << LogText();
    const std::string strLog = LogText();
    EXPECT_TRUE(LogEndsWith("-- Download successfully.\n")) << strLog;
    EXPECT_EQ(strLog.find("stopped"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("-- Download successfully.\n"), strLog.rfind("-- Download successfully.\n")) << strLog;
}

TEST_F(WinDialogTest, ALongPathShowsItsEndAndTheFrameLengthHoldsItsLargestValue)
{
    std::string strFolder = m_dir.Path();
    for (int i = 0; i < 6; ++i) {
        strFolder += "\\第" + std::to_string(i) + "层 release folder";
        ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(strFolder).c_str(), nullptr)) << strFolder;
    }
    const std::string strFile = strFolder + "\\app 1.2.hex";
    ASSERT_TRUE(WriteBytes(strFile, HexFile(0x1000, Pattern(16))));
    ::PostMessageW(m_hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({strFile})), 0);
    ASSERT_TRUE(WaitFor([&] { return Text(EControl::kFilePath) == strFile; })) << Text(EControl::kFilePath);
    // Scrolled to its end: the caret there, the first characters out of
    // view, the last one in it.
    const HWND hPath = Item(EControl::kFilePath);
    const auto nLength = static_cast<WPARAM>(::GetWindowTextLengthW(hPath));
    DWORD nStart = 0, nEnd = 0;
    ::SendMessageW(hPath, EM_GETSEL, reinterpret_cast<WPARAM>(&nStart), reinterpret_cast<LPARAM>(&nEnd));
    EXPECT_EQ(nStart, nLength);
    EXPECT_EQ(nEnd, nLength);
    EXPECT_GT(::SendMessageW(hPath, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    RECT client = {};
    ::GetClientRect(hPath, &client);
    const LRESULT nLast = ::SendMessageW(hPath, EM_POSFROMCHAR, nLength - 1, 0);
    const auto nLastX = static_cast<short>(LOWORD(nLast));
    EXPECT_GE(nLastX, 0);
    EXPECT_LT(nLastX, client.right);

    // The frame length takes any int: its largest shows whole.
    const HWND hFrameLen = Item(EControl::kFrameLen);
    ::SendMessageW(hFrameLen, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"2147483647"));
    ::SendMessageW(hFrameLen, EM_SETSEL, 10, 10);
    ::SendMessageW(hFrameLen, EM_SCROLLCARET, 0, 0);
    EXPECT_EQ(::SendMessageW(hFrameLen, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(WinDialogTest, DowngradeQuestionAnsweredNoThenYes)
{
    // A program of version 0.0.0 over the device's 1.0.0: the run asks first.
    const std::vector<uint8_t> data = Pattern(256);
    SetFile(data);
    Click(EControl::kProgram);
    ASSERT_TRUE(WaitFor([this] { return ::IsDlgButtonChecked(m_hDlg, static_cast<int>(EControl::kProgram)); }));

    Click(EControl::kStart);
    CFoundBox box = WaitForBox();
    ASSERT_TRUE(box.hBox) << LogText();
    EXPECT_EQ(box.strCaption, "vantrel");
    EXPECT_EQ(box.strText, kDowngradeQuestion);
    // Enter answers No: a downgrade is never the default button.
    const auto isDefault = [&box](int nButton) {
        const LONG nStyle = ::GetWindowLongW(::GetDlgItem(box.hBox, nButton), GWL_STYLE);
        return (nStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    };
    EXPECT_TRUE(isDefault(IDNO));
    EXPECT_FALSE(isDefault(IDYES));
    // The run waits for the answer: its last line is still the version's.
    ::Sleep(300);
    EXPECT_TRUE(LogEndsWith("##  当前芯片应用程序版本：1.0.0 !\n")) << LogText();
    Answer(box, IDNO);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kStart) == kStartText; })) << LogText();
    EXPECT_TRUE(LogEndsWith("##  the Verion is too old not to update IAP !\n")) << LogText();
    EXPECT_FALSE(FindBox().hBox);
    // Nothing holds the port: the port button opens it.
    EXPECT_EQ(Text(EControl::kOpenPort), kOpenPortText);

    Click(EControl::kStart);
    box = WaitForBox();
    ASSERT_TRUE(box.hBox) << LogText();
    EXPECT_EQ(box.strText, kDowngradeQuestion);
    Answer(box, IDYES);
    ASSERT_TRUE(WaitFor([this] { return LogEndsWith("-- Download successfully.\n"); }, 60000)) << LogText();
    EXPECT_FALSE(FindBox().hBox);
}

TEST_F(WinDialogTest, TerminalSendIsAnsweredByTheFarEnd)
{
    // An identify frame typed in hexadecimal: the device echoes the frame's
    // free bytes ("Hi") and adds its version (1.0.0, the zeros dropped) and
    // its status 0x55 ('U'); the reply comes back through the receive timer.
    uint8_t frame[10] = {0xFE, 0x03, 'H', 'i', 0, 0, 0, 0, 0, 0};
    const uint16_t nCrc = Crc16(frame, 8);
    frame[8] = static_cast<uint8_t>(nCrc >> 8);
    frame[9] = static_cast<uint8_t>(nCrc);
    std::string strHex;
    char szByte[4];
    for (uint8_t n : frame) {
        std::snprintf(szByte, sizeof(szByte), "%02X ", n);
        strHex += szByte;
    }
    ::SendMessageW(Item(EControl::kTimeInterval), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"50"));
    Click(EControl::kOpenPort);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kOpenPort) == kClosePortText; })) << LogText();
    Click(EControl::kReceive);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kReceive) == kStopReceiveText; })) << LogText();
    const HWND hMode = Item(EControl::kSendMode);
    ::SendMessageW(hMode, CB_SETCURSEL, 1, 0);
    ::SendMessageW(m_hDlg, WM_COMMAND, MAKEWPARAM(static_cast<int>(EControl::kSendMode), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(hMode));
    ::SendMessageW(Item(EControl::kSend), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(strHex).c_str()));
    Click(EControl::kManualSend);
    EXPECT_TRUE(WaitFor([this] { return LogText().find("Hi\x01U") != std::string::npos; })) << LogText();

    Click(EControl::kReceive);
    ASSERT_TRUE(WaitFor([this] { return Text(EControl::kReceive) == kReceiveText; })) << LogText();
    Click(EControl::kOpenPort);
    EXPECT_TRUE(WaitFor([this] { return Text(EControl::kOpenPort) == kOpenPortText; })) << LogText();
}

TEST_F(WinDialogRefusingDeviceTest, RefusedIdentifyRaisesABoxThatHoldsTheRunUntilAnswered)
{
    const std::vector<uint8_t> data = Pattern(256);
    SetFile(data);
    Click(EControl::kStart);
    const CFoundBox box = WaitForBox();
    ASSERT_TRUE(box.hBox) << LogText();
    EXPECT_EQ(box.strCaption, "vantrel");
    EXPECT_EQ(box.strText, kRefusedBoxText);
    // While the box is up, the run has not gone on to its next line.
    ::Sleep(300);
    EXPECT_EQ(LogText().find("cmdcheckid"), std::string::npos) << LogText();
    EXPECT_EQ(Text(EControl::kStart), kCancelText);
    Answer(box, IDOK);
    // Not an end: the query finds the device and the download goes through.
    ASSERT_TRUE(WaitFor([this] { return LogEndsWith("-- Download successfully.\n"); }, 60000)) << LogText();
    EXPECT_NE(LogText().find("##  cmdcheckid fail!\n"), std::string::npos) << LogText();
    EXPECT_FALSE(FindBox().hBox);
}

TEST_F(WinDialogTest, DroppedFileBecomesTheDownloadFile)
{
    const std::string strFile = m_dir.File("固件 v2.hex");
    ASSERT_TRUE(WriteBytes(strFile, HexFile(0x1000, Pattern(16))));
    struct CDropCase {
        std::vector<std::string> paths;
        std::string strLogEnd;  // empty: the path edit takes the file
    };
    const CDropCase cases[] = {
        {{strFile, strFile}, "## Drop one firmware file at a time: 2 files were dropped.\n"},
        {{m_dir.Path()}, "## Not a file: " + m_dir.Path() + "\n"},
        {{strFile}, ""},
    };
    for (const CDropCase& c : cases) {
        ::PostMessageW(m_hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(c.paths)), 0);
        if (c.strLogEnd.empty())
            EXPECT_TRUE(WaitFor([&] { return Text(EControl::kFilePath) == strFile; })) << Text(EControl::kFilePath);
        else
            EXPECT_TRUE(WaitFor([&] { return LogEndsWith(c.strLogEnd); })) << LogText();
    }
    // The dropped file is the one a download then writes.
    Click(EControl::kStart);
    EXPECT_TRUE(WaitFor([this] { return LogEndsWith("-- Download successfully.\n"); }, 60000)) << LogText();
    EXPECT_NE(LogText().find("-- Downloading file " + strFile + " ..."), std::string::npos) << LogText();
}

// A raw binary holds no address: dropped on the dialog, it brings up the
// question for one, the answer is kept in the settings file, and the run
// writes the file there.
TEST_F(WinDialogTest, ADroppedRawBinaryIsAskedForItsAddress)
{
    const std::string strFile = m_dir.File("应用.bin");
    ASSERT_TRUE(WriteBytes(strFile, std::string(64, '\x5A')));
    ::PostMessageW(m_hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({strFile})), 0);
    CFoundBox box = WaitForBox();
    ASSERT_TRUE(box.hBox) << LogText();
    EXPECT_NE(WindowText(::GetDlgItem(box.hBox, IDC_ASK_QUESTION)).find("应用.bin"), std::string::npos);
    ::SendMessageW(::GetDlgItem(box.hBox, IDC_ASK_ANSWER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0x2000"));
    Answer(box, IDOK);
    ASSERT_TRUE(WaitFor([&] { return Text(EControl::kFilePath) == strFile; })) << LogText();
    EXPECT_TRUE(WaitFor([&] { return LogEndsWith("-- The raw binary file " + strFile + " loads at 0x2000.\n"); }))
        << LogText();
    const std::optional<std::string> ini = ReadBytes(m_dir.File("vantrel.Ini"));
    ASSERT_TRUE(ini.has_value());
    EXPECT_NE(ini->find("BinAddress=0x2000"), std::string::npos) << *ini;

    Click(EControl::kStart);
    ASSERT_TRUE(WaitFor([this] { return LogEndsWith("-- Download successfully.\n"); }, 60000)) << LogText();
    EXPECT_NE(LogText().find("-- Downloading file " + strFile + " ..."), std::string::npos) << LogText();
}

// vantrel.exe's manifest, which this program carries too, as the system
// reads it: aware of each monitor's DPI (the dialog is its template only,
// which the system scales again on a move), of the system's DPI where that
// is not known; the system's code page.
TEST(WinDialogManifest, AwareOfEachMonitorsDpi)
{
    wchar_t szSelf[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, szSelf, MAX_PATH), 0u);
    const CProgramManifest manifest(szSelf);
    ASSERT_TRUE(manifest.IsRead()) << ::GetLastError();
    EXPECT_EQ(manifest.Setting(kDpiSettings2005, L"dpiAware"), "true");
    EXPECT_EQ(manifest.Setting(kDpiSettings2016, L"dpiAwareness"), "PerMonitorV2, system");
    EXPECT_EQ(manifest.Setting(L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage"),
              std::nullopt);

    // The system runs the process aware of the DPI. Wine 8 reports neither
    // a thread's per-monitor mode nor version 6 of the controls' library,
    // so neither is asked here.
    EXPECT_TRUE(::IsProcessDPIAware());
}

TEST_F(WinDialogTest, SystemMenuShowsTheAboutBox)
{
    ::PostMessageW(m_hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    const CFoundBox box = WaitForBox();
    ASSERT_TRUE(box.hBox);
    EXPECT_EQ(box.strCaption, "关于 Vantrel");
    EXPECT_EQ(::GetParent(box.hBox), m_hDlg);
    Answer(box, IDOK);
    EXPECT_TRUE(WaitFor([this] { return !FindBox().hBox; }));
    EXPECT_FALSE(m_bEnded);
}

TEST_F(WinDialogTest, NoSerialNumbersAskedNoNextSerialLine)
{
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(m_hDlg, IDC_NEXT_SERIAL)));
}

// The line lies beside the start button inside the dialog, covers no other
// control, holds the largest number a counter gives, and moves on after a run.
TEST_F(WinDialogSerialTest, TheNextSerialLineShowsTheStoresNumberAndFits)
{
    const HWND hLine = NextSerialLine();
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(hLine) != FALSE; }));
    EXPECT_EQ(WindowText(hLine), "Next serial number: 1042");

    RECT client = {};
    ::GetClientRect(m_hDlg, &client);
    const RECT line = ChildRect(m_hDlg, hLine);
    EXPECT_GE(line.left, client.left);
    EXPECT_GE(line.top, client.top);
    EXPECT_LE(line.right, client.right);
    EXPECT_LE(line.bottom, client.bottom);
    for (HWND hChild = ::GetWindow(m_hDlg, GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
        if (hChild == hLine || !::IsWindowVisible(hChild))
            continue;
        const RECT other = ChildRect(m_hDlg, hChild);
        RECT overlap = {};
        EXPECT_FALSE(::IntersectRect(&overlap, &line, &other))
            << "control " << ::GetDlgCtrlID(hChild) << " \"" << WindowText(hChild) << "\"";
    }
    const HDC hDc = ::GetDC(hLine);
    const HGDIOBJ hOld = ::SelectObject(hDc, reinterpret_cast<HGDIOBJ>(::SendMessageW(hLine, WM_GETFONT, 0, 0)));
    const std::wstring strLongest = L"Next serial number: 18446744073709551615";
    SIZE extent = {};
    ::GetTextExtentPoint32W(hDc, strLongest.c_str(), static_cast<int>(strLongest.size()), &extent);
    ::SelectObject(hDc, hOld);
    ::ReleaseDC(hLine, hDc);
    EXPECT_LE(extent.cx, line.right - line.left);
    EXPECT_LE(extent.cy, line.bottom - line.top);

    // The screenshot run of this test shows the line during a download.
    DownloadWatchingTheProgress();
    EXPECT_EQ(WindowText(hLine), "Next serial number: 1043");
    EXPECT_NE(LogText().find("-- Serial number 1042 at 0x007000.\n"), std::string::npos) << LogText();
}
