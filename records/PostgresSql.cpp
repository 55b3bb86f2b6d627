// The records' tables and statements on a PostgreSQL server.
#include "records/PostgresSql.h"

#include <limits>

#include "records/RunColumns.h"
#include "text/Catalog.h"

// Several statements in one text, which ExecPostgres sends whole through PQexec when given no
// parameters. numeric(20,0) holds every uint64_t up to 2^64-1, which has 20 digits and is beyond
// what bigint can hold.
const char kPgCreateSchema[] = R"(
CREATE TABLE vantrel_schema (version integer NOT NULL);
CREATE TABLE vantrel_runs (
    run_id text PRIMARY KEY,
    start_utc text NOT NULL DEFAULT '',
    end_utc text NOT NULL DEFAULT '',
    station text NOT NULL DEFAULT '',
    operator text NOT NULL DEFAULT '',
    port text NOT NULL DEFAULT '',
    usb_vendor text NOT NULL DEFAULT '',
    usb_product text NOT NULL DEFAULT '',
    usb_serial text NOT NULL DEFAULT '',
    file_name text NOT NULL DEFAULT '',
    file_sha256 text NOT NULL DEFAULT '',
    version_written text NOT NULL DEFAULT '',
    device_version_before text NOT NULL DEFAULT '',
    serial_number numeric(20,0),
    board_data text NOT NULL DEFAULT '',
    outcome text NOT NULL DEFAULT '',
    exit_status integer NOT NULL DEFAULT -1,
    bytes bigint NOT NULL DEFAULT 0,
    seconds double precision NOT NULL DEFAULT 0,
    retries integer NOT NULL DEFAULT 0);
CREATE INDEX vantrel_runs_by_start ON vantrel_runs (start_utc);
CREATE TABLE vantrel_counters (
    name text PRIMARY KEY,
    next_value numeric(20,0), -- null once the counter has given 2^64-1
    step numeric(20,0) NOT NULL);
)";

// A key of this tool's own: "vantrel".
const char kPgSchemaLock[] = "SELECT pg_advisory_xact_lock(32483730462762348)";
// to_regclass gives null rather than an error for a missing table, so this yields 0 or 1 without
// failing.
const char kPgSchemaFound[] = "SELECT CASE WHEN to_regclass('vantrel_schema') IS NULL THEN 0 ELSE 1 END";
// max over no rows is null, so an empty vantrel_schema reads as version 0.
const char kPgSchemaVersion[] = "SELECT coalesce(max(version), 0) FROM vantrel_schema";
const char kPgMarkSchema[] = "INSERT INTO vantrel_schema (version) VALUES ($1)";
// A new counter is made first, so that two stations taking its first number
// meet at its row (the second waits for the first).
const char kPgMakeCounter[] =
    "INSERT INTO vantrel_counters (name, next_value, step) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING";
// FOR UPDATE holds the row until the caller's transaction ends. A second station's read waits,
// then sees the value the first station moved it to.
const char kPgLockCounter[] = "SELECT next_value FROM vantrel_counters WHERE name = $1 FOR UPDATE";
// The step is written along with the number, so the step a caller passes replaces the one stored.
const char kPgMoveCounter[] = "UPDATE vantrel_counters SET next_value = $2, step = $3 WHERE name = $1";
// Unlike kPgLockCounter, this takes no row lock.
const char kPgReadCounter[] = "SELECT next_value FROM vantrel_counters WHERE name = $1";
// The number is spent by its run from then on: its record carries it even
// when the process ends before the run's own record is written.
const char kPgSpendSerial[] = "INSERT INTO vantrel_runs (run_id, start_utc, serial_number) VALUES ($1, $2, $3) "
                              "ON CONFLICT (run_id) DO UPDATE SET serial_number = excluded.serial_number";

// A function-local static is built once, on the first call, and is thread-safe since C++11. Every
// later call returns the same string.
const std::string& PgBeginSql()
{
    static const std::string s_strSql = RunBeginSql('$');
    return s_strSql;
}

const std::string& PgFinishSql()
{
    static const std::string s_strSql = RunFinishSql('$');
    return s_strSql;
}

std::vector<CSqlValue> PgRunParams(const SRunRecord& record)
{
    // Twenty values in the column order of the schema, the same order in which PgRunFromRow reads
    // them back. An absent serial number goes as SQL NULL, and every number goes as text.
    return {record.strRunId,
            record.strStartUtc,
            record.strEndUtc,
            record.strStation,
            record.strOperator,
            record.strPort,
            record.strUsbVendor,
            record.strUsbProduct,
            record.strUsbSerial,
            record.strFileName,
            record.strFileSha256,
            record.strVersionWritten,
            record.strDeviceVersionBefore,
            record.nSerialNumber ? CSqlValue(SqlText(*record.nSerialNumber)) : std::nullopt,
            record.strBoardData,
            record.strOutcome,
            SqlText(record.nExitStatus),
            SqlText(record.nBytes),
            SqlText(record.dSeconds),
            SqlText(record.nRetries)};
}

// An empty parameter turns its condition off. The regexp removes everything up to the last "/" or
// "\", so "C:\fw\a.bin" and "/x/a.bin" both match "a.bin". start_utc is compared as text, and
// run_id orders runs that share a start.
const std::string& PgSelectRunsSql()
{
    // The file matches by the name recorded or by its base name, after
    // either system's folder separator.
    static const std::string s_strSql =
        "SELECT " + RunColumnList() +
        " FROM vantrel_runs WHERE ($1 = '' OR start_utc >= $1) AND ($2 = '' OR station = $2) AND "
        "($3 = '' OR file_name = $3 OR regexp_replace(file_name, '^.*[/\\\\]', '') = $3) AND "
        "($4 = '' OR outcome = $4) ORDER BY start_utc, run_id";
    return s_strSql;
}

std::vector<CSqlValue> PgFilterParams(const SRecordFilter& filter)
{
    // The order must match $1 to $4 in PgSelectRunsSql.
    return {filter.strSinceUtc, filter.strStation, filter.strFileName, filter.strOutcome};
}

CResult<SRunRecord> PgRunFromRow(const CSqlRow& row)
{
    // A row needs exactly as many columns as kRunColumns. n then walks the row in the order
    // PgRunParams writes it, and null text columns read as empty strings.
    if (row.size() != std::size(kRunColumns))
        return CFailure {text::TrFormat("the server gave a record of {} columns", row.size())};
    SRunRecord record;
    size_t n = 0;
    for (std::string* pText :
         {&record.strRunId, &record.strStartUtc, &record.strEndUtc, &record.strStation, &record.strOperator,
          &record.strPort, &record.strUsbVendor, &record.strUsbProduct, &record.strUsbSerial, &record.strFileName,
          &record.strFileSha256, &record.strVersionWritten, &record.strDeviceVersionBefore})
        *pText = row[n++].value_or("");
    // A null serial leaves the record without one. A value above 2^64-1 fails the row rather than
    // being cut down.
    if (const CSqlValue& serial = row[n++]) {
        uint64_t nSerial = 0;
        if (!ReadSqlNumber(*serial, nSerial))
            return CFailure {text::TrFormat("the run {} holds a serial number past 2^64-1", record.strRunId)};
        record.nSerialNumber = nSerial;
    }
    record.strBoardData = row[n++].value_or("");
    record.strOutcome = row[n++].value_or("");
    // && stops at the first number that fails to read, so the message names only the run, not the
    // column.
    const bool bRead = ReadSqlNumber(row[n++].value_or(""), record.nExitStatus) &&
                       ReadSqlNumber(row[n++].value_or(""), record.nBytes) &&
                       ReadSqlNumber(row[n++].value_or(""), record.dSeconds) &&
                       ReadSqlNumber(row[n++].value_or(""), record.nRetries);
    if (!bRead)
        return CFailure {text::TrFormat("the run {} holds a number this Vantrel cannot read", record.strRunId)};
    return record;
}

// The steps go in this order: make the counter if it is missing, lock and read it, store the next
// number, then record the number on the run. nStart counts only when the row is made. Example:
// next_value 10 with step 5 gives this run 10 and stores 15.
CResult<uint64_t> PgTakeSerial(const CPgFirstValue& exec, const std::string& strCounter, uint64_t nStart,
                               uint64_t nStep, const std::string& strRunId)
{
    if (CResult<CSqlValue> made = exec(kPgMakeCounter, {strCounter, SqlText(nStart), SqlText(nStep)}); !made)
        return made.Failure();
    CResult<CSqlValue> read = exec(kPgLockCounter, {strCounter});
    if (!read)
        return read.Failure();
    uint64_t nNumber = 0;
    // An empty first value also covers a counter row that reads null, which an earlier call left
    // after giving the last number.
    if (!*read || !ReadSqlNumber(**read, nNumber))
        return CFailure {text::TrFormat("the counter {} is used up: it has given its last number, {}", strCounter,
                                        std::numeric_limits<uint64_t>::max())};
    // Past 2^64-1 the counter holds null: this number is its last.
    CSqlValue next;
    // Comparing against max minus nStep keeps the sum from wrapping. With nStep 5, any nNumber
    // above 2^64-6 leaves next null.
    if (nNumber <= std::numeric_limits<uint64_t>::max() - nStep)
        next = SqlText(nNumber + nStep);
    if (CResult<CSqlValue> moved = exec(kPgMoveCounter, {strCounter, next, SqlText(nStep)}); !moved)
        return moved.Failure();
    // The run's row gets the number, with the current time as its start, before its own record is
    // written. If the row already exists, only serial_number changes.
    if (CResult<CSqlValue> spent = exec(kPgSpendSerial, {strRunId, RecordTimeNow(), SqlText(nNumber)}); !spent)
        return spent.Failure();
    return nNumber;
}
