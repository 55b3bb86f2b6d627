// What a translation must keep of its original: the arguments of its
// format, the log's mark at its start and its line ends.
#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "CatalogChecks.h"

namespace catalog_checks {

namespace {

// The placeholders of a format text, as "index:spec" sorted, "{}"
// counted up from 0; a fault of the format (an unmatched brace, automatic
// and numbered fields mixed) as a field "!fault".
std::vector<std::string> FormatFields(const std::string& strFormat)
{
    std::vector<std::string> fields;
    int nNextAuto = 0;
    bool bAuto = false;
    bool bNumbered = false;
    for (size_t i = 0; i < strFormat.size(); ++i) {
        const char c = strFormat[i];
        const bool bDoubled = i + 1 < strFormat.size() && strFormat[i + 1] == c;
        if ((c == '{' || c == '}') && bDoubled) {
            ++i;
            continue;
        }
        if (c == '}') {
            fields.push_back("!unmatched }");
            continue;
        }
        if (c != '{')
            continue;
        size_t nEnd = i + 1;
        for (int nDepth = 1; nEnd < strFormat.size(); ++nEnd) {
            nDepth += strFormat[nEnd] == '{' ? 1 : strFormat[nEnd] == '}' ? -1 : 0;
            if (nDepth == 0)
                break;
        }
        if (nEnd >= strFormat.size()) {
            fields.push_back("!unmatched {");
            break;
        }
        const std::string strField = strFormat.substr(i + 1, nEnd - i - 1);
        const size_t nColon = strField.find(':');
        const std::string strIndex = strField.substr(0, nColon);
        const std::string strSpec = nColon == std::string::npos ? "" : strField.substr(nColon);
        (strIndex.empty() ? bAuto : bNumbered) = true;
        fields.push_back((strIndex.empty() ? std::to_string(nNextAuto++) : strIndex) + strSpec);
        i = nEnd;
    }
    if (bAuto && bNumbered)
        fields.push_back("!automatic and numbered fields mixed");
    std::sort(fields.begin(), fields.end());
    return fields;
}

// The log's mark a text starts with, the longest that fits; empty for none.
std::string LogMark(const std::string& strText)
{
    constexpr std::array<const char*, 6> kMarks = {"##  ", "## ", "--  ", "-- ", "++  ", "++ "};
    for (const char* pMark : kMarks) {
        if (strText.starts_with(pMark))
            return pMark;
    }
    return "";
}

// The line ends a text starts and ends with.
std::string LineEnds(const std::string& strText)
{
    const size_t nFirst = strText.find_first_not_of("\r\n");
    if (nFirst == std::string::npos)
        return strText;
    const size_t nLast = strText.find_last_not_of("\r\n");
    return strText.substr(0, nFirst) + "|" + strText.substr(nLast + 1);
}

std::string Joined(const std::vector<std::string>& parts)
{
    return fmt::format("{{{}}}", fmt::join(parts, ", "));
}

// Why `strTranslation` does not fit `strOriginal`; empty when it does.
std::string Mismatch(const std::string& strOriginal, const std::string& strTranslation)
{
    const std::vector<std::string> original = FormatFields(strOriginal);
    const std::vector<std::string> translation = FormatFields(strTranslation);
    if (original != translation)
        return fmt::format("arguments {} become {}", Joined(original), Joined(translation));
    if (LogMark(strOriginal) != LogMark(strTranslation))
        return fmt::format("the mark '{}' becomes '{}'", LogMark(strOriginal), LogMark(strTranslation));
    if (LineEnds(strOriginal) != LineEnds(strTranslation))
        return "the line ends differ";
    return "";
}

}  // namespace

std::vector<std::string> ShapeMismatches(const std::vector<SPoEntry>& entries)
{
    std::vector<std::string> mismatches;
    for (const SPoEntry& entry : entries) {
        for (size_t nForm = 0; nForm < entry.vecStr.size(); ++nForm) {
            const std::string& strOriginal = nForm > 0 && !entry.strPlural.empty() ? entry.strPlural : entry.strId;
            if (entry.vecStr[nForm].empty())
                continue;  // untranslated: the check of unfinished entries reports it
            const std::string strWhy = Mismatch(strOriginal, entry.vecStr[nForm]);
            if (!strWhy.empty())
                mismatches.push_back(fmt::format("line {}: \"{}\" -> \"{}\": {}", entry.nLine, strOriginal,
                                                 entry.vecStr[nForm], strWhy));
        }
    }
    return mismatches;
}

}  // namespace catalog_checks
