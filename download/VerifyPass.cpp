// Reads the image back from the device and compares it byte by byte.
// "mismatchings" and the other log lines are the system's own texts, kept
// word for word on purpose; other languages have them from the catalog.
#include <fmt/format.h>

#include "download/CLoader.h"

EVerifyResult CLoader::VerifyImage()
{
    LogLine(text::Tr("-- Verifying ..."), kLogBlack);
    m_view.OnPassBegun(ERunPass::kVerify);
    m_view.BeginProgress(static_cast<int>(m_image.size()));
    if (m_image.empty()) {
        LogLine(text::Tr("-- Verify successfully."), kLogBlue);
        return EVerifyResult::kVerified;
    }
    int nMismatches = 0;
    if (m_channel.Window() > 1) {
        if (const EVerifyResult read = VerifyAhead(nMismatches); read != EVerifyResult::kVerified)
            return read;
    } else {
        uint8_t readBack[kFlashMaxRead];
        for (const FirmwareBlock& block : m_image) {
            if (!m_bRunning.load())
                return EVerifyResult::kCancelled;
            if (!ReadBlockRetried(static_cast<uint32_t>(block.address), block.length, readBack))
                return ReadFailed(block);
            CompareBlock(block, readBack, nMismatches);
        }
    }
    if (nMismatches > 0) {
        // The original says "mismatchings" for one as for many.
        LogLine(text::TrFormatPlural("## Total {} mismatchings found.", "## Total {} mismatchings found.",
                                     static_cast<uint64_t>(nMismatches), nMismatches),
                kLogRed);
        LogLine(text::Tr("## Verify failed."), kLogRed);
        return EVerifyResult::kMismatch;
    }
    LogLine(text::Tr("-- Verify successfully."), kLogBlue);
    return EVerifyResult::kVerified;
}

EVerifyResult CLoader::VerifyAhead(int& nMismatches)
{
    // Each block is compared once its read is answered, in order, so the
    // lines come as the strict pass logs them.
    size_t nCompared = 0;
    const CBlockDone done = [&](int nTag, const uint8_t* pRead) {
        CompareBlock(m_image[static_cast<size_t>(nTag)], pRead, nMismatches);
        nCompared = static_cast<size_t>(nTag) + 1;
    };
    size_t nNext = 0;
    int nTriesHere = 0;
    int nFailedAt = -1;
    // After a failed read, the reads go out again from the first block not
    // yet compared, once the line is quiet: a read changes nothing, so only
    // a port gone, or the retries used up at one block, ends the pass.
    const auto readAgain = [&](const CResult<>& failed) {
        const int nFailed = m_channel.FailedTag();
        nTriesHere = nFailed == nFailedAt ? nTriesHere + 1 : 1;
        nFailedAt = nFailed;
        if (nTriesHere > m_request.nRetries || m_channel.LastFault() == EExchangeFault::kLine || !m_bRunning.load() ||
            !m_channel.Resynchronise(0))
            return false;
        const uint32_t nAddress = static_cast<uint32_t>(m_image[static_cast<size_t>(nFailed)].address);
        ++m_result.nRetries;
        LogLine(text::TrFormat("-- Retry {} of {} at {:06x}H: {}", nTriesHere, m_request.nRetries, nAddress,
                               failed.Reason()),
                kLogRed);
        m_view.OnRetry(nAddress, failed.Reason());
        nNext = nCompared;
        return true;
    };
    while (nNext <= m_image.size()) {
        if (nNext == m_image.size()) {
            const CResult<> finished = m_channel.FinishPosted(done);
            if (finished)
                break;
            if (!readAgain(finished))
                return ReadFailed(m_image[static_cast<size_t>(m_channel.FailedTag())]);
            continue;
        }
        if (!m_bRunning.load()) {
            if (!m_channel.FinishPosted(done))
                return ReadFailed(m_image[static_cast<size_t>(m_channel.FailedTag())]);
            return EVerifyResult::kCancelled;
        }
        const FirmwareBlock& block = m_image[nNext];
        if (const CResult<> posted =
                m_channel.PostReadBlock(static_cast<int>(nNext), block.address, block.length, done);
            !posted) {
            if (!readAgain(posted))
                return ReadFailed(m_image[static_cast<size_t>(m_channel.FailedTag())]);
            continue;
        }
        ++nNext;
    }
    return EVerifyResult::kVerified;
}

void CLoader::CompareBlock(const FirmwareBlock& block, const uint8_t* pRead, int& nMismatches)
{
    const uint16_t nCompared = m_request.eKind == ERunKind::kVerify ? block.given : kAllGiven;
    for (int i = 0; i < block.length; ++i) {
        if (((nCompared >> i) & 1) != 0 && pRead[i] != block.data[i]) {
            LogLine(text::TrFormat("++  Addr={:06x}H, W={:02x}H, R={:02x}H.",
                                   static_cast<uint32_t>(block.address) + static_cast<uint32_t>(i), block.data[i],
                                   pRead[i]),
                    kLogDarkRed);
            ++nMismatches;
        }
    }
    m_view.StepProgress();
}

EVerifyResult CLoader::ReadFailed(const FirmwareBlock& block)
{
    LogReadError(static_cast<uint32_t>(block.address), block.length);
    return EVerifyResult::kReadError;
}

void CLoader::LogReadError(uint32_t nAddress, int nLength)
{
    NoteEndFault();
    LogLine(text::TrFormat("##  Read error: Addr=0x{:06x},Offset=0x{:04x},Len=0x{:x}", nAddress, nAddress,
                           static_cast<uint32_t>(nLength)),
            kLogRed);
}
