// Which store a target names, and what may not be in one.
#include "records/RecordStore.h"

#include <algorithm>
#include <string_view>

#include "records/ConnectionText.h"
#include "records/ServerStore.h"
#include "records/SqliteStore.h"
#include "text/Catalog.h"

namespace {

// The keys a password hides in: libpq's own, and the key file's.
bool IsPasswordKey(const std::string& strKey)
{
    return strKey == "password" || strKey == "sslpassword";
}

// Why a password does not belong in the target, and where it goes instead:
// said after each way a target can hold one.
const char kUseInstead[] =
    TR_NOOP("a password on the command line shows in the process list, and in a settings file it stays "
            "for anyone who reads it. Give it to libpq instead, which reads a password file (~/.pgpass "
            "or PGPASSFILE), a service file (pg_service.conf, named by PGSERVICE or service=) or "
            "PGPASSWORD in the environment");

// pProblem: the refusal of a password under a key, "{}" the key and "{}" the
// advice, for where the keys are.
std::string ProblemInKeys(const ConnectionKeys& keys, const char* pProblem)
{
    for (const auto& [strKey, strValue] : keys) {
        if (IsPasswordKey(strKey))
            return text::TrFormat(pProblem, strKey, text::Tr(kUseInstead));
        // libpq takes a whole target in place of a database name.
        if (strKey == "dbname" && IsServerTarget(strValue)) {
            std::string strInner = PasswordInTargetProblem(strValue);
            if (!strInner.empty())
                return strInner;
        }
    }
    return {};
}

}  // namespace

bool IsServerTarget(const std::string& strTarget)
{
    if (IsConnectionUri(strTarget) || IsOdbcConnectionString(strTarget))
        return true;
    // The first key decides, even when the text cannot be read further on:
    // "host=db port" is a server's target written wrong, to be refused with
    // libpq's reason, not the name of a file to make.
    const char kBlanks[] = " \t\n\v\f\r";
    const size_t nKey = strTarget.find_first_not_of(kBlanks);
    const size_t nKeyEnd = strTarget.find_first_of(std::string("=") + kBlanks, nKey);
    const size_t nEquals = strTarget.find_first_not_of(kBlanks, nKeyEnd);
    return nEquals != std::string::npos && strTarget[nEquals] == '=' &&
           IsConnectionKey(strTarget.substr(nKey, nKeyEnd - nKey));
}

std::string PasswordInTargetProblem(const std::string& strTarget)
{
    if (IsConnectionUri(strTarget)) {
        const SUriSecrets secrets = ReadUriSecrets(strTarget);
        if (secrets.bUserInfoPassword)
            return text::TrFormat("the records target holds a password (user:password@ in the address): {}",
                                  text::Tr(kUseInstead));
        return ProblemInKeys(secrets.query,
                             TR_NOOP("the records target holds a password ({}= in the address's query): {}"));
    }
    if (IsOdbcConnectionString(strTarget)) {
        for (const auto& [strKey, strValue] : ParseOdbcConnectionString(strTarget)) {
            if (strKey == "pwd" || strKey == "password")
                return text::TrFormat("the records target holds a password ({}= in the ODBC connection string): {}, "
                                      "or keep it in the ODBC data source (DSN=NAME)",
                                      strKey, text::Tr(kUseInstead));
            // The PostgreSQL driver hands pqopt={...} to libpq as it is.
            CResult<ConnectionKeys> options = ParseConnectionText(strValue);
            if (std::string strProblem =
                    strKey == "pqopt" && options
                        ? ProblemInKeys(*options, TR_NOOP("the records target holds a password ({}= in pqopt): {}"))
                        : "";
                !strProblem.empty())
                return strProblem;
        }
        return {};
    }
    if (!IsServerTarget(strTarget))
        return {};
    CResult<ConnectionKeys> keys = ParseConnectionText(strTarget);
    return keys ? ProblemInKeys(*keys, TR_NOOP("the records target holds a password ({}= in the connection text): {}"))
                : std::string();
}

CResult<std::unique_ptr<CRecordStore>> OpenRecordStore(const std::string& strTarget, const std::string& strSpoolPath,
                                                       ERecordAccess eAccess)
{
    if (strTarget.empty())
        return CFailure {std::string(text::Tr("no records target was given: a SQLite file or a PostgreSQL server"))};
    if (const std::string strProblem = PasswordInTargetProblem(strTarget); !strProblem.empty())
        return CFailure {strProblem};
    if (IsServerTarget(strTarget))
        return OpenServerStore(strTarget, strSpoolPath);
    CResult<std::unique_ptr<CSqliteStore>> store =
        eAccess == ERecordAccess::kRead ? CSqliteStore::OpenForReading(strTarget) : CSqliteStore::Open(strTarget);
    if (!store)
        return store.Failure();
    return std::unique_ptr<CRecordStore>(std::move(*store));
}
