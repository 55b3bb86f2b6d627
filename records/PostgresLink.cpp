#include "records/PostgresLink.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include <poll.h>

#include "records/RecordStore.h"
#include "text/Catalog.h"

namespace {

// One line of libpq's text: its messages end in a newline and put hints on
// lines of their own, which become sentences of the line.
std::string OneLine(const char* pszText)
{
    std::string strLine;
    bool bNewLine = false;
    for (const char* p = pszText != nullptr ? pszText : ""; *p != '\0'; ++p) {
        const bool bSpace = *p == '\n' || *p == '\t' || *p == '\r' || *p == ' ';
        bNewLine = bNewLine || *p == '\n';
        if (bSpace) {
            if (!strLine.empty() && strLine.back() != ' ')
                strLine += ' ';
            continue;
        }
        if (bNewLine && strLine.size() > 1 &&
            std::string_view(".:?!").find(strLine[strLine.size() - 2]) == std::string_view::npos)
            strLine.insert(strLine.size() - 1, ".");
        bNewLine = false;
        strLine += *p;
    }
    while (!strLine.empty() && strLine.back() == ' ')
        strLine.pop_back();
    return strLine;
}

struct SConninfoFree {
    void operator()(PQconninfoOption* p) const { PQconninfoFree(p); }
};
using CConninfo = std::unique_ptr<PQconninfoOption, SConninfoFree>;

std::string OptionValue(const PQconninfoOption* pOptions, const std::string& strKeyword)
{
    for (const PQconninfoOption* p = pOptions; p != nullptr && p->keyword != nullptr; ++p) {
        if (strKeyword == p->keyword && p->val != nullptr)
            return p->val;
    }
    return {};
}

// The connection's time limit in seconds as libpq reads connect_timeout
// (none at 0 or below, at least 2); 0 for none.
int ConnectSeconds(PGconn* pConn)
{
    const CConninfo options(PQconninfo(pConn));
    const std::string strValue = OptionValue(options.get(), "connect_timeout");
    const long nSeconds = strValue.empty() ? kDefaultConnectSeconds : std::strtol(strValue.c_str(), nullptr, 10);
    if (nSeconds <= 0)
        return 0;
    return nSeconds == 1 ? 2 : static_cast<int>(nSeconds);
}

// Whether the connection has gone past the socket's connect: the server (or
// something listening in its place) answered.
bool PastConnect(ConnStatusType status)
{
    switch (status) {
    case CONNECTION_OK:
    case CONNECTION_BAD:
    case CONNECTION_STARTED:
    case CONNECTION_NEEDED: return false;
    default: return true;
    }
}

}  // namespace

std::string PostgresTargetProblem(const std::string& strTarget)
{
    char* pszError = nullptr;
    const CConninfo options(PQconninfoParse(strTarget.c_str(), &pszError));
    if (!options) {
        const std::string strError = pszError != nullptr ? OneLine(pszError) : std::string(text::Tr("out of memory"));
        PQfreemem(pszError);
        // libpq quotes the text it cannot read, and a password must not be
        // shown (the target is refused for holding one anyway).
        if (!PasswordInTargetProblem(strTarget).empty())
            return std::string(text::Tr("the text is not shown here, as it holds a password"));
        return strError;
    }
    // libpq reads the time limit only when it waits itself; this store waits.
    const std::string strTimeout = OptionValue(options.get(), "connect_timeout");
    char* pszEnd = nullptr;
    if (!strTimeout.empty() && (std::strtol(strTimeout.c_str(), &pszEnd, 10), *pszEnd != '\0'))
        return text::TrFormat("invalid integer value \"{}\" for connection option \"connect_timeout\"", strTimeout);
    return {};
}

std::string DescribePostgresTarget(const std::string& strTarget)
{
    const CConninfo options(PQconninfoParse(strTarget.c_str(), nullptr));
    const std::string strDatabase = OptionValue(options.get(), "dbname");
    const std::string strHost = OptionValue(options.get(), "host");
    const std::string strPort = OptionValue(options.get(), "port");
    const std::string strService = OptionValue(options.get(), "service");
    // Each form whole, by what the target names: {0} the service, {1} the
    // database, {2} the host, {3} the port.
    static constexpr const char* kForms[] = {
        TR_NOOP("PostgreSQL on {2}"),
        TR_NOOP("PostgreSQL service {0} on {2}"),
        TR_NOOP("PostgreSQL database {1} on {2}"),
        TR_NOOP("PostgreSQL service {0} database {1} on {2}"),
        TR_NOOP("PostgreSQL on {2} port {3}"),
        TR_NOOP("PostgreSQL service {0} on {2} port {3}"),
        TR_NOOP("PostgreSQL database {1} on {2} port {3}"),
        TR_NOOP("PostgreSQL service {0} database {1} on {2} port {3}"),
    };
    const size_t nForm = (strService.empty() ? 0 : 1) + (strDatabase.empty() ? 0 : 2) + (strPort.empty() ? 0 : 4);
    const std::string strShownHost = strHost.empty() ? std::string(text::Tr("the default host")) : strHost;
    return text::TrFormat(kForms[nForm], strService, strDatabase, strShownHost, strPort);
}

std::string PostgresError(PGconn* pConn)
{
    return OneLine(PQerrorMessage(pConn));
}

SPgConnectResult ConnectPostgres(const std::string& strTarget)
{
    SPgConnectResult result;
    const std::string strTimeout = std::to_string(kDefaultConnectSeconds);
    // The default comes first: a connect_timeout the target gives overrides it.
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {strTimeout.c_str(), strTarget.c_str(), nullptr};
    result.conn.Reset(PQconnectStartParams(keywords, values, 1));
    PGconn* pConn = result.conn.Get();
    if (pConn == nullptr) {
        result.strReason = text::Tr("out of memory");
        return result;
    }
    // libpq leaves the time limit to a caller that polls.
    const int nSeconds = ConnectSeconds(pConn);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(pConn) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        result.bReached = result.bReached || PastConnect(PQstatus(pConn));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (nSeconds > 0 && left.count() <= 0) {
            result.strReason = text::TrFormat("no answer from the server within {} s (connect_timeout)", nSeconds);
            result.bReached = false;
            result.conn.Reset();
            return result;
        }
        pollfd fd {PQsocket(pConn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int nReady = ::poll(&fd, 1, nSeconds > 0 ? static_cast<int>(left.count()) : -1);
        if (nReady < 0 && errno != EINTR) {
            result.strReason = "poll: " + std::system_category().message(errno);
            result.conn.Reset();
            return result;
        }
        if (nReady > 0)
            state = PQconnectPoll(pConn);
    }
    if (PQstatus(pConn) != CONNECTION_OK) {
        result.strReason = PostgresError(pConn);
        result.conn.Reset();
    }
    return result;
}

CResult<CPgResult> ExecPostgres(PGconn* pConn, const std::string& strSql, const std::vector<CPgParam>& params)
{
    std::vector<const char*> values;
    for (const CPgParam& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    // A statement without values goes as it is, where several may be given
    // in one text (the schema); one with values goes apart from them.
    CPgResult result(params.empty() ? PQexec(pConn, strSql.c_str())
                                    : PQexecParams(pConn, strSql.c_str(), static_cast<int>(values.size()), nullptr,
                                                   values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result.IsValid() ? PQresultStatus(result.Get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* pszMessage = result.IsValid() ? PQresultErrorMessage(result.Get()) : nullptr;
        const std::string strMessage =
            OneLine(pszMessage != nullptr && *pszMessage != '\0' ? pszMessage : PQerrorMessage(pConn));
        return CFailure {strMessage};
    }
    return result;
}
