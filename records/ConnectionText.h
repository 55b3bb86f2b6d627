#pragma once
// The two forms of a PostgreSQL target, read as libpq reads them, so that
// what the tool checks (a password in it) is what libpq would use.
#include <string>
#include <utility>
#include <vector>

#include "core/Result.h"

using ConnectionKeys = std::vector<std::pair<std::string, std::string>>;

// Whether strKey is one of libpq's connection keys: a text whose first key
// is one is connection text, so that a file whose name holds "=" stays a file.
bool IsConnectionKey(const std::string& strKey);
// "postgresql://" or "postgres://" at the start.
bool IsConnectionUri(const std::string& strTarget);
// The key=value pairs of libpq's connection text: blanks around "=" allowed,
// a value in single quotes with \' and \\ inside, or up to the next blank
// with \ escaping the next character. Refused when it is not of that form.
CResult<ConnectionKeys> ParseConnectionText(const std::string& strText);
// The keys a connection URI stands for, as libpq reads it:
// postgresql://[user[:password]@][host[:port][,host[:port]...]][/dbname][?key=value&...],
// each part percent-decoded; a host list gives host= and port= lists.
ConnectionKeys ParseConnectionUri(const std::string& strUri);
// An ODBC connection string ("DSN=NAME;...", "Driver={...};...",
// "FILEDSN=..."), as the Windows build takes besides PostgreSQL's own forms.
bool IsOdbcConnectionString(const std::string& strTarget);
// Its key=value pairs, separated by ";", keys in lower case; a value in
// braces may hold ";".
ConnectionKeys ParseOdbcConnectionString(const std::string& strText);
// The parts of a connection URI that may hold a password: whether its
// user-info has a ":" (user:password@), and the decoded keys of its query.
struct SUriSecrets {
    bool bUserInfoPassword = false;
    ConnectionKeys query;
};
SUriSecrets ReadUriSecrets(const std::string& strUri);
