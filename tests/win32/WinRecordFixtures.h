#pragma once
// What the Windows records tests share: stations taking numbers from one
// store at once, each a thread with a store of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/RecordStore.h"

struct STakenAtOnce {
    std::set<uint64_t> numbers;         // every number given, once
    size_t nTaken = 0;                  // how many were given in all
    std::vector<std::string> failures;  // why a station stopped early
};

// nStations threads, each opening its store with open(station) and taking
// nEach numbers from the counter "serial" (nStart, nStep), each for a new run.
inline STakenAtOnce TakeNumbersAtOnce(int nStations, int nEach, uint64_t nStart, uint64_t nStep,
                                      const std::function<CResult<std::unique_ptr<CRecordStore>>(int)>& open)
{
    std::vector<std::vector<uint64_t>> taken(nStations);
    std::vector<std::string> failures(nStations);
    std::vector<std::thread> stations;
    for (int nStation = 0; nStation < nStations; ++nStation) {
        stations.emplace_back([&, nStation] {
            CResult<std::unique_ptr<CRecordStore>> store = open(nStation);
            if (!store) {
                failures[nStation] = store.Reason();
                return;
            }
            for (int i = 0; i < nEach; ++i) {
                CResult<uint64_t> number = (*store)->TakeSerial("serial", nStart, nStep, NewRunId());
                if (!number) {
                    failures[nStation] = number.Reason();
                    return;
                }
                taken[nStation].push_back(*number);
            }
        });
    }
    for (std::thread& station : stations)
        station.join();
    STakenAtOnce result;
    for (int nStation = 0; nStation < nStations; ++nStation) {
        result.numbers.insert(taken[nStation].begin(), taken[nStation].end());
        result.nTaken += taken[nStation].size();
        if (!failures[nStation].empty())
            result.failures.push_back(failures[nStation]);
    }
    return result;
}
