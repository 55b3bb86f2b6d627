// PostgreSQL targets, read as libpq reads them.
#include "records/ConnectionText.h"

#include <cctype>

namespace {

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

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
        if (strText[i] == '%' && i + 2 < strText.size()) {
            const int nHigh = HexDigit(strText[i + 1]), nLow = HexDigit(strText[i + 2]);
            if (nHigh >= 0 && nLow >= 0) {
                strOut += static_cast<char>(nHigh * 16 + nLow);
                i += 2;
                continue;
            }
        }
        strOut += strText[i];
    }
    return strOut;
}

}  // namespace

bool IsConnectionUri(const std::string& strTarget)
{
    return strTarget.starts_with("postgresql://") || strTarget.starts_with("postgres://");
}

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
        while (i < n && strText[i] != '=' && !IsBlank(strText[i]))
            ++i;
        std::string strKey = strText.substr(nKey, i - nKey);
        while (i < n && IsBlank(strText[i]))
            ++i;
        if (i == n || strText[i] != '=')
            return CFailure {"\"" + strKey + "\" has no \"=\" after it"};
        ++i;
        while (i < n && IsBlank(strText[i]))
            ++i;
        std::string strValue;
        if (i < n && strText[i] == '\'') {
            for (++i;; ++i) {
                if (i == n)
                    return CFailure {"the value of \"" + strKey + "\" has no closing quote"};
                if (strText[i] == '\'')
                    break;
                if (strText[i] == '\\' && i + 1 < n)
                    ++i;
                strValue += strText[i];
            }
            ++i;
        } else {
            for (; i < n && !IsBlank(strText[i]); ++i) {
                if (strText[i] == '\\' && i + 1 < n)
                    ++i;
                strValue += strText[i];
            }
        }
        keys.emplace_back(std::move(strKey), std::move(strValue));
    }
}

SUriSecrets ReadUriSecrets(const std::string& strUri)
{
    SUriSecrets secrets;
    const size_t nAuthority = strUri.find("://") + 3;
    const size_t nAuthorityEnd = strUri.find_first_of("/?", nAuthority);
    const std::string strAuthority = strUri.substr(nAuthority, nAuthorityEnd - nAuthority);
    // user:password@host; a host list (h1,h2) holds no "@".
    const size_t nAt = strAuthority.rfind('@');
    if (nAt != std::string::npos)
        secrets.bUserInfoPassword = strAuthority.substr(0, nAt).find(':') != std::string::npos;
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
        if (!strPair.empty())
            secrets.query.emplace_back(PercentDecoded(strPair.substr(0, nEquals)),
                                       nEquals == std::string::npos ? "" : PercentDecoded(strPair.substr(nEquals + 1)));
        nStart = nEnd + 1;
    }
    return secrets;
}
