#pragma once
// Production stations on the command line: simulated boards, the records a
// store holds, and the results a --json run gives.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "records/RecordStore.h"

// The records the store at strPath holds, oldest first.
inline std::vector<SRunRecord> RecordsIn(const std::string& strPath)
{
    CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(strPath, "");
    EXPECT_TRUE(store) << store.Reason();
    if (!store)
        return {};
    CResult<std::vector<SRunRecord>> records = (*store)->List({});
    EXPECT_TRUE(records) << records.Reason();
    return records ? *records : std::vector<SRunRecord> {};
}

// Every "result" event of --json output.
inline std::vector<nlohmann::json> ResultEvents(const std::string& strOut)
{
    std::vector<nlohmann::json> events;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        const nlohmann::json event = nlohmann::json::parse(strLine, nullptr, false);
        if (event.is_object() && event.value("event", "") == "result")
            events.push_back(event);
    }
    return events;
}

// Boards, each a simulator in a folder of its own.
struct SBoards {
    std::vector<std::unique_ptr<CTempDir>> dirs;
    std::vector<std::unique_ptr<CSimProcess>> sims;

    void Add(std::vector<std::string> args = {})
    {
        dirs.push_back(std::make_unique<CTempDir>());
        sims.push_back(std::make_unique<CSimProcess>(*dirs.back(), std::move(args)));
        EXPECT_TRUE(sims.back()->Ready());
    }
    // "--port" and each board's link, for a run that writes them all at once.
    std::vector<std::string> PortArgs() const
    {
        std::vector<std::string> args;
        for (const auto& pSim : sims)
            args.insert(args.end(), {"--port", pSim->Link()});
        return args;
    }
};

inline SBoards StartBoards(int nCount)
{
    SBoards boards;
    for (int i = 0; i < nCount; ++i)
        boards.Add();
    return boards;
}
