// The write whose window finds itself: how many flash commands a device
// takes ahead of their replies is learnt from the device, by halving at each
// wrong reply, never by trusting a reply that may belong to another command.
#include <algorithm>

#include <fmt/format.h>

#include "download/CLoader.h"

namespace {

// The least wait for each byte still due after a wrong reply: a device that
// keeps up answers those back to back, so a gap this long means a reply was
// lost, not that the device is slow.
constexpr int kDrainFloorMs = 250;

std::string BlockAddress(const FirmwareBlock& block)
{
    return fmt::format("{:06x}H", static_cast<uint32_t>(block.address));
}

}  // namespace

void CLoader::BlockConfirmed(size_t nBlock)
{
    if (nBlock < m_nConfirmedBlocks)
        return;  // sent again after a wrong reply: already counted
    for (; m_nConfirmedBlocks <= nBlock; ++m_nConfirmedBlocks) {
        m_result.nBytesWritten += m_image[m_nConfirmedBlocks].length;
        m_view.StepProgress();
    }
}

CResult<> CLoader::PostBlocksFrom(size_t nFrom, bool& bStopped)
{
    const CBlockDone done = [this](int nTag, const uint8_t*) { BlockConfirmed(static_cast<size_t>(nTag)); };
    bStopped = false;
    for (size_t i = nFrom; i < m_image.size(); ++i) {
        if (!m_bRunning.load()) {
            bStopped = true;
            break;
        }
        const FirmwareBlock& block = m_image[i];
        if (const CResult<> posted =
                m_channel.PostWriteBlock(static_cast<int>(i), block.address, block.length, block.data, done);
            !posted)
            return posted;
    }
    return m_channel.FinishPosted(done);
}

ERunEnd CLoader::WriteImageAuto()
{
    m_nConfirmedBlocks = 0;
    int nWindow = std::clamp(m_request.nWindow > 1 ? m_request.nWindow : kAutoWindowStart, 1, kMaxWindow);
    // Each byte a device that keeps up owes comes within a few exchanges.
    const long long nFastestMs = std::max(0LL, m_result.nRoundTripUs / 1000);
    m_channel.SetDrainWaitMs(static_cast<int>(std::max<long long>(kDrainFloorMs, 8 * nFastestMs)));
    const int nQuietMs = static_cast<int>(2 * nFastestMs);
    // A fixed window run with retries recovers the same way, keeping its
    // width: each recovery is one of its retries.
    const bool bHalves = m_request.bWindowAuto;
    size_t nFrom = 0;
    int nLastFailed = -1;
    while (nFrom < m_image.size() && nWindow > 1) {
        m_channel.SetWindow(nWindow);
        bool bStopped = false;
        const CResult<> pass = PostBlocksFrom(nFrom, bStopped);
        if (pass) {
            if (bStopped)
                return WriteStopped();
            nFrom = m_image.size();
            break;
        }
        // A device that said "no" where its reply was due, or a line that
        // cannot take the bytes that make it quiet, ends the run as a
        // strict failure would.
        if (m_channel.RefusedInPlace() || !m_channel.Resynchronise(nQuietMs))
            return WriteFailedAhead(pass.Failure());
        const int nFailed = m_channel.FailedTag();
        const auto [nFirst, nLast] = m_channel.UnconfirmedTags();
        // A block that fails again before anything after it was confirmed
        // does not fail for the window: a device that stopped answering
        // gets one strict try, not a wait at every width.
        nWindow = nFailed == nLastFailed ? 1 : bHalves ? nWindow / 2 : nWindow;
        nLastFailed = nFailed;
        if (!bHalves) {
            ++m_result.nRetries;
            m_view.OnRetry(static_cast<uint32_t>(m_image[static_cast<size_t>(nFailed)].address), pass.Reason());
        }
        if (nFirst == nFailed || nFirst < 0) {
            // Every reply before the failed block stands where it was due.
            nFrom = static_cast<size_t>(nFailed);
            LogLine(text::TrFormat("## {} Send-ahead goes on from {} with a window of {}.", pass.Reason(),
                                   BlockAddress(m_image[nFrom]), nWindow),
                    kLogRed);
        } else {
            // Any reply since the last confirmed block may be the lost one.
            const int nBlocks = nLast - nFirst + 1;
            LogLine(text::TrFormatPlural("## {} Reading back {} block from {} to {}.",
                                         "## {} Reading back {} blocks from {} to {}.", static_cast<uint64_t>(nBlocks),
                                         pass.Reason(), nBlocks, BlockAddress(m_image[static_cast<size_t>(nFirst)]),
                                         BlockAddress(m_image[static_cast<size_t>(nLast)])),
                    kLogRed);
            if (const ERunEnd rewritten = RewriteChanged(nFirst, nLast); rewritten != ERunEnd::kSuccess)
                return rewritten;
            BlockConfirmed(static_cast<size_t>(nLast));
            nFrom = static_cast<size_t>(nLast) + 1;
            LogLine(text::TrFormat("-- Send-ahead goes on with a window of {}.", nWindow), kLogRed);
        }
    }
    // What is left goes strictly: a failure there is the device's answer.
    m_channel.SetWindow(1);
    for (; nFrom < m_image.size(); ++nFrom) {
        if (!m_bRunning.load())
            return WriteStopped();
        const FirmwareBlock& block = m_image[nFrom];
        if (const CResult<> written = WriteBlockStrict(block); !written)
            return WriteFailed(block, written.Failure());
        BlockConfirmed(nFrom);
    }
    // The verify pass reads at the window that worked, and a reply it misses
    // ends it as any other run's.
    m_channel.SetWindow(nWindow);
    m_channel.SetDrainWaitMs(kLinkTimeoutMs);
    if (bHalves) {
        m_result.nSettledWindow = nWindow;
        LogLine(text::TrFormat("-- Send-ahead settled on a window of {}.", nWindow), kLogBlack);
    }
    return ERunEnd::kSuccess;
}

ERunEnd CLoader::RewriteChanged(int nFirst, int nLast)
{
    m_channel.SetWindow(1);
    uint8_t buffer[kFlashMaxRead];
    int nRewritten = 0;
    for (int i = nFirst; i <= nLast; ++i) {
        if (!m_bRunning.load())
            return WriteStopped();
        const FirmwareBlock& block = m_image[static_cast<size_t>(i)];
        if (const CResult<> read = ReadBlockRetried(static_cast<uint32_t>(block.address), block.length, buffer);
            !read) {
            Log(fmt::format("## {}\r\n", read.Reason()), kLogRed);
            LogReadError(static_cast<uint32_t>(block.address), block.length);
            m_channel.ClosePort();
            return ERunEnd::kWriteFailed;
        }
        if (std::equal(block.data, block.data + block.length, buffer))
            continue;
        if (const CResult<> written = WriteBlockStrict(block); !written)
            return WriteFailed(block, written.Failure());
        ++nRewritten;
    }
    LogLine(text::TrFormatPlural("-- {} block of {} written again.", "-- {} blocks of {} written again.",
                                 static_cast<uint64_t>(nRewritten), nRewritten, nLast - nFirst + 1),
            kLogRed);
    return ERunEnd::kSuccess;
}
