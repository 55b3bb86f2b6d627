// The string literals of a C++ source, its comments left out, and whether
// each Chinese one is given to a marker that puts it in the catalog.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "CatalogChecks.h"

namespace catalog_checks {

namespace {

namespace fs = std::filesystem;

struct SLiteral {
    size_t nBegin;  // its prefix (u8, L, R ...) or its opening quote
    size_t nEnd;    // just past its closing quote
    std::string strBody;
    int nLine;
};

// A source with its comments blanked (line ends kept) and its literals.
struct SScanned {
    std::string strCode;
    std::vector<SLiteral> literals;
};

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The word that ends just before `nAt` in `strCode`.
std::string WordBefore(const std::string& strCode, size_t nAt)
{
    size_t nStart = nAt;
    while (nStart > 0 && IsWordChar(strCode[nStart - 1]))
        --nStart;
    return strCode.substr(nStart, nAt - nStart);
}

SScanned Scan(const std::string& strSource)
{
    SScanned scanned {strSource, {}};
    std::string& code = scanned.strCode;
    int nLine = 1;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '\n') {
            ++nLine;
        } else if (c == '/' && i + 1 < code.size() && (code[i + 1] == '/' || code[i + 1] == '*')) {
            const bool bLine = code[i + 1] == '/';
            const size_t nEnd = bLine ? code.find('\n', i) : code.find("*/", i + 2);
            const size_t nStop = nEnd == std::string::npos ? code.size() : bLine ? nEnd : nEnd + 2;
            for (size_t j = i; j < nStop; ++j) {
                if (code[j] == '\n')
                    ++nLine;
                else
                    code[j] = ' ';
            }
            i = nStop - 1;
        } else if (c == '\'') {
            // A digit separator (0x00'FF) or a character literal.
            std::string strWord = WordBefore(code, i);
            if (!strWord.empty() && strWord[0] >= '0' && strWord[0] <= '9')
                continue;
            for (++i; i < code.size() && code[i] != '\''; ++i)
                i += code[i] == '\\' ? 1 : 0;
        } else if (c == '"') {
            const std::string strPrefix = WordBefore(code, i);
            const bool bKnownPrefix = strPrefix == "u8" || strPrefix == "u" || strPrefix == "U" || strPrefix == "L" ||
                                      strPrefix.ends_with("R");
            SLiteral literal {bKnownPrefix ? i - strPrefix.size() : i, 0, "", nLine};
            if (bKnownPrefix && strPrefix.ends_with("R")) {
                const size_t nParen = code.find('(', i);
                const std::string strClose = ")" + code.substr(i + 1, nParen - i - 1) + "\"";
                const size_t nClose = nParen == std::string::npos ? nParen : code.find(strClose, nParen);
                if (nClose == std::string::npos)
                    break;  // not C++: nothing more to read
                literal.strBody = code.substr(nParen + 1, nClose - nParen - 1);
                i = nClose + strClose.size() - 1;
            } else {
                size_t j = i + 1;
                for (; j < code.size() && code[j] != '"' && code[j] != '\n'; ++j)
                    j += code[j] == '\\' ? 1 : 0;
                literal.strBody = code.substr(i + 1, j - i - 1);
                i = j;
            }
            for (const char b : literal.strBody)
                nLine += b == '\n' ? 1 : 0;
            literal.nEnd = i + 1;
            scanned.literals.push_back(literal);
        }
    }
    return scanned;
}

// Whether a text holds a Chinese character or punctuation (CJK ideographs,
// symbols and full-width forms), read as UTF-8.
bool HoldsChinese(const std::string& strText)
{
    for (size_t i = 0; i < strText.size(); ++i) {
        const auto b = static_cast<unsigned char>(strText[i]);
        if ((b & 0xF0) != 0xE0 || i + 2 >= strText.size())
            continue;
        const unsigned nPoint = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(strText[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(strText[i + 2]) & 0x3Fu);
        if ((nPoint >= 0x3000 && nPoint <= 0x303F) || (nPoint >= 0x3400 && nPoint <= 0x4DBF) ||
            (nPoint >= 0x4E00 && nPoint <= 0x9FFF) || (nPoint >= 0xF900 && nPoint <= 0xFAFF) ||
            (nPoint >= 0xFF00 && nPoint <= 0xFFEF))
            return true;
    }
    return false;
}

class CMarkFinder {
public:
    explicit CMarkFinder(const SScanned& scanned) : m_scanned(scanned)
    {
        for (const SLiteral& literal : scanned.literals)
            m_literalEndingAt[literal.nEnd] = &literal;
    }

    // Whether `literal` is the original a marker is given: the first
    // argument of Tr, TrFormat, TR_NOOP, TrPlural, TrFormatPlural, or the
    // second (the plural) of the last two.
    bool IsMarked(const SLiteral& literal) const
    {
        static const std::set<std::string> kFirst = {"Tr", "TrFormat", "TR_NOOP", "TrPlural", "TrFormatPlural"};
        static const std::set<std::string> kSecond = {"TrPlural", "TrFormatPlural"};
        size_t nAt = StartOfGroup(literal.nBegin);
        if (nAt > 0 && m_scanned.strCode[nAt - 1] == ',') {
            nAt = SkipBlanks(nAt - 1);
            const auto previous = m_literalEndingAt.find(nAt);
            if (previous == m_literalEndingAt.end())
                return false;
            nAt = StartOfGroup(previous->second->nBegin);
            return nAt > 0 && m_scanned.strCode[nAt - 1] == '(' && kSecond.contains(Caller(nAt - 1));
        }
        return nAt > 0 && m_scanned.strCode[nAt - 1] == '(' && kFirst.contains(Caller(nAt - 1));
    }

private:
    size_t SkipBlanks(size_t nAt) const
    {
        while (nAt > 0 && std::isspace(static_cast<unsigned char>(m_scanned.strCode[nAt - 1])))
            --nAt;
        return nAt;
    }
    // Where the run of literals joined into one ("a" "b") that holds the
    // one starting at nBegin starts, blanks before it skipped.
    size_t StartOfGroup(size_t nBegin) const
    {
        size_t nAt = SkipBlanks(nBegin);
        for (auto it = m_literalEndingAt.find(nAt); it != m_literalEndingAt.end(); it = m_literalEndingAt.find(nAt))
            nAt = SkipBlanks(it->second->nBegin);
        return nAt;
    }
    std::string Caller(size_t nParen) const { return WordBefore(m_scanned.strCode, SkipBlanks(nParen)); }

    const SScanned& m_scanned;
    std::map<size_t, const SLiteral*> m_literalEndingAt;
};

}  // namespace

std::vector<std::string> UnmarkedChineseTexts(const fs::path& root)
{
    // Names shown as they are in every language: the dialog's font, and the
    // original language's own name in a language menu.
    static const std::set<std::string> kAllowed = {"宋体", "新宋体", "中文"};
    std::vector<std::string> unmarked;
    for (const fs::path& source : ProgramSources(root)) {
        std::ifstream stream(root / source, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        const SScanned scanned = Scan(text.str());
        const CMarkFinder finder(scanned);
        for (const SLiteral& literal : scanned.literals) {
            if (HoldsChinese(literal.strBody) && !kAllowed.contains(literal.strBody) && !finder.IsMarked(literal))
                unmarked.push_back(
                    fmt::format("{}:{}: \"{}\"", source.generic_string(), literal.nLine, literal.strBody));
        }
    }
    return unmarked;
}

}  // namespace catalog_checks
