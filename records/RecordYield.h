#pragma once
// The yield of a line, from the records of its runs: per file and station,
// how many runs there were, how they ended, and how many boards passed at
// their first attempt.
#include <map>
#include <string>
#include <vector>

#include "records/RunRecord.h"

struct SYieldRow {
    std::string strFileName;
    std::string strStation;
    int nRuns = 0;  // ended runs
    int nPassed = 0;
    std::map<std::string, int> failedByOutcome;  // outcome word -> runs that ended so
    // Boards whose first ended run of this file was made at this station,
    // and those of them that passed it.
    int nBoards = 0;
    int nFirstPassed = 0;
    int nUnended = 0;  // runs without an outcome: still running, or their process was killed
};

// The outcome word of a run that passed.
inline constexpr const char* kPassedOutcome = "success";

// Which board a run wrote, as far as the record tells: its USB serial when
// known (boards with their own USB-serial chip), else the serial number it
// was given, else nothing but the run itself.
std::string BoardKeyOf(const SRunRecord& record);

// One row per file and station, in order of file name and station. A board
// counts at the station of its earliest ended run of the file, and passed
// first when that run passed: a board that failed at one station and then
// passed at another is no first pass of either. Unended runs are counted
// apart and take no part in the runs, the boards or the yield: the run may
// still be going on.
std::vector<SYieldRow> SummarizeYield(const std::vector<SRunRecord>& records);

// The first-pass yield in percent; 0 for a row without boards.
double FirstPassYieldPercent(const SYieldRow& row);
