// A download that writes only what changed: the memory under the image is
// read first, and the blocks the device already holds are left out of the
// write and the verify pass. Those were just read back equal byte for byte,
// which is all the verify pass would have done with them.
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "download/CLoader.h"

namespace {

// A download writes every byte of a block, the 0xFF that fills it out
// included, so the device holds the block only when it holds all of them.
bool HoldsBlock(const FirmwareBlock& block, const uint8_t* pRead)
{
    return std::memcmp(block.data, pRead, static_cast<size_t>(block.length)) == 0;
}

}  // namespace

std::vector<SReadSpan> ReadSpansOf(const FirmwareImage& image)
{
    // A read command brings up to kMaxReadBlock bytes, so a run of adjacent
    // blocks costs one exchange where the verify pass spends one on each.
    // Spans stay within the device's 24 address bits, which is all a
    // set-address command carries.
    std::vector<SReadSpan> spans;
    for (size_t i = 0; i < image.size(); ++i) {
        const uint32_t nAddress = static_cast<uint32_t>(image[i].address);
        const int nLength = image[i].length;
        if (!spans.empty()) {
            SReadSpan& last = spans.back();
            const uint64_t nEnd = uint64_t {last.nAddress} + static_cast<uint64_t>(last.nLength);
            if (nEnd == nAddress && last.nLength + nLength <= kMaxReadBlock &&
                (last.nAddress % kDeviceAddressSpace) + static_cast<uint64_t>(last.nLength + nLength) <=
                    kDeviceAddressSpace) {
                last.nLength += nLength;
                ++last.nCount;
                continue;
            }
        }
        spans.push_back({nAddress, nLength, i, 1});
    }
    return spans;
}

ERunEnd CLoader::KeepChangedBlocks()
{
    LogLine(text::Tr("-- Reading the device first, to write only the blocks that differ ..."), kLogBlack);
    m_view.OnPassBegun(ERunPass::kRead);
    m_view.BeginProgress(static_cast<int>(m_image.size()));
    // The reads go as the writes will: sent ahead when the run has a window.
    m_channel.SetWindow(m_request.nWindow);
    const std::vector<SReadSpan> spans = ReadSpansOf(m_image);
    std::vector<char> vecHeld(m_image.size(), 0);
    const CBlockDone note = [&](int nTag, const uint8_t* pRead) {
        const SReadSpan& span = spans[static_cast<size_t>(nTag)];
        for (size_t i = span.nFirst; i < span.nFirst + span.nCount; ++i) {
            vecHeld[i] = HoldsBlock(m_image[i], pRead);
            pRead += m_image[i].length;
            m_view.StepProgress();
        }
    };
    const EVerifyResult read = ReadSpans(spans, note);
    if (read == EVerifyResult::kCancelled)
        return WriteStopped();
    if (read != EVerifyResult::kVerified) {
        // Nothing was written: the device keeps what it held and leaves IAP
        // mode, as after a verify pass that could not read it.
        if (!DisconnectDevice())
            LogLine(text::Tr("## Flash  disconnect  Error !"), kLogRed);
        LogLine(text::Tr("## Download failed: the device could not be read before writing; nothing was written."),
                kLogRed);
        return ERunEnd::kVerifyFailed;
    }

    FirmwareImage changed;
    for (size_t i = 0; i < m_image.size(); ++i) {
        if (!vecHeld[i])
            changed.push_back(m_image[i]);
    }
    const size_t nSkipped = m_image.size() - changed.size();
    m_result.nSkippedBlocks = static_cast<int>(nSkipped);
    LogLine(text::TrFormat("-- Blocks the device already holds: {} of {}, skipped; {} to write.", nSkipped,
                           m_image.size(), changed.size()),
            kLogBlack);
    // The write and the verify pass walk the changed blocks alone, through
    // the same paths as a whole image.
    m_image = std::move(changed);
    return ERunEnd::kSuccess;
}

EVerifyResult CLoader::ReadSpans(const std::vector<SReadSpan>& spans, const CBlockDone& onRead)
{
    const auto failed = [&](size_t nSpan) {
        LogReadError(spans[nSpan].nAddress, spans[nSpan].nLength);
        return EVerifyResult::kReadError;
    };
    const bool bAhead = m_channel.Window() > 1;
    uint8_t buffer[kFlashMaxRead];
    for (size_t i = 0; i < spans.size(); ++i) {
        const SReadSpan& span = spans[i];
        if (!m_bRunning.load()) {
            // What was sent is answered first, as a stopped verify pass does.
            if (bAhead && !m_channel.FinishPosted(onRead))
                return failed(static_cast<size_t>(m_channel.FailedTag()));
            return EVerifyResult::kCancelled;
        }
        const int nAddress = static_cast<int>(span.nAddress);
        if (!bAhead) {
            if (!ReadBlockRetried(span.nAddress, span.nLength, buffer))
                return failed(i);
            onRead(static_cast<int>(i), buffer);
        } else if (!m_channel.PostReadBlock(static_cast<int>(i), nAddress, span.nLength, onRead)) {
            return failed(static_cast<size_t>(m_channel.FailedTag()));
        }
    }
    if (bAhead && !m_channel.FinishPosted(onRead))
        return failed(static_cast<size_t>(m_channel.FailedTag()));
    return EVerifyResult::kVerified;
}
