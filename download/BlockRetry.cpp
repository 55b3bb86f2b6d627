// Sending an exchange again after a fault that may pass: a reply that did
// not come, or came wrong. The line is made quiet first, so that the rest
// of the first try's reply is not taken for the second try's.
#include <cstring>

#include <fmt/format.h>

#include "download/CLoader.h"

std::string RetriesProblem(long long nRetries)
{
    if (nRetries >= 0 && nRetries <= kMaxRetries)
        return std::string();
    return text::TrFormat("the retries must be 0 to {} (not {})", kMaxRetries, nRetries);
}

CResult<> CLoader::Retried(uint32_t nAddress, bool bRefusalPasses, const std::function<CResult<>()>& exchange)
{
    const int nRetries = m_request.nRetries;
    for (int nTry = 0;; ++nTry) {
        // A request sent again gives a slow reply more time than the last.
        m_channel.SetReplyWaitDoublings(nTry);
        CResult<> done = exchange();
        EExchangeFault fault = m_channel.LastFault();
        // After a retry, a reply given up may still have come late and put
        // every later reply one step behind its request: the last reply is
        // then still on the line when all should be said.
        if (done && nTry > 0 && !m_channel.StaysQuiet()) {
            done = CFailure {
                std::string(text::Tr("more replies came than requests were sent: a reply given up came late."))};
            fault = EExchangeFault::kWrongReply;
            m_channel.MakeQuiet();
        }
        const bool bPasses = IsPassingFault(fault) || (bRefusalPasses && fault == EExchangeFault::kRefused);
        if (done || !bPasses || nTry >= nRetries || !m_bRunning.load()) {
            m_channel.SetReplyWaitDoublings(0);
            return done;
        }
        ++m_result.nRetries;
        LogLine(nAddress == kNoBlockAddress
                    ? text::TrFormat("-- Retry {} of {}: {}", nTry + 1, nRetries, done.Reason())
                    : text::TrFormat("-- Retry {} of {} at {:06x}H: {}", nTry + 1, nRetries, nAddress, done.Reason()),
                kLogRed);
        m_view.OnRetry(nAddress, done.Reason());
        m_channel.MakeQuiet();
    }
}

CResult<> CLoader::WriteBlockRetried(const FirmwareBlock& block)
{
    // Sent again whole, from its set-address: the device's address moved on
    // with every write it carried out, and writing the same bytes again at
    // their address is harmless.
    return Retried(static_cast<uint32_t>(block.address), false,
                   [&] { return m_channel.WriteBlock(block.address, block.length, block.data); });
}

CResult<> CLoader::ReadBlockRetried(uint32_t nAddress, int nLength, uint8_t* pBuffer)
{
    // A read changes nothing: asking again is harmless whatever the device said.
    return Retried(nAddress, true, [&] { return m_channel.ReadBlock(static_cast<int>(nAddress), nLength, pBuffer); });
}

CResult<> CLoader::IapExchange(uint8_t nCode, uint8_t* pFrame)
{
    // Leaving IAP mode is sent again too: a device that lost the request is
    // still in IAP mode and leaves now. One that lost only the reply has left
    // already; if its application does not take the leave again, the leave
    // fails as it would have without retries.
    // The reply lands where the request was: each try sends the request.
    uint8_t request[kIapFrameLength];
    std::memcpy(request, pFrame, sizeof request);
    return Retried(kNoBlockAddress, false, [&] {
        std::memcpy(pFrame, request, sizeof request);
        return m_channel.IapCommand(nCode, pFrame, kIapFrameLength, kIapFrameLength);
    });
}

void CLoader::NoteEndFault()
{
    m_result.bPassingFault = IsPassingFault(m_channel.LastFault());
}
