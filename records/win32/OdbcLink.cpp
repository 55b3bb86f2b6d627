// PostgreSQL through ODBC: the driver manager (odbc32) and the PostgreSQL
// ODBC driver, which itself speaks through libpq.
#include "records/win32/OdbcLink.h"

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "core/CUniqueResource.h"
#include "core/win32/WideText.h"
#include "records/ConnectionText.h"
#include "text/Catalog.h"

namespace {

// The names the PostgreSQL ODBC driver is installed under: the 64-bit
// Windows installer's, then the one unixODBC's packages give it.
constexpr const char* kDriverNames[] = {"PostgreSQL Unicode(x64)", "PostgreSQL Unicode"};

// libpq's key=value text of the keys, each value quoted.
std::string LibpqText(const ConnectionKeys& keys)
{
    // Each pair becomes key='value', with the pairs joined by single spaces. A backslash or single
    // quote in a value gets a backslash before it, so libpq reads the value as written. For
    // example, the key password with the value it's gives password='it\'s'. No keys give empty
    // text.
    std::string strText;
    for (const auto& [strKey, strValue] : keys) {
        std::string strQuoted;
        for (char c : strValue) {
            if (c == '\\' || c == '\'')
                strQuoted += '\\';
            strQuoted += c;
        }
        strText += (strText.empty() ? "" : " ") + strKey + "='" + strQuoted + "'";
    }
    return strText;
}

// A target that reads as a PostgreSQL URI goes to the URI parser, and anything else goes to the
// key=value parser; either gives the keys in order or a failure that callers wrap with their own
// words.
CResult<ConnectionKeys> PostgresKeys(const std::string& strTarget)
{
    if (IsConnectionUri(strTarget))
        return ParseConnectionUri(strTarget);
    return ParseConnectionText(strTarget);
}

// Gives the first value of a key whose name matches exactly. An absent key and a key given an
// empty value both give empty text, so every caller treats the two alike.
std::string KeyValue(const ConnectionKeys& keys, const std::string& strKey)
{
    for (const auto& [strName, strValue] : keys)
        if (strName == strKey)
            return strValue;
    return {};
}

// A diagnostic of the driver manager or the driver: the SQLSTATE and the
// messages on one line, without the "[vendor][component]" prefixes.
struct SDiagnostic {
    std::string strState;
    std::string strText;
};

SDiagnostic Diagnose(SQLSMALLINT nType, SQLHANDLE handle)
{
    SDiagnostic diagnostic;
    // Reads records 1, 2, ... until SQLGetDiagRecW stops succeeding past the last one. A message
    // longer than the buffer comes back cut at its size.
    for (SQLSMALLINT nRecord = 1;; ++nRecord) {
        SQLWCHAR szState[6] = {};
        SQLWCHAR szMessage[1024] = {};
        SQLINTEGER nNative = 0;
        SQLSMALLINT nLength = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(nType, handle, nRecord, szState, &nNative, szMessage,
                                          SQLSMALLINT(std::size(szMessage)), &nLength)))
            break;
        std::string strMessage = WideToUtf8(reinterpret_cast<const wchar_t*>(szMessage));
        // Strips the bracketed prefixes one after another, so "[A][B] text" becomes " text"; the
        // leading blank left behind goes in the blank pass below.
        while (strMessage.starts_with("[")) {
            const size_t nClose = strMessage.find(']');
            if (nClose == std::string::npos)
                break;
            strMessage.erase(0, nClose + 1);
        }
        // The SQLSTATE kept is the first record's; later records only add their messages, joined
        // by "; ".
        if (diagnostic.strState.empty())
            diagnostic.strState = WideToUtf8(reinterpret_cast<const wchar_t*>(szState));
        diagnostic.strText += (diagnostic.strText.empty() ? "" : "; ") + strMessage;
    }
    // The driver's messages come in several lines; a log line holds one.
    std::string strLine;
    // Runs of spaces, tabs, CR and LF shrink to one space and leading blanks go, so "a\n\n  b"
    // becomes "a b".
    for (char c : diagnostic.strText) {
        const bool bBlank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (bBlank && (strLine.empty() || strLine.back() == ' '))
            continue;
        strLine += bBlank ? ' ' : c;
    }
    // A last message that ended in a blank, or was empty, leaves a trailing " " or "; " from the
    // join; both are trimmed here.
    while (!strLine.empty() && (strLine.back() == ' ' || strLine.back() == ';'))
        strLine.pop_back();
    // When there were no records at all, or only blank ones, the fallback text keeps a failure
    // from carrying an empty reason.
    diagnostic.strText = strLine.empty() ? std::string(text::Tr("the ODBC driver gave no reason")) : strLine;
    return diagnostic;
}

// strSql with each $N made the ? that ODBC takes, and the parameter each ?
// stands for; quoted text and names are left alone.
std::pair<std::string, std::vector<size_t>> OdbcMarkers(const std::string& strSql)
{
    std::string strOut;
    std::vector<size_t> order;
    // cQuote is the open quote character, or 0 outside quotes; a quote ends at the next same
    // character. A doubled '' closes and reopens at once, so the text is copied unchanged either
    // way.
    char cQuote = 0;
    for (size_t i = 0; i < strSql.size(); ++i) {
        const char c = strSql[i];
        if (cQuote) {
            if (c == cQuote)
                cQuote = 0;
        } else if (c == '\'' || c == '"') {
            cQuote = c;
        } else if (c == '$' && i + 1 < strSql.size() && std::isdigit(static_cast<unsigned char>(strSql[i + 1]))) {
            size_t nNumber = 0;
            while (i + 1 < strSql.size() && std::isdigit(static_cast<unsigned char>(strSql[i + 1])))
                nNumber = nNumber * 10 + static_cast<size_t>(strSql[++i] - '0');
            // A zero-based index into the caller's params; Exec checks it against their count
            // before binding.
            order.push_back(nNumber - 1);
            strOut += '?';
            // i now stands on the number's last digit, which must not be copied after the ?.
            continue;
        }
        strOut += c;
    }
    return {strOut, order};
}

// Lets CUniqueResource free a statement handle when its holder goes; SQL_NULL_HSTMT means there is
// nothing to free.
struct SStatementTraits {
    static constexpr SQLHSTMT kNone = SQL_NULL_HSTMT;
    static bool IsValid(SQLHSTMT h) { return h != SQL_NULL_HSTMT; }
    static bool Close(SQLHSTMT h) { return SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_STMT, h)); }
};

// A column's value as text, read in pieces of any length.
CResult<COdbcValue> ReadColumn(SQLHSTMT hStatement, SQLUSMALLINT nColumn)
{
    std::wstring strWide;
    for (;;) {
        wchar_t szPiece[512];
        SQLLEN nIndicator = 0;
        // Each SQLGetData call on the same column gives the next piece. SQL_NO_DATA means an
        // earlier call already gave the last piece.
        const SQLRETURN nReturn = SQLGetData(hStatement, nColumn, SQL_C_WCHAR, szPiece, sizeof szPiece, &nIndicator);
        if (nReturn == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(nReturn))
            return CFailure {Diagnose(SQL_HANDLE_STMT, hStatement).strText};
        // SQL NULL becomes an empty optional, which stays distinct from empty text.
        if (nIndicator == SQL_NULL_DATA)
            return COdbcValue();
        // A piece that did not fit fills the buffer but its terminator.
        const bool bMore =
            nReturn == SQL_SUCCESS_WITH_INFO && (nIndicator == SQL_NO_TOTAL || nIndicator >= SQLLEN(sizeof szPiece));
        strWide.append(szPiece, bMore ? std::size(szPiece) - 1 : size_t(nIndicator) / sizeof(wchar_t));
        if (!bMore)
            break;
    }
    return COdbcValue(WideToUtf8(strWide));
}

}  // namespace

// Owns both handles for as long as the connection lives. The destructor disconnects only a
// connected handle, then frees the connection before the environment. A failed attempt in Connect
// is freed the same way when its unique_ptr goes.
struct COdbcConnection::SHandles {
    SQLHENV hEnvironment = SQL_NULL_HENV;
    SQLHDBC hConnection = SQL_NULL_HDBC;
    bool bConnected = false;
    ~SHandles()
    {
        if (bConnected)
            SQLDisconnect(hConnection);
        if (hConnection != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, hConnection);
        if (hEnvironment != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, hEnvironment);
    }
};

CResult<std::string> OdbcConnectionString(const std::string& strTarget, const std::string& strDriver)
{
    // An ODBC string passes through untouched, and strDriver is then unused. For example, "host=db
    // user=me" with "PostgreSQL Unicode" gives Driver={PostgreSQL Unicode};pqopt={host='db'
    // user='me' connect_timeout='5'}.
    if (IsOdbcConnectionString(strTarget))
        return strTarget;
    CResult<ConnectionKeys> keys = PostgresKeys(strTarget);
    if (!keys)
        return CFailure {text::TrFormat("the records server's connection text cannot be read: {}", keys.Reason())};
    // The driver's libpq would refuse a key it does not know only as it
    // connects, in words that do not tell a typing error from an outage.
    for (const auto& key : *keys)
        if (!IsConnectionKey(key.first))
            return CFailure {text::TrFormat(
                "the records server's connection text cannot be read: invalid connection option \"{}\"", key.first)};
    // An empty connect_timeout counts as absent and gets kOdbcConnectSeconds.
    if (KeyValue(*keys, "connect_timeout").empty())
        keys->emplace_back("connect_timeout", std::to_string(kOdbcConnectSeconds));
    const std::string strLibpq = LibpqText(*keys);
    // The driver hands "pqopt" to libpq as it is; its end is the first "}".
    if (strLibpq.find_first_of("{}") != std::string::npos)
        return CFailure {
            std::string(text::Tr("the records target holds \"{\" or \"}\", which the PostgreSQL ODBC driver "
                                 "cannot take: give an ODBC data source instead (DSN=NAME)"))};
    return "Driver={" + strDriver + "};pqopt={" + strLibpq + "}";
}

std::string DescribeOdbcTarget(const std::string& strTarget)
{
    // Only dsn, server, port and database are read, and no other key, so a password in the target
    // never shows up.
    if (IsOdbcConnectionString(strTarget)) {
        const ConnectionKeys keys = ParseOdbcConnectionString(strTarget);
        if (const std::string strDsn = KeyValue(keys, "dsn"); !strDsn.empty())
            return text::TrFormat("ODBC data source {}", strDsn);
        std::string strServer = KeyValue(keys, "server");
        if (const std::string strPort = KeyValue(keys, "port"); !strPort.empty())
            strServer += ":" + strPort;
        return text::TrFormat("database {} on {}", KeyValue(keys, "database"),
                              strServer.empty() ? "localhost" : strServer);
    }
    CResult<ConnectionKeys> keys = PostgresKeys(strTarget);
    if (!keys)
        return std::string(text::Tr("the records server"));
    // hostaddr stands in when there is no host. A service is named only when neither of them nor a
    // port was given.
    std::string strServer = KeyValue(*keys, "host");
    if (strServer.empty())
        strServer = KeyValue(*keys, "hostaddr");
    if (const std::string strPort = KeyValue(*keys, "port"); !strPort.empty())
        strServer += ":" + strPort;
    if (const std::string strService = KeyValue(*keys, "service"); !strService.empty() && strServer.empty())
        return text::TrFormat("service {}", strService);
    std::string strDatabase = KeyValue(*keys, "dbname");
    // With no dbname the user name is shown, the database libpq picks by default. For example,
    // "host=db port=5433 user=me" gives "database me on db:5433".
    if (strDatabase.empty())
        strDatabase = KeyValue(*keys, "user");
    return text::TrFormat("database {} on {}", strDatabase, strServer.empty() ? "localhost" : strServer);
}

std::variant<COdbcConnection, COdbcConnection::SFailure> COdbcConnection::Connect(const std::string& strTarget)
{
    // An ODBC string gets one attempt, with an empty driver name; any other target gets one
    // attempt per name in kDriverNames.
    std::vector<std::string> drivers;
    if (IsOdbcConnectionString(strTarget))
        drivers.push_back("");
    else
        drivers.assign(std::begin(kDriverNames), std::end(kDriverNames));
    SFailure failure;
    for (const std::string& strDriver : drivers) {
        CResult<std::string> strConnection = OdbcConnectionString(strTarget, strDriver);
        // An unreadable target fails before any handle is made, and is marked reached so it is not
        // taken for an outage.
        if (!strConnection)
            return SFailure {strConnection.Reason(), true};
        auto handles = std::make_unique<SHandles>();
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles->hEnvironment)))
            return SFailure {std::string(text::Tr("the system's ODBC cannot be used (no environment handle)")), true};
        // ODBC requires the version attribute on the environment before a connection handle can be
        // allocated from it.
        SQLSetEnvAttr(handles->hEnvironment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, handles->hEnvironment, &handles->hConnection)))
            return SFailure {std::string(text::Tr("the system's ODBC cannot be used (no connection handle)")), true};
        // This bounds the driver manager's own wait, next to libpq's connect_timeout in the text.
        SQLSetConnectAttr(handles->hConnection, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kOdbcConnectSeconds)), 0);
        std::wstring strWide = Utf8ToWide(*strConnection);
        const SQLRETURN nReturn =
            SQLDriverConnectW(handles->hConnection, nullptr, reinterpret_cast<SQLWCHAR*>(strWide.data()), SQL_NTS,
                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (SQL_SUCCEEDED(nReturn)) {
            // Marks the handle for SQLDisconnect in the destructor; the handles then move into the
            // connection.
            handles->bConnected = true;
            return COdbcConnection(std::move(handles));
        }
        const SDiagnostic diagnostic = Diagnose(SQL_HANDLE_DBC, handles->hConnection);
        // A server that answered and then refused (a wrong user, no such
        // database) says so in words of its own; a missing driver is no
        // outage either. Anything else did not reach it.
        const bool bNoDriver = diagnostic.strState == "IM002" || diagnostic.strState == "IM003" ||
                               diagnostic.strText.find("Can't open lib") != std::string::npos;
        // Only a named driver moves on to the next name. For an ODBC string's own driver, the
        // no-driver failure is returned at once below as reached.
        if (bNoDriver && !strDriver.empty()) {
            failure = {text::TrFormat("no PostgreSQL ODBC driver is installed (looked for \"{}\" and \"{}\"): install "
                                      "psqlODBC, or give an ODBC data source (DSN=NAME)",
                                      kDriverNames[0], kDriverNames[1]),
                       true};
            continue;
        }
        // SQLSTATE class 28 is an authorization refusal, and "FATAL:" starts an error the server
        // sent. Anything else, such as a refused or timed-out connection, comes back as not
        // reached.
        const bool bAnswered =
            diagnostic.strState.starts_with("28") || diagnostic.strText.find("FATAL:") != std::string::npos;
        return SFailure {diagnostic.strText, bNoDriver || bAnswered};
    }
    // Reached only when every driver name was missing, with the no-driver failure kept from the
    // last attempt.
    return failure;
}

COdbcConnection::COdbcConnection(std::unique_ptr<SHandles> handles) : m_handles(std::move(handles)) {}

COdbcConnection::COdbcConnection(COdbcConnection&& other) noexcept = default;

COdbcConnection& COdbcConnection::operator=(COdbcConnection&& other) noexcept = default;

COdbcConnection::~COdbcConnection() = default;

// Each call allocates its own statement handle, which is freed on every return. A $N that appears
// twice is bound twice, once per ?.
CResult<std::vector<COdbcRow>> COdbcConnection::Exec(const std::string& strSql, const std::vector<COdbcValue>& params)
{
    SQLHSTMT hRaw = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_handles->hConnection, &hRaw))) {
        const SDiagnostic diagnostic = Diagnose(SQL_HANDLE_DBC, m_handles->hConnection);
        // SQLSTATE class 08 is a connection exception.
        m_bLost = diagnostic.strState.starts_with("08");
        return CFailure {diagnostic.strText};
    }
    CUniqueResource<SQLHSTMT, SStatementTraits> statement(hRaw);
    const auto [strOdbcSql, order] = OdbcMarkers(strSql);
    // The values live until the statement has run: the driver reads them then.
    std::vector<std::wstring> values(order.size());
    std::vector<SQLLEN> indicators(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // For example, $3 with two params is refused before anything runs.
        if (order[i] >= params.size())
            return CFailure {std::string(text::Tr("a statement names a parameter it was not given"))};
        const COdbcValue& value = params[order[i]];
        if (value)
            values[i] = Utf8ToWide(*value);
        // SQL_NTS has the driver find the length at the terminator; a NULL leaves values[i] empty
        // and passes SQL_NULL_DATA instead.
        indicators[i] = value ? SQL_NTS : SQL_NULL_DATA;
        const SQLRETURN nBound =
            SQLBindParameter(statement.Get(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                             std::max<SQLULEN>(values[i].size(), 1), 0, values[i].data(), 0, &indicators[i]);
        if (!SQL_SUCCEEDED(nBound))
            return CFailure {Diagnose(SQL_HANDLE_STMT, statement.Get()).strText};
    }
    std::wstring strWideSql = Utf8ToWide(strOdbcSql);
    const SQLRETURN nRun = SQLExecDirectW(statement.Get(), reinterpret_cast<SQLWCHAR*>(strWideSql.data()), SQL_NTS);
    // An UPDATE or DELETE that met no row gives SQL_NO_DATA: no failure.
    if (!SQL_SUCCEEDED(nRun) && nRun != SQL_NO_DATA) {
        const SDiagnostic diagnostic = Diagnose(SQL_HANDLE_STMT, statement.Get());
        SQLUINTEGER nDead = SQL_CD_FALSE;
        // nDead stays SQL_CD_FALSE when the driver does not report the attribute; the call's own
        // result is not checked.
        SQLGetConnectAttr(m_handles->hConnection, SQL_ATTR_CONNECTION_DEAD, &nDead, 0, nullptr);
        m_bLost = diagnostic.strState.starts_with("08") || nDead == SQL_CD_TRUE;
        return CFailure {diagnostic.strText};
    }
    // A success clears the mark, so Lost always speaks of the latest statement.
    m_bLost = false;
    std::vector<COdbcRow> rows;
    SQLSMALLINT nColumns = 0;
    // A statement with no result set, or one whose column count cannot be read, gives no rows.
    if (nRun == SQL_NO_DATA || !SQL_SUCCEEDED(SQLNumResultCols(statement.Get(), &nColumns)) || nColumns == 0)
        return rows;
    for (;;) {
        const SQLRETURN nFetched = SQLFetch(statement.Get());
        if (nFetched == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(nFetched))
            return CFailure {Diagnose(SQL_HANDLE_STMT, statement.Get()).strText};
        COdbcRow row;
        // Columns are read in ascending order, left to right, as SQLGetData needs without
        // extensions.
        for (SQLSMALLINT nColumn = 1; nColumn <= nColumns; ++nColumn) {
            CResult<COdbcValue> value = ReadColumn(statement.Get(), SQLUSMALLINT(nColumn));
            if (!value)
                return value.Failure();
            row.push_back(std::move(*value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

CResult<> COdbcConnection::SetAutoCommit(bool bOn)
{
    const SQLRETURN nReturn = SQLSetConnectAttr(
        m_handles->hConnection, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(bOn ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
    if (SQL_SUCCEEDED(nReturn))
        return {};
    const SDiagnostic diagnostic = Diagnose(SQL_HANDLE_DBC, m_handles->hConnection);
    // Only sets the mark and never clears it, so a loss seen earlier inside a transaction stays
    // marked through InTransaction's steps.
    m_bLost = m_bLost || diagnostic.strState.starts_with("08");
    return CFailure {diagnostic.strText};
}

CResult<> COdbcConnection::EndTransaction(bool bCommit)
{
    const SQLRETURN nReturn = SQLEndTran(SQL_HANDLE_DBC, m_handles->hConnection, bCommit ? SQL_COMMIT : SQL_ROLLBACK);
    if (SQL_SUCCEEDED(nReturn))
        return {};
    const SDiagnostic diagnostic = Diagnose(SQL_HANDLE_DBC, m_handles->hConnection);
    m_bLost = m_bLost || diagnostic.strState.starts_with("08");
    return CFailure {diagnostic.strText};
}
