// Run ids and record times: their form, and that ids do not repeat.
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "records/RunRecord.h"

namespace {

TEST(NewRunId, IsARandomVersion4UuidThatDoesNotRepeat)
{
    // The pattern only accepts lowercase hex, requires the version digit 4 at the start of the
    // third group, and requires 8, 9, a or b at the start of the fourth.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    // Which hex digits show at each place: a random source fills them all.
    std::set<char> digitsAtFirst;
    for (int i = 0; i < 5000; ++i) {
        const std::string strId = NewRunId();
        ASSERT_TRUE(std::regex_match(strId, uuid)) << strId;
        EXPECT_TRUE(ids.insert(strId).second) << "given twice: " << strId;
        // Across 5000 ids, each of the 16 hex digits should turn up at the first place; a source
        // that repeats a few values would leave some missing and fail the count below.
        digitsAtFirst.insert(strId[0]);
    }
    EXPECT_EQ(digitsAtFirst.size(), 16u);
}

// The time of a record text, in milliseconds since 1970.
long long MillisecondsOf(const std::string& strTime)
{
    int nYear = 0, nHour = 0, nMinute = 0, nSecond = 0, nMillisecond = 0;
    unsigned nMonth = 0, nDay = 0;
    char chZ = 0;
    // All eight fields must be filled and the last character must be Z, or the result is -1; since
    // -1 lies below any nBefore, the EXPECT_GE then fails.
    if (std::sscanf(strTime.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d.%3d%c", &nYear, &nMonth, &nDay, &nHour, &nMinute,
                    &nSecond, &nMillisecond, &chZ) != 8 ||
        chZ != 'Z')
        return -1;
    using namespace std::chrono;
    // The civil date becomes whole days since 1970; for example, 1970-01-02 is day 1, which is
    // 86400000 ms before the time of day is added.
    const sys_days day = year_month_day(year(nYear), month(nMonth), std::chrono::day(nDay));
    return duration_cast<milliseconds>(day.time_since_epoch()).count() +
           ((nHour * 60LL + nMinute) * 60 + nSecond) * 1000 + nMillisecond;
}

TEST(RecordTimeNow, IsTheUtcTimeToTheMillisecond)
{
    using namespace std::chrono;
    // Both bounds are floored to whole milliseconds, so a time truncated to milliseconds and taken
    // between the two clock reads lies within [nBefore, nAfter].
    const long long nBefore = floor<milliseconds>(system_clock::now()).time_since_epoch().count();
    const std::string strTime = RecordTimeNow();
    const long long nAfter = floor<milliseconds>(system_clock::now()).time_since_epoch().count();
    ASSERT_TRUE(std::regex_match(strTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << strTime;
    const long long nTime = MillisecondsOf(strTime);
    EXPECT_GE(nTime, nBefore) << strTime;
    EXPECT_LE(nTime, nAfter) << strTime;
}

}  // namespace
