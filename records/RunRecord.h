#pragma once
// The record of one run, as the stores keep it: who ran what on which board,
// and how it ended. A record is begun as the run starts (unended) and
// finished once its outcome is known, both by its run id, so that a process
// killed in between leaves a run that shows as unended rather than none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"

struct SRunRecord {
    std::string strRunId;     // a random (version 4) UUID, lower case
    std::string strStartUtc;  // "2026-12-13T01:02:03.456Z"
    std::string strEndUtc;    // empty while the run has not ended
    std::string strStation;   // the settings' Station=, else the host name
    std::string strOperator;  // the settings' Operator=, else the user's login name
    std::string strPort;
    std::string strUsbVendor;  // empty where the platform does not know them
    std::string strUsbProduct;
    std::string strUsbSerial;
    std::string strFileName;
    std::string strFileSha256;
    std::string strVersionWritten;       // "A.B.C" of the file, or empty
    std::string strDeviceVersionBefore;  // what the device named before the write, or empty
    // The serial number given to the board, when one was; a number taken
    // from a store is spent with its run, whatever the run's outcome.
    std::optional<uint64_t> nSerialNumber;
    // The per-board bytes given, as text: "SERIAL 0x001000=00000042; PATCH 0x002000=DEADBEEF".
    std::string strBoardData;
    std::string strOutcome;  // the summary's class word; empty while unended
    int nExitStatus = -1;    // -1 while unended
    long long nBytes = 0;
    double dSeconds = 0;
    int nRetries = 0;
};

// A run has ended when its record has an outcome.
inline bool RecordEnded(const SRunRecord& record)
{
    return !record.strOutcome.empty();
}

// Which records a listing takes; an empty field takes all.
struct SRecordFilter {
    std::string strSinceUtc;  // runs that started at or after this time ("2026-12-01" or a full time)
    std::string strStation;
    std::string strFileName;  // matches the file's name as recorded, or its base name
    std::string strOutcome;
};

// A new run id: a version 4 UUID from the system's random source; empty
// when that source fails (the stores refuse a record without an id).
std::string NewRunId();
// The time now, to the millisecond, as the records write it.
std::string RecordTimeNow();
