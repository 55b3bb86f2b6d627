// A result holds the value or the reason, and hands either on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Result.h"

namespace {

CResult<int> Half(int nValue)
{
    if (nValue % 2 != 0)
        return CFailure {std::to_string(nValue) + " is odd"};
    return nValue / 2;
}

// A failure passes up as a result of another type, its reason unchanged.
CResult<> Quarter(int nValue, int& nQuarter)
{
    const CResult<int> half = Half(nValue);
    if (!half)
        return half.Failure();
    const CResult<int> quarter = Half(*half);
    if (!quarter)
        return quarter.Failure();
    nQuarter = *quarter;
    return {};
}

TEST(ResultTest, HoldsTheValueOrTheReason)
{
    const CResult<int> even = Half(8);
    ASSERT_TRUE(even);
    EXPECT_TRUE(even.HasValue());
    EXPECT_EQ(*even, 4);

    const CResult<int> odd = Half(7);
    EXPECT_FALSE(odd);
    EXPECT_EQ(odd.Reason(), "7 is odd");
}

TEST(ResultTest, AFailurePassesUpThroughAnotherType)
{
    const struct {
        int nValue;
        bool bDone;
        const char* pszReason;
        int nQuarter;
    } cases[] = {
        {12, true, nullptr, 3},
        {7, false, "7 is odd", -1},
        {6, false, "3 is odd", -1},  // the second step's reason, not the first's
    };
    for (const auto& c : cases) {
        int nQuarter = -1;
        const CResult<> done = Quarter(c.nValue, nQuarter);
        ASSERT_EQ(done.HasValue(), c.bDone) << c.nValue;
        if (!done) {
            EXPECT_EQ(done.Reason(), c.pszReason) << c.nValue;
        }
        EXPECT_EQ(nQuarter, c.nQuarter) << c.nValue;
    }
}

TEST(ResultTest, TakesAValueThatOnlyMoves)
{
    CResult<std::unique_ptr<std::string>> text = std::make_unique<std::string>("kept");
    ASSERT_TRUE(text);
    EXPECT_EQ(**text, "kept");
    const std::unique_ptr<std::string> pTaken = std::move(*text);
    EXPECT_EQ(*pTaken, "kept");
    EXPECT_FALSE(CResult<std::unique_ptr<std::string>>(CFailure {"none"}));
}

// For a caller that still passes its reason out: the reason is written only
// when the step failed, so an earlier one is not wiped out by a success.
TEST(ResultTest, SucceededHandsTheReasonOutOnlyOnFailure)
{
    std::string strReason = "earlier";
    EXPECT_TRUE(Succeeded(Half(4), strReason));
    EXPECT_EQ(strReason, "earlier");
    EXPECT_FALSE(Succeeded(Half(5), strReason));
    EXPECT_EQ(strReason, "5 is odd");
    EXPECT_TRUE(Succeeded(CResult<>(), strReason));
    EXPECT_FALSE(Succeeded(CResult<>(CFailure {"it is a folder"}), strReason));
    EXPECT_EQ(strReason, "it is a folder");
}

}  // namespace
