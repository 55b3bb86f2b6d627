#pragma once
// libpq's connection and results as owned handles, the connection made
// within a time limit, and statements run with every value as a parameter.
#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

#include "core/CUniqueResource.h"
#include "core/Result.h"

struct SPgConnTraits {
    static constexpr PGconn* kNone = nullptr;
    static bool IsValid(PGconn* p) { return p != nullptr; }
    static bool Close(PGconn* p)
    {
        PQfinish(p);
        return true;
    }
};
using CPgConn = CUniqueResource<PGconn*, SPgConnTraits>;

struct SPgResultTraits {
    static constexpr PGresult* kNone = nullptr;
    static bool IsValid(PGresult* p) { return p != nullptr; }
    static bool Close(PGresult* p)
    {
        PQclear(p);
        return true;
    }
};
using CPgResult = CUniqueResource<PGresult*, SPgResultTraits>;

// How long a connection may take when the target does not say
// (connect_timeout): a station must not hang on a server that is gone.
constexpr int kDefaultConnectSeconds = 5;

// A connection attempt: the connection when it was made; else why not, and
// whether the server was reached at all (it answered, then refused: a wrong
// user or database, another TLS setting) or not (refused, timed out).
struct SPgConnectResult {
    CPgConn conn;
    std::string strReason;
    bool bReached = false;
};
SPgConnectResult ConnectPostgres(const std::string& strTarget);

// Why libpq cannot read strTarget as a connection target; empty when it
// can. libpq's messages about a connection never hold its password.
std::string PostgresTargetProblem(const std::string& strTarget);
// "database D on HOST:PORT" as the target names it, never its password.
std::string DescribePostgresTarget(const std::string& strTarget);
// A statement's parameter: text, or SQL NULL.
using CPgParam = std::optional<std::string>;
// Runs strSql with the parameters ($1, $2, ...) sent apart from the text.
// The failure is the server's (or libpq's) message, trimmed.
CResult<CPgResult> ExecPostgres(PGconn* pConn, const std::string& strSql, const std::vector<CPgParam>& params = {});
// libpq's message about pConn, on one line.
std::string PostgresError(PGconn* pConn);
