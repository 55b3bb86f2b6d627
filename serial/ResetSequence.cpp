#include "serial/ResetSequence.h"

#include <charconv>

#include <fmt/format.h>

#include "core/TextNumber.h"
#include "text/Catalog.h"

namespace {

// Arduino-class boards couple DTR (or RTS) to the reset pin through a
// capacitor, so asserting the line resets the chip and its bootloader starts
// at once; a board wired straight to the pin starts when the line is released.
// The waits cover both: the bootloader is listening when identify comes, well
// inside a start window of a few hundred milliseconds.
constexpr SResetPreset kPresets[] = {
    {"dtr-pulse", "D1|W50|D0|W100", TR_NOOP("reset wired to DTR, as on Arduino-class boards")},
    {"rts-pulse", "R1|W50|R0|W100", TR_NOOP("reset wired to RTS")},
    // Two lines crossed through transistors: RTS holds the chip in reset
    // while DTR holds its boot pin low, so that it starts in its bootloader.
    {"dtr-rts", "D0|R1|W100|D1|R0|W50|D0", TR_NOOP("RTS to reset and DTR to a boot-select pin (ESP-style boards)")},
    {"none", "", TR_NOOP("no reset (overrides Reset= of the settings file)")},
};

constexpr const char* kStepForms = TR_NOOP("D0, D1, R0, R1 or W<milliseconds>");

CResult<SResetStep> ParseStep(std::string_view text)
{
    if (text.size() < 2)
        return CFailure {};
    const char cAction = static_cast<char>(text[0] & ~0x20);  // the letter in upper case
    const std::string_view value = text.substr(1);
    int nValue = 0;
    const auto [pEnd, error] = std::from_chars(value.data(), value.data() + value.size(), nValue);
    if (error != std::errc() || pEnd != value.data() + value.size())
        return CFailure {};
    if (cAction == 'D' || cAction == 'R') {
        if (nValue != 0 && nValue != 1)
            return CFailure {};
        return SResetStep {cAction == 'D' ? EResetAction::kDtr : EResetAction::kRts, nValue};
    }
    if (cAction != 'W' || nValue < 0)
        return CFailure {};
    // The one step refused for its value rather than its form: the caller
    // says so in its own sentence.
    if (nValue > kMaxResetWaitMs)
        return CFailure {"wait too long"};
    return SResetStep {EResetAction::kWait, nValue};
}

std::string PresetNames()
{
    std::string strNames;
    for (const SResetPreset& preset : kPresets)
        strNames += (strNames.empty() ? "" : ", ") + std::string(preset.pName);
    return strNames;
}

}  // namespace

std::span<const SResetPreset> ResetPresets()
{
    return kPresets;
}

CResult<std::vector<SResetStep>> ParseResetSequence(const std::string& strText)
{
    const std::string_view text = TrimWhiteSpace(strText);
    for (const SResetPreset& preset : kPresets) {
        if (EqualsNoCase(text, preset.pName))
            return ParseResetSequence(preset.pSteps);
    }
    std::vector<SResetStep> steps;
    if (text.empty())
        return steps;
    size_t nStart = 0;
    for (size_t nStep = 1;; ++nStep) {
        const size_t nBar = std::min(text.find('|', nStart), text.size());
        const std::string_view stepText = TrimWhiteSpace(text.substr(nStart, nBar - nStart));
        const CResult<SResetStep> step = ParseStep(stepText);
        if (!step && nStep == 1 && nBar == text.size())
            return CFailure {text::TrFormat("'{}' is neither a reset preset ({}) nor steps such as D1|W50|D0|W100",
                                            EscapedText(text, 60), PresetNames())};
        if (!step) {
            const std::string strStep = EscapedText(stepText, 40);
            if (!step.Reason().empty())
                return CFailure {text::TrFormat("step {} '{}' of the reset sequence waits longer than {} ms", nStep,
                                                strStep, kMaxResetWaitMs)};
            return CFailure {
                text::TrFormat("step {} '{}' of the reset sequence is not {}", nStep, strStep, text::Tr(kStepForms))};
        }
        if (steps.size() == kMaxResetSteps)
            return CFailure {text::TrFormat("the reset sequence has more than {} steps", kMaxResetSteps)};
        steps.push_back(*step);
        if (nBar == text.size())
            return steps;
        nStart = nBar + 1;
    }
}

std::string ResetSequenceText(const std::vector<SResetStep>& steps)
{
    std::string strText;
    for (const SResetStep& step : steps) {
        if (!strText.empty())
            strText += '|';
        const char cAction = step.eAction == EResetAction::kDtr ? 'D' : step.eAction == EResetAction::kRts ? 'R' : 'W';
        strText += fmt::format("{}{}", cAction, step.nValue);
    }
    return strText;
}

std::string ResetPresetsHelp()
{
    std::string strHelp;
    for (const SResetPreset& preset : kPresets) {
        if (!strHelp.empty())
            strHelp += "; ";
        const std::string_view wiring = text::Tr(preset.pWiring);
        strHelp += *preset.pSteps ? fmt::format("{} ({}): {}", preset.pName, preset.pSteps, wiring)
                                  : fmt::format("{}: {}", preset.pName, wiring);
    }
    return strHelp;
}
