/*
 * Maps how a run ended onto the outcome table, and looks outcomes up by value or by exit status.
 * kOutcomes is the one table: Outcomes hands it out whole, OutcomeInfo and OutcomeOfExitStatus
 * search it entry by entry, and ExitStatusOf chains OutcomeOf into OutcomeInfo. Several run ends
 * share one outcome, so an exit status cannot tell which end produced it.
 */
#include "download/RunOutcomes.h"

#include "text/Catalog.h"

namespace {

// Entries stand in the enum's order, which the fallback in OutcomeInfo relies on when it indexes
// by the enumerator's value. The help texts are only marked with TR_NOOP for the catalog and are
// translated where they are shown.
constexpr SOutcome kOutcomes[] = {
    {EOutcome::kSuccess, "success", kExitSuccess,
     TR_NOOP("the image was written, verified without difference (verify: the device holds the file; read: the file "
             "was written), and the device left IAP mode")},
    {EOutcome::kUsage, "usage", kExitUsage,
     TR_NOOP(
         "usage error: an unknown option or subcommand, a missing file argument, malformed text (version, permitted "
         "versions, port, port filter, range, address), one device named twice, AUTOCHECK among several ports; ranges "
         "that are empty or overlap, a read's file whose ending names no format or a .bin for several ranges; "
         "--address "
         "missing for a raw binary file or given for another format; a report that cannot be written, or a report, log "
         "or read's file that is the firmware or the settings file")},
    {EOutcome::kFile, "file", kExitFile,
     TR_NOOP(
         "the file: not found, not readable, rejected by its reader, holding no data, or of no format it reads; found "
         "before any device is touched; for read, the file read into could not be written")},
    {EOutcome::kConnection, "connection", kExitConnection,
     TR_NOOP(
         "the connection: a port that is not there (a COMn nothing stands for, a path that leads nowhere) or does not "
         "open; entering IAP mode or the query refused (a refused identify is no end: the query decides); version not "
         "permitted; downgrade declined; for ports, a port search that failed")},
    {EOutcome::kWrite, "write", kExitWrite, TR_NOOP("a block write failed")},
    {EOutcome::kVerify, "verify", kExitVerify,
     TR_NOOP("the verify pass found differences or could not read the device")},
    {EOutcome::kDisconnect, "disconnect", kExitDisconnect, TR_NOOP("the device did not leave IAP mode")},
    {EOutcome::kCancelled, "cancelled", kExitCancelled, TR_NOOP("cancelled (Ctrl-C)")},
    {EOutcome::kRead, "read", kExitRead,
     TR_NOOP("read: a read command failed or went unanswered; no file was written (verify counts this as 6)")},
    {EOutcome::kRecord, "record", kExitRecord,
     TR_NOOP(
         "the run's record could not be kept: its --report row or its --records record could not be written (a full "
         "disk, say), or no serial number could be taken for the board (the records server cannot be reached, the "
         "list is used up), which ends its run before anything is written; how the run itself ended is the result's "
         "run_class. A report found unwritable before any device is touched is a usage error (2); a records store "
         "that cannot be opened is 10")},
};

}  // namespace

std::span<const SOutcome> Outcomes()
{
    return kOutcomes;
}

const SOutcome& OutcomeInfo(EOutcome outcome)
{
    for (const SOutcome& entry : kOutcomes) {
        if (entry.outcome == outcome)
            return entry;
    }
    // Reached only for a value the table lacks; index 3 is the connection entry because the table
    // follows the enum's order.
    return kOutcomes[static_cast<size_t>(EOutcome::kConnection)];
}

EOutcome OutcomeOf(ERunEnd end)
{
    // Four ends fold into the file outcome: a missing, unknown or unloadable firmware file, and a
    // read's output that could not be written, so ExitStatusOf(kOutputFailed) gives 3. No end maps
    // to usage or record.
    switch (end) {
    case ERunEnd::kSuccess: return EOutcome::kSuccess;
    case ERunEnd::kConnectionFailed: return EOutcome::kConnection;
    case ERunEnd::kFileNotFound:
    case ERunEnd::kUnknownFileKind:
    case ERunEnd::kLoadFailed: return EOutcome::kFile;
    case ERunEnd::kWriteFailed: return EOutcome::kWrite;
    case ERunEnd::kVerifyFailed: return EOutcome::kVerify;
    case ERunEnd::kDisconnectFailed: return EOutcome::kDisconnect;
    case ERunEnd::kCancelled: return EOutcome::kCancelled;
    case ERunEnd::kReadFailed: return EOutcome::kRead;
    case ERunEnd::kOutputFailed: return EOutcome::kFile;
    }
    // Only for a value outside the enum, since the switch lists every enumerator.
    return EOutcome::kConnection;
}

EOutcome OutcomeOfExitStatus(int nExitStatus)
{
    for (const SOutcome& entry : kOutcomes) {
        if (entry.nExitStatus == nExitStatus)
            return entry.outcome;
    }
    // A status that no entry carries, 1 say, counts as usage.
    return EOutcome::kUsage;
}

ERunEnd EndAfterStop(ERunEnd end, bool bStopRequested)
{
    // A stop turns every end but success into a cancel: kWriteFailed with a stop gives kCancelled,
    // exit status 8. Without a stop, the end is returned unchanged.
    return bStopRequested && end != ERunEnd::kSuccess ? ERunEnd::kCancelled : end;
}

int ExitStatusOf(ERunEnd end)
{
    return OutcomeInfo(OutcomeOf(end)).nExitStatus;
}
