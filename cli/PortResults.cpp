/*
 * Maps one port's result to an outcome and reads its word and exit status from OutcomeInfo. A lost
 * record outranks how the run ended. The highest status and the summary table are built from the
 * same per-port results.
 */
#include "cli/PortResults.h"
#include "text/Catalog.h"

#include <algorithm>

#include <fmt/format.h>

namespace {

EOutcome RunOutcome(const SPortResult& result)
{
    // A port refused before its run has no run end, so its outcome comes from the refusal's exit
    // status.
    return result.bStarted ? OutcomeOf(result.end) : OutcomeOfExitStatus(result.nRefusedStatus);
}

EOutcome ResultOutcome(const SPortResult& result)
{
    return result.bRecordLost ? EOutcome::kRecord : RunOutcome(result);
}

}  // namespace

const char* RunClass(const SPortResult& result)
{
    return OutcomeInfo(RunOutcome(result)).pWord;
}

const char* ResultClass(const SPortResult& result)
{
    return OutcomeInfo(ResultOutcome(result)).pWord;
}

int ResultExitStatus(const SPortResult& result)
{
    return OutcomeInfo(ResultOutcome(result)).nExitStatus;
}

int HighestExitStatus(const std::vector<SPortResult>& results)
{
    // Starting from kExitSuccess makes an empty list give success.
    int nExit = kExitSuccess;
    for (const SPortResult& result : results)
        nExit = std::max(nExit, ResultExitStatus(result));
    return nExit;
}

std::string SummaryTable(const std::vector<SPortResult>& results)
{
    // The port column is never narrower than its header "port".
    size_t nPortWidth = 4;
    for (const SPortResult& result : results)
        nPortWidth = std::max(nPortWidth, result.strPort.size());
    std::string strTable =
        fmt::format("{:<{}}  {:<10}  {:>9}  {:>8}  {}\n", "port", nPortWidth, "result", "bytes", "seconds", "device");
    for (const SPortResult& result : results) {
        // Seconds are shown with one decimal, and "-" stands for a device that gave no version.
        strTable += fmt::format("{:<{}}  {:<10}  {:>9}  {:>8.1f}  {}\n", result.strPort, nPortWidth,
                                ResultClass(result), result.nBytes, result.dSeconds,
                                result.strDeviceVersion.empty() ? "-" : result.strDeviceVersion);
    }
    return strTable;
}

std::string SummaryText(const std::vector<SPortResult>& results)
{
    if (results.empty())
        return std::string(text::Tr("no device was plugged in"));
    std::string strTable = SummaryTable(results);
    // The table always ends with a line end, at least after the header, so pop_back always removes
    // a '\n'.
    strTable.pop_back();  // the console ends the line
    return strTable;
}
