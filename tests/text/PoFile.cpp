// A reader of gettext files, enough for the checks: msgid, msgid_plural,
// msgstr and msgstr[n] with their continued lines, and the fuzzy flag.
#include <fstream>
#include <sstream>

#include "CatalogChecks.h"

namespace catalog_checks {

namespace {

// The text between the quotes of `"..."`, its escapes read.
std::string QuotedText(const std::string& strLine)
{
    // The first and the last quote on the line bound the text, so escaped quotes inside, as in "原样
    // \"{}\"", stay within it.
    const size_t nOpen = strLine.find('"');
    const size_t nClose = strLine.rfind('"');
    std::string strText;
    // A line without two quotes yields an empty text.
    if (nOpen == std::string::npos || nClose <= nOpen)
        return strText;
    for (size_t i = nOpen + 1; i < nClose; ++i) {
        // A backslash just before the closing quote is kept as it is.
        if (strLine[i] != '\\' || i + 1 >= nClose) {
            strText += strLine[i];
            continue;
        }
        switch (const char c = strLine[++i]) {
        case 'n': strText += '\n'; break;
        case 'r': strText += '\r'; break;
        case 't': strText += '\t'; break;
        default: strText += c; break;
        }
    }
    return strText;
}

bool StartsWith(const std::string& strLine, const char* pWord)
{
    return strLine.rfind(pWord, 0) == 0;
}

}  // namespace

std::vector<SPoEntry> ReadPoText(const std::string& strText)
{
    std::vector<SPoEntry> entries;
    std::istringstream lines(strText);
    std::string strLine;
    // The flag and the reference collected from the comments above a msgid go to the next entry,
    // then are cleared.
    bool bFuzzyNext = false;
    std::string strWhereNext;
    // The field that continuation lines ("...") are appended to. A blank or #~ line clears it, so
    // quoted lines outside an entry are ignored.
    std::string* pField = nullptr;
    // The header is the entry whose msgid is empty.
    const auto dropHeader = [&] {
        // Run before each new msgid and at the end, so the header is removed only after its
        // continuation lines have been read.
        if (!entries.empty() && entries.back().strId.empty())
            entries.pop_back();
    };
    for (int nLine = 1; std::getline(lines, strLine); ++nLine) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (StartsWith(strLine, "#~") || strLine.empty()) {
            pField = nullptr;  // obsolete entries are not read
            continue;
        }
        if (StartsWith(strLine, "#,")) {
            // Fuzzy is kept if any of several #, lines names it.
            bFuzzyNext = bFuzzyNext || strLine.find("fuzzy") != std::string::npos;
            continue;
        }
        // Only the first reference is kept, with its "#: " cut off; the line then falls through to
        // the # skip.
        if (StartsWith(strLine, "#:") && strWhereNext.empty())
            strWhereNext = strLine.substr(3);
        if (StartsWith(strLine, "#"))
            continue;
        if (StartsWith(strLine, "msgid ")) {
            dropHeader();
            // entries may reallocate on push_back, so pField is pointed at the new back right
            // away; older pointers are never used again.
            entries.push_back({QuotedText(strLine), "", {}, bFuzzyNext, nLine, strWhereNext});
            bFuzzyNext = false;
            strWhereNext.clear();
            pField = &entries.back().strId;
        } else if (pField && StartsWith(strLine, "msgid_plural ")) {
            entries.back().strPlural = QuotedText(strLine);
            pField = &entries.back().strPlural;
        } else if (pField && StartsWith(strLine, "msgstr")) {
            // Each msgstr or msgstr[n] line adds a form in file order; the bracketed index is not
            // read.
            entries.back().vecStr.push_back(QuotedText(strLine));
            pField = &entries.back().vecStr.back();
        } else if (pField && StartsWith(strLine, "\"")) {
            *pField += QuotedText(strLine);
        }
    }
    dropHeader();
    return entries;
}

std::vector<SPoEntry> ReadPoFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return ReadPoText(text.str());
}

}  // namespace catalog_checks
