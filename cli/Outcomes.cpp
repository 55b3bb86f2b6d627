/*
 * Builds the help text of exit statuses from the table that Outcomes() returns. Each entry's
 * translated help is split into words and wrapped at kHelpWidth, and the exit statuses of records
 * are appended at the end.
 */
#include "cli/Outcomes.h"
#include "text/Catalog.h"

#include <sstream>

namespace {

// The help's width: continuation lines start under the text.
constexpr size_t kHelpWidth = 96;
// Five blanks, the width of the status column for a single digit ("  3  "), so continued text
// lines up under the first line's words.
constexpr const char* kContinuation = "     ";

}  // namespace

std::string ExitStatusHelp()
{
    std::string strHelp(text::Tr("Exit status of download, read and verify (with several ports or --watch: the "
                                 "highest of\ntheirs, 0 when a watch saw no device):"));
    strHelp += "\n";
    for (const SOutcome& entry : Outcomes()) {
        std::string strLine = "  " + std::to_string(entry.nExitStatus) + "  ";
        std::istringstream words {std::string(text::Tr(entry.pHelp))};
        bool bFirst = true;
        // Splitting on whitespace drops any line breaks in the entry's help; only this loop breaks
        // its lines.
        for (std::string strWord; words >> strWord; bFirst = false) {
            // The first word always stays on the status line, however long it is; a later word
            // that would pass 96 characters starts a continuation line.
            if (!bFirst && strLine.size() + 1 + strWord.size() > kHelpWidth) {
                strHelp += strLine + "\n";
                strLine = kContinuation;
            } else if (!bFirst) {
                strLine += " ";
            }
            strLine += strWord;
        }
        strHelp += strLine + "\n";
    }
    return strHelp + "\n" + RecordsExitStatusHelp() + "\n";
}

std::string RecordsExitStatusHelp()
{
    return std::string(
        text::Tr("Exit status of records: 0 listed (also when the reader of standard output went away), 2 a\n"
                 "usage error (a password in the records target among them), 3 the records file or --output\n"
                 "cannot be read or written, 4 the records server cannot be reached."));
}
