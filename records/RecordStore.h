#pragma once
// Where the records of runs go: a SQLite file on one station, or a
// PostgreSQL server that a line of stations shares (with a local SQLite
// spool for the records made while it cannot be reached). Every value goes
// to the database as a parameter, never as SQL text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "records/RunRecord.h"

// The schema version the tool writes; a store holding another is refused,
// one holding an older is migrated in one transaction.
constexpr int kRecordSchemaVersion = 1;

class CRecordStore {
public:
    virtual ~CRecordStore() = default;

    // The run's record, unended, as its run starts. Writes are idempotent by
    // run id: a record the store holds already is not made twice.
    virtual CResult<> Begin(const SRunRecord& record) = 0;
    // The run's ended record, replacing what Begin wrote (or made whole when
    // Begin's record never reached the store).
    virtual CResult<> Finish(const SRunRecord& record) = 0;
    // The next serial number of the counter strCounter (made at nStart when
    // new), the counter moved on by nStep, and the number marked spent by
    // strRunId, all in one transaction: no two callers ever get one number.
    // Refused when the store that keeps the counter cannot be reached: a
    // station never makes a number up.
    virtual CResult<uint64_t> TakeSerial(const std::string& strCounter, uint64_t nStart, uint64_t nStep,
                                         const std::string& strRunId) = 0;
    // The number TakeSerial would give next from strCounter, for a display
    // (another station may take it first); nStart when the counter is new.
    virtual CResult<uint64_t> NextSerial(const std::string& strCounter, uint64_t nStart) = 0;
    // The records the filter takes, oldest first.
    virtual CResult<std::vector<SRunRecord>> List(const SRecordFilter& filter) = 0;
    // The store for the log: a file's path, or the server's host and
    // database; never a password.
    virtual std::string Describe() const = 0;
};

// Whether strTarget names a PostgreSQL server ("postgresql://...",
// "postgres://..." or "key=value ..." connection text) rather than a SQLite file.
bool IsServerTarget(const std::string& strTarget);

// Why strTarget must not be given on a command line or in a settings file:
// it holds a password, which shows in the process list and stays in files.
// Empty when it holds none.
std::string PasswordInTargetProblem(const std::string& strTarget);

// What a store is opened for. A listing only reads: a SQLite file opened for
// reading is never made, never switched to the write-ahead log and never
// given tables, so a user who may only read the file can list it.
enum class ERecordAccess { kWrite, kRead };

// Opens (creating or migrating the schema as needed) the store strTarget
// names. A server that cannot be reached is no failure: its records go to the
// SQLite spool at strSpoolPath until it can, and are sent then, exactly once
// by run id. A malformed target, a file that is not a database, a schema of
// another version or a file that cannot be written is refused, with the reason.
// With ERecordAccess::kRead a SQLite file must exist and hold records already,
// and needs only to be readable.
CResult<std::unique_ptr<CRecordStore>> OpenRecordStore(const std::string& strTarget, const std::string& strSpoolPath,
                                                       ERecordAccess eAccess = ERecordAccess::kWrite);
