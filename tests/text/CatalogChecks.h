#pragma once
// Checks of a catalog file (text/<code>.po) against itself and against the
// sources that mark its texts. Each check takes its files as paths, so the
// tests can give it a small tree of their own and see it find a fault.
#include <filesystem>
#include <string>
#include <vector>

namespace catalog_checks {

// One entry of a gettext file: the original and its translations.
struct SPoEntry {
    std::string strId;                // msgid, unescaped
    std::string strPlural;            // msgid_plural; empty for a text without a count
    std::vector<std::string> vecStr;  // msgstr, or msgstr[0], msgstr[1], ...
    bool bFuzzy = false;
    int nLine = 0;         // where its msgid is
    std::string strWhere;  // its first "#:" reference: the source that marks it
};

// The entries of a gettext file's text, the header (msgid "") and obsolete
// entries (#~) left out.
std::vector<SPoEntry> ReadPoText(const std::string& strText);
std::vector<SPoEntry> ReadPoFile(const std::filesystem::path& file);

// The output of a gettext program run with `arguments` (already quoted for
// the shell), and whether it exited 0.
struct SToolRun {
    bool bOk = false;
    std::string strOutput;
};
SToolRun RunTool(const std::string& strProgram, const std::string& strArguments);
std::string Quoted(const std::string& strText);

// "line N: msgid" of each entry with no translation or marked fuzzy, as
// msgattrib finds them.
std::vector<std::string> UnfinishedEntries(const std::filesystem::path& catalog);

// Each entry whose translation does not keep the original's placeholders
// (the same arguments with the same format specs, "{}" counting up from 0),
// its log mark at the start ("##  ", "## ", "-- ", "++  ") or its line ends.
std::vector<std::string> ShapeMismatches(const std::vector<SPoEntry>& entries);

// The C++ sources of the program under `root`: every .cpp and .h outside
// the tests, the benchmarks, the fuzz targets, the device's own firmware,
// the tools and the build folders.
std::vector<std::filesystem::path> ProgramSources(const std::filesystem::path& root);

// The texts the sources mark (Tr, TrFormat, TrPlural, TrFormatPlural,
// TR_NOOP) that the catalog lacks, and the catalog's texts no source marks.
struct SCoverage {
    std::string strError;  // xgettext's complaint when it could not read the sources
    std::vector<std::string> vecMissing;
    std::vector<std::string> vecStale;
};
SCoverage CompareWithSources(const std::filesystem::path& catalog, const std::filesystem::path& root);

// "file:line: text" of each string literal in the sources holding a Chinese
// character that is not the first (or, for a count, second) argument of a
// marker, comments left out; a font's or a language's own name is allowed.
std::vector<std::string> UnmarkedChineseTexts(const std::filesystem::path& root);

}  // namespace catalog_checks
