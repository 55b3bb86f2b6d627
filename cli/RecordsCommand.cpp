/*
 * Sets up and runs the records subcommand, which reads past runs from a records store and writes
 * them out as a listing or a yield summary. The option parsers check --since, --outcome and
 * --format as they are parsed and store normalised values in the command. RunRecordsCommand takes
 * the store from --records or from the settings file. It then checks the target and the output
 * path, opens the store for reading, lists the filtered runs and formats them. The lines go to
 * standard output in pieces, or replace the --output file in one write.
 */
#include "cli/RecordsCommand.h"

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "cli/Console.h"
#include "cli/OptionTypes.h"
#include "cli/Outcomes.h"
#include "cli/RunFiles.h"
#include "core/FileSystem.h"
#include "records/RecordStore.h"
#include "records/RecordYield.h"
#include "settings/ProfileFile.h"
#include "text/Catalog.h"

namespace {

// The word --outcome takes for a run that has not ended: the records keep
// no outcome for it.
constexpr const char* kUnendedWord = "unended";
// Standard output is written in pieces of about this size: few writes, and
// a reader that stops early ("| head") stops the listing soon.
constexpr size_t kOutputPiece = 64 * 1024;

// The words --outcome accepts, in the order its error message lists them; the last word is the
// tool's own and matches no stored outcome.
std::vector<std::string> OutcomeWords()
{
    std::vector<std::string> words;
    for (EOutcome outcome :
         {EOutcome::kSuccess, EOutcome::kUsage, EOutcome::kFile, EOutcome::kConnection, EOutcome::kWrite,
          EOutcome::kVerify, EOutcome::kDisconnect, EOutcome::kCancelled, EOutcome::kRead, EOutcome::kRecord})
        words.emplace_back(OutcomeInfo(outcome).pWord);
    words.emplace_back(kUnendedWord);
    return words;
}

// A date ("2026-12-01", midnight UTC) or a UTC time to the minute, second
// or millisecond ("2026-12-01T08:30", "2026-12-01 08:30:15.250Z"), as the
// records write their times, "2026-12-01T08:30:15.250Z": the store compares
// the texts, and "…:15Z" would sort after "…:15.250Z".
CResult<std::string> ParseSinceTime(const std::string& strText)
{
    // Groups 1 to 3 hold the date and groups 4 and 5 the hour and minute. Group 6 holds the
    // seconds and group 7 one to three fraction digits. The time part, the seconds, the fraction
    // and the trailing Z are each optional. Built once, as a function-local static.
    static const std::regex pattern(
        R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?Z?)");
    std::smatch match;
    // A group that did not match counts as 0, so a date alone becomes midnight. std::stoi only
    // ever sees digits here.
    const auto number = [&match](size_t nGroup) { return match[nGroup].matched ? std::stoi(match[nGroup]) : 0; };
    // Month must be 1 to 12 and day 1 to 31; hour must be at most 23, and minute and second at
    // most 59.
    if (!std::regex_match(strText, match, pattern) || number(2) < 1 || number(2) > 12 || number(3) < 1 ||
        number(3) > 31 || number(4) > 23 || number(5) > 59 || number(6) > 59) {
        return CFailure {
            text::TrFormat("\"{}\" is no UTC date or time: give 2026-12-01 or 2026-12-01T08:30:00Z", strText)};
    }
    // The fraction is padded on the right to three digits: ".25" becomes "250" and no fraction
    // becomes "000". This gives every bound the same shape as the stored times, so text comparison
    // orders them correctly.
    std::string strMilliseconds = match[7].matched ? match[7].str() : std::string();
    strMilliseconds.resize(3, '0');
    // Year, month and day are copied as typed, since the pattern already fixed their widths. The
    // time fields are zero-padded to two digits and the Z is always added.
    return fmt::format("{}-{}-{}T{:02}:{:02}:{:02}.{}Z", match[1].str(), match[2].str(), match[3].str(), number(4),
                       number(5), number(6), strMilliseconds);
}

const SOptionKind<std::string> kSinceOption {"TIME", ParseSinceTime};

// A known word is returned unchanged. An unknown one fails with every accepted word listed,
// comma-separated.
CResult<std::string> ParseOutcomeWord(const std::string& strText)
{
    const std::vector<std::string> words = OutcomeWords();
    if (std::find(words.begin(), words.end(), strText) != words.end())
        return strText;
    std::string strList;
    for (const std::string& strWord : words)
        strList += fmt::format("{}{}", strList.empty() ? "" : ", ", strWord);
    return CFailure {text::TrFormat("\"{}\" is no outcome: one of {}", strText, strList)};
}

const SOptionKind<std::string> kOutcomeOption {"WORD", ParseOutcomeWord};

// Only these exact lower-case spellings are accepted.
CResult<ERecordsFormat> ParseFormat(const std::string& strText)
{
    if (strText == "text")
        return ERecordsFormat::kText;
    if (strText == "csv")
        return ERecordsFormat::kCsv;
    if (strText == "json")
        return ERecordsFormat::kJson;
    return CFailure {text::TrFormat("\"{}\" is no format: text, csv or json", strText)};
}

const SOptionKind<ERecordsFormat> kFormatOption {"FORMAT", ParseFormat};

// The spool where this station's server store keeps the records it could
// not send yet (the settings' RecordsSpool=, else beside the settings file),
// when there is one: a listing sends what it holds first, so that it lists
// them too, but never makes one.
std::string ExistingSpoolOf(const CProfileFile& profile)
{
    // With no RecordsSpool= key, the spool is looked for in the settings file's folder.
    std::string strSpool = profile.IniReadString("production", "RecordsSpool");
    if (strSpool.empty())
        strSpool = JoinPath(FolderOf(profile.Path()), "vantrel-spool.sqlite");
    // A missing spool gives the empty path, so opening the store never creates one.
    return PathExists(strSpool) ? strSpool : std::string();
}

// Why a records file cannot be listed before it is opened: opening a
// missing file would make a new, empty store and list nothing.
std::string RecordsFileProblem(const std::string& strPath)
{
    // A path whose kind cannot be determined is reported with the failure's own reason.
    const CResult<EPathKind> kind = PathKindOf(strPath);
    if (!kind)
        return text::TrFormat("the records file {}: {}", strPath, kind.Reason());
    switch (*kind) {
    case EPathKind::kMissing: return text::TrFormat("the records file {} does not exist", strPath);
    case EPathKind::kFolder: return text::TrFormat("the records file {} is a folder", strPath);
    case EPathKind::kOther: return text::TrFormat("the records file {} is not a regular file", strPath);
    case EPathKind::kRegularFile: break;
    }
    return std::string();
}

// Writes the lines to standard output; a reader that has gone ends it
// quietly, as "| head" asks. The exit status.
int WriteToStandardOutput(const std::vector<std::string>& lines)
{
    std::string strPiece;
    for (size_t i = 0; i < lines.size(); ++i) {
        strPiece += lines[i];
        if (strPiece.size() < kOutputPiece && i + 1 < lines.size())
            continue;
        std::string strReason;
        switch (WriteOutputBytes(strPiece, strReason)) {
        case EOutputWrite::kWritten: break;
        // A reader that closed the pipe is not an error, so the rest of the listing is dropped and
        // the command succeeds.
        case EOutputWrite::kClosed: return kExitSuccess;
        case EOutputWrite::kFailed: WriteToolLine(text::TrFormat("standard output: {}", strReason)); return kExitFile;
        }
        strPiece.clear();
    }
    return kExitSuccess;
}

}  // namespace

CLI::App* SetUpRecords(CLI::App& app, CRecordsCommand& command)
{
    // Each option writes straight into command; --since, --outcome and --format store what their
    // parsers produced, not the raw text.
    CLI::App* pRecords = app.add_subcommand(
        "records", TR_NOOP("List or export the records of runs, or sum up the yield per file and station (--summary)"));
    pRecords
        ->add_option("--records", command.strRecords,
                     TR_NOOP("the store: a SQLite file, or a PostgreSQL server (postgresql://..., or key=value text) "
                             "without a password (default: Records= under [production] of the settings file)"))
        ->type_name("TARGET");
    pRecords
        ->add_option("--ini", command.strIni, TR_NOOP("settings file to read instead of the dialog's (never written)"))
        ->check(kSettingsFile);
    AddParsedOption<std::string>(
        *pRecords, "--since", kSinceOption,
        [&command](std::string strTime) { command.filter.strSinceUtc = std::move(strTime); },
        TR_NOOP("only runs that started at or after TIME: a UTC date (2026-12-01) or time (2026-12-01T08:30:00Z)"));
    pRecords->add_option("--station", command.filter.strStation, TR_NOOP("only runs of this station"))
        ->type_name("NAME");
    pRecords
        ->add_option("--file", command.filter.strFileName,
                     TR_NOOP("only runs of this firmware file (its name, or path "
                             "as recorded)"))
        ->type_name("NAME");
    AddParsedOption<std::string>(
        *pRecords, "--outcome", kOutcomeOption,
        [&command](std::string strWord) { command.filter.strOutcome = std::move(strWord); },
        TR_NOOP(
            "only runs that ended so: success, file, connection, write, verify, disconnect, cancelled, read, record "
            "(an outcome word), or unended (a run that never ended)"));
    AddParsedOption<ERecordsFormat>(
        *pRecords, "--format", kFormatOption, [&command](ERecordsFormat format) { command.format = format; },
        TR_NOOP("text (a table, the default), csv (a header and a row per run, run_id first) or json (JSON Lines, one "
                "object per run)"));
    pRecords->add_option("--output", command.strOutput, TR_NOOP("write to FILE instead of standard output"))
        ->type_name("FILE");
    pRecords->add_flag(
        "--summary", command.bSummary,
        TR_NOOP("per file and station: runs, passed, failed by outcome, first-pass yield (boards known by "
                "their USB serial, else their serial number, else their run) and unended runs"));
    pRecords->footer(RecordsExitStatusHelp());
    return pRecords;
}

int RunRecordsCommand(const CRecordsCommand& command, const CEarlyEnd& usage)
{
    // The settings file is opened even when --records is given: its path is checked against
    // --output, and a server target's spool is found through it.
    CProfileFile profile(CliSettingsPath(command.strIni));
    std::string strTarget = command.strRecords;
    // Decides whether a bad target is blamed on --records or on Records= in the settings file.
    const bool bFromSettings = strTarget.empty();
    if (bFromSettings)
        strTarget = profile.IniReadString("production", "Records");
    if (strTarget.empty()) {
        return usage(text::TrFormat("no records store: give --records FILE.sqlite or a PostgreSQL target, or "
                                    "Records= under [production] in the settings file {}",
                                    profile.Path()));
    }
    // A target carrying a password is refused before anything tries to open it.
    if (const std::string strProblem = PasswordInTargetProblem(strTarget); !strProblem.empty())
        return usage(bFromSettings ? text::TrFormat("Records= in {}: {}", profile.Path(), strProblem)
                                   : "--records: " + strProblem);
    const bool bServer = IsServerTarget(strTarget);
    // A store that cannot be opened or read exits with the connection status for a server and with
    // the file status for a file.
    const int nStoreStatus = bServer ? kExitConnection : kExitFile;
    if (!bServer) {
        // Checked before opening, because opening a missing file would create an empty store that
        // lists nothing.
        if (const std::string strProblem = RecordsFileProblem(strTarget); !strProblem.empty()) {
            WriteToolLine(strProblem);
            return kExitFile;
        }
    }
    // A server target has no file path, so only the settings file is compared with --output.
    if (const std::string strProblem = OutputIsInputProblem(
            {{"--output", command.strOutput}}, {{TR_NOOP("records file"), bServer ? std::string() : strTarget},
                                                {TR_NOOP("settings file"), profile.Path()}});
        !strProblem.empty())
        return usage(strProblem);

    CResult<std::unique_ptr<CRecordStore>> store =
        OpenRecordStore(strTarget, bServer ? ExistingSpoolOf(profile) : "", ERecordAccess::kRead);
    if (!store) {
        WriteToolLine(text::TrFormat("the records cannot be read: {}", store.Reason()));
        return nStoreStatus;
    }
    SRecordFilter filter = command.filter;
    // "unended" is not a stored outcome. The outcome filter is therefore cleared, the store lists
    // every outcome, and ended runs are removed afterwards.
    const bool bUnended = filter.strOutcome == kUnendedWord;
    if (bUnended)
        filter.strOutcome.clear();
    CResult<std::vector<SRunRecord>> records = (*store)->List(filter);
    if (!records) {
        WriteToolLine(text::TrFormat("the records cannot be read: {}", records.Reason()));
        return nStoreStatus;
    }
    if (bUnended)
        std::erase_if(*records, [](const SRunRecord& record) { return RecordEnded(record); });

    // The summary and the listing both honour --format.
    const std::vector<std::string> lines =
        command.bSummary ? YieldLines(SummarizeYield(*records), command.format) : RecordLines(*records, command.format);
    if (command.strOutput.empty())
        return WriteToStandardOutput(lines);
    // The whole output is built in memory and handed to ReplaceFile in one call; a failure there
    // exits with the file status.
    std::string strAll;
    for (const std::string& strLine : lines)
        strAll += strLine;
    if (const CResult<> written = ReplaceFile(command.strOutput, strAll); !written) {
        WriteToolLine(text::TrFormat("--output {}: {}", command.strOutput, written.Reason()));
        return kExitFile;
    }
    return kExitSuccess;
}
