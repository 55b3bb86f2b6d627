#pragma once
// A PostgreSQL server reached through the system's ODBC (odbc32) and the
// PostgreSQL ODBC driver: the connection as an owned handle, made within a
// time limit, and statements run with every value as a parameter. Values go
// both ways as text, as libpq gives them, so that the store reads them the
// same on every system.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Result.h"
#include "records/ConnectionText.h"

// A statement's parameter or a column's value: text, or SQL NULL.
using COdbcValue = std::optional<std::string>;
using COdbcRow = std::vector<COdbcValue>;

// How long a connection may take when the target does not say
// (connect_timeout): a station must not hang on a server that is gone.
constexpr int kOdbcConnectSeconds = 5;

// An ODBC connection string for strTarget: an ODBC one ("DSN=NAME;...",
// "Driver={...};...") as it is; a PostgreSQL URI or libpq key=value text
// handed to the driver's libpq whole (its "pqopt"), for the driver strDriver.
// Refused when the target cannot be read.
CResult<std::string> OdbcConnectionString(const std::string& strTarget, const std::string& strDriver);
// "database D on HOST:PORT", or "ODBC data source NAME"; never a password.
std::string DescribeOdbcTarget(const std::string& strTarget);

class COdbcConnection {
public:
    // A connection attempt's failure: why, and whether the server was
    // reached at all (it answered, then refused; or no driver is installed)
    // or not (refused, timed out, no such host).
    struct SFailure {
        std::string strReason;
        bool bReached = false;
    };
    // Connects to strTarget, trying each of the PostgreSQL driver's names
    // in turn for a target that names none.
    static std::variant<COdbcConnection, SFailure> Connect(const std::string& strTarget);

    COdbcConnection(COdbcConnection&& other) noexcept;
    COdbcConnection& operator=(COdbcConnection&& other) noexcept;
    ~COdbcConnection();

    // Runs strSql, whose parameters are written $1, $2, ... as libpq takes
    // them (a number may come more than once); the rows it gives, each
    // column as text. The failure is the server's (or the driver's) message.
    CResult<std::vector<COdbcRow>> Exec(const std::string& strSql, const std::vector<COdbcValue>& params = {});
    // Runs the statements body runs in one transaction: committed only when
    // body succeeds, else rolled back.
    template <class TBody>
    auto InTransaction(TBody body) -> decltype(body());
    // Whether the latest failure lost the connection (the server went away).
    bool Lost() const { return m_bLost; }

private:
    struct SHandles;
    explicit COdbcConnection(std::unique_ptr<SHandles> handles);
    CResult<> SetAutoCommit(bool bOn);
    CResult<> EndTransaction(bool bCommit);

    std::unique_ptr<SHandles> m_handles;
    bool m_bLost = false;
};

template <class TBody>
auto COdbcConnection::InTransaction(TBody body) -> decltype(body())
{
    if (CResult<> begun = SetAutoCommit(false); !begun)
        return begun.Failure();
    auto result = body();
    CResult<> ended = EndTransaction(result.HasValue());
    // Autocommit again, whatever the end: the next statement stands alone.
    (void)SetAutoCommit(true);
    if (result && !ended)
        return ended.Failure();
    return result;
}
