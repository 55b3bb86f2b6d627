// The reset through the modem lines, run once the port is open and before
// identify: for a board whose application answers nothing, but whose reset
// pin the adapter's DTR or RTS drives, so that its bootloader is listening
// when the run speaks.
#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "download/CLoader.h"

namespace {

const char* LineName(EResetAction eAction)
{
    return eAction == EResetAction::kDtr ? "DTR" : "RTS";
}

}  // namespace

ERunEnd CLoader::ConnectionEnd() const
{
    return m_bRunning.load() ? ERunEnd::kConnectionFailed : ERunEnd::kCancelled;
}

bool CLoader::WaitUnlessStopped(int nMilliseconds)
{
    // In slices: a stop is heard within one, however long the wait.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        if (!m_bRunning.load())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
    }
    return m_bRunning.load();
}

bool CLoader::ResetDevice()
{
    const std::vector<SResetStep>& steps = m_request.resetSteps;
    if (steps.empty())
        return true;
    // A sequence cut short must not leave the board held in reset (or in its
    // boot mode) by a line it asserted: those are released again.
    bool bAsserted[2] = {false, false};
    const auto releaseAsserted = [this, &bAsserted] {
        for (EModemLine line : {EModemLine::kDtr, EModemLine::kRts}) {
            if (bAsserted[static_cast<int>(line)])
                (void)m_channel.SetModemLine(line, false);
        }
    };
    for (const SResetStep& step : steps) {
        if (step.eAction == EResetAction::kWait) {
            if (WaitUnlessStopped(step.nValue))
                continue;
            releaseAsserted();
            LogLine(text::Tr("## Reset stopped: nothing was sent to the device."), kLogRed);
            return false;
        }
        const EModemLine line = step.eAction == EResetAction::kDtr ? EModemLine::kDtr : EModemLine::kRts;
        const CResult<EModemControl> set = m_channel.SetModemLine(line, step.nValue != 0);
        if (set && *set == EModemControl::kSet)
            bAsserted[static_cast<int>(line)] = step.nValue != 0;
        // Without a reset the device may still be listening (a bootloader
        // that waits, an application that answers): identify decides, as it
        // does without a reset. Its waits are left out too, since they only
        // give a bootloader time to start after the reset.
        if (set && *set == EModemControl::kNoModemLines) {
            LogLine(text::Tr("-- Reset: this port has no modem lines (DTR, RTS); the run goes on without a reset."),
                    kLogBlue);
            return true;
        }
        if (!set) {
            releaseAsserted();
            LogLine(text::TrFormat("## Reset: {} could not be set ({}); the run goes on without a reset.",
                                   LineName(step.eAction), set.Reason()),
                    kLogRed);
            return true;
        }
    }
    LogLine(text::TrFormat("-- Reset: {}", ResetSequenceText(steps)), kLogBlack);
    return true;
}
