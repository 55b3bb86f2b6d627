// Opening the device for a run (the port, identify, enter, query), and
// letting it go again.
// The log lines here are the system's own texts, word for word, their
// spelling and spacing included ("the enter the IAP mode is error!"): operators
// and scripts know them so, and they are kept as they are on purpose. Other
// languages have them from the catalog.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "download/CLoader.h"
#include "protocol/PermittedVersion.h"

namespace {

// The type tag that names the kind of firmware to the device.
void PutTypeTag(int nBurnType, uint8_t* pTag)
{
    static const uint8_t kTags[3][2] = {{'S', 'L'}, {'F', 'Z'}, {'X', 'P'}};
    pTag[0] = pTag[1] = 0;
    if (nBurnType >= 0 && nBurnType <= 2) {
        pTag[0] = kTags[nBurnType][0];
        pTag[1] = kTags[nBurnType][1];
    }
}

void Sleep(int nMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

}  // namespace

bool CLoader::OpenDownloadPort()
{
    const SResolvedPort& port = m_request.port;
    const int nBaudRate = m_request.nBaudRate;
    if (!port.bAutoCheck) {
        const CResult<> opened = m_channel.Open(port, nBaudRate);
        if (opened)
            return true;
        LogLine(text::TrFormat("## Open {} failed, BaudRate = {}.", port.strName, nBaudRate), kLogRed);
        Log(fmt::format("## {}\r\n", opened.Reason()), kLogRed);
        m_channel.ClosePort();
        return false;
    }

    // AUTOCHECK: the first recorded port that opens at all.
    for (int nPort : LogPortSearch(m_comPorts, m_view)) {
        if (nPort == -1)
            break;
        if (m_channel.Open(ComPort(nPort, m_comPorts), nBaudRate))
            return true;
        LogLine(text::TrFormat("## cannot open COM{} !", nPort), kLogBlue);
        m_channel.ClosePort();
    }
    LogLine(text::Tr("## There is no device connect,please check!"), kLogRed);
    m_channel.ClosePort();
    return false;
}

int CLoader::Iap(uint8_t nCode, uint8_t* pFrame)
{
    if (IapExchange(nCode, pFrame))
        return 1;
    // The boxes the operator knows for a device that answers, but not as asked.
    if (m_channel.LastIapStatus() == kIapRefused)
        m_view.ShowMessageBox(std::string(text::Tr("状态返回失败，返回值为0xaa。")));
    else if (m_channel.LastIapStatus() != kIapAccepted)
        m_view.ShowMessageBox(std::string(text::Tr("命令格式不对，返回内容应为0x55 或 0xaa。")));
    return 0;
}

int CLoader::ConnectDevice()
{
    if (!OpenDownloadPort())
        return 0;
    if (!ResetDevice()) {
        m_channel.ClosePort();
        return 0;
    }
    // A run that retries learns how long this line takes to answer and
    // waits no longer; one that does not waits the link's full limit.
    m_channel.SetLearnReplyWait(m_request.nRetries > 0);
    const SDeviceIdentity& in = m_request.identity;

    uint8_t frame[kIapFrameLength] = {};
    PutTypeTag(in.nBurnType, frame + 2);
    frame[4] = static_cast<uint8_t>(in.nVerMajor);
    frame[5] = static_cast<uint8_t>(in.nVerMinor);
    frame[6] = static_cast<uint8_t>(in.nVerPatch);
    frame[7] = (in.nBurnType == 2 && in.bChipTypeCheck) ? 1 : 0;
    // With no permitted versions in the settings, the query names 0.0.0,
    // the version that such a text permits.
    uint32_t nPermitted = 0;
    if (Iap(kIapIdentify, frame)) {
        LogLine(text::Tr("##  the cmdcheckid is ok!"), kLogBlack);
        m_result.nChipVersion = frame[4] * 65536 + frame[5] * 256 + frame[6];
        if (in.nBurnType == 2) {
            LogLine(text::TrFormat("##  当前芯片应用程序版本：{}.{}.{} !", frame[4], frame[5], frame[6]), kLogBlack);
            const int nTyped = (in.nVerMajor & 0xFF) * 65536 + (in.nVerMinor & 0xFF) * 256 + (in.nVerPatch & 0xFF);
            // Only a download writes: reading or comparing an older version asks nothing.
            if (m_request.eKind == ERunKind::kDownload && m_result.nChipVersion >= nTyped &&
                !m_view.AskYesNo(std::string(text::Tr("当前版本比原来的更老，是否继续升级?")))) {
                // The system's own text, its spelling kept as operators know it.
                LogLine(text::Tr("##  the Verion is too old not to update IAP !"), kLogRed);
                m_channel.ClosePort();
                return 0;
            }
            if (in.strSupportVersion.empty())
                nPermitted = static_cast<uint32_t>(nTyped);
        }
        uint8_t enter[kIapFrameLength] = {0, 0, 0xAC, 0x01, 0x53, 0xFE, 0x00, 0x00};
        if (!Iap(kIapEnter, enter)) {
            NoteEndFault();
            LogLine(text::Tr("##  the enter the IAP mode is error!"), kLogRed);
            m_channel.ClosePort();
            return 0;
        }
    } else {
        // Not an end: a device already in IAP mode may not identify itself;
        // the query decides.
        LogLine(text::Tr("##  cmdcheckid fail!"), kLogGreen);
    }

    const CPermittedVersion permitted = ParsePermittedVersion(in.strSupportVersion);
    if (!in.strSupportVersion.empty())
        nPermitted = PermittedVersionValue(permitted);
    uint8_t query[kIapFrameLength] = {};
    query[2] = static_cast<uint8_t>(nPermitted);
    query[3] = static_cast<uint8_t>(nPermitted >> 8);
    query[4] = static_cast<uint8_t>(nPermitted >> 16);
    query[5] = 0;
    PutTypeTag(in.nBurnType, query + 6);
    if (!Iap(kIapQuery, query)) {
        NoteEndFault();
        LogLine(text::Tr("## Flash  查询iap模式 Error !"), kLogRed);
        m_channel.ClosePort();
        return 0;
    }
    if (in.nBurnType >= 2)
        return 1;
    if (VersionPermitted(permitted, query[2], query[3], query[4]))
        return 1;
    LogLine(text::TrFormat("##  当前的固件版本[{}.{}.{}]没有升级的权限，禁止升级 !", query[2], query[3], query[4]),
            kLogRed);
    m_channel.ClosePort();
    return 0;
}

int CLoader::DisconnectDevice()
{
    // The device needs a moment after the last read before it takes a command,
    // and another after leaving IAP mode before the line may drop.
    Sleep(300);
    uint8_t leave[kIapFrameLength] = {0, 0, 0xFE, 0x53, 0x01, 0xAC, 0x00, 0x00};
    if (Iap(kIapLeave, leave)) {
        Sleep(500);
        LogLine(text::Tr("##  the disconnect is ok!"), kLogBlack);
        m_channel.ClosePort();
        return 1;
    }
    LogLine(text::Tr("##  the exit the IAP mode is error!"), kLogRed);
    m_channel.ClosePort();
    return 0;
}
