// The records on a PostgreSQL server, over libpq.
#include "records/PostgresStore.h"

#include <charconv>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>

#include "records/PostgresLink.h"

namespace {

// The columns of vantrel_runs in the order Write sends them.
constexpr std::string_view kRunColumns[] = {"run_id",
                                            "start_utc",
                                            "end_utc",
                                            "station",
                                            "operator",
                                            "port",
                                            "usb_vendor",
                                            "usb_product",
                                            "usb_serial",
                                            "file_name",
                                            "file_sha256",
                                            "version_written",
                                            "device_version_before",
                                            "serial_number",
                                            "board_data",
                                            "outcome",
                                            "exit_status",
                                            "bytes",
                                            "seconds",
                                            "retries"};

// Serial numbers and counters run to 2^64-1, past bigint: numeric(20,0).
// Times are the records' own text ("2026-12-13T01:02:03.456Z"), which sorts
// as the times do, as the SQLite store keeps them.
const char kCreateSchema[] = R"(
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

// Stations opening the store at once take turns at the schema, so that no
// two create it (a key of this tool's own: "vantrel").
const char kSchemaLock[] = "SELECT pg_advisory_xact_lock(32483730462762348)";

// INSERT of a whole record; on a run id the server holds already, each
// column takes the new value where strWhere holds. The serial number a
// TakeSerial marked spent by the run stays whatever a later write holds.
std::string UpsertSql(const std::string& strWhere, bool bKeepTakenData)
{
    std::string strColumns, strValues, strSet;
    int nParam = 0;
    for (std::string_view column : kRunColumns) {
        const std::string strColumn(column);
        strColumns += (strColumns.empty() ? "" : ", ") + strColumn;
        strValues += (strValues.empty() ? "$" : ", $") + std::to_string(++nParam);
        if (column == "run_id")
            continue;
        std::string strNew = "excluded." + strColumn;
        if (column == "serial_number")
            strNew = "coalesce(excluded.serial_number, vantrel_runs.serial_number)";
        else if (column == "board_data" && bKeepTakenData)
            strNew = "CASE excluded.board_data WHEN '' THEN vantrel_runs.board_data ELSE excluded.board_data END";
        strSet += (strSet.empty() ? "" : ", ") + strColumn + " = " + strNew;
    }
    return "INSERT INTO vantrel_runs (" + strColumns + ") VALUES (" + strValues +
           ") ON CONFLICT (run_id) DO UPDATE SET " + strSet + strWhere;
}

// Begin fills a record no further than begun (as TakeSerial makes one) and
// leaves an ended one as it is: a Begin sent again after its Finish (from a
// spool) must not make the run look unended.
const std::string g_strBeginSql = UpsertSql(" WHERE vantrel_runs.outcome = ''", true);
const std::string g_strFinishSql = UpsertSql("", false);

std::string SelectRunsSql()
{
    std::string strSql = "SELECT ";
    for (std::string_view column : kRunColumns)
        strSql += std::string(column) + (column == "retries" ? " " : ", ");
    // The file matches by the name recorded or by its base name, after
    // either system's folder separator.
    return strSql + "FROM vantrel_runs WHERE ($1 = '' OR start_utc >= $1) AND ($2 = '' OR station = $2) AND "
                    "($3 = '' OR file_name = $3 OR regexp_replace(file_name, '^.*[/\\\\]', '') = $3) AND "
                    "($4 = '' OR outcome = $4) ORDER BY start_utc, run_id";
}

template <class T>
std::string Text(T value)
{
    char buffer[64];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

template <class T>
bool ReadNumber(const char* pszText, T& value)
{
    const std::string_view text(pszText);
    const std::from_chars_result end = std::from_chars(text.data(), text.data() + text.size(), value);
    return end.ec == std::errc() && end.ptr == text.data() + text.size();
}

CResult<SRunRecord> ReadRun(const PGresult* pRows, int nRow)
{
    SRunRecord record;
    int n = 0;
    for (std::string* pText :
         {&record.strRunId, &record.strStartUtc, &record.strEndUtc, &record.strStation, &record.strOperator,
          &record.strPort, &record.strUsbVendor, &record.strUsbProduct, &record.strUsbSerial, &record.strFileName,
          &record.strFileSha256, &record.strVersionWritten, &record.strDeviceVersionBefore})
        *pText = PQgetvalue(pRows, nRow, n++);
    uint64_t nSerial = 0;
    if (!PQgetisnull(pRows, nRow, n) && !ReadNumber(PQgetvalue(pRows, nRow, n), nSerial))
        return CFailure {"the run " + record.strRunId + " holds a serial number past 2^64-1"};
    if (!PQgetisnull(pRows, nRow, n++))
        record.nSerialNumber = nSerial;
    record.strBoardData = PQgetvalue(pRows, nRow, n++);
    record.strOutcome = PQgetvalue(pRows, nRow, n++);
    const bool bRead = ReadNumber(PQgetvalue(pRows, nRow, n++), record.nExitStatus) &&
                       ReadNumber(PQgetvalue(pRows, nRow, n++), record.nBytes) &&
                       ReadNumber(PQgetvalue(pRows, nRow, n++), record.dSeconds) &&
                       ReadNumber(PQgetvalue(pRows, nRow, n++), record.nRetries);
    if (!bRead)
        return CFailure {"the run " + record.strRunId + " holds a number this Vantrel cannot read"};
    return record;
}

}  // namespace

struct CPostgresStore::SImpl {
    std::string strTarget;
    CPgConn conn;
    bool bUnreachable = false;
    // One connection runs one statement at a time; threads take turns.
    std::mutex mutex;

    // The connection, made again when there is none (or it was lost).
    CResult<PGconn*> Connection(CPostgresStore& store)
    {
        if (conn.IsValid() && PQstatus(conn.Get()) == CONNECTION_OK)
            return conn.Get();
        if (CResult<> connected = store.ConnectLocked(); !connected)
            return connected.Failure();
        return conn.Get();
    }
    // Runs a statement; a failure that lost the connection marks the
    // server unreachable.
    CResult<CPgResult> Exec(const std::string& strSql, const std::vector<CPgParam>& params = {})
    {
        CResult<CPgResult> result = ExecPostgres(conn.Get(), strSql, params);
        bUnreachable = !result && PQstatus(conn.Get()) != CONNECTION_OK;
        if (bUnreachable)
            conn.Reset();
        return result;
    }
    // Runs statements in one transaction: the commit only when all ran.
    template <class TBody>
    auto InTransaction(TBody body) -> decltype(body())
    {
        if (CResult<CPgResult> begun = Exec("BEGIN"); !begun)
            return begun.Failure();
        auto result = body();
        if (!result) {
            if (conn.IsValid())
                (void)Exec("ROLLBACK");
            return result;
        }
        if (CResult<CPgResult> committed = Exec("COMMIT"); !committed)
            return committed.Failure();
        return result;
    }
};

CResult<std::unique_ptr<CPostgresStore>> CPostgresStore::Create(const std::string& strTarget)
{
    if (const std::string strProblem = PostgresTargetProblem(strTarget); !strProblem.empty())
        return CFailure {"the records server's connection text cannot be read: " + strProblem};
    auto impl = std::make_unique<SImpl>();
    impl->strTarget = strTarget;
    return std::unique_ptr<CPostgresStore>(new CPostgresStore(std::move(impl)));
}

CPostgresStore::CPostgresStore(std::unique_ptr<SImpl> impl) : m_impl(std::move(impl)) {}

CPostgresStore::~CPostgresStore() = default;

bool CPostgresStore::Connected() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->conn.IsValid() && PQstatus(m_impl->conn.Get()) == CONNECTION_OK;
}

bool CPostgresStore::Unreachable() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->bUnreachable;
}

CResult<> CPostgresStore::Connect()
{
    std::lock_guard lock(m_impl->mutex);
    return ConnectLocked();
}

CResult<> CPostgresStore::ConnectLocked()
{
    SImpl& impl = *m_impl;
    SPgConnectResult connected = ConnectPostgres(impl.strTarget);
    impl.bUnreachable = !connected.conn.IsValid() && !connected.bReached;
    if (!connected.conn.IsValid())
        return CFailure {Describe() + ": " + connected.strReason};
    impl.conn = std::move(connected.conn);
    // The schema's state is read and made under one lock and in one
    // transaction: a station sees either none of it or all of it.
    CResult<int> version = impl.InTransaction([&]() -> CResult<int> {
        if (CResult<CPgResult> locked = impl.Exec(kSchemaLock); !locked)
            return locked.Failure();
        CResult<CPgResult> found = impl.Exec("SELECT to_regclass('vantrel_schema') IS NOT NULL");
        if (!found)
            return found.Failure();
        if (std::string_view(PQgetvalue(found->Get(), 0, 0)) == "t") {
            CResult<CPgResult> held = impl.Exec("SELECT coalesce(max(version), 0) FROM vantrel_schema");
            if (!held)
                return held.Failure();
            int nVersion = 0;
            (void)ReadNumber(PQgetvalue(held->Get(), 0, 0), nVersion);
            return nVersion;
        }
        if (CResult<CPgResult> created = impl.Exec(kCreateSchema); !created)
            return created.Failure();
        CResult<CPgResult> marked =
            impl.Exec("INSERT INTO vantrel_schema (version) VALUES ($1)", {Text(kRecordSchemaVersion)});
        if (!marked)
            return marked.Failure();
        return kRecordSchemaVersion;
    });
    if (version && *version != kRecordSchemaVersion) {
        impl.conn.Reset();
        return CFailure {Describe() + " holds records of schema version " + std::to_string(*version) +
                         "; this Vantrel writes version " + std::to_string(kRecordSchemaVersion)};
    }
    if (!version) {
        impl.conn.Reset();
        return CFailure {Describe() + ": " + version.Reason()};
    }
    return {};
}

CResult<> CPostgresStore::Write(const SRunRecord& record, bool bFinish)
{
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<PGconn*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    const std::vector<CPgParam> params {record.strRunId,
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
                                        record.nSerialNumber ? CPgParam(Text(*record.nSerialNumber)) : std::nullopt,
                                        record.strBoardData,
                                        record.strOutcome,
                                        Text(record.nExitStatus),
                                        Text(record.nBytes),
                                        Text(record.dSeconds),
                                        Text(record.nRetries)};
    if (CResult<CPgResult> written = impl.Exec(bFinish ? g_strFinishSql : g_strBeginSql, params); !written)
        return CFailure {Describe() + ": " + written.Reason()};
    return {};
}

CResult<> CPostgresStore::Begin(const SRunRecord& record)
{
    return Write(record, false);
}

CResult<> CPostgresStore::Finish(const SRunRecord& record)
{
    return Write(record, true);
}

CResult<uint64_t> CPostgresStore::TakeSerial(const std::string& strCounter, uint64_t nStart, uint64_t nStep,
                                             const std::string& strRunId)
{
    if (nStep == 0)
        return CFailure {"a step of 0 would give one number to every board"};
    if (strRunId.empty())
        return CFailure {"a serial number is only taken for a run, and no run id was given"};
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<PGconn*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    CResult<uint64_t> taken = impl.InTransaction([&]() -> CResult<uint64_t> {
        // A new counter is made first, so that two stations taking its
        // first number meet at its row (the second waits for the first).
        CResult<CPgResult> made = impl.Exec("INSERT INTO vantrel_counters (name, next_value, step) VALUES ($1, $2, $3) "
                                            "ON CONFLICT (name) DO NOTHING",
                                            {strCounter, Text(nStart), Text(nStep)});
        if (!made)
            return made.Failure();
        CResult<CPgResult> read =
            impl.Exec("SELECT next_value FROM vantrel_counters WHERE name = $1 FOR UPDATE", {strCounter});
        if (!read)
            return read.Failure();
        uint64_t nNumber = 0;
        if (PQgetisnull(read->Get(), 0, 0) || !ReadNumber(PQgetvalue(read->Get(), 0, 0), nNumber))
            return CFailure {"the counter " + strCounter + " is used up: it has given its last number, " +
                             std::to_string(std::numeric_limits<uint64_t>::max())};
        // Past 2^64-1 the counter holds null: this number is its last.
        CPgParam next;
        if (nNumber <= std::numeric_limits<uint64_t>::max() - nStep)
            next = Text(nNumber + nStep);
        CResult<CPgResult> moved = impl.Exec("UPDATE vantrel_counters SET next_value = $2, step = $3 WHERE name = $1",
                                             {strCounter, next, Text(nStep)});
        if (!moved)
            return moved.Failure();
        // The number is spent by its run from now on: its record carries it
        // even when the process ends before the run's own record is written.
        CResult<CPgResult> spent =
            impl.Exec("INSERT INTO vantrel_runs (run_id, start_utc, serial_number) VALUES ($1, $2, $3) "
                      "ON CONFLICT (run_id) DO UPDATE SET serial_number = excluded.serial_number",
                      {strRunId, RecordTimeNow(), Text(nNumber)});
        if (!spent)
            return spent.Failure();
        return nNumber;
    });
    if (!taken)
        return CFailure {Describe() + ": " + taken.Reason()};
    return taken;
}

CResult<uint64_t> CPostgresStore::NextSerial(const std::string& strCounter, uint64_t nStart)
{
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<PGconn*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    CResult<CPgResult> read = impl.Exec("SELECT next_value FROM vantrel_counters WHERE name = $1", {strCounter});
    if (!read)
        return CFailure {Describe() + ": " + read.Reason()};
    if (PQntuples(read->Get()) == 0)
        return nStart;
    uint64_t nNext = 0;
    if (PQgetisnull(read->Get(), 0, 0) || !ReadNumber(PQgetvalue(read->Get(), 0, 0), nNext))
        return CFailure {"the counter " + strCounter + " is used up"};
    return nNext;
}

CResult<std::vector<SRunRecord>> CPostgresStore::List(const SRecordFilter& filter)
{
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<PGconn*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    CResult<CPgResult> rows =
        impl.Exec(SelectRunsSql(), {filter.strSinceUtc, filter.strStation, filter.strFileName, filter.strOutcome});
    if (!rows)
        return CFailure {Describe() + ": " + rows.Reason()};
    std::vector<SRunRecord> records;
    for (int nRow = 0; nRow < PQntuples(rows->Get()); ++nRow) {
        CResult<SRunRecord> record = ReadRun(rows->Get(), nRow);
        if (!record)
            return record.Failure();
        records.push_back(std::move(*record));
    }
    return records;
}

std::string CPostgresStore::Describe() const
{
    return DescribePostgresTarget(m_impl->strTarget);
}
