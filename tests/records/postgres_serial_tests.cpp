// Eight stations, each a process of its own, take numbers from one counter
// on one server: every number once, none skipped, each recorded by its run.
#include <algorithm>
#include <limits>
#include <sstream>

#include "common/ChildProcess.h"
#include "postgres_fixture.h"
#include "records/ServerStore.h"

namespace {

using CPostgresSerialTest = CPostgresFixture;

TEST_F(CPostgresSerialTest, EightProcessesTakeOneThousandNumbersEachOnceNoneSkipped)
{
    constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();
    // The counter's last thousand numbers: the top of the range is where a
    // number's storage would fail.
    constexpr uint64_t kStart = kLast - 999;
    std::vector<std::unique_ptr<CChildProcess>> stations;
    for (int i = 0; i < 8; ++i)
        stations.push_back(std::make_unique<CChildProcess>(
            RECORDS_TEST_CLIENT,
            std::vector<std::string> {"take", m_server.Target(), "serial", "125", std::to_string(kStart)}));
    std::vector<uint64_t> numbers;
    for (const auto& station : stations) {
        ASSERT_EQ(station->Wait(600000), 0) << station->Err();
        std::istringstream lines(station->Out());
        for (uint64_t n = 0; lines >> n;)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<uint64_t> expected;
    for (uint64_t n = kStart; expected.size() < 1000; ++n)
        expected.push_back(n);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(m_server.Sql("SELECT count(*), count(DISTINCT serial_number), min(serial_number), max(serial_number) "
                           "FROM vantrel_runs"),
              "1000|1000|" + std::to_string(kStart) + "|" + std::to_string(kLast) + "\n");

    // The counter has given its last number.
    CResult<std::unique_ptr<CRecordStore>> store = OpenServerStore(m_server.Target(), "");
    ASSERT_TRUE(store) << store.Reason();
    CResult<uint64_t> more = (*store)->TakeSerial("serial", kStart, 1, NewRunId());
    ASSERT_FALSE(more);
    EXPECT_NE(more.Reason().find("the counter serial is used up"), std::string::npos) << more.Reason();
}

}  // namespace
