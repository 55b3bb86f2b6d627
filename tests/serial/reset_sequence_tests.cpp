// The reset sequence as an operator writes it: steps, presets, and the words
// that name a bad step.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/ResetSequence.h"

namespace {

using Steps = std::vector<SResetStep>;

// Dtr, Rts and Wait build the expected steps as {action, value} pairs. In the cases below the
// value is the line level (0 or 1) for Dtr and Rts, and a count of milliseconds for Wait.
SResetStep Dtr(int n)
{
    return {EResetAction::kDtr, n};
}
SResetStep Rts(int n)
{
    return {EResetAction::kRts, n};
}
SResetStep Wait(int n)
{
    return {EResetAction::kWait, n};
}

// Each case checks a round trip: the text is parsed, the steps are compared, and then the steps
// are written back. The written form is always uppercase, has no spaces and puts '|' between
// steps, so " d1 | w0 |r0 " comes back as "D1|W0|R0". Preset names match in any case and are
// written out as their steps. "none" and the empty text both give no steps and write back as "".
TEST(ResetSequence, GoodTextsAndPresetsGiveTheirSteps)
{
    const struct {
        const char* pText;
        Steps steps;
        const char* pWritten;  // ResetSequenceText of the steps
    } cases[] = {
        {"D0|R1|W100|D1|R0|W50", {Dtr(0), Rts(1), Wait(100), Dtr(1), Rts(0), Wait(50)}, "D0|R1|W100|D1|R0|W50"},
        {" d1 | w0 |r0 ", {Dtr(1), Wait(0), Rts(0)}, "D1|W0|R0"},
        {"W10000", {Wait(10000)}, "W10000"},
        {"dtr-pulse", {Dtr(1), Wait(50), Dtr(0), Wait(100)}, "D1|W50|D0|W100"},
        {"RTS-Pulse", {Rts(1), Wait(50), Rts(0), Wait(100)}, "R1|W50|R0|W100"},
        {"dtr-rts", {Dtr(0), Rts(1), Wait(100), Dtr(1), Rts(0), Wait(50), Dtr(0)}, "D0|R1|W100|D1|R0|W50|D0"},
        {"none", {}, ""},
        {"", {}, ""},
    };
    // ASSERT_TRUE leaves the test at the first failed parse, so *steps is never read from a failed
    // result.
    for (const auto& c : cases) {
        const CResult<Steps> steps = ParseResetSequence(c.pText);
        ASSERT_TRUE(steps) << c.pText << ": " << steps.Reason();
        EXPECT_EQ(*steps, c.steps) << c.pText;
        EXPECT_EQ(ResetSequenceText(*steps), c.pWritten) << c.pText;
    }
}

// Reasons are matched with find, so a case may pin only part of a reason, as "'D' is neither a
// reset preset" does. Steps are counted from 1, and an empty step between two bars or after a
// trailing bar still counts: "D1|W50|" fails at step 3. W10000 parses in the test above and W10001
// fails here, so the limit on a wait is 10000 ms inclusive.
TEST(ResetSequence, BadTextsNameTheStepAndWhatAStepMayBe)
{
    const std::string strForms = "is not D0, D1, R0, R1 or W<milliseconds>";
    const struct {
        std::string strText;
        std::string strReason;
    } cases[] = {
        {"D1|W50|D2", "step 3 'D2' of the reset sequence " + strForms},
        {"D1||D0", "step 2 '' of the reset sequence " + strForms},
        {"D1|W50|", "step 3 '' of the reset sequence " + strForms},
        {"X1|D0", "step 1 'X1' of the reset sequence " + strForms},
        {"D1|W-5", "step 2 'W-5' of the reset sequence " + strForms},
        {"D1|W1.5", "step 2 'W1.5' of the reset sequence " + strForms},
        {"D1|W10001", "step 2 'W10001' of the reset sequence waits longer than 10000 ms"},
        {"dtr-puls",
         "'dtr-puls' is neither a reset preset (dtr-pulse, rts-pulse, dtr-rts, none) nor steps such as D1|W50|D0|W100"},
        {"D", "'D' is neither a reset preset"},
        // A control character is shown, not sent to the operator's terminal.
        {"D1|\x1b[2J", "step 2 '\\x1B[2J' of the reset sequence"},
    };
    for (const auto& c : cases) {
        const CResult<Steps> steps = ParseResetSequence(c.strText);
        ASSERT_FALSE(steps) << c.strText;
        EXPECT_NE(steps.Reason().find(c.strReason), std::string::npos) << c.strText << ": " << steps.Reason();
    }
    // A typing error cannot make a sequence of minutes.
    std::string strLong = "D1";
    // "D1" plus 32 copies of "|W10" makes 33 steps, one over the limit. Cutting the last 4
    // characters removes one "|W10" and leaves exactly 32 steps, which must parse. The two checks
    // together fix the limit at exactly 32.
    for (int i = 0; i < 32; ++i)
        strLong += "|W10";
    const CResult<Steps> tooLong = ParseResetSequence(strLong);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.Reason(), "the reset sequence has more than 32 steps");
    EXPECT_TRUE(ParseResetSequence(strLong.substr(0, strLong.size() - 4)));
}

// Every preset that ResetPresets lists must show both its name and its steps text in the help, and
// those steps must parse. The final check pins the layout "name (steps)" for one preset.
TEST(ResetSequence, TheHelpShowsEachPresetWithItsSteps)
{
    const std::string strHelp = ResetPresetsHelp();
    for (const SResetPreset& preset : ResetPresets()) {
        EXPECT_NE(strHelp.find(preset.pName), std::string::npos) << preset.pName;
        EXPECT_NE(strHelp.find(preset.pSteps), std::string::npos) << preset.pName;
        // Each preset is a sequence the parser takes.
        EXPECT_TRUE(ParseResetSequence(preset.pSteps)) << preset.pName;
    }
    EXPECT_NE(strHelp.find("dtr-pulse (D1|W50|D0|W100)"), std::string::npos) << strHelp;
}

}  // namespace
