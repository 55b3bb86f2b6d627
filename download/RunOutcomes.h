#pragma once
// The outcomes of a run in one table: each with the word the summaries,
// events, reports and records give it, the exit status a script reads, and
// what the command line's help says of it. Everything that shows or records
// an outcome reads it here.
#include <span>
#include <string>

#include "download/RunRequest.h"

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFile = 3;
inline constexpr int kExitConnection = 4;
inline constexpr int kExitWrite = 5;
inline constexpr int kExitVerify = 6;
inline constexpr int kExitDisconnect = 7;
inline constexpr int kExitCancelled = 8;
inline constexpr int kExitRead = 9;
inline constexpr int kExitRecord = 10;

enum class EOutcome { kSuccess, kUsage, kFile, kConnection, kWrite, kVerify, kDisconnect, kCancelled, kRead, kRecord };

struct SOutcome {
    EOutcome outcome;
    const char* pWord;  // "success", "usage", "file", ...
    int nExitStatus;
    const char* pHelp;  // what the help says of it: a catalog text, shown through text::Tr
};

// Every outcome, in the order of their exit statuses.
std::span<const SOutcome> Outcomes();
const SOutcome& OutcomeInfo(EOutcome outcome);
// The outcome of a run that ended so.
EOutcome OutcomeOf(ERunEnd end);
// The outcome of the exit status a port's refusal was given before its run.
EOutcome OutcomeOfExitStatus(int nExitStatus);
// How a run ended once a stop request (Ctrl-C) reached it: a stop that ended
// the run is a cancel, whichever step it was at; a run that went through
// stands, and one that had failed before the stop keeps its own end.
ERunEnd EndAfterStop(ERunEnd end, bool bStopRequested);
// The exit status of a run that ended so.
int ExitStatusOf(ERunEnd end);
