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

ERunEnd CLoader::KeepChangedBlocks()
{
    Log("-- Reading the device first, to write only the blocks that differ ...\r\n", kLogBlack);
    m_view.OnPassBegun(ERunPass::kRead);
    m_view.BeginProgress(static_cast<int>(m_image.size()));
    // The reads go as the writes will: sent ahead when the run has a window.
    m_channel.SetWindow(m_request.nWindow);
    std::vector<char> vecHeld(m_image.size(), 0);
    const CBlockDone note = [&](int nTag, const uint8_t* pRead) {
        const size_t nBlock = static_cast<size_t>(nTag);
        vecHeld[nBlock] = HoldsBlock(m_image[nBlock], pRead);
        m_view.StepProgress();
    };
    const EVerifyResult read = ReadEachBlock(note);
    if (read == EVerifyResult::kCancelled)
        return WriteStopped();
    if (read != EVerifyResult::kVerified) {
        // Nothing was written: the device keeps what it held and leaves IAP
        // mode, as after a verify pass that could not read it.
        if (!DisconnectDevice())
            Log("## Flash  disconnect  Error !\r\n", kLogRed);
        Log("## Download failed: the device could not be read before writing; nothing was written.\r\n", kLogRed);
        return ERunEnd::kVerifyFailed;
    }

    FirmwareImage changed;
    for (size_t i = 0; i < m_image.size(); ++i) {
        if (!vecHeld[i])
            changed.push_back(m_image[i]);
    }
    const size_t nSkipped = m_image.size() - changed.size();
    m_result.nSkippedBlocks = static_cast<int>(nSkipped);
    Log(fmt::format("-- Blocks the device already holds: {} of {}, skipped; {} to write.\r\n", nSkipped,
                    m_image.size(), changed.size()),
        kLogBlack);
    // The write and the verify pass walk the changed blocks alone, through
    // the same paths as a whole image.
    m_image = std::move(changed);
    return ERunEnd::kSuccess;
}
