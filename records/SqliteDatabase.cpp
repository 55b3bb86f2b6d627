// SQLite connections and statements.
#include "records/SqliteDatabase.h"
#include "text/Catalog.h"

#include <charconv>
#include <limits>
#include <utility>

#include <sqlite3.h>

CSqliteStatement::CSqliteStatement(const CSqliteDatabase& database, sqlite3_stmt* pStatement)
    : m_database(database), m_pStatement(pStatement)
{}

// The moved-from statement is left with a null handle, so its destructor's sqlite3_finalize does
// nothing; the parameter index travels along, so binds begun before the move go on from the next
// position.
CSqliteStatement::CSqliteStatement(CSqliteStatement&& other) noexcept
    : m_database(other.m_database), m_pStatement(std::exchange(other.m_pStatement, nullptr)),
      m_nNextParameter(other.m_nNextParameter)
{}

CSqliteStatement::~CSqliteStatement()
{
    sqlite3_finalize(m_pStatement);
}

// A bind fails only for a wrong index or no memory; either shows at Step,
// which SQLite then refuses with the reason.
CSqliteStatement& CSqliteStatement::Bind(const std::string& strValue)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so strValue may end right after the call; the
    // explicit length keeps any zero bytes inside the text. The post-increment gives the first
    // Bind parameter 1, the second 2, and so on.
    sqlite3_bind_text(m_pStatement, m_nNextParameter++, strValue.data(), static_cast<int>(strValue.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

CSqliteStatement& CSqliteStatement::Bind(int64_t nValue)
{
    sqlite3_bind_int64(m_pStatement, m_nNextParameter++, nValue);
    return *this;
}

CSqliteStatement& CSqliteStatement::Bind(double dValue)
{
    sqlite3_bind_double(m_pStatement, m_nNextParameter++, dValue);
    return *this;
}

CSqliteStatement& CSqliteStatement::BindUnsigned(std::optional<uint64_t> nValue)
{
    // A null still takes up its position, so later binds keep theirs. For example, 42 is bound as
    // an integer, while 9223372036854775808 (2^63), one past int64's top, is bound as the text
    // "9223372036854775808", which Unsigned reads back.
    if (!nValue)
        sqlite3_bind_null(m_pStatement, m_nNextParameter++);
    else if (*nValue <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Bind(static_cast<int64_t>(*nValue));
    else
        return Bind(std::to_string(*nValue));
    return *this;
}

CResult<bool> CSqliteStatement::Step()
{
    const int nResult = sqlite3_step(m_pStatement);
    if (nResult == SQLITE_ROW)
        return true;
    if (nResult == SQLITE_DONE)
        return false;
    // Any code but a row or done ends the step with the connection's "PATH: message", through the
    // database this statement was prepared on.
    return m_database.Failure();
}

CResult<> CSqliteStatement::Run()
{
    // A statement that yields rows anyway is stepped through them and ends only at done or a
    // failure.
    for (;;) {
        CResult<bool> row = Step();
        if (!row)
            return row.Failure();
        if (!*row)
            return {};
    }
}

void CSqliteStatement::Reset()
{
    // sqlite3_reset keeps the bindings, so a reset statement can be stepped again with the same
    // values.
    sqlite3_reset(m_pStatement);
}

std::string CSqliteStatement::Text(int nColumn) const
{
    // A NULL column gives a null pointer and so an empty string. The byte count is asked after the
    // text, so it measures the text form.
    const unsigned char* pText = sqlite3_column_text(m_pStatement, nColumn);
    return pText ? std::string(reinterpret_cast<const char*>(pText),
                               static_cast<size_t>(sqlite3_column_bytes(m_pStatement, nColumn)))
                 : std::string();
}

int64_t CSqliteStatement::Integer(int nColumn) const
{
    return sqlite3_column_int64(m_pStatement, nColumn);
}

double CSqliteStatement::Real(int nColumn) const
{
    return sqlite3_column_double(m_pStatement, nColumn);
}

CResult<std::optional<uint64_t>> CSqliteStatement::Unsigned(int nColumn) const
{
    // Anything else is refused: a negative integer, a real or blob, or text that is empty, signed,
    // has trailing characters, or overflows, such as "18446744073709551616".
    switch (sqlite3_column_type(m_pStatement, nColumn)) {
    case SQLITE_NULL: return std::optional<uint64_t>();
    case SQLITE_INTEGER: {
        const int64_t nValue = Integer(nColumn);
        if (nValue >= 0)
            return std::optional<uint64_t>(static_cast<uint64_t>(nValue));
        break;
    }
    case SQLITE_TEXT: {
        const std::string strText = Text(nColumn);
        uint64_t nValue = 0;
        const auto [pEnd, error] = std::from_chars(strText.data(), strText.data() + strText.size(), nValue);
        if (error == std::errc() && pEnd == strText.data() + strText.size() && !strText.empty())
            return std::optional<uint64_t>(nValue);
        break;
    }
    default: break;
    }
    return CFailure {
        text::TrFormat("{}: a number column holds \"{}\", which is no number from 0 to 18446744073709551615",
                       m_database.Path(), Text(nColumn))};
}

namespace {

// strPath as an SQLite URI that opens it read-only without locks, the
// characters a URI gives a meaning to escaped.
std::string IdleFileUri(const std::string& strPath)
{
    // For example, C:\db\runs#1.db becomes file:/C:/db/runs%231.db?immutable=1: a slash goes
    // before the drive letter, backslashes turn to slashes, and %, ? and # are escaped as two hex
    // digits.
    std::string strUri = "file:";
    if (strPath.size() >= 2 && strPath[1] == ':')
        strUri += '/';  // a drive letter
    for (const char c : strPath) {
        if (c == '%' || c == '?' || c == '#') {
            static const char kHex[] = "0123456789ABCDEF";
            strUri += '%';
            strUri += kHex[static_cast<unsigned char>(c) >> 4];
            strUri += kHex[static_cast<unsigned char>(c) & 0xF];
        } else
            strUri += c == '\\' ? '/' : c;
    }
    // immutable=1 tells SQLite the file cannot change, so it takes no locks and makes no journal
    // files.
    return strUri + "?immutable=1";
}

}  // namespace

CResult<std::unique_ptr<CSqliteDatabase>> CSqliteDatabase::Open(const std::string& strPath, int nBusyMilliseconds,
                                                                EMode eMode)
{
    sqlite3* pDb = nullptr;
    int nResult = SQLITE_OK;
    switch (eMode) {
    case EMode::kReadWrite:
        nResult = sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        break;
    case EMode::kReadOnly: nResult = sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr); break;
    case EMode::kReadIdle:
        nResult = sqlite3_open_v2(IdleFileUri(strPath).c_str(), &pDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        break;
    }
    // The connection owns pDb from here, even when the open failed (SQLite
    // gives a handle that holds the message).
    auto database = std::make_unique<CSqliteDatabase>(strPath, pDb);
    // A null pDb means SQLite could not even allocate the handle, so there is no message to read
    // from it.
    if (!pDb)
        return CFailure {text::TrFormat("{}: SQLite has no memory to open it", strPath)};
    if (nResult != SQLITE_OK)
        return database->Failure();
    // With extended codes on, the errors carry subcodes, which LastErrorCode masks off:
    // SQLITE_BUSY_SNAPSHOT (517) & 0xFF gives SQLITE_BUSY (5).
    sqlite3_extended_result_codes(pDb, 1);
    sqlite3_busy_timeout(pDb, nBusyMilliseconds);
    return database;
}

CSqliteDatabase::CSqliteDatabase(std::string strPath, sqlite3* pDb) : m_strPath(std::move(strPath)), m_pDb(pDb) {}

CSqliteDatabase::~CSqliteDatabase()
{
    // sqlite3_close_v2 accepts null, and it defers the close while statements are still
    // unfinalized.
    sqlite3_close_v2(m_pDb);
}

CResult<CSqliteStatement> CSqliteDatabase::Prepare(std::string_view sql) const
{
    sqlite3_stmt* pStatement = nullptr;
    // The explicit size lets a string_view without a terminator be used, and only its first
    // statement is compiled. SQL with several statements, such as a schema, goes through Execute
    // instead.
    if (sqlite3_prepare_v2(m_pDb, sql.data(), static_cast<int>(sql.size()), &pStatement, nullptr) != SQLITE_OK)
        return Failure();
    return CSqliteStatement(*this, pStatement);
}

CResult<> CSqliteDatabase::Execute(const char* pSql) const
{
    if (sqlite3_exec(m_pDb, pSql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Failure();
    return {};
}

bool CSqliteDatabase::ReadOnly() const
{
    // sqlite3_db_readonly gives -1 for an unknown schema name, so only 1 counts as read-only.
    return sqlite3_db_readonly(m_pDb, "main") == 1;
}

int CSqliteDatabase::LastErrorCode() const
{
    return sqlite3_errcode(m_pDb) & 0xFF;
}

CFailure CSqliteDatabase::Failure() const
{
    return CFailure {m_strPath + ": " + sqlite3_errmsg(m_pDb)};
}

CResult<CSqliteTransaction> CSqliteTransaction::Begin(const CSqliteDatabase& database)
{
    // BEGIN IMMEDIATE waits up to the connection's busy timeout for another writer before it
    // fails.
    if (CResult<> begun = database.Execute("BEGIN IMMEDIATE"); !begun)
        return begun.Failure();
    return CSqliteTransaction(database);
}

// Clearing the other's flag leaves exactly one object that rolls back.
CSqliteTransaction::CSqliteTransaction(CSqliteTransaction&& other) noexcept
    : m_database(other.m_database), m_bOpen(std::exchange(other.m_bOpen, false))
{}

CSqliteTransaction::~CSqliteTransaction()
{
    // A failed rollback cannot be reported from a destructor, so its result is dropped.
    if (m_bOpen)
        (void)m_database.Execute("ROLLBACK");
}

CResult<> CSqliteTransaction::Commit()
{
    CResult<> committed = m_database.Execute("COMMIT");
    // A failed COMMIT leaves the transaction open: the drop rolls it back.
    if (committed)
        m_bOpen = false;
    return committed;
}
