// PostgreSQL targets, read as libpq reads them.
#include "records/ConnectionText.h"
#include "text/Catalog.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// Casting to unsigned char first keeps std::isspace defined for bytes above 127, which a signed
// char would pass as negative values.
bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Gives the value of one hex digit in either case, or -1 for any other character, which
// PercentDecoded takes as a broken escape.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX decoded, as libpq decodes a URI's parts; a broken escape stays as it is.
std::string PercentDecoded(const std::string& strText)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i) {
        // The escape needs two hex digits after "%": "a%2Fb" gives "a/b", while "a%zz" and a
        // trailing "%4" stay as they are.
        if (strText[i] == '%' && i + 2 < strText.size()) {
            const int nHigh = HexDigit(strText[i + 1]), nLow = HexDigit(strText[i + 2]);
            if (nHigh >= 0 && nLow >= 0) {
                strOut += static_cast<char>(nHigh * 16 + nLow);
                // Skips the two digits just used, so "%2541" gives "%41", not "A": a decoded "%"
                // is never read again.
                i += 2;
                continue;
            }
        }
        strOut += strText[i];
    }
    return strOut;
}

// Takes its argument by value and lowers it in place, byte by byte, with the lambda's unsigned
// char parameter keeping std::tolower defined for bytes above 127.
std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}

// IsConnectionKey scans the whole list, so the order of these names does not matter to it.
constexpr std::string_view kConnectionKeys[] = {"host",
                                                "hostaddr",
                                                "port",
                                                "dbname",
                                                "user",
                                                "password",
                                                "passfile",
                                                "channel_binding",
                                                "connect_timeout",
                                                "client_encoding",
                                                "options",
                                                "application_name",
                                                "fallback_application_name",
                                                "keepalives",
                                                "keepalives_idle",
                                                "keepalives_interval",
                                                "keepalives_count",
                                                "tcp_user_timeout",
                                                "replication",
                                                "gssencmode",
                                                "sslmode",
                                                "requiressl",
                                                "sslcompression",
                                                "sslcert",
                                                "sslkey",
                                                "sslpassword",
                                                "sslrootcert",
                                                "sslcrl",
                                                "sslcrldir",
                                                "sslsni",
                                                "requirepeer",
                                                "service",
                                                "target_session_attrs"};

}  // namespace

bool IsConnectionKey(const std::string& strKey)
{
    // An exact, case-sensitive match: "Host" is not a key.
    return std::find(std::begin(kConnectionKeys), std::end(kConnectionKeys), strKey) != std::end(kConnectionKeys);
}

bool IsConnectionUri(const std::string& strTarget)
{
    // Only these two schemes, in lower case. ParseConnectionUri and ReadUriSecrets find the
    // authority at the first "://", so they expect a text this has accepted.
    return strTarget.starts_with("postgresql://") || strTarget.starts_with("postgres://");
}

// Reads a key, blanks, "=", blanks and a value, again and again until only blanks remain. Empty or
// all-blank text gives no keys, and a key given twice stays twice, in order. Example: "host = db1
// password='a b\'c'" gives host=db1 and password=a b'c.
CResult<ConnectionKeys> ParseConnectionText(const std::string& strText)
{
    ConnectionKeys keys;
    size_t i = 0;
    const size_t n = strText.size();
    for (;;) {
        while (i < n && IsBlank(strText[i]))
            ++i;
        if (i == n)
            return keys;
        const size_t nKey = i;
        // A key ends at "=" or a blank, so "port 5432" fails below: after "port" and its blanks
        // comes "5", not "=".
        while (i < n && strText[i] != '=' && !IsBlank(strText[i]))
            ++i;
        std::string strKey = strText.substr(nKey, i - nKey);
        while (i < n && IsBlank(strText[i]))
            ++i;
        if (i == n || strText[i] != '=')
            return CFailure {text::TrFormat("\"{}\" has no \"=\" after it", strKey)};
        ++i;
        while (i < n && IsBlank(strText[i]))
            ++i;
        std::string strValue;
        // Inside quotes, blanks are kept and a backslash takes the next character, whatever it is.
        if (i < n && strText[i] == '\'') {
            for (++i;; ++i) {
                // Reaching the end before a closing quote fails the whole text, not just this key.
                if (i == n)
                    return CFailure {text::TrFormat("the value of \"{}\" has no closing quote", strKey)};
                if (strText[i] == '\'')
                    break;
                if (strText[i] == '\\' && i + 1 < n)
                    ++i;
                strValue += strText[i];
            }
            // Steps past the closing quote. The next round skips any blanks, so text right after
            // the quote starts the next key.
            ++i;
        } else {
            // An unquoted value ends only at a blank, so an "=" inside it is kept: "a=b=c" gives a
            // with the value "b=c".
            for (; i < n && !IsBlank(strText[i]); ++i) {
                // A backslash as the last character has nothing to escape and is kept as itself.
                if (strText[i] == '\\' && i + 1 < n)
                    ++i;
                strValue += strText[i];
            }
        }
        keys.emplace_back(std::move(strKey), std::move(strValue));
    }
}

ConnectionKeys ParseConnectionUri(const std::string& strUri)
{
    ConnectionKeys keys;
    const size_t nAuthority = strUri.find("://") + 3;
    // The authority ends at the first "/" or "?" after "://", or at the end of the text.
    const size_t nAuthorityEnd = std::min(strUri.find_first_of("/?", nAuthority), strUri.size());
    std::string strHosts = strUri.substr(nAuthority, nAuthorityEnd - nAuthority);
    // rfind takes the last "@", so in "a@b@host" the user is "a@b".
    if (const size_t nAt = strHosts.rfind('@'); nAt != std::string::npos) {
        const std::string strUserInfo = strHosts.substr(0, nAt);
        const size_t nColon = strUserInfo.find(':');
        // With no ":" there is only a user. A leading ":" (":pw@") gives only a password, and
        // "u:@" gives user u with an empty password.
        if (nColon != 0)
            keys.emplace_back("user", PercentDecoded(strUserInfo.substr(0, nColon)));
        if (nColon != std::string::npos)
            keys.emplace_back("password", PercentDecoded(strUserInfo.substr(nColon + 1)));
        strHosts.erase(0, nAt + 1);
    }
    std::string strHostList, strPortList;
    bool bAnyPort = false;
    size_t nStart = 0;
    // The "<=" lets a trailing comma make one last empty host, so "h1," lists "h1,". An empty
    // authority skips the loop.
    while (!strHosts.empty() && nStart <= strHosts.size()) {
        size_t nEnd = strHosts.find(',', nStart);
        if (nEnd == std::string::npos)
            nEnd = strHosts.size();
        std::string strHost = strHosts.substr(nStart, nEnd - nStart), strPort;
        // [::1]:5432 keeps the address's own colons.
        const size_t nBracket = strHost.starts_with("[") ? strHost.find(']') : std::string::npos;
        // For a bracketed host the port's colon is sought from the "]" on, so the address's own
        // colons are passed over. Without brackets the first colon splits: "h:5432:x" gives port
        // "5432:x".
        const size_t nColon = strHost.find(':', nBracket == std::string::npos ? 0 : nBracket);
        if (nColon != std::string::npos) {
            strPort = strHost.substr(nColon + 1);
            strHost.erase(nColon);
            bAnyPort = true;
        }
        // Brackets are stripped only when what is left of the host, once its port is cut off, ends
        // in "]".
        if (nBracket != std::string::npos && strHost.ends_with("]"))
            strHost = strHost.substr(1, strHost.size() - 2);
        // Hosts are decoded and ports are not. Each host keeps its own place in the port list,
        // empty where it named no port, so "h1:5433,h2" gives host "h1,h2" and port "5433,".
        strHostList += (nStart == 0 ? "" : ",") + PercentDecoded(strHost);
        strPortList += (nStart == 0 ? "" : ",") + strPort;
        nStart = nEnd + 1;
    }
    // A host list made only of commas, where every host was empty, gives no host key.
    if (!strHostList.empty() && strHostList.find_first_not_of(',') != std::string::npos)
        keys.emplace_back("host", strHostList);
    if (bAnyPort)
        keys.emplace_back("port", strPortList);
    // dbname is the text from the "/" up to "?" or the end, decoded. A "/" alone, or "/?...",
    // gives none.
    if (nAuthorityEnd < strUri.size() && strUri[nAuthorityEnd] == '/') {
        const size_t nQuery = std::min(strUri.find('?', nAuthorityEnd), strUri.size());
        if (nQuery > nAuthorityEnd + 1)
            keys.emplace_back("dbname", PercentDecoded(strUri.substr(nAuthorityEnd + 1, nQuery - nAuthorityEnd - 1)));
    }
    // The query keys come last, so one that repeats an earlier key follows it in the list.
    for (auto& key : ReadUriSecrets(strUri).query)
        keys.push_back(std::move(key));
    return keys;
}

bool IsOdbcConnectionString(const std::string& strTarget)
{
    const size_t nEquals = strTarget.find('=');
    if (nEquals == std::string::npos)
        return false;
    // Only the first key is checked, lower-cased and stripped of spaces and tabs, so " Driver ="
    // matches. Text with no "=" is never taken as ODBC.
    std::string strKey = Lower(strTarget.substr(0, nEquals));
    strKey.erase(0, strKey.find_first_not_of(" \t"));
    strKey.erase(strKey.find_last_not_of(" \t") + 1);
    return strKey == "dsn" || strKey == "driver" || strKey == "filedsn";
}

// Keys are trimmed and lower-cased. Values are kept exactly as given, neither trimmed nor decoded.
ConnectionKeys ParseOdbcConnectionString(const std::string& strText)
{
    ConnectionKeys keys;
    size_t i = 0;
    while (i < strText.size()) {
        // The key runs from here to the next "=", wherever that falls.
        const size_t nEquals = strText.find('=', i);
        if (nEquals == std::string::npos)
            break;
        std::string strKey = strText.substr(i, nEquals - i);
        strKey.erase(0, strKey.find_first_not_of(" \t"));
        strKey.erase(strKey.find_last_not_of(" \t") + 1);
        size_t nEnd;
        std::string strValue;
        // A braced value runs to the first "}", and any text between that "}" and the next ";" is
        // dropped. With no "}", the value is the rest of the text.
        if (nEquals + 1 < strText.size() && strText[nEquals + 1] == '{') {
            const size_t nClose = strText.find('}', nEquals + 2);
            strValue = strText.substr(nEquals + 2, nClose - nEquals - 2);
            nEnd = nClose == std::string::npos ? strText.size() : strText.find(';', nClose);
        } else {
            // With no ";", nEnd stays npos: substr takes the rest as the value, and the loop stops
            // after this key.
            nEnd = strText.find(';', nEquals + 1);
            strValue = strText.substr(nEquals + 1, nEnd - nEquals - 1);
        }
        keys.emplace_back(Lower(strKey), strValue);
        if (nEnd == std::string::npos)
            break;
        // A trailing ";" puts i at the size, which ends the loop without adding an empty key.
        i = nEnd + 1;
    }
    return keys;
}

// ParseConnectionUri takes its query keys from here too, so both read the query in the same way.
SUriSecrets ReadUriSecrets(const std::string& strUri)
{
    SUriSecrets secrets;
    const size_t nAuthority = strUri.find("://") + 3;
    const size_t nAuthorityEnd = strUri.find_first_of("/?", nAuthority);
    const std::string strAuthority = strUri.substr(nAuthority, nAuthorityEnd - nAuthority);
    // user:password@host; a host list (h1,h2) holds no "@".
    const size_t nAt = strAuthority.rfind('@');
    // A ":" anywhere before the last "@" counts, even with an empty password, as in "u:@host".
    if (nAt != std::string::npos)
        secrets.bUserInfoPassword = strAuthority.substr(0, nAt).find(':') != std::string::npos;
    // The query is everything after the first "?" past "://". "&" splits it, and each pair splits
    // at its first "=", so "a=b=c" gives a with the value "b=c".
    const size_t nQuery = strUri.find('?', nAuthority);
    if (nQuery == std::string::npos)
        return secrets;
    std::string strQuery = strUri.substr(nQuery + 1);
    size_t nStart = 0;
    while (nStart <= strQuery.size()) {
        size_t nEnd = strQuery.find('&', nStart);
        if (nEnd == std::string::npos)
            nEnd = strQuery.size();
        const std::string strPair = strQuery.substr(nStart, nEnd - nStart);
        const size_t nEquals = strPair.find('=');
        // Empty pairs, from "&&" or a trailing "&", are dropped. A pair with no "=" gives its
        // decoded name with an empty value.
        if (!strPair.empty())
            secrets.query.emplace_back(PercentDecoded(strPair.substr(0, nEquals)),
                                       nEquals == std::string::npos ? "" : PercentDecoded(strPair.substr(nEquals + 1)));
        nStart = nEnd + 1;
    }
    return secrets;
}
