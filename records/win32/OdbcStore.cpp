// The records on a PostgreSQL server, through the system's ODBC and the
// PostgreSQL ODBC driver: the Windows side of the PostgreSQL store, with the
// tables and statements the libpq side uses.
#include <memory>
#include <mutex>

#include "records/PostgresSql.h"
#include "records/PostgresStore.h"
#include "records/RunColumns.h"
#include "records/win32/OdbcLink.h"
#include "text/Catalog.h"

namespace {

using CRows = std::vector<COdbcRow>;

// The first column of the first row, when it holds a value.
CSqlValue FirstValue(const CRows& rows)
{
    // No rows, a row without columns, and a NULL all give the same empty value.
    return rows.empty() || rows.front().empty() ? CSqlValue() : rows.front().front();
}

}  // namespace

// conn is empty until first use, and again after a lost connection or a failed schema check.
// bUnreachable comes from the latest connect attempt or statement.
struct CPostgresStore::SImpl {
    std::string strTarget;
    std::optional<COdbcConnection> conn;
    bool bUnreachable = false;
    // One connection runs one statement at a time; threads take turns.
    std::mutex mutex;

    // The connection, made again when there is none (or it was lost).
    CResult<COdbcConnection*> Connection(CPostgresStore& store)
    {
        if (conn)
            return &*conn;
        // ConnectLocked expects the mutex to be held already; every caller of Connection locks it
        // first.
        if (CResult<> connected = store.ConnectLocked(); !connected)
            return connected.Failure();
        return &*conn;
    }
    // Runs a statement; a failure that lost the connection marks the
    // server unreachable.
    CResult<CRows> Exec(const std::string& strSql, const std::vector<CSqlValue>& params = {})
    {
        // Needs conn to hold a connection: every caller goes through Connection first.
        CResult<CRows> result = conn->Exec(strSql, params);
        Settle(result.HasValue());
        return result;
    }
    template <class TBody>
    auto InTransaction(TBody body) -> decltype(body())
    {
        auto result = conn->InTransaction(body);
        Settle(result.HasValue());
        return result;
    }
    void Settle(bool bSucceeded)
    {
        // A failure that kept the connection, such as a refused statement, clears bUnreachable
        // like a success does. A lost one drops conn so the next call connects again.
        bUnreachable = !bSucceeded && conn->Lost();
        if (bUnreachable)
            conn.reset();
    }
};

CResult<std::unique_ptr<CPostgresStore>> CPostgresStore::Create(const std::string& strTarget)
{
    // The text is read here, before any connection: a target that cannot be
    // read is refused, not taken for a server that is away.
    if (CResult<std::string> connection = OdbcConnectionString(strTarget, "PostgreSQL Unicode"); !connection)
        return connection.Failure();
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
    // Any old connection goes first, so a failure here always leaves conn empty.
    impl.conn.reset();
    auto connected = COdbcConnection::Connect(impl.strTarget);
    if (auto* pFailure = std::get_if<COdbcConnection::SFailure>(&connected)) {
        // A server that answered and refused, or a missing driver, is not marked unreachable.
        impl.bUnreachable = !pFailure->bReached;
        return CFailure {Describe() + ": " + pFailure->strReason};
    }
    impl.bUnreachable = false;
    impl.conn.emplace(std::move(std::get<COdbcConnection>(connected)));
    // The schema's state is read and made under one lock and in one
    // transaction: a station sees either none of it or all of it.
    CResult<int> version = impl.InTransaction([&]() -> CResult<int> {
        // The lock statement runs before the check, so the check and any creation that follows
        // stay inside one transaction.
        if (CResult<CRows> locked = impl.conn->Exec(kPgSchemaLock); !locked)
            return locked.Failure();
        CResult<CRows> found = impl.conn->Exec(kPgSchemaFound);
        if (!found)
            return found.Failure();
        if (FirstValue(*found) == "1") {
            CResult<CRows> held = impl.conn->Exec(kPgSchemaVersion);
            if (!held)
                return held.Failure();
            int nVersion = 0;
            (void)ReadSqlNumber(FirstValue(*held).value_or(""), nVersion);
            return nVersion;
        }
        if (CResult<CRows> created = impl.conn->Exec(kPgCreateSchema); !created)
            return created.Failure();
        if (CResult<CRows> marked = impl.conn->Exec(kPgMarkSchema, {SqlText(kRecordSchemaVersion)}); !marked)
            return marked.Failure();
        return kRecordSchemaVersion;
    });
    if (!version) {
        // Dropping the connection makes the next call repeat both the connect and the schema
        // check.
        impl.conn.reset();
        return CFailure {Describe() + ": " + version.Reason()};
    }
    if (*version != kRecordSchemaVersion) {
        impl.conn.reset();
        return CFailure {text::TrFormat("{} holds records of schema version {}; this Vantrel writes version {}",
                                        Describe(), *version, kRecordSchemaVersion)};
    }
    return {};
}

CResult<> CPostgresStore::Write(const SRunRecord& record, bool bFinish)
{
    // An empty run id is refused before the lock or any connection is taken.
    if (record.strRunId.empty())
        return CFailure {std::string(text::Tr(kNoRunId))};
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<COdbcConnection*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    if (CResult<CRows> written = impl.Exec(bFinish ? PgFinishSql() : PgBeginSql(), PgRunParams(record)); !written)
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
    // These checks run before the lock or any connection is taken.
    if (nStep == 0)
        return CFailure {std::string(text::Tr("a step of 0 would give one number to every board"))};
    if (strRunId.empty())
        return CFailure {std::string(text::Tr(kNoRunId))};
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<COdbcConnection*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    CResult<uint64_t> taken = impl.InTransaction([&] {
        return PgTakeSerial(
            [&](const char* pszSql, const std::vector<CSqlValue>& params) -> CResult<CSqlValue> {
                // The callback uses the connection's own Exec, not SImpl's, so Settle runs once,
                // for the whole transaction.
                CResult<CRows> rows = impl.conn->Exec(pszSql, params);
                if (!rows)
                    return rows.Failure();
                return FirstValue(*rows);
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
    if (CResult<COdbcConnection*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    CResult<CRows> read = impl.Exec(kPgReadCounter, {strCounter});
    if (!read)
        return CFailure {Describe() + ": " + read.Reason()};
    // A counter with no row has not been taken from yet, so the next number is nStart. A NULL or
    // unreadable value is reported as used up.
    if (read->empty())
        return nStart;
    uint64_t nNext = 0;
    const CSqlValue next = FirstValue(*read);
    if (!next || !ReadSqlNumber(*next, nNext))
        return CFailure {text::TrFormat("the counter {} is used up", strCounter)};
    return nNext;
}

CResult<std::vector<SRunRecord>> CPostgresStore::List(const SRecordFilter& filter)
{
    std::lock_guard lock(m_impl->mutex);
    SImpl& impl = *m_impl;
    if (CResult<COdbcConnection*> conn = impl.Connection(*this); !conn)
        return conn.Failure();
    CResult<CRows> rows = impl.Exec(PgSelectRunsSql(), PgFilterParams(filter));
    if (!rows)
        return CFailure {Describe() + ": " + rows.Reason()};
    std::vector<SRunRecord> records;
    for (const COdbcRow& row : *rows) {
        // The first row that cannot be read fails the whole list.
        CResult<SRunRecord> record = PgRunFromRow(row);
        if (!record)
            return record.Failure();
        records.push_back(std::move(*record));
    }
    return records;
}

std::string CPostgresStore::Describe() const
{
    // Takes no lock: strTarget is set once, in Create.
    return DescribeOdbcTarget(m_impl->strTarget);
}
