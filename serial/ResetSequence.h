#pragma once
// A reset through the adapter's modem-control lines, for boards whose reset
// (or boot) pin is wired to DTR or RTS: a short text of steps such as
// "D1|W50|D0|W100", or the name of a common wiring. D and R set DTR and RTS,
// 1 asserting the line (the adapter's pin goes low) and 0 releasing it (high);
// W waits that many milliseconds.
#include <span>
#include <string>
#include <vector>

#include "core/Result.h"

enum class EResetAction { kDtr, kRts, kWait };

struct SResetStep {
    EResetAction eAction = EResetAction::kWait;
    // A line: 1 asserted, 0 released. A wait: milliseconds.
    int nValue = 0;

    bool operator==(const SResetStep&) const = default;
};

// The longest single wait, and the most steps a sequence may have: enough
// for any wiring, and a typing error cannot stall a run for minutes.
constexpr int kMaxResetWaitMs = 10000;
constexpr size_t kMaxResetSteps = 32;

// A named sequence for a common wiring.
struct SResetPreset {
    const char* pName;
    const char* pSteps;
    const char* pWiring;  // what it is for, for the help
};
std::span<const SResetPreset> ResetPresets();

// A preset's name (any case), or steps joined by "|" (each D0, D1, R0, R1 or
// W and 0 to kMaxResetWaitMs milliseconds; blanks around a step and the case
// of its letter do not matter). An empty text is no reset. The reason names
// the bad step and what a step may be.
CResult<std::vector<SResetStep>> ParseResetSequence(const std::string& strText);
// The steps as the text they are written as: "D1|W50|D0|W100".
std::string ResetSequenceText(const std::vector<SResetStep>& steps);
// The presets for a help text: "dtr-pulse (D1|W50|D0|W100): ...; ...".
std::string ResetPresetsHelp();
