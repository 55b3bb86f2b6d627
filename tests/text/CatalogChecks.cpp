// The checks of a catalog against itself (its shape, through the gettext
// tools) and against the sources (xgettext's view of the marked texts).
#include "CatalogChecks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <unistd.h>

#include <fmt/format.h>

#include "../common/TempDir.h"

namespace catalog_checks {

namespace fs = std::filesystem;

// Wraps the text in single quotes for a POSIX shell, turning each quote inside into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and no character inside is read by the shell.
std::string Quoted(const std::string& strText)
{
    std::string strQuoted = "'";
    for (const char c : strText)
        strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strQuoted + "'";
}

SToolRun RunTool(const std::string& strProgram, const std::string& strArguments)
{
    SToolRun run;
    // Only the program is quoted here: the arguments must come quoted already. 2>&1 folds the
    // tool's error messages into strOutput, so a failure can be reported with its reason.
    const std::string strCommand = Quoted(strProgram) + " " + strArguments + " 2>&1";
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    // When the shell cannot be started, bOk stays false and the output names the command that
    // failed.
    if (!pPipe) {
        run.strOutput = "cannot run " + strCommand;
        return run;
    }
    std::array<char, 4096> buffer;
    for (size_t nRead; (nRead = std::fread(buffer.data(), 1, buffer.size(), pPipe)) > 0;)
        run.strOutput.append(buffer.data(), nRead);
    // pclose gives the command's wait status, which is zero only for an exit code of 0. Any other
    // status leaves bOk false but keeps the output read so far.
    run.bOk = ::pclose(pPipe) == 0;
    return run;
}

std::vector<std::string> UnfinishedEntries(const fs::path& catalog)
{
    std::vector<std::string> unfinished;
    // Two msgattrib passes: untranslated entries are listed first, then fuzzy ones. --no-obsolete
    // keeps #~ entries out, and pWhich + 2 drops the leading "--", giving "untranslated 程序".
    for (const char* pWhich : {"--untranslated", "--only-fuzzy"}) {
        const SToolRun run = RunTool(VANTREL_MSGATTRIB, fmt::format("{} --no-obsolete {}", pWhich, Quoted(catalog)));
        // A failed pass becomes an entry itself, so a broken tool fails the check instead of
        // looking like a finished catalog.
        if (!run.bOk) {
            unfinished.push_back("msgattrib: " + run.strOutput);
            continue;
        }
        for (const SPoEntry& entry : ReadPoText(run.strOutput))
            unfinished.push_back(fmt::format("{} {}", pWhich + 2, entry.strId));
    }
    return unfinished;
}

std::vector<fs::path> ProgramSources(const fs::path& root)
{
    // Folders of programs that are not this one's, or of its tests.
    const std::set<std::string> skipped = {"tests", "bench", "fuzz", "device", "tools"};
    std::vector<fs::path> sources;
    std::error_code ec;
    // The error_code overloads stop the walk at an unreadable folder instead of throwing; the
    // sources found so far are still returned.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        // Only folders directly under root are skipped, so a "tests" folder nested deeper is still
        // scanned.
        if (it.depth() == 0 && it->is_directory() &&
            (skipped.contains(strName) || strName.starts_with("build") || strName.starts_with("."))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string strExtension = it->path().extension().string();
        if (it->is_regular_file() && (strExtension == ".cpp" || strExtension == ".h"))
            sources.push_back(fs::relative(it->path(), root));
    }
    std::sort(sources.begin(), sources.end());
    return sources;
}

SCoverage CompareWithSources(const fs::path& catalog, const fs::path& root)
{
    SCoverage coverage;
    const CTempDir scratch;
    std::string strList;
    // One generic (forward-slash) path per line, the form --files-from reads.
    for (const fs::path& source : ProgramSources(root))
        strList += source.generic_string() + "\n";
    const std::string strListFile = scratch.Write("sources.txt", strList);
    const std::string strMarked = scratch.Path("marked.pot");
    // A bare --keyword drops xgettext's own (gettext, _, N_ ...): only ours mark a text.
    const SToolRun run =
        RunTool(VANTREL_XGETTEXT,
                fmt::format("--language=C++ --from-code=UTF-8 --keyword --keyword=Tr --keyword=TrFormat "
                            "--keyword=TrPlural:1,2 --keyword=TrFormatPlural:1,2 --keyword=TR_NOOP --directory={} "
                            "--files-from={} --output={} --force-po",
                            Quoted(root.string()), Quoted(strListFile), Quoted(strMarked)));
    // On failure only strError is set; both lists stay empty.
    if (!run.bOk) {
        coverage.strError = run.strOutput;
        return coverage;
    }
    // Texts are matched by msgid alone: a plural's second original is not compared.
    std::set<std::string> catalogTexts;
    for (const SPoEntry& entry : ReadPoFile(catalog))
        catalogTexts.insert(entry.strId);
    std::set<std::string> markedTexts;
    for (const SPoEntry& entry : ReadPoFile(strMarked)) {
        markedTexts.insert(entry.strId);
        if (!catalogTexts.contains(entry.strId))
            coverage.vecMissing.push_back(entry.strWhere + ": " + entry.strId);
    }
    // Stale texts come out in the set's byte order.
    for (const std::string& strText : catalogTexts) {
        if (!markedTexts.contains(strText))
            coverage.vecStale.push_back(strText);
    }
    return coverage;
}

}  // namespace catalog_checks
