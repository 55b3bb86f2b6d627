// The language of vantrel-cli's texts: chosen by --lang, the settings file,
// the system, in that order; what a program reads of the output stays the
// same in every language.
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliFixtures.h"
#include "common/HexWriter.h"
#include "common/ScopedEnv.h"

namespace {

// A help text that differs between the languages: its English was reworded.
constexpr const char* kZhNoHelp = "answer No to that question";
constexpr const char* kEnNoHelp = "answer No to the question whether to write an older version";

// Whether the text holds a Chinese character (UTF-8 of U+4E00 to U+9FFF
// starts with E4 to E9).
bool HasChinese(const std::string& strText)
{
    // The loop stops while two bytes still follow, so a three-byte sequence fits: for "中" (E4 B8
    // AD), i=0 gives c=E4 and B8 & C0 = 80, so it returns true.
    for (size_t i = 0; i + 2 < strText.size(); ++i) {
        const auto c = static_cast<unsigned char>(strText[i]);
        if (c >= 0xE4 && c <= 0xE9 && (static_cast<unsigned char>(strText[i + 1]) & 0xC0) == 0x80)
            return true;
    }
    // A text shorter than three bytes never enters the loop and counts as having no Chinese.
    return false;
}

// The options a help text lists ("--port", "-o"), as CLI11 writes them at
// the start of an entry.
std::set<std::string> OptionsListed(const std::string& strHelp)
{
    std::set<std::string> options;
    std::istringstream lines(strHelp);
    for (std::string strLine; std::getline(lines, strLine);) {
        // Only entries start with two blanks and a dash; headings and wrapped description lines
        // are skipped.
        if (!strLine.starts_with("  -"))
            continue;
        // Takes the names from column 2 up to the first blank: "  -o,--output FILE" gives
        // "-o,--output". With no blank, find gives npos and substr keeps the rest of the line.
        std::string strNames = strLine.substr(2, strLine.find(' ', 2) - 2);
        for (size_t nAt = 0; nAt < strNames.size();) {
            // For "-o,--output": "-o" is taken, nAt becomes 3, then "--output" ends at size, and
            // nAt = size + 1 ends the loop.
            const size_t nEnd = std::min(strNames.find(',', nAt), strNames.size());
            options.insert(strNames.substr(nAt, nEnd - nAt));
            nAt = nEnd + 1;
        }
    }
    return options;
}

// Starts the program, waits with a limit of 60000 passed to Wait, and packs the exit value and
// both captured streams into a CCliResult.
CCliResult RunProgram(const std::string& strProgram, const std::vector<std::string>& args)
{
    CChildProcess child(strProgram, args);
    const int nExit = child.Wait(60000);
    return {nExit, child.Out(), child.Err()};
}

}  // namespace

TEST(CliLanguage, OptionBeatsSettingBeatsSystemBeatsChinese)
{
    // One row per choice of system locale, settings file and option. The expected help line tells
    // which language the download help came out in.
    struct SCase {
        const char* pName;
        const char* pLang;                   // LANG of the program
        std::optional<std::string> setting;  // Language= under [ui]
        std::vector<std::string> vecOption;
        int nExit;
        const char* pHelp;    // the help line shown; null: none
        const char* pStderr;  // a part of standard error; null: empty
    };
    // de_DE and de are not carried: the system one falls through to Chinese, the setting one warns
    // and falls to the system. C.UTF-8 names no language, so the Chinese default shows.
    const SCase cases[] = {
        {"nothing said: Chinese", "C.UTF-8", std::nullopt, {}, 0, kZhNoHelp, nullptr},
        {"the system alone", "en_US.UTF-8", std::nullopt, {}, 0, kEnNoHelp, nullptr},
        {"a system not carried", "de_DE.UTF-8", std::nullopt, {}, 0, kZhNoHelp, nullptr},
        {"the setting", "C.UTF-8", "en", {}, 0, kEnNoHelp, nullptr},
        {"the setting over the system", "en_US.UTF-8", "zh", {}, 0, kZhNoHelp, nullptr},
        {"the option over both", "en_US.UTF-8", "en", {"--lang", "zh"}, 0, kZhNoHelp, nullptr},
        {"the option, joined", "C.UTF-8", std::nullopt, {"--lang=en"}, 0, kEnNoHelp, nullptr},
        {"a setting not carried: warned, then the system",
         "en_US.UTF-8",
         "de",
         {},
         0,
         kEnNoHelp,
         "vantrel-cli: warning: the settings file "},
        {"an option not carried: a usage error",
         "en_US.UTF-8",
         "en",
         {"--lang", "de"},
         2,
         nullptr,
         "vantrel-cli: --lang de: this program does not speak that language; it speaks zh (中文), en (English)\n"},
        {"an option without its language",
         "en_US.UTF-8",
         std::nullopt,
         {"--lang="},
         2,
         nullptr,
         "vantrel-cli: --lang needs a language; this program speaks zh (中文), en (English)\n"},
        {"an option not carried, in Chinese",
         "C.UTF-8",
         std::nullopt,
         {"--lang", "de"},
         2,
         nullptr,
         "vantrel-cli: --lang de: not a language of this program; it speaks zh (中文), en (English)\n"},
    };
    // Each case gets its own temporary folder and environment, so no settings file or variable
    // leaks into the next case.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        // Without a setting, VANTREL_INI names a file that is never written, so the program finds
        // no settings file at all.
        const std::string strIni =
            c.setting ? dir.Write("vantrel.Ini", "[ui]\r\nLanguage=" + *c.setting + "\r\n") : dir.Path("none.Ini");
        // Both variables are set before the program starts and are restored when the case's scope
        // ends.
        const CScopedEnv ini("VANTREL_INI", strIni);
        const CScopedEnv lang("LANG", std::string(c.pLang));
        std::vector<std::string> args = {"download", "--help"};
        // The language option goes right after "download", giving for example "download --lang zh
        // --help".
        args.insert(args.begin() + 1, c.vecOption.begin(), c.vecOption.end());
        const CCliResult result = RunProgram(VANTREL_CLI_EXE, args);
        EXPECT_EQ(result.nExit, c.nExit) << result.strErr;
        // On a usage error, nothing at all may reach standard output.
        if (c.pHelp) {
            EXPECT_NE(result.strOut.find(c.pHelp), std::string::npos) << result.strOut;
        } else {
            EXPECT_EQ(result.strOut, "");
        }
        if (c.pStderr) {
            EXPECT_NE(result.strErr.find(c.pStderr), std::string::npos) << result.strErr;
        } else {
            EXPECT_EQ(result.strErr, "");
        }
    }
}

TEST(CliLanguage, EveryProgramRefusesALanguageItDoesNotCarry)
{
    std::vector<std::string> vecPrograms = {VANTREL_SIM_EXE, VANTREL_CLI_EXE};
#ifdef VANTREL_AVR_SIM_EXE
    // The AVR simulator is checked only in builds that define its path.
    vecPrograms.emplace_back(VANTREL_AVR_SIM_EXE);
#endif
    for (const std::string& strProgram : vecPrograms) {
        const char* pProgram = strProgram.c_str();
        SCOPED_TRACE(pProgram);
        // "--lang de" comes before "--help", so the refusal must win: exit 2, an empty standard
        // output, and the list of languages on standard error.
        const CCliResult result = RunProgram(pProgram, {"--lang", "de", "--help"});
        EXPECT_EQ(result.nExit, 2);
        EXPECT_EQ(result.strOut, "");
        EXPECT_NE(result.strErr.find("--lang de: "), std::string::npos) << result.strErr;
        EXPECT_NE(result.strErr.find("zh (中文), en (English)"), std::string::npos) << result.strErr;
        // The same program must take a language it carries and list the option as "--lang CODE".
        const CCliResult english = RunProgram(pProgram, {"--lang", "en", "--help"});
        EXPECT_EQ(english.nExit, 0) << english.strErr;
        EXPECT_NE(english.strOut.find("--lang CODE"), std::string::npos) << english.strOut;
    }
}

// What a program reads of a run is the same in both languages: the events,
// their fields and outcome words, the report's columns, the exit status.
TEST(CliLanguage, JsonEventsAndReportRowsDoNotDependOnTheLanguage)
{
    struct SRun {
        // Stays -1 only if the run never filled it.
        int nExit = -1;
        std::vector<std::string> vecEvents;  // "event: sorted keys", outcome words added
        std::string strReportHeader;
        std::vector<std::string> vecReportRow;
    };
    // Each language gets a fresh folder, simulator and file, so the two runs differ only in
    // --lang.
    const auto run = [](const char* pLang) {
        CTempDir dir;
        CSimProcess sim(dir, {});
        EXPECT_TRUE(sim.Ready());
        const std::string strFile = dir.Write("firmware.hex", HexFile(0x3000, Pattern(1024), 32));
        const std::string strReport = dir.Path("report.csv");
        // --json puts one event per line on standard output. The CSV report goes to its own file.
        const CCliResult result = RunCli({"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*",
                                          "--json", "--report", strReport, "--lang", pLang});
        SRun out;
        out.nExit = result.nExit;
        std::istringstream lines(result.strOut);
        for (std::string strLine; std::getline(lines, strLine);) {
            const nlohmann::json event = nlohmann::json::parse(strLine);
            // The entry is the event name followed by every key. nlohmann::json keeps object keys
            // sorted, so the order is the same in both runs. For example
            // {"event":"result","phase":"x"} gives "result: event phase phase=x".
            std::string strEntry = event.at("event").get<std::string>() + ":";
            for (const auto& [strKey, value] : event.items())
                strEntry += " " + strKey;
            // Only these string values are kept. Values of all other fields are left out of the
            // comparison, so only the field names and these outcome words must match.
            for (const char* pWord : {"result", "run_class", "outcome", "colour", "phase"}) {
                if (event.contains(pWord) && event.at(pWord).is_string())
                    strEntry += std::string(" ") + pWord + "=" + event.at(pWord).get<std::string>();
            }
            out.vecEvents.push_back(strEntry);
        }
        // Read in binary, so a trailing '\r' stays and is stripped below; the comparison then does
        // not depend on the line ending.
        std::ifstream report(strReport, std::ios::binary);
        std::getline(report, out.strReportHeader);
        std::string strRow;
        std::getline(report, strRow);
        if (out.strReportHeader.ends_with('\r'))
            out.strReportHeader.pop_back();
        if (strRow.ends_with('\r'))
            strRow.pop_back();
        std::istringstream fields(strRow);
        // A plain split at commas, with no CSV quoting handled.
        for (std::string strField; std::getline(fields, strField, ',');)
            out.vecReportRow.push_back(strField);
        return out;
    };
    const SRun zh = run("zh");
    const SRun en = run("en");
    EXPECT_EQ(zh.nExit, 0);
    EXPECT_EQ(en.nExit, zh.nExit);
    EXPECT_FALSE(zh.vecEvents.empty());
    EXPECT_EQ(en.vecEvents, zh.vecEvents);
    EXPECT_FALSE(zh.strReportHeader.empty());
    EXPECT_EQ(en.strReportHeader, zh.strReportHeader);
    // The rows must have the same number of fields before they are compared field by field.
    ASSERT_EQ(en.vecReportRow.size(), zh.vecReportRow.size());
    // The columns two runs share: the time, the port, the file's folder and
    // the seconds are each run's own.
    std::vector<std::string> vecColumns;
    std::istringstream header(zh.strReportHeader);
    for (std::string strColumn; std::getline(header, strColumn, ',');)
        vecColumns.push_back(strColumn);
    // The header must name exactly one column per row field; otherwise indexing by column would be
    // wrong.
    ASSERT_EQ(vecColumns.size(), zh.vecReportRow.size()) << zh.strReportHeader;
    const std::set<std::string> kOwn = {"utc_time", "port", "file", "seconds"};
    for (size_t i = 0; i < vecColumns.size(); ++i) {
        if (!kOwn.contains(vecColumns[i])) {
            EXPECT_EQ(en.vecReportRow[i], zh.vecReportRow[i]) << vecColumns[i];
        }
    }
    // The sixth column (index 5) of the Chinese row must hold the English word, the same word in
    // every language.
    EXPECT_EQ(zh.vecReportRow[5], "success");
}

// The whole log of a download as a person reads it: the same lines in the
// same order in each language, the English one with no Chinese left in it.
TEST(CliLanguage, ADownloadSpeaksTheLanguageChosen)
{
    // Each language's run collects the whole human log, line by line.
    const auto run = [](const char* pLang) {
        CTempDir dir;
        CSimProcess sim(dir, {});
        EXPECT_TRUE(sim.Ready());
        const std::string strFile = dir.Write("firmware.hex", HexFile(0x3000, Pattern(1024), 32));
        const CCliResult result =
            RunCli({"download", strFile, "--port", sim.Link(), "--support-version", "*.*.*", "--lang", pLang});
        EXPECT_EQ(result.nExit, 0) << result.strErr;
        std::vector<std::string> vecLines;
        std::istringstream lines(result.strOut);
        for (std::string strLine; std::getline(lines, strLine);)
            vecLines.push_back(strLine);
        return vecLines;
    };
    const std::vector<std::string> zh = run("zh");
    const std::vector<std::string> en = run("en");
    const auto has = [](const std::vector<std::string>& lines, const std::string& strText) {
        for (const std::string& strLine : lines)
            if (strLine.find(strText) != std::string::npos)
                return true;
        return false;
    };
    // The Chinese run keeps the older English wording of these lines.
    EXPECT_TRUE(has(zh, "##  the cmdcheckid is ok!")) << ::testing::PrintToString(zh);
    EXPECT_TRUE(has(zh, "-- Download successfully."));
    EXPECT_TRUE(has(en, "##  Identify (cmdcheckid) succeeded!")) << ::testing::PrintToString(en);
    EXPECT_TRUE(has(en, "-- Download succeeded."));
    // The English run must not fall back to the older wording.
    EXPECT_FALSE(has(en, "-- Download successfully."));
    // Both languages must print the same number of lines.
    EXPECT_EQ(en.size(), zh.size());
    // Every English line is checked on its own, so a failure names the line that still holds
    // Chinese.
    for (const std::string& strLine : en)
        EXPECT_FALSE(HasChinese(strLine)) << strLine;
}

// The man page is made from what cli-help.sh prints: the English help of the
// program and each subcommand, with every option the Chinese help lists.
TEST(CliHelp, HelpAndManPageAreEnglish)
{
    // The script finds the program through this variable.
    const CScopedEnv cli("VANTREL_CLI", std::string(VANTREL_CLI_EXE));
    const CScopedEnv lang("LANG", std::string("zh_CN.UTF-8"));  // the builder's locale must not matter
    // This is the text the man page is made from.
    const CCliResult page = RunProgram("/bin/bash", {VANTREL_CLI_HELP_SH, "--help"});
    ASSERT_EQ(page.nExit, 0) << page.strErr;
    EXPECT_FALSE(HasChinese(page.strOut)) << page.strOut;
    EXPECT_NE(page.strOut.find(kEnNoHelp), std::string::npos);
    std::set<std::string> options;
    // Subcommand help is taken under the zh_CN locale still in force, so these lists come from the
    // Chinese help.
    for (const char* pCommand : {"download", "read", "verify", "monitor", "info", "ports", "records"}) {
        const CCliResult help = RunProgram(VANTREL_CLI_EXE, {pCommand, "--help"});
        ASSERT_EQ(help.nExit, 0) << help.strErr;
        const std::set<std::string> listed = OptionsListed(help.strOut);
        options.insert(listed.begin(), listed.end());
    }
    // More than 30 names guards against OptionsListed silently finding almost nothing.
    EXPECT_GT(options.size(), 30u);
    for (const std::string& strOption : options) {
        // "  -o,--output FILE": a name ends at a blank or a comma.
        const bool bListed = page.strOut.find(strOption + " ") != std::string::npos ||
                             page.strOut.find(strOption + ",") != std::string::npos;
        // The help option itself is not required on the page.
        if (strOption != "-h" && strOption != "--help") {
            EXPECT_TRUE(bListed) << strOption;
        }
    }
    // The page itself, where this build made one.
    std::FILE* pPage = ::popen("zcat " VANTREL_MAN_DIR "/vantrel-cli.1.gz 2>/dev/null", "r");
    // popen succeeds even when the file is missing. The error output goes to /dev/null, and an
    // empty result is then skipped below.
    ASSERT_NE(pPage, nullptr);
    std::string strPage;
    char buffer[4096];
    // Reads until fread returns 0, appending each chunk as it comes.
    for (size_t nRead; (nRead = std::fread(buffer, 1, sizeof buffer, pPage)) > 0;)
        strPage.append(buffer, nRead);
    ::pclose(pPage);
    if (strPage.empty())
        GTEST_SKIP() << "no man page in this build (help2man missing)";
    EXPECT_FALSE(HasChinese(strPage));
    // man escapes each hyphen as "\-", so "--lang" shows up as "\-\-lang".
    EXPECT_NE(strPage.find("\\-\\-lang"), std::string::npos);
}
