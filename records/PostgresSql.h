#pragma once
// The records' tables on a PostgreSQL server and the statements that read
// and write them, whichever client library carries them (libpq on Linux,
// ODBC on Windows): stations of both kinds share one server, so both write
// the same schema. Parameters are written $1, $2, ...; values go both ways
// as text, NULL as no value.
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/Result.h"
#include "records/RunRecord.h"

using CSqlValue = std::optional<std::string>;
using CSqlRow = std::vector<CSqlValue>;

// Serial numbers and counters run to 2^64-1, past bigint: numeric(20,0).
// Times are the records' own text ("2026-12-13T01:02:03.456Z"), which sorts
// as the times do, as the SQLite store keeps them.
extern const char kPgCreateSchema[];
// Stations opening the store at once take turns at the schema, so that no
// two create it.
extern const char kPgSchemaLock[];
// 1 when the schema's table is there, else 0.
extern const char kPgSchemaFound[];
extern const char kPgSchemaVersion[];
extern const char kPgMarkSchema[];
// A counter: made at ($1 name, $2 start, $3 step) when new; its next number
// read under a row lock ($1); moved on ($1 name, $2 next or NULL past
// 2^64-1, $3 step); read for a display ($1).
extern const char kPgMakeCounter[];
extern const char kPgLockCounter[];
extern const char kPgMoveCounter[];
extern const char kPgReadCounter[];
// The number ($3) marked spent by its run ($1, started $2).
extern const char kPgSpendSerial[];

// Runs one statement and gives the first value of its first row (none when
// it gave no row or NULL).
using CPgFirstValue = std::function<CResult<CSqlValue>(const char* pszSql, const std::vector<CSqlValue>& params)>;
// The statements of TakeSerial, run by exec inside the caller's transaction:
// strCounter's next number (made at nStart when new), the counter moved on
// by nStep, and the number marked spent by strRunId.
CResult<uint64_t> PgTakeSerial(const CPgFirstValue& exec, const std::string& strCounter, uint64_t nStart,
                               uint64_t nStep, const std::string& strRunId);

// RunBeginSql and RunFinishSql for PostgreSQL; both take PgRunParams.
const std::string& PgBeginSql();
const std::string& PgFinishSql();
std::vector<CSqlValue> PgRunParams(const SRunRecord& record);
// The records a filter takes (PgFilterParams), oldest first, each row read
// by PgRunFromRow.
const std::string& PgSelectRunsSql();
std::vector<CSqlValue> PgFilterParams(const SRecordFilter& filter);
CResult<SRunRecord> PgRunFromRow(const CSqlRow& row);

template <class T>
std::string SqlText(T value)
{
    char buffer[64];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

template <class T>
bool ReadSqlNumber(std::string_view text, T& value)
{
    const std::from_chars_result end = std::from_chars(text.data(), text.data() + text.size(), value);
    return end.ec == std::errc() && end.ptr == text.data() + text.size();
}
