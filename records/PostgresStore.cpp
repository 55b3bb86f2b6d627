// The records on a PostgreSQL server, over libpq.
#include "records/PostgresStore.h"

#include <mutex>
#include <string_view>

#include "records/PostgresLink.h"
#include "records/PostgresSql.h"
#include "records/RunColumns.h"
#include "text/Catalog.h"

namespace {

// Copies one result row into the text-or-NULL row that PgRunFromRow reads, in the column order of
// PgSelectRunsSql. PQgetisnull is needed because PQgetvalue gives "" for a NULL and an empty text
// alike.
CResult<SRunRecord> ReadRun(const PGresult* pRows, int nRow)
{
    CSqlRow row;
    for (int nColumn = 0; nColumn < PQnfields(pRows); ++nColumn)
        row.push_back(PQgetisnull(pRows, nRow, nColumn) ? CSqlValue() : CSqlValue(PQgetvalue(pRows, nRow, nColumn)));
    return PgRunFromRow(row);
}

}  // namespace

// Every member here expects the caller to hold mutex.
struct CPostgresStore::SImpl {
    std::string strTarget;
    CPgConn conn;
    // Reflects the latest attempt only: ConnectLocked and every Exec overwrite it.
    bool bUnreachable = false;
    // One connection runs one statement at a time; threads take turns.
    std::mutex mutex;

    // The connection, made again when there is none (or it was lost).
    CResult<PGconn*> Connection(CPostgresStore& store)
    {
        // A connection libpq reports as bad is made again through ConnectLocked, which also checks
        // the schema. Connect cannot be used here because its lock_guard would lock the std::mutex
        // the caller already holds.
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
        // A success clears the flag. A failure sets it only when libpq says the connection itself
        // is gone, so an error the server answered with leaves it false. Resetting conn makes the
        // next Connection call connect again.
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
            // When the body's failure dropped the connection there is nothing to roll back on. A
            // failed ROLLBACK is ignored, so the caller sees the body's reason.
            if (conn.IsValid())
                (void)Exec("ROLLBACK");
            return result;
        }
        // A failed COMMIT returns its own failure, and the value the body produced is not given
        // out.
        if (CResult<CPgResult> committed = Exec("COMMIT"); !committed)
            return committed.Failure();
        return result;
    }
};

// Only the text is checked; nothing connects here, so a store can be made while the server is
// down.
CResult<std::unique_ptr<CPostgresStore>> CPostgresStore::Create(const std::string& strTarget)
{
    if (const std::string strProblem = PostgresTargetProblem(strTarget); !strProblem.empty())
        return CFailure {text::TrFormat("the records server's connection text cannot be read: {}", strProblem)};
    auto impl = std::make_unique<SImpl>();
    impl->strTarget = strTarget;
    return std::make_unique<CPostgresStore>(std::move(impl));
}

CPostgresStore::CPostgresStore(std::unique_ptr<SImpl> impl) : m_impl(std::move(impl)) {}

CPostgresStore::~CPostgresStore() = default;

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
    // A server that answered and refused (for example a wrong login or a missing database) is a
    // failure but not unreachable.
    impl.bUnreachable = !connected.conn.IsValid() && !connected.bReached;
    if (!connected.conn.IsValid())
        return CFailure {Describe() + ": " + connected.strReason};
    impl.conn = std::move(connected.conn);
    // The schema's state is read and made under one lock and in one
    // transaction: a station sees either none of it or all of it.
    CResult<int> version = impl.InTransaction([&]() -> CResult<int> {
        if (CResult<CPgResult> locked = impl.Exec(kPgSchemaLock); !locked)
            return locked.Failure();
        CResult<CPgResult> found = impl.Exec(kPgSchemaFound);
        if (!found)
            return found.Failure();
        if (std::string_view(PQgetvalue(found->Get(), 0, 0)) == "1") {
            CResult<CPgResult> held = impl.Exec(kPgSchemaVersion);
            if (!held)
                return held.Failure();
            int nVersion = 0;
            (void)ReadSqlNumber(PQgetvalue(held->Get(), 0, 0), nVersion);
            return nVersion;
        }
        if (CResult<CPgResult> created = impl.Exec(kPgCreateSchema); !created)
            return created.Failure();
        CResult<CPgResult> marked = impl.Exec(kPgMarkSchema, {SqlText(kRecordSchemaVersion)});
        if (!marked)
            return marked.Failure();
        return kRecordSchemaVersion;
    });
    // On either failure the connection is dropped, so the next call connects and checks the schema
    // again instead of writing to it.
    if (version && *version != kRecordSchemaVersion) {
        impl.conn.Reset();
        return CFailure {text::TrFormat("{} holds records of schema version {}; this Vantrel writes version {}",
                                        Describe(), *version, kRecordSchemaVersion)};
    }
    if (!version) {
        impl.conn.Reset();
        return CFailure {Describe() + ": " + version.Reason()};
    }
    return {};
}

CResult<> CPostgresStore::Write(const SRunRecord& record, bool bFinish)
{
    // An empty id is refused before the lock and before any connection is made.
    if (record.strRunId.empty())
        return CFailure {std::string(text::Tr(kNoRunId))};
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    // ConnectLocked's failure already names the store, so it is returned without a prefix.
    if (CResult<PGconn*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    // Begin's statement fills only a record whose outcome is still empty, and Finish's replaces
    // the record. A failure leaves bUnreachable as Exec set it, for the caller to choose the
    // spool.
    if (CResult<CPgResult> written = impl.Exec(bFinish ? PgFinishSql() : PgBeginSql(), PgRunParams(record)); !written)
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
        return CFailure {std::string(text::Tr("a step of 0 would give one number to every board"))};
    if (strRunId.empty())
        return CFailure {std::string(text::Tr(kNoRunId))};
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<PGconn*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    // The lambda adapts Exec to CPgFirstValue: no row, no column and NULL all come back as an
    // empty CSqlValue. A failure in any statement rolls the transaction back, so the counter does
    // not move and no number is marked spent.
    CResult<uint64_t> taken = impl.InTransaction([&] {
        return PgTakeSerial(
            [&](const char* pszSql, const std::vector<CSqlValue>& params) -> CResult<CSqlValue> {
                CResult<CPgResult> result = impl.Exec(pszSql, params);
                if (!result)
                    return result.Failure();
                if (PQntuples(result->Get()) == 0 || PQnfields(result->Get()) == 0 || PQgetisnull(result->Get(), 0, 0))
                    return CSqlValue();
                return CSqlValue(PQgetvalue(result->Get(), 0, 0));
            },
            strCounter, nStart, nStep, strRunId);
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
    // This read runs outside a transaction and takes no row lock, so the number is only a hint.
    CResult<CPgResult> read = impl.Exec(kPgReadCounter, {strCounter});
    if (!read)
        return CFailure {Describe() + ": " + read.Reason()};
    // No row means the counter was never made, so nStart is what the first TakeSerial would give.
    // A NULL next, or text that is not a uint64_t, reads as used up.
    if (PQntuples(read->Get()) == 0)
        return nStart;
    uint64_t nNext = 0;
    if (PQgetisnull(read->Get(), 0, 0) || !ReadSqlNumber(PQgetvalue(read->Get(), 0, 0), nNext))
        return CFailure {text::TrFormat("the counter {} is used up", strCounter)};
    return nNext;
}

CResult<std::vector<SRunRecord>> CPostgresStore::List(const SRecordFilter& filter)
{
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<PGconn*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    CResult<CPgResult> rows = impl.Exec(PgSelectRunsSql(), PgFilterParams(filter));
    if (!rows)
        return CFailure {Describe() + ": " + rows.Reason()};
    std::vector<SRunRecord> records;
    // One row that PgRunFromRow refuses fails the whole listing. The rows already read are
    // dropped.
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
    // strTarget is set only in Create, so it is read here without the mutex. That also lets
    // methods that hold the mutex call Describe.
    return DescribePostgresTarget(m_impl->strTarget);
}
