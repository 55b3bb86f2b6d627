// The Win32 dialogs in each language carried: every text from the catalog,
// every text whole in its control, the language menu, and the language
// vantrel.exe starts in.
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "WinDialogFixture.h"
#include "settings/LanguageSetting.h"
#include "text/Catalog.h"
#include "text/SystemLanguage.h"
#include "winapp/DialogTexts.h"
#include "winapp/LanguageMenu.h"
#include "text/StartLanguage.h"

namespace {

std::string ClassOf(HWND hWnd)
{
    wchar_t szClass[64] = {};
    ::GetClassNameW(hWnd, szClass, 64);
    return WideToUtf8(szClass);
}

// The room a control needs beside its text: a push button's edge and focus
// rectangle on each side, a check box's or radio's box and the gap after it,
// a group box's caption indent and the gap after the caption; a label none.
int RoomBesideText(HWND hControl, const TEXTMETRICW& metrics)
{
    if (ClassOf(hControl) != "Button")
        return 0;
    switch (::GetWindowLongW(hControl, GWL_STYLE) & BS_TYPEMASK) {
    case BS_GROUPBOX: return 2 * metrics.tmAveCharWidth;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return ::GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2 + 1;
    default: return 2 * (::GetSystemMetrics(SM_CXEDGE) + 1);
    }
}

// Why the text would not show whole in the control with its font, as the
// control draws it on one line ("&" marking the mnemonic unless the label
// says not); empty when it fits.
std::string MisfitOf(HWND hControl, const std::string& strText)
{
    const HDC hDc = ::GetDC(hControl);
    const HGDIOBJ hOld = ::SelectObject(hDc, reinterpret_cast<HGDIOBJ>(::SendMessageW(hControl, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(hDc, &metrics);
    const bool bNoPrefix = ClassOf(hControl) == "Static" && (::GetWindowLongW(hControl, GWL_STYLE) & SS_NOPREFIX) != 0;
    RECT extent = {};
    const std::wstring strWide = Utf8ToWide(strText);
    ::DrawTextW(hDc, strWide.c_str(), static_cast<int>(strWide.size()), &extent,
                DT_CALCRECT | DT_SINGLELINE | (bNoPrefix ? DT_NOPREFIX : 0));
    ::SelectObject(hDc, hOld);
    ::ReleaseDC(hControl, hDc);
    RECT client = {};
    ::GetClientRect(hControl, &client);
    const int nNeeded = static_cast<int>(extent.right) + RoomBesideText(hControl, metrics);
    if (nNeeded <= client.right)
        return std::string();
    return "control " + std::to_string(::GetDlgCtrlID(hControl)) + " \"" + strText + "\" needs " +
           std::to_string(nNeeded) + " px, has " + std::to_string(client.right);
}

// The labels, buttons, check boxes, radios and group boxes of a dialog whose
// text does not fit.
std::vector<std::string> MisfitsOf(HWND hDlg)
{
    std::vector<std::string> misfits;
    for (HWND hChild = ::GetWindow(hDlg, GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
        const std::string strClass = ClassOf(hChild);
        if (strClass != "Static" && strClass != "Button")
            continue;
        if (const std::string strMisfit = MisfitOf(hChild, WindowText(hChild)); !strMisfit.empty())
            misfits.push_back(strMisfit);
    }
    return misfits;
}

// The buttons whose text follows the state, with their other text.
struct SOtherText {
    EControl eButton;
    const char* pOriginal;
};
constexpr SOtherText kOtherTexts[] = {
    {EControl::kStart, kCancelText},
    {EControl::kOpenPort, kClosePortText},
    {EControl::kAutoSend, kStopSendText},
    {EControl::kReceive, kStopReceiveText},
};

// The dialog opened in each language in turn; the language is back to the
// original afterwards.
class WinDialogLayout : public WinDialogTest {
protected:
    void SetUp() override { WriteSettings(); }
    void TearDown() override
    {
        WinDialogTest::TearDown();
        text::SetLanguage(text::kOriginalLanguage);
    }

    // Opened with its texts shown, painted, so that a picture shows it.
    void OpenIn(const std::string& strCode)
    {
        ASSERT_TRUE(text::SetLanguage(strCode));
        OpenDialog();
        ASSERT_TRUE(m_hDlg);
        ASSERT_TRUE(WaitFor([this] { return ::IsWindowVisible(m_hDlg) != FALSE; }));
        ::RedrawWindow(m_hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }

    // A picture of the window into the folder VANTREL_SCREENSHOTS names, if any.
    static void SavePictureIfAsked(HWND hWnd, const std::string& strName)
    {
        const char* pFolder = std::getenv("VANTREL_SCREENSHOTS");
        if (pFolder != nullptr) {
            EXPECT_TRUE(SaveWindowPicture(hWnd, std::string(pFolder) + "\\" + strName + ".bmp")) << strName;
        }
    }
};

class WinDialogLanguage : public WinDialogTest {};

// A dialog template made as the system makes it, with nothing of the view:
// the texts the template holds.
class CRawTemplate {
public:
    explicit CRawTemplate(int nTemplate)
        : m_hDlg(::CreateDialogParamW(
              ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nTemplate), nullptr,
              [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0))
    {}
    ~CRawTemplate()
    {
        if (m_hDlg)
            ::DestroyWindow(m_hDlg);
    }
    CRawTemplate(const CRawTemplate&) = delete;
    CRawTemplate& operator=(const CRawTemplate&) = delete;

    HWND Window() const { return m_hDlg; }

private:
    HWND m_hDlg;
};

}  // namespace

TEST_F(WinDialogLayout, EveryTextFitsItsControlInEachLanguage)
{
    for (const text::SLanguage& language : text::Languages()) {
        SCOPED_TRACE(language.strCode);
        OpenIn(language.strCode);
        if (HasFatalFailure())
            return;
        // Every text the dialog shows is the catalog's.
        for (const SControlText& text : MainDialogTexts())
            EXPECT_EQ(WindowText(::GetDlgItem(m_hDlg, text.nId)), text::Tr(text.pOriginal)) << text.nId;
        SavePictureIfAsked(m_hDlg, "win-" + language.strCode);
        for (const std::string& strMisfit : MisfitsOf(m_hDlg))
            ADD_FAILURE() << strMisfit;
        for (const SOtherText& other : kOtherTexts) {
            const std::string strMisfit = MisfitOf(Item(other.eButton), std::string(text::Tr(other.pOriginal)));
            EXPECT_TRUE(strMisfit.empty()) << strMisfit;
        }
        // The about box, raised from the system menu.
        ::PostMessageW(m_hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        const CFoundBox box = WaitForBox();
        ASSERT_TRUE(box.hBox);
        EXPECT_EQ(box.strCaption, text::Tr(kAboutCaption));
        for (const SControlText& text : AboutBoxTexts())
            EXPECT_EQ(WindowText(::GetDlgItem(box.hBox, text.nId)), text::Tr(text.pOriginal)) << text.nId;
        for (const std::string& strMisfit : MisfitsOf(box.hBox))
            ADD_FAILURE() << "about box: " << strMisfit;
        SavePictureIfAsked(box.hBox, "win-about-" + language.strCode);
        Answer(box, IDOK);
        ASSERT_TRUE(WaitFor([this] { return !FindBox().hBox; }));
        CloseDialog();
    }
}

// The English the dialog shows is the catalog's, not the originals.
TEST_F(WinDialogLayout, EnglishLabelsAreTheCatalogsEnglish)
{
    OpenIn("en");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(WindowText(::GetDlgItem(m_hDlg, IDC_PORT_GROUP)), "Serial port");
    EXPECT_EQ(WindowText(::GetDlgItem(m_hDlg, IDC_BAUD_RATE_LABEL)), "Baud rate");
    EXPECT_EQ(Text(EControl::kOpenPort), "Open port");
    EXPECT_EQ(Text(EControl::kFirmware), "Programmer firmware");
    wchar_t szAbout[64] = {};
    ASSERT_GT(::GetMenuStringW(::GetSystemMenu(m_hDlg, FALSE), IDM_ABOUTBOX, szAbout, 64, MF_BYCOMMAND), 0);
    EXPECT_EQ(WideToUtf8(szAbout), "&About Vantrel...");
}

// The view's table of originals is what the templates hold: with the
// original language chosen nothing the operator sees changed.
TEST(WinDialogTexts, TheTemplatesHoldTheOriginalsTheViewShows)
{
    struct STemplate {
        int nTemplate;
        std::span<const SControlText> texts;
    };
    for (const STemplate& templ :
         {STemplate {IDD_VANTREL_DIALOG, MainDialogTexts()}, STemplate {IDD_ABOUTBOX, AboutBoxTexts()},
          STemplate {IDD_ASK_TEXT, AskTextBoxTexts()}}) {
        const CRawTemplate raw(templ.nTemplate);
        ASSERT_TRUE(raw.Window()) << templ.nTemplate;
        for (const SControlText& text : templ.texts) {
            const HWND hControl = ::GetDlgItem(raw.Window(), text.nId);
            ASSERT_TRUE(hControl) << templ.nTemplate << " " << text.nId;
            EXPECT_EQ(WindowText(hControl), text.pOriginal) << templ.nTemplate << " " << text.nId;
        }
        if (templ.nTemplate == IDD_ABOUTBOX) {
            EXPECT_EQ(WindowText(raw.Window()), kAboutCaption);
        }
    }
    wchar_t szAbout[128] = {};
    ASSERT_GT(::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, szAbout, 128), 0);
    EXPECT_EQ(WideToUtf8(szAbout), kAboutMenuText);
}

// The system menu's language popup lists each language by its native name,
// the current one checked; a choice is written for the next start and said
// so, and the dialog stays in its language.
TEST_F(WinDialogLanguage, AChoiceInTheSystemMenuIsWrittenForTheNextStart)
{
    const HMENU hSysMenu = ::GetSystemMenu(m_hDlg, FALSE);
    ASSERT_TRUE(hSysMenu);
    HMENU hPopup = nullptr;
    for (int i = 0; i < ::GetMenuItemCount(hSysMenu) && !hPopup; ++i) {
        wchar_t szItem[64] = {};
        ::GetMenuStringW(hSysMenu, static_cast<UINT>(i), szItem, 64, MF_BYPOSITION);
        if (WideToUtf8(szItem) == "语言")
            hPopup = ::GetSubMenu(hSysMenu, i);
    }
    ASSERT_TRUE(hPopup) << "no 语言 popup in the system menu";
    const std::vector<text::SLanguage> languages = text::Languages();
    ASSERT_EQ(::GetMenuItemCount(hPopup), static_cast<int>(languages.size()));
    UINT nEnglish = 0;
    UINT nChinese = 0;
    for (size_t i = 0; i < languages.size(); ++i) {
        const auto nPosition = static_cast<UINT>(i);
        wchar_t szItem[64] = {};
        ::GetMenuStringW(hPopup, nPosition, szItem, 64, MF_BYPOSITION);
        EXPECT_EQ(WideToUtf8(szItem), languages[i].strNativeName);
        const UINT nState = ::GetMenuState(hPopup, nPosition, MF_BYPOSITION);
        EXPECT_EQ((nState & MF_CHECKED) != 0, languages[i].strCode == "zh") << languages[i].strCode;
        const UINT nCommand = ::GetMenuItemID(hPopup, static_cast<int>(i));
        EXPECT_EQ(LanguageOfCommand(nCommand), languages[i].strCode);
        if (languages[i].strCode == "en")
            nEnglish = nCommand;
        if (languages[i].strCode == "zh")
            nChinese = nCommand;
    }
    ASSERT_NE(nEnglish, 0u);
    ASSERT_NE(nChinese, 0u);

    ::PostMessageW(m_hDlg, WM_SYSCOMMAND, nEnglish, 0);
    const CFoundBox box = WaitForBox();
    ASSERT_TRUE(box.hBox);
    EXPECT_EQ(box.strText, "语言将在下次启动时更改。");
    Answer(box, IDOK);
    ASSERT_TRUE(WaitFor([this] { return !FindBox().hBox; }));

    const CProfileFile profile(m_dir.File("vantrel.Ini"));
    EXPECT_EQ(ReadLanguageSetting(profile), "en");
    EXPECT_EQ(::GetMenuState(hSysMenu, nEnglish, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(WindowText(::GetDlgItem(m_hDlg, IDC_PORT_GROUP)), "设置串口参数");
    // The other settings stay as they were.
    EXPECT_EQ(profile.IniReadString("update", "supportversion"), "*.*.*");

    // Windows reports an item of a system menu's popup as a system command,
    // Wine as a plain command: both choose.
    ::PostMessageW(m_hDlg, WM_COMMAND, nChinese, 0);
    const CFoundBox again = WaitForBox();
    ASSERT_TRUE(again.hBox);
    EXPECT_EQ(again.strText, "语言将在下次启动时更改。");
    Answer(again, IDOK);
    ASSERT_TRUE(WaitFor([this] { return !FindBox().hBox; }));
    EXPECT_EQ(ReadLanguageSetting(profile), "zh");
    EXPECT_EQ(::GetMenuState(hSysMenu, nEnglish, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

namespace {

// vantrel.exe started with a settings file of the test's own.
class WinVantrelExe : public ::testing::Test {
protected:
    struct SEnded {
        std::string strLabel;    // the serial-port group's caption, as the dialog showed it
        std::string strBoxText;  // the text of a box shown instead, answered OK
        DWORD nExit = 999;
    };

    // Runs the program until its dialog or a box shows, closes it and gives
    // what it showed and how it ended.
    SEnded Run(const std::wstring& strArgs, const std::string& strSettings)
    {
        EXPECT_TRUE(WriteBytes(m_dir.File("vantrel.Ini"), strSettings));
        const CScopedEnv ini("VANTREL_INI", m_dir.File("vantrel.Ini"));
        std::wstring strCommand = L"\"Z:" + Utf8ToWide(VANTREL_EXE) + L"\" " + strArgs;
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process {};
        SEnded ended;
        if (!::CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process)) {
            ADD_FAILURE() << "CreateProcessW: " << ::GetLastError();
            return ended;
        }
        HWND hShown = nullptr;
        WaitFor([&] { return (hShown = WindowOf(process.dwProcessId)) != nullptr; });
        if (hShown && ::GetDlgItem(hShown, IDC_LOG)) {
            WaitFor([&] { return !WindowText(::GetDlgItem(hShown, IDC_PORT_GROUP)).empty(); });
            ended.strLabel = WindowText(::GetDlgItem(hShown, IDC_PORT_GROUP));
            ::PostMessageW(hShown, WM_CLOSE, 0, 0);
        } else if (hShown) {
            ended.strBoxText = WindowText(::GetDlgItem(hShown, 0xFFFF));
            ::PostMessageW(::GetDlgItem(hShown, IDOK), BM_CLICK, 0, 0);
            // A warning is followed by the dialog.
            HWND hDialog = nullptr;
            if (WaitFor(
                    [&] {
                        return (hDialog = WindowOf(process.dwProcessId)) != nullptr &&
                               ::GetDlgItem(hDialog, IDC_LOG) != nullptr;
                    },
                    5000)) {
                ended.strLabel = WindowText(::GetDlgItem(hDialog, IDC_PORT_GROUP));
                ::PostMessageW(hDialog, WM_CLOSE, 0, 0);
            }
        }
        if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(process.hProcess, &ended.nExit);
        else
            ::TerminateProcess(process.hProcess, 999);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return ended;
    }

    // A visible dialog or box of the process.
    static HWND WindowOf(DWORD nProcess)
    {
        struct SSearch {
            DWORD nProcess;
            HWND hFound = nullptr;
        } search {nProcess};
        ::EnumWindows(
            [](HWND hWnd, LPARAM lParam) -> BOOL {
                auto* pSearch = reinterpret_cast<SSearch*>(lParam);
                DWORD nOwner = 0;
                ::GetWindowThreadProcessId(hWnd, &nOwner);
                if (nOwner != pSearch->nProcess || !::IsWindowVisible(hWnd) || ClassOf(hWnd) != "#32770")
                    return TRUE;
                pSearch->hFound = hWnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.hFound;
    }

    CWinTempDir m_dir;
};

}  // namespace

// The serial-port group's caption in each language.
std::string PortGroupCaption(std::string_view code)
{
    return code == "en" ? "Serial port" : "设置串口参数";
}

// --lang, then Language= under [ui], then the user's language as the
// system gives it (the same for every process of the prefix), then Chinese.
TEST_F(WinVantrelExe, StartsInTheLanguageChosen)
{
    struct SCase {
        std::wstring strArgs;
        std::string strSettings;
        std::string strCode;
    };
    const std::string strSystem = text::ChooseLanguage("", "", text::SystemLanguage());
    const SCase cases[] = {
        {L"--lang en", "[ui]\r\nLanguage=zh\r\n", "en"}, {L"--lang=zh", "[ui]\r\nLanguage=en\r\n", "zh"},
        {L"", "[ui]\r\nLanguage=en\r\n", "en"},          {L"", "[ui]\r\nlanguage = ZH\r\n", "zh"},
        {L"", "[Port:]\r\nUsedTimes=1\r\n", strSystem},
    };
    for (const SCase& c : cases) {
        const SEnded ended = Run(c.strArgs, c.strSettings);
        const std::string strWhere = WideToUtf8(c.strArgs) + " | " + c.strSettings;
        EXPECT_EQ(ended.strBoxText, "") << strWhere;
        EXPECT_EQ(ended.strLabel, PortGroupCaption(c.strCode)) << strWhere;
        EXPECT_EQ(ended.nExit, 0u) << strWhere;
    }
}

// A --lang the program cannot follow ends it with a usage error; a setting
// it cannot follow is warned of, and the dialog goes on in the next choice.
TEST_F(WinVantrelExe, RefusesALanguageNotCarried)
{
    const SEnded option = Run(L"--lang fr", "[ui]\r\nLanguage=en\r\n");
    // Said in English, the language the setting gives.
    EXPECT_EQ(option.strBoxText,
              "--lang fr: this program does not speak that language; it speaks zh (中文), en (English)");
    EXPECT_EQ(option.strLabel, "");
    EXPECT_EQ(option.nExit, 2u);

    const SEnded missing = Run(L"--lang", "[ui]\r\nLanguage=zh\r\n");
    EXPECT_EQ(missing.strBoxText, "--lang needs a language; this program speaks zh (中文), en (English)");
    EXPECT_EQ(missing.nExit, 2u);

    // Said in the language the dialog then shows.
    const std::string strSystem = text::ChooseLanguage("", "", text::SystemLanguage());
    const SEnded setting = Run(L"", "[ui]\r\nLanguage=fr\r\n");
    const std::string strExpected =
        text::ChooseStartLanguage({}, "fr", m_dir.File("vantrel.Ini"), text::SystemLanguage()).strWarning;
    ASSERT_TRUE(text::SetLanguage(text::kOriginalLanguage));
    EXPECT_EQ(setting.strBoxText, strExpected);
    EXPECT_NE(setting.strBoxText.find("Language=fr"), std::string::npos);
    EXPECT_EQ(setting.strLabel, PortGroupCaption(strSystem));
    EXPECT_EQ(setting.nExit, 0u);
}

// The user's interface language as Windows gives it, by its code.
TEST(WinSystemLanguage, IsTheUsersInterfaceLanguage)
{
    const LANGID nLanguage = ::GetUserDefaultUILanguage();
    const std::string strCode = text::SystemLanguage();
    std::printf("user interface language 0x%04x: \"%s\"\n", nLanguage, strCode.c_str());
    switch (PRIMARYLANGID(nLanguage)) {
    case LANG_ENGLISH: EXPECT_EQ(strCode, "en"); break;
    case LANG_CHINESE: EXPECT_EQ(strCode, "zh"); break;
    case LANG_GERMAN: EXPECT_EQ(strCode, "de"); break;
    default: EXPECT_EQ(strCode.size(), 2u) << strCode; break;
    }
}
