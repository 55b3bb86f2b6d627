/*
 * Win32 side of a dialog whose behaviour lives in a model: the dialog procedure routes window
 * messages to the model's handlers, and the model calls back through this class to read controls,
 * write fields, fill combo boxes, ask questions, run timers and append coloured text to the log.
 * Reports reach the window through a posted private message and are flushed on the UI thread. A
 * thread message hook drops held-Enter repeats aimed at the main dialog, and two helper dialogs
 * show the about box and ask for a line of text. Compile-time checks keep the template's control
 * IDs equal to the model's.
 */
#include "winapp/CWinLoaderDlg.h"

#include <filesystem>
#include <iterator>
#include <limits>
#include <string_view>

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>

#include "core/win32/WideText.h"
#include "winapp/DialogTexts.h"
#include "winapp/LanguageMenu.h"
#include "winapp/resource.h"

// The template's control IDs are the model's: the resource compiler reads
// resource.h, the model its own enumeration, and these tie the two together.
#define VANTREL_SAME_ID(eControl, nId) static_assert(static_cast<int>(EControl::eControl) == (nId), #nId)
// A mismatch stops the build, naming the resource ID in the message.
VANTREL_SAME_ID(kStart, IDOK);
VANTREL_SAME_ID(kFilePath, IDC_FILE_PATH);
VANTREL_SAME_ID(kAutoSend, IDC_AUTO_SEND);
VANTREL_SAME_ID(kSelectFile, IDC_SELECT_FILE);
VANTREL_SAME_ID(kReceive, IDC_RECEIVE);
VANTREL_SAME_ID(kPort, IDC_PORT);
VANTREL_SAME_ID(kClear, IDC_CLEAR);
VANTREL_SAME_ID(kSendMode, IDC_SEND_MODE);
VANTREL_SAME_ID(kManualSend, IDC_MANUAL_SEND);
VANTREL_SAME_ID(kSend, IDC_SEND_TEXT);
VANTREL_SAME_ID(kProgress, IDC_PROGRESS);
VANTREL_SAME_ID(kLog, IDC_LOG);
VANTREL_SAME_ID(kFirmware, IDC_BURN_PROGRAMMER);
VANTREL_SAME_ID(kEmulator, IDC_BURN_EMULATOR);
VANTREL_SAME_ID(kProgram, IDC_BURN_PROGRAM);
VANTREL_SAME_ID(kFrameLen, IDC_FRAME_LEN);
VANTREL_SAME_ID(kRepeatTimes, IDC_REPEAT_TIMES);
VANTREL_SAME_ID(kTimeInterval, IDC_TIME_INTERVAL);
VANTREL_SAME_ID(kVerPatch, IDC_VER_PATCH);
VANTREL_SAME_ID(kVerMinor, IDC_VER_MINOR);
VANTREL_SAME_ID(kVerMajor, IDC_VER_MAJOR);
VANTREL_SAME_ID(kChipType, IDC_CHIP_CHECK);
VANTREL_SAME_ID(kOpenPort, IDC_OPEN_PORT);
VANTREL_SAME_ID(kBaudRate, IDC_BAUD_RATE);
VANTREL_SAME_ID(kDataBits, IDC_DATA_BITS);
VANTREL_SAME_ID(kParity, IDC_PARITY);
VANTREL_SAME_ID(kStopBits, IDC_STOP_BITS);
#undef VANTREL_SAME_ID

namespace {

// Caption of every message box and of the text question.
const wchar_t kBoxCaption[] = L"vantrel";

// Reads with room for the terminating null, then trims to the count actually read, so the result
// holds no trailing nulls; a failed read gives "".
std::string ItemText(HWND hWnd)
{
    const int nLength = ::GetWindowTextLengthW(hWnd);
    std::wstring strText(static_cast<size_t>(nLength) + 1, L'\0');
    const int nRead = ::GetWindowTextW(hWnd, strText.data(), nLength + 1);
    strText.resize(static_cast<size_t>(nRead > 0 ? nRead : 0));
    return WideToUtf8(strText);
}

// True when the text changed.
bool SetTextIfDifferent(HWND hEdit, const std::string& strText)
{
    // Comparing first leaves an unchanged edit alone, keeping its caret and scroll, and lets
    // WriteFields move a path to its end only after a real change.
    if (ItemText(hEdit) == strText)
        return false;
    ::SetWindowTextW(hEdit, Utf8ToWide(strText).c_str());
    return true;
}

// A path's end names the file: a long one shows its end, the caret there.
void ShowPathEnd(HWND hEdit)
{
    // An empty selection at the end puts the caret there; EM_SCROLLCARET then scrolls it into
    // view.
    const auto nLength = static_cast<WPARAM>(::GetWindowTextLengthW(hEdit));
    ::SendMessageW(hEdit, EM_SETSEL, nLength, static_cast<LPARAM>(nLength));
    ::SendMessageW(hEdit, EM_SCROLLCARET, 0, 0);
}

// Widens an edit, where its font needs it, to show text whole: dialog units
// follow the font's average letter, but its digits can be wider.
void WidenToShow(HWND hEdit, std::wstring_view text)
{
    // The text is measured in the edit's own font, selected into the edit's DC; the old object is
    // put back before the DC is released.
    const HDC hDc = ::GetDC(hEdit);
    const HGDIOBJ hOld = ::SelectObject(hDc, reinterpret_cast<HGDIOBJ>(::SendMessageW(hEdit, WM_GETFONT, 0, 0)));
    SIZE size = {};
    ::GetTextExtentPoint32W(hDc, text.data(), static_cast<int>(text.size()), &size);
    ::SelectObject(hDc, hOld);
    ::ReleaseDC(hEdit, hDc);
    RECT window = {};
    RECT client = {};
    ::GetWindowRect(hEdit, &window);
    ::GetClientRect(hEdit, &client);
    const auto nMargins = static_cast<DWORD>(::SendMessageW(hEdit, EM_GETMARGINS, 0, 0));
    constexpr int kCaretRoom = 2;
    // The border is the window width minus the client width. Example: text 70 px, margins 1 and 1
    // (low and high words), caret room 2 and border 4 need 78; an edit 75 wide grows to 78, and
    // one 80 wide is left as it is.
    const int nWidth = static_cast<int>(window.right - window.left);
    const int nNeeded = static_cast<int>(size.cx) + LOWORD(nMargins) + HIWORD(nMargins) + kCaretRoom +
                        (nWidth - static_cast<int>(client.right));
    // The edit only ever grows; its position and z-order stay.
    if (nNeeded > nWidth)
        ::SetWindowPos(hEdit, nullptr, 0, 0, nNeeded, static_cast<int>(window.bottom - window.top),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A repeat of a held Enter (bit 30: the key was down already), which the
// dialog manager would turn into one more press of the default button.
bool IsHeldEnter(const MSG& msg)
{
    // Bit 30 of lParam is set for an auto-repeat, so the first press of Enter passes.
    return msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && (msg.lParam & (1L << 30)) != 0;
}

std::string ComboItemText(HWND hCombo, int nIndex)
{
    // An index out of range gives CB_ERR and so ""; otherwise the buffer has room for the null and
    // is trimmed to the reported length.
    const LRESULT nLength = ::SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    if (nLength == CB_ERR)
        return {};
    std::wstring strText(static_cast<size_t>(nLength) + 1, L'\0');
    ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(strText.data()));
    strText.resize(static_cast<size_t>(nLength));
    return WideToUtf8(strText);
}

// Inserted by position: the template sorts some boxes, but the model counts
// items in its own order.
void InsertComboItem(HWND hCombo, int nIndex, const std::string& strText)
{
    ::SendMessageW(hCombo, CB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                   reinterpret_cast<LPARAM>(Utf8ToWide(strText).c_str()));
}

// Index -1 means nothing is selected; the text is read from the combo's own window text beside the
// index.
CComboValue ComboValue(HWND hCombo)
{
    const LRESULT nIndex = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    return {nIndex == CB_ERR ? -1 : static_cast<int>(nIndex), ItemText(hCombo)};
}

void SelectIndex(HWND hCombo, const CComboValue& value)
{
    const LRESULT nCount = ::SendMessageW(hCombo, CB_GETCOUNT, 0, 0);
    // An index outside 0 to count-1 becomes -1, which clears the selection: index 5 in a box of 3
    // items shows none.
    const int nIndex = value.nIndex >= 0 && value.nIndex < nCount ? value.nIndex : -1;
    ::SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
}

// A rich edit (2.0 and later) keeps a line end as one "\r".
std::wstring RichEditText(const std::string& strText)
{
    // Example: "a\nb" becomes "a\rb".
    std::wstring strWide = Utf8ToWide(strText);
    for (wchar_t& ch : strWide) {
        if (ch == L'\n')
            ch = L'\r';
    }
    return strWide;
}

// Gives the dropped files back to the shell whichever way the handler leaves.
class CDropFinisher {
public:
    explicit CDropFinisher(HDROP hDrop) : m_hDrop(hDrop) {}
    ~CDropFinisher() { ::DragFinish(m_hDrop); }
    // Copying is deleted so that each drop handle is finished exactly once.
    CDropFinisher(const CDropFinisher&) = delete;
    CDropFinisher& operator=(const CDropFinisher&) = delete;

private:
    HDROP m_hDrop;
};

// Edits whose EN_CHANGE OnCommand passes to the model; a change in an edit not listed here goes
// unhandled.
constexpr EControl kEdits[] = {EControl::kFilePath,     EControl::kFrameLen, EControl::kRepeatTimes,
                               EControl::kTimeInterval, EControl::kSend,     EControl::kVerMajor,
                               EControl::kVerMinor,     EControl::kVerPatch};
// Combos filled from ComboItems in OnInitDialog.
constexpr EControl kCombos[] = {EControl::kPort,   EControl::kBaudRate, EControl::kDataBits,
                                EControl::kParity, EControl::kStopBits, EControl::kSendMode};
// Burn-type radios in the model's order: positions 0, 1 and 2 are what ReadControls reports,
// WriteFields checks and OnCommand passes to OnBurnTypeClicked.
constexpr EControl kRadios[] = {EControl::kFirmware, EControl::kEmulator, EControl::kProgram};

// Sets the translated caption and texts when created; OK or Cancel ends it, returning that ID.
INT_PTR CALLBACK AboutProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM)
{
    if (nMessage == WM_INITDIALOG) {
        ::SetWindowTextW(hWnd, TrWide(kAboutCaption).c_str());
        ShowTexts(hWnd, AboutBoxTexts());
        return TRUE;
    }
    if (nMessage == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        ::EndDialog(hWnd, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// What the text box shows and, once answered with OK, what was typed.
struct SAskText {
    std::wstring strCaption;
    std::wstring strQuestion;
    // Goes in as the offered answer and is replaced only when the question is answered with OK.
    std::wstring strAnswer;
};

// The SAskText pointer given at creation is kept in DWLP_USER so that the OK branch can write the
// answer back; it must outlive the modal dialog.
INT_PTR CALLBACK AskTextProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG) {
        auto* pAsk = reinterpret_cast<SAskText*>(lParam);
        ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        ::SetWindowTextW(hWnd, pAsk->strCaption.c_str());
        ShowTexts(hWnd, AskTextBoxTexts());
        ::SetDlgItemTextW(hWnd, IDC_ASK_QUESTION, pAsk->strQuestion.c_str());
        ::SetDlgItemTextW(hWnd, IDC_ASK_ANSWER, pAsk->strAnswer.c_str());
        // The offered answer selected whole, so that typing replaces it.
        const HWND hEdit = ::GetDlgItem(hWnd, IDC_ASK_ANSWER);
        ::SetFocus(hEdit);
        ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
        return FALSE;  // the focus is set
    }
    if (nMessage == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        if (LOWORD(wParam) == IDOK) {
            auto* pAsk = reinterpret_cast<SAskText*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
            const HWND hEdit = ::GetDlgItem(hWnd, IDC_ASK_ANSWER);
            // The buffer is one longer than the length to hold the null and is cut to the count
            // actually read.
            std::wstring strText(static_cast<size_t>(::GetWindowTextLengthW(hEdit)) + 1, L'\0');
            strText.resize(
                static_cast<size_t>(::GetWindowTextW(hEdit, strText.data(), static_cast<int>(strText.size()))));
            pAsk->strAnswer = strText;
        }
        ::EndDialog(hWnd, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// m_reports gets two callbacks: one that posts kFlushReportsMessage and gives false while there is
// no window, and one that tells whether the caller is the thread that built the dialog. Only once
// the model exists is it handed to the report queue.
CWinLoaderDlg::CWinLoaderDlg()
    : m_nUiThread(::GetCurrentThreadId()),
      m_reports({[this] {
                     // Before the window exists the reports wait; OnInitDialog asks again.
                     const HWND hWnd = m_hWnd.load();
                     // A PostMessageW that fails also counts as not posted.
                     return hWnd && ::PostMessageW(hWnd, kFlushReportsMessage, 0, 0);
                 },
                 [this] { return ::GetCurrentThreadId() == m_nUiThread; }}),
      m_model(*this, m_reports)
{
    m_reports.SetModel(&m_model);
}

CWinLoaderDlg::~CWinLoaderDlg()
{
    // Normally done as the window went; here for a dialog never shown.
    m_reports.Detach();
}

// Hooks only the calling thread's modal loops; OnInitDialog creates it and WM_DESTROY resets it.
CWinLoaderDlg::CHeldKeyFilter::CHeldKeyFilter()
    : m_hook(::SetWindowsHookExW(WH_MSGFILTER, Filter, nullptr, ::GetCurrentThreadId()))
{}

LRESULT CALLBACK CWinLoaderDlg::CHeldKeyFilter::Filter(int nCode, WPARAM wParam, LPARAM lParam)
{
    // Called by the modal loops of this thread before the dialog manager
    // sees a message; only the main dialog's own messages are dropped.
    if (nCode == MSGF_DIALOGBOX) {
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        const HWND hRoot = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        // Comparing the root's dialog procedure with DialogProc picks the main dialog, so a held
        // Enter in the about box, the text question or a message box passes on; returning TRUE
        // drops the message.
        if (hRoot && IsHeldEnter(msg) &&
            ::GetWindowLongPtrW(hRoot, DWLP_DLGPROC) == reinterpret_cast<LONG_PTR>(&CWinLoaderDlg::DialogProc))
            return TRUE;
    }
    return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// Blocks until EndDialog. m_hInstance is kept first because the icons and the helper dialogs load
// from it, and the this pointer travels in lParam to WM_INITDIALOG.
INT_PTR CWinLoaderDlg::DoModal(HINSTANCE hInstance, HWND hParent)
{
    m_hInstance = hInstance;
    return ::DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_VANTREL_DIALOG), hParent, DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CWinLoaderDlg::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before WM_INITDIALOG find no pointer in DWLP_USER and return FALSE.
    auto* pDlg = reinterpret_cast<CWinLoaderDlg*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
    if (nMessage == WM_INITDIALOG) {
        pDlg = reinterpret_cast<CWinLoaderDlg*>(lParam);
        ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        // The handle is stored before OnInitDialog runs, so the reports it asks for again can be
        // posted.
        pDlg->m_hWnd = hWnd;
    }
    return pDlg ? pDlg->OnMessage(nMessage, wParam, lParam) : FALSE;
}

INT_PTR CWinLoaderDlg::OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    // TRUE lets the dialog manager set the first focus.
    case WM_INITDIALOG: OnInitDialog(); return TRUE;
    case WM_COMMAND: return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_TIMER:
        // Only IDs from kReceive through kClose go to the model; other timers fall to the default
        // handling.
        if (wParam >= static_cast<WPARAM>(ETimer::kReceive) && wParam <= static_cast<WPARAM>(ETimer::kClose)) {
            m_model.OnTimer(static_cast<ETimer>(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a system command, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            ShowAbout();
            return TRUE;
        }
        // Any other system command is offered to the language menu; when it names no language
        // OnChooseLanguage returns false and the default handling (move, close and so on) runs.
        return OnChooseLanguage(LanguageOfCommand(wParam)) ? TRUE : FALSE;
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return TRUE;
    // Posted by the report callback; the flush itself runs here, on the UI thread.
    case kFlushReportsMessage: m_reports.Flush(); return TRUE;
    case WM_DESTROY:
        // From here on the worker reports into nothing and waits for no one.
        m_reports.Detach();
        m_model.Shutdown();
        // The hook and the timers go with the window; clearing m_hWnd last makes the report
        // callback stop posting.
        m_pHeldKeys.reset();
        for (ETimer eTimer : {ETimer::kReceive, ETimer::kAutoSend, ETimer::kClose})
            ::KillTimer(Window(), static_cast<UINT_PTR>(eTimer));
        m_hWnd = nullptr;
        // FALSE leaves the rest of the destruction to the dialog manager.
        return FALSE;
    default: break;
    }
    (void)lParam;
    return FALSE;
}

void CWinLoaderDlg::OnInitDialog()
{
    const HWND hWnd = Window();
    // Reports that waited while there was no window are asked for again now that m_hWnd is set.
    m_reports.PostPending();
    ShowTexts(hWnd, MainDialogTexts());
    for (EControl eCombo : kCombos) {
        const HWND hCombo = Control(eCombo);
        // Items go in at index 0, 1, 2 and so on, so the model's order survives a sorted box.
        int nIndex = 0;
        for (const std::string& strItem : ComboItems(eCombo))
            InsertComboItem(hCombo, nIndex++, strItem);
    }
    // Room for the model's limit; the control's own default is 32K.
    ::SendMessageW(Control(EControl::kLog), EM_EXLIMITTEXT, 0, static_cast<LPARAM>(kLogLimit * 2));

    // The about item and the language items follow a separator and come back as WM_SYSCOMMAND.
    if (const HMENU hSysMenu = ::GetSystemMenu(hWnd, FALSE)) {
        ::AppendMenuW(hSysMenu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(hSysMenu, MF_STRING, IDM_ABOUTBOX, TrWide(kAboutMenuText).c_str());
        AppendLanguageMenu(hSysMenu, text::CurrentLanguage());
    }
    // Shared icons: the system keeps them, nothing to free.
    const auto hBig =
        static_cast<HICON>(::LoadImageW(m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), LR_SHARED));
    const auto hSmall =
        static_cast<HICON>(::LoadImageW(m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    ::SendMessageW(hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hBig));
    ::SendMessageW(hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hSmall));
    ::DragAcceptFiles(hWnd, TRUE);
    // The frame length's largest value shows whole.
    WidenToShow(Control(EControl::kFrameLen), std::to_wstring(std::numeric_limits<int>::max()));
    m_pHeldKeys = std::make_unique<CHeldKeyFilter>();

    // The model starts last, once the combos are filled and the window can take its calls.
    m_model.InitDialog();
}

bool CWinLoaderDlg::OnCommand(int nId, int nCode)
{
    // An EN_CHANGE from an edit not in kEdits returns false.
    if (nCode == EN_CHANGE) {
        for (EControl eEdit : kEdits) {
            if (nId == static_cast<int>(eEdit)) {
                m_model.OnEditChanged(eEdit);
                return true;
            }
        }
        return false;
    }
    // Every notification other than EN_CHANGE and BN_CLICKED returns false.
    if (nCode != BN_CLICKED)
        return false;
    // A popup of the system menu may report its items as commands.
    if (OnChooseLanguage(LanguageOfCommand(static_cast<WPARAM>(nId))))
        return true;
    switch (nId) {
    case IDOK:
        // Enter: in the send edit it sends; anywhere else it is the start button.
        if (::GetFocus() == Control(EControl::kSend))
            m_model.OnManualSend();
        else
            m_model.OnStartButton();
        return true;
    // Escape and the close box also arrive as IDCANCEL; the model decides whether to close,
    // through CloseWindow.
    case IDCANCEL: m_model.OnCloseRequest(); return true;
    case IDC_SELECT_FILE: m_model.OnSelectFile(); return true;
    case IDC_OPEN_PORT: m_model.OnOpenClosePort(); return true;
    case IDC_AUTO_SEND: m_model.OnAutoSend(); return true;
    case IDC_RECEIVE: m_model.OnReceive(); return true;
    case IDC_CLEAR: m_model.OnClear(); return true;
    case IDC_MANUAL_SEND: m_model.OnManualSend(); return true;
    // The numbers are the radios' positions in kRadios.
    case IDC_BURN_PROGRAMMER: m_model.OnBurnTypeClicked(0); return true;
    case IDC_BURN_EMULATOR: m_model.OnBurnTypeClicked(1); return true;
    case IDC_BURN_PROGRAM: m_model.OnBurnTypeClicked(2); return true;
    default: return false;
    }
}

void CWinLoaderDlg::OnDropFiles(HDROP hDrop)
{
    const CDropFinisher finisher(hDrop);
    // 0xFFFFFFFF as the index asks for the number of dropped files.
    const UINT nCount = ::DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
    std::vector<CDroppedItem> items;
    for (UINT i = 0; i < nCount; ++i) {
        // With a null buffer the call gives the length without the null; the buffer is one longer,
        // then trimmed back.
        const UINT nLength = ::DragQueryFileW(hDrop, i, nullptr, 0);
        std::wstring strPath(nLength + 1, L'\0');
        ::DragQueryFileW(hDrop, i, strPath.data(), nLength + 1);
        strPath.resize(nLength);
        CDroppedItem item;
        item.strLocalPath = WideToUtf8(strPath);
        item.strShown = item.strLocalPath;
        const DWORD nAttributes = ::GetFileAttributesW(strPath.c_str());
        // A path whose attributes cannot be read counts as a file.
        item.bFolder = nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        items.push_back(std::move(item));
    }
    m_model.OnDropFiles(items);
}

// An empty code means the command is no language item. A failed save is shown as a warning and
// still counts as handled; on success the menu check moves, and the operator is told that the
// language applies at the next start.
bool CWinLoaderDlg::OnChooseLanguage(const std::string& strCode)
{
    if (strCode.empty())
        return false;
    const std::string strFailure = SaveLanguageChoice(strCode);
    if (!strFailure.empty()) {
        ShowBox(strFailure, EBoxIcon::kWarning);
        return true;
    }
    CheckLanguageItem(::GetSystemMenu(Window(), FALSE), strCode);
    ShowBox(std::string(text::Tr(kLanguageAtNextStartText)), EBoxIcon::kNone);
    return true;
}

void CWinLoaderDlg::ShowAbout()
{
    ::DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(IDD_ABOUTBOX), Window(), AboutProc, 0);
}

// Control IDs are the enumeration's values, as the checks at the top hold.
HWND CWinLoaderDlg::Control(EControl eControl) const
{
    return ::GetDlgItem(Window(), static_cast<int>(eControl));
}

// Filled through pointer-to-member tables: each SEditField names an edit and the CDialogFields
// string it fills, and each SComboField names a combo and the CComboValue it fills.
CDialogControls CWinLoaderDlg::ReadControls() const
{
    CDialogControls controls;
    CDialogFields& fields = controls.fields;
    for (const SEditField& edit : kEditFields)
        fields.*edit.pText = ItemText(Control(edit.eEdit));
    // -1 when no radio is checked, otherwise the first checked in kRadios order.
    fields.nBurnType = -1;
    for (int i = 0; i < 3; ++i) {
        if (::IsDlgButtonChecked(Window(), static_cast<int>(kRadios[i])) == BST_CHECKED) {
            fields.nBurnType = i;
            break;
        }
    }
    fields.bChipTypeCheck = ::IsDlgButtonChecked(Window(), IDC_CHIP_CHECK) == BST_CHECKED;
    for (const SComboField& combo : kComboFields)
        controls.combos.*combo.pValue = ComboValue(Control(combo.eCombo));
    return controls;
}

// Only a path that really changed is scrolled to its end, so the caret in an unchanged path stays
// where it is.
void CWinLoaderDlg::WriteFields(const CDialogFields& fields)
{
    for (const SEditField& edit : kEditFields) {
        if (SetTextIfDifferent(Control(edit.eEdit), fields.*edit.pText) && edit.eEdit == EControl::kFilePath)
            ShowPathEnd(Control(edit.eEdit));
    }
    // A burn type outside 0 to 2, such as -1, leaves all three radios unchecked.
    for (int i = 0; i < 3; ++i)
        ::CheckDlgButton(Window(), static_cast<int>(kRadios[i]), i == fields.nBurnType ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(Window(), IDC_CHIP_CHECK, fields.bChipTypeCheck ? BST_CHECKED : BST_UNCHECKED);
}

void CWinLoaderDlg::SelectComboItems(const CComboSelection& combos)
{
    for (const SComboField& combo : kComboFields)
        SelectIndex(Control(combo.eCombo), combos.*combo.pValue);
}

// The box keeps its item count and rewrites in place only the items whose text differs: with 4
// items and a list of 6, items 0 to 3 are compared and the list's last 2 are not shown; with a
// list of 2, items 2 and 3 stay.
void CWinLoaderDlg::SetPortItems(const std::vector<std::string>& items)
{
    const HWND hCombo = Control(EControl::kPort);
    const int nCount = static_cast<int>(::SendMessageW(hCombo, CB_GETCOUNT, 0, 0));
    const LRESULT nSelected = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    for (int i = 0; i < nCount && i < static_cast<int>(items.size()); ++i) {
        const std::string& strText = items[static_cast<size_t>(i)];
        if (ComboItemText(hCombo, i) == strText)
            continue;
        ::SendMessageW(hCombo, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
        InsertComboItem(hCombo, i, strText);
    }
    ::SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(nSelected), 0);
}

// Unlike WriteFields, it always writes and so always moves a path to its end.
void CWinLoaderDlg::SetControlText(EControl eControl, const std::string& strText)
{
    ::SetWindowTextW(Control(eControl), Utf8ToWide(strText).c_str());
    if (eControl == EControl::kFilePath)
        ShowPathEnd(Control(eControl));
}

// An empty line hides the control instead of leaving a blank one.
void CWinLoaderDlg::ShowNextSerial(const std::string& strLine)
{
    const HWND hLine = ::GetDlgItem(Window(), IDC_NEXT_SERIAL);
    ::SetWindowTextW(hLine, Utf8ToWide(strLine).c_str());
    ::ShowWindow(hLine, strLine.empty() ? SW_HIDE : SW_SHOW);
}

void CWinLoaderDlg::EnableControl(EControl eControl, bool bEnable)
{
    ::EnableWindow(Control(eControl), bEnable ? TRUE : FALSE);
}

// A missing control is ignored; after the focus moves, EM_SETSEL selects all of an edit's text.
void CWinLoaderDlg::FocusControl(EControl eControl)
{
    const HWND hControl = Control(eControl);
    if (!hControl)
        return;
    // The dialog's own way, so that the default button follows.
    ::SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hControl), TRUE);
    ::SendMessageW(hControl, EM_SETSEL, 0, -1);
}

// Any icon other than kWarning shows none.
void CWinLoaderDlg::ShowBox(const std::string& strText, EBoxIcon eIcon)
{
    ::MessageBoxW(Window(), Utf8ToWide(strText).c_str(), kBoxCaption,
                  MB_OK | (eIcon == EBoxIcon::kWarning ? MB_ICONWARNING : 0));
}

// bDefaultYes picks the button that Enter presses; only IDYES gives true.
bool CWinLoaderDlg::AskQuestion(const std::string& strText, bool bDefaultYes)
{
    return ::MessageBoxW(Window(), Utf8ToWide(strText).c_str(), kBoxCaption,
                         MB_YESNO | MB_ICONQUESTION | (bDefaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2)) == IDYES;
}

// Ends the first window of this thread that the main window owns and whose class is "#32770" with
// IDNO, so the pending AskQuestion returns false; with none found nothing happens.
void CWinLoaderDlg::DismissQuestion()
{
    // The message box is a dialog of this thread owned by the window; it is
    // the only one up while a question is.
    struct CSearch {
        HWND hOwner;
        HWND hBox = nullptr;
    } search {Window()};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* pSearch = reinterpret_cast<CSearch*>(lParam);
            // Eight characters hold "#32770" and its null, and a longer class name is cut short,
            // so it cannot match.
            wchar_t szClass[8] = {};
            ::GetClassNameW(hWnd, szClass, 8);
            if (::GetWindow(hWnd, GW_OWNER) != pSearch->hOwner || std::wstring_view(szClass) != L"#32770")
                return TRUE;
            pSearch->hBox = hWnd;
            // FALSE stops the enumeration at the first match.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.hBox != nullptr)
        ::EndDialog(search.hBox, IDNO);
}

bool CWinLoaderDlg::AskText(const std::string& strQuestion, const std::string& strOffered, std::string& strAnswer)
{
    // Caption, question (built below) and the offered answer, in the field order of SAskText.
    SAskText ask {kBoxCaption, {}, Utf8ToWide(strOffered)};
    // A static control breaks lines at CR LF only.
    for (const wchar_t ch : Utf8ToWide(strQuestion)) {
        // Example: "a\nb" becomes "a\r\nb", while an existing "\r\n" is left as it is.
        if (ch == L'\n' && (ask.strQuestion.empty() || ask.strQuestion.back() != L'\r'))
            ask.strQuestion.push_back(L'\r');
        ask.strQuestion.push_back(ch);
    }
    // Cancel leaves strAnswer untouched and returns false.
    if (::DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(IDD_ASK_TEXT), Window(), AskTextProc,
                          reinterpret_cast<LPARAM>(&ask)) != IDOK)
        return false;
    strAnswer = WideToUtf8(ask.strAnswer);
    return true;
}

bool CWinLoaderDlg::ChooseFile(const std::string& strCurrent, std::string& strChosen)
{
    // "Name (patterns)", then the patterns with ";" between them, each ending
    // in a null, the list ending in another.
    std::wstring strFilter;
    for (const CFileFilter& filter : FirmwareFileFilters()) {
        // Example: patterns "*.hex *.ihx" named "Hex" give "Hex (*.hex;*.ihx)", a null,
        // "*.hex;*.ihx", a null.
        std::wstring strPatterns = Utf8ToWide(filter.strPatterns);
        for (wchar_t& ch : strPatterns) {
            if (ch == L' ')
                ch = L';';
        }
        strFilter += Utf8ToWide(filter.strName) + L" (" + strPatterns + L")";
        strFilter.push_back(L'\0');
        strFilter += strPatterns;
        strFilter.push_back(L'\0');
    }
    strFilter.push_back(L'\0');
    std::wstring strFolder;
    if (!strCurrent.empty())
        strFolder = std::filesystem::path(Utf8ToWide(strCurrent)).parent_path().wstring();
    // Room for 32768 characters, into which the dialog writes the chosen path with its null.
    std::wstring strFile(32768, L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = Window();
    ofn.lpstrFilter = strFilter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = strFile.data();
    ofn.nMaxFile = static_cast<DWORD>(strFile.size());
    ofn.lpstrInitialDir = strFolder.empty() ? nullptr : strFolder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!::GetOpenFileNameW(&ofn))
        return false;
    // Reading up to the first null keeps just the path; an empty path counts as no choice.
    strChosen = WideToUtf8(std::wstring(strFile.c_str()));
    return !strChosen.empty();
}

// The timer ID is the ETimer value, which the WM_TIMER range check maps back; setting an ID
// already running restarts it with the new period.
void CWinLoaderDlg::StartTimer(ETimer eTimer, int nMs)
{
    ::SetTimer(Window(), static_cast<UINT_PTR>(eTimer), static_cast<UINT>(nMs), nullptr);
}

void CWinLoaderDlg::StopTimer(ETimer eTimer)
{
    ::KillTimer(Window(), static_cast<UINT_PTR>(eTimer));
}

void CWinLoaderDlg::ClearLog()
{
    ::SetWindowTextW(Control(EControl::kLog), L"");
}

void CWinLoaderDlg::AppendToLog(const CLogAppend& append)
{
    const HWND hLog = Control(EControl::kLog);
    if (append.bClearFirst)
        ClearLog();
    // A range of -1 to -1 puts the selection at the end, so each piece goes after the last.
    CHARRANGE end = {-1, -1};
    for (const CLogPiece& piece : append.pieces) {
        ::SendMessageW(hLog, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
        // The colour is set on the empty selection at the end, so the text that replaces it takes
        // that colour.
        const CLogRgb rgb = LogColourRgb(piece.nColour);
        CHARFORMAT2W format = {};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = RGB(rgb.nRed, rgb.nGreen, rgb.nBlue);
        ::SendMessageW(hLog, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        const std::wstring strText = RichEditText(piece.strText);
        ::SendMessageW(hLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(strText.c_str()));
    }
    const size_t nCut = append.CutPosition(1);
    // A nonzero cut removes that many characters from the start of the log by selecting them and
    // replacing them with nothing.
    if (nCut > 0) {
        CHARRANGE cut = {0, static_cast<LONG>(nCut)};
        ::SendMessageW(hLog, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cut));
        ::SendMessageW(hLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    // The operator's selection goes; the newest text comes into view.
    ::SendMessageW(hLog, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    ::SendMessageW(hLog, EM_SCROLLCARET, 0, 0);
}

// PBM_SETRANGE32 takes the range 0 to nMax as full integers.
void CWinLoaderDlg::SetProgressRange(int nMax)
{
    ::SendMessageW(Control(EControl::kProgress), PBM_SETRANGE32, 0, nMax);
}

void CWinLoaderDlg::SetProgressPos(int nPos)
{
    ::SendMessageW(Control(EControl::kProgress), PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
}

void CWinLoaderDlg::ShowProgress(bool bShow)
{
    ::ShowWindow(Control(EControl::kProgress), bShow ? SW_SHOW : SW_HIDE);
}

// The same flush the posted message runs, done at once.
void CWinLoaderDlg::FlushReports()
{
    m_reports.Flush();
}

// Ends the modal loop with IDCANCEL, which DoModal returns; the WM_DESTROY cleanup follows as the
// window goes.
void CWinLoaderDlg::CloseWindow()
{
    ::EndDialog(Window(), IDCANCEL);
}
