// Takes serial numbers for a test of several stations on one server:
//   postgres_taker TARGET COUNTER START STEP COUNT
// prints each number taken on a line of its own, each for a run of its own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "records/ServerStore.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: postgres_taker TARGET COUNTER START STEP COUNT\n");
        return 2;
    }
    CResult<std::unique_ptr<CRecordStore>> store = OpenServerStore(argv[1], "");
    if (!store) {
        std::fprintf(stderr, "%s\n", store.Reason().c_str());
        return 1;
    }
    const uint64_t nStart = std::strtoull(argv[3], nullptr, 10);
    const uint64_t nStep = std::strtoull(argv[4], nullptr, 10);
    for (int i = 0; i < std::atoi(argv[5]); ++i) {
        CResult<uint64_t> taken = (*store)->TakeSerial(argv[2], nStart, nStep, NewRunId());
        if (!taken) {
            std::fprintf(stderr, "%s\n", taken.Reason().c_str());
            return 1;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(*taken));
    }
    return 0;
}
