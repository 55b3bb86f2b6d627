/*
 * Tables that pair each control ID of a dialog with its original text, marked with TR_NOOP so the
 * text is gathered for translation but stored untranslated. The three accessors hand out these
 * tables as spans, and ShowTexts walks one of them to put each control's text in the current
 * language.
 */
#include "winapp/DialogTexts.h"

#include "core/win32/WideText.h"
#include "dialog/DialogControls.h"
#include "text/Catalog.h"
#include "winapp/resource.h"

namespace {

// The buttons whose text follows the state take named constants instead of literals, so their
// first text is the same string the model uses.
const SControlText kMainTexts[] = {
    {IDOK, kStartText},
    {IDC_SELECT_FILE, TR_NOOP("&Select download file ...")},
    {IDC_PORT_GROUP, TR_NOOP("设置串口参数")},
    {IDC_PORT_LABEL, TR_NOOP("串口号")},
    {IDC_BAUD_RATE_LABEL, TR_NOOP("波特率")},
    {IDC_DATA_BITS_LABEL, TR_NOOP("数据位")},
    {IDC_PARITY_LABEL, TR_NOOP("校验位")},
    {IDC_STOP_BITS_LABEL, TR_NOOP("停止位")},
    {IDC_OPEN_PORT, kOpenPortText},
    {IDC_FRAME_LEN_LABEL, TR_NOOP("每帧字节数")},
    {IDC_REPEAT_TIMES_LABEL, TR_NOOP("重 发 次 数")},
    {IDC_TIME_INTERVAL_LABEL, TR_NOOP("重发间隔时间")},
    {IDC_TRANSFER_GROUP, TR_NOOP("传输参数")},
    {IDC_SEND_GROUP, TR_NOOP("发送字符串")},
    {IDC_ACTIONS_GROUP, TR_NOOP("操作提示")},
    {IDC_AUTO_SEND, kAutoSendText},
    {IDC_RECEIVE, kReceiveText},
    {IDC_CLEAR, TR_NOOP("清除")},
    {IDC_MANUAL_SEND, TR_NOOP("手动发送")},
    {IDC_BURN_GROUP, TR_NOOP("烧录类型")},
    {IDC_BURN_PROGRAMMER, TR_NOOP("烧录器固件")},
    {IDC_BURN_EMULATOR, TR_NOOP("仿真器固件")},
    {IDC_BURN_PROGRAM, TR_NOOP("程序")},
    {IDC_VERSION_LABEL, TR_NOOP("版本号：")},
    {IDC_CHIP_CHECK, TR_NOOP("芯片类型检测")},
};

const SControlText kAboutTexts[] = {
    {IDC_ABOUT_VERSION, TR_NOOP("Vantrel 1.0 版")},
    {IDC_ABOUT_WHAT, TR_NOOP("串口固件下载工具")},
    {IDOK, TR_NOOP("确定")},
};

const SControlText kAskTextTexts[] = {
    {IDOK, TR_NOOP("确定")},
    {IDCANCEL, TR_NOOP("取消")},
};

}  // namespace

// The span views an array with static storage, so it stays valid for as long as the program runs.
std::span<const SControlText> MainDialogTexts()
{
    return kMainTexts;
}

std::span<const SControlText> AboutBoxTexts()
{
    return kAboutTexts;
}

std::span<const SControlText> AskTextBoxTexts()
{
    return kAskTextTexts;
}

// The catalog is looked up with the original UTF-8 text. The result is then widened, because the W
// functions take UTF-16.
std::wstring TrWide(std::string_view original)
{
    return Utf8ToWide(std::string(text::Tr(original)));
}

void ShowTexts(HWND hDlg, std::span<const SControlText> texts)
{
    // If an ID names no control in hDlg, SetDlgItemTextW fails. Its result is ignored, so the
    // remaining controls still get their texts.
    for (const SControlText& text : texts)
        ::SetDlgItemTextW(hDlg, text.nId, TrWide(text.pOriginal).c_str());
}
