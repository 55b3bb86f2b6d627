// `vantrel-cli records` as an operator and a script run it, against a SQLite
// store the records layer wrote: filters, the three formats, the yield
// summary, a reader that goes away, and the stores it must refuse.
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ChildProcess.h"
#include "common/LocaleFreeChildren.h"
#include "common/PostgresServer.h"
#include "common/TempDir.h"
#include "records/RecordStore.h"

namespace {

struct SCliRun {
    int nExit;
    std::string strOut;
    std::string strErr;
};

// With bAsAUser, as root the program runs as nobody through setpriv, as a
// user runs it: root may read and write any file whatever its mode.
SCliRun RunRecords(std::vector<std::string> args, bool bAsAUser = false)
{
    ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
    args.insert(args.begin(), "records");
    std::string strProgram = VANTREL_CLI_EXE;
    if (bAsAUser && ::geteuid() == 0) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", strProgram});
        strProgram = "/usr/bin/setpriv";
    }
    CChildProcess cli(strProgram, args);
    const int nExit = cli.Wait(30000);
    return {nExit, cli.Out(), cli.Err()};
}

// A run of the fixture: id, start, station, file, outcome ("" unended), USB
// serial, serial number (0: none).
struct SRun {
    const char* pId;
    const char* pStart;
    const char* pStation;
    const char* pFile;
    const char* pOutcome;
    const char* pUsbSerial;
    uint64_t nSerial;
};

SRunRecord RecordOf(const SRun& run)
{
    SRunRecord record;
    record.strRunId = run.pId;
    record.strStartUtc = run.pStart;
    record.strStation = run.pStation;
    record.strOperator = "li.wei";
    record.strPort = "/dev/ttyUSB0";
    record.strFileName = run.pFile;
    record.strFileSha256 = std::string(64, 'a');
    record.strUsbSerial = run.pUsbSerial;
    if (run.nSerial)
        record.nSerialNumber = run.nSerial;
    return record;
}

// Writes the runs through the store as runs write them: begun, then
// finished unless unended.
void WriteRuns(const std::string& strPath, const std::vector<SRunRecord>& records)
{
    CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(strPath, "");
    ASSERT_TRUE(store) << store.Reason();
    for (const SRunRecord& record : records) {
        SRunRecord begun = record;
        begun.strOutcome.clear();
        begun.nExitStatus = -1;
        ASSERT_TRUE((*store)->Begin(begun));
        if (RecordEnded(record)) {
            ASSERT_TRUE((*store)->Finish(record));
        }
    }
}

std::vector<SRunRecord> Ended(const std::vector<SRun>& runs)
{
    std::vector<SRunRecord> records;
    for (const SRun& run : runs) {
        SRunRecord record = RecordOf(run);
        record.strOutcome = run.pOutcome;
        if (RecordEnded(record)) {
            record.strEndUtc = std::string(run.pStart).substr(0, 11) + "23:00:00.000Z";
            record.nExitStatus = record.strOutcome == "success" ? 0 : record.strOutcome == "verify" ? 6 : 5;
            record.nBytes = 65536;
            record.dSeconds = 6.25;
            record.nRetries = 1;
        }
        records.push_back(record);
    }
    return records;
}

// Three boards at station A, one of them retried after a verify failure;
// one board at station B that failed and is still being written again; a
// run of another file.
const std::vector<SRun> kLine = {
    {"r1", "2026-12-01T08:00:00.000Z", "A", "/fw/app.hex", "success", "U1", 0},
    {"r2", "2026-12-01T08:01:00.000Z", "A", "/fw/app.hex", "verify", "U2", 0},
    {"r3", "2026-12-01T08:02:00.000Z", "A", "/fw/app.hex", "success", "U2", 0},
    {"r4", "2026-12-02T09:00:00.000Z", "A", "/fw/app.hex", "success", "U3", 0},
    {"r5", "2026-12-02T09:30:15.250Z", "B", "/fw/app.hex", "write", "", 1001},
    {"r6", "2026-12-02T09:31:00.000Z", "B", "/fw/app.hex", "", "", 1002},
    {"r7", "2026-12-03T10:00:00.000Z", "B", "/fw/boot.hex", "success", "", 0},
};

class RecordsCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strStore = m_dir.Path("line.sqlite");
        WriteRuns(m_strStore, Ended(kLine));
    }
    // The run ids a JSON listing gives, in its order.
    static std::string RunIds(const std::string& strOut)
    {
        std::istringstream lines(strOut);
        std::string strIds;
        for (std::string strLine; std::getline(lines, strLine);)
            strIds += (strIds.empty() ? "" : " ") + nlohmann::json::parse(strLine).at("run_id").get<std::string>();
        return strIds;
    }

    CTempDir m_dir;
    std::string m_strStore;
};

TEST_F(RecordsCliTest, FiltersTakeTheRunsTheyName)
{
    struct SCase {
        std::vector<std::string> args;
        const char* pIds;
    } const cases[] = {
        {{}, "r1 r2 r3 r4 r5 r6 r7"},
        {{"--since", "2026-12-02"}, "r4 r5 r6 r7"},
        // A time given to the second still takes the run that started
        // 250 ms into it.
        {{"--since", "2026-12-02T09:30:15Z"}, "r5 r6 r7"},
        {{"--since", "2026-12-02 09:30:15.251"}, "r6 r7"},
        {{"--station", "B"}, "r5 r6 r7"},
        {{"--file", "boot.hex"}, "r7"},
        {{"--file", "/fw/app.hex", "--station", "A"}, "r1 r2 r3 r4"},
        {{"--outcome", "success"}, "r1 r3 r4 r7"},
        {{"--outcome", "verify"}, "r2"},
        {{"--outcome", "unended"}, "r6"},
        {{"--station", "C"}, ""},
    };
    for (const SCase& c : cases) {
        std::vector<std::string> args = {"--records", m_strStore, "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const SCliRun run = RunRecords(args);
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        EXPECT_EQ(RunIds(run.strOut), c.pIds);
    }
}

TEST_F(RecordsCliTest, BadFilterTextsAreUsageErrors)
{
    for (const auto& args : std::vector<std::vector<std::string>> {{"--since", "2026-13-01"},
                                                                   {"--since", "yesterday"},
                                                                   {"--since", "2026-12-01T25:00"},
                                                                   {"--outcome", "passed"},
                                                                   {"--format", "xml"}}) {
        std::vector<std::string> all = {"--records", m_strStore};
        all.insert(all.end(), args.begin(), args.end());
        const SCliRun run = RunRecords(all);
        EXPECT_EQ(run.nExit, 2) << args[1];
        EXPECT_NE(run.strErr.find(args[0] + ": \"" + args[1] + "\""), std::string::npos) << run.strErr;
        EXPECT_TRUE(run.strOut.empty());
    }
}

// Splits CSV text (RFC 4180) into rows of fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& strText)
{
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool bQuoted = false;
    for (size_t i = 0; i < strText.size(); ++i) {
        const char c = strText[i];
        if (bQuoted && c == '"' && i + 1 < strText.size() && strText[i + 1] == '"')
            rows.back().back() += strText[++i];
        else if (c == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && c == ',')
            rows.back().emplace_back();
        else if (!bQuoted && c == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n' && ++i)
            rows.emplace_back(1);
        else
            rows.back().back() += c;
    }
    if (rows.back() == std::vector<std::string>(1))
        rows.pop_back();
    return rows;
}

TEST_F(RecordsCliTest, CsvHasTheRecordsFieldsAndQuotesWhatNeedsIt)
{
    SRunRecord awkward = RecordOf({"r8", "2026-12-04T00:00:00.000Z", "Line \"3\", left", "fw.hex", "", "", 0});
    awkward.strOutcome = "success";
    awkward.nExitStatus = 0;
    awkward.strBoardData = "SERIAL 0x001000=00000042; PATCH 0x002000=DEADBEEF\nsecond line";
    awkward.nSerialNumber = UINT64_MAX;
    WriteRuns(m_strStore, {awkward});

    const SCliRun run = RunRecords({"--records", m_strStore, "--format", "csv", "--since", "2026-12-04"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    const std::vector<std::vector<std::string>> rows = ParseCsv(run.strOut);
    ASSERT_EQ(rows.size(), 2u) << run.strOut;
    const std::vector<std::string> header = {"run_id",
                                             "start_utc",
                                             "end_utc",
                                             "station",
                                             "operator",
                                             "port",
                                             "usb_vendor",
                                             "usb_product",
                                             "usb_serial",
                                             "file_name",
                                             "file_sha256",
                                             "version_written",
                                             "device_version_before",
                                             "serial_number",
                                             "board_data",
                                             "outcome",
                                             "exit_status",
                                             "bytes",
                                             "seconds",
                                             "retries"};
    EXPECT_EQ(rows[0], header);
    ASSERT_EQ(rows[1].size(), header.size());
    EXPECT_EQ(rows[1][0], "r8");
    EXPECT_EQ(rows[1][3], awkward.strStation);
    EXPECT_EQ(rows[1][13], "18446744073709551615");
    EXPECT_EQ(rows[1][14], awkward.strBoardData);
    EXPECT_EQ(rows[1][15], "success");
    // Every line ends as RFC 4180 has it.
    EXPECT_TRUE(run.strOut.ends_with("\r\n"));
}

TEST_F(RecordsCliTest, JsonLinesGiveOneObjectPerRunWithTheSchemasNames)
{
    const SCliRun run = RunRecords({"--records", m_strStore, "--format", "json", "--station", "B"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    std::istringstream lines(run.strOut);
    std::vector<nlohmann::json> objects;
    for (std::string strLine; std::getline(lines, strLine);)
        objects.push_back(nlohmann::json::parse(strLine));
    ASSERT_EQ(objects.size(), 3u);
    const nlohmann::json& failed = objects[0];
    EXPECT_EQ(failed.size(), 20u) << failed.dump();
    EXPECT_EQ(failed.at("run_id"), "r5");
    EXPECT_EQ(failed.at("start_utc"), "2026-12-02T09:30:15.250Z");
    EXPECT_EQ(failed.at("serial_number"), 1001);
    EXPECT_EQ(failed.at("outcome"), "write");
    EXPECT_EQ(failed.at("exit_status"), 5);
    EXPECT_EQ(failed.at("bytes"), 65536);
    EXPECT_DOUBLE_EQ(failed.at("seconds").get<double>(), 6.25);
    EXPECT_EQ(failed.at("retries"), 1);
    EXPECT_EQ(failed.at("usb_serial"), "");
    const nlohmann::json& unended = objects[1];
    EXPECT_EQ(unended.at("outcome"), "");
    EXPECT_EQ(unended.at("end_utc"), "");
    EXPECT_EQ(unended.at("exit_status"), -1);
    EXPECT_TRUE(objects[2].at("serial_number").is_null());
}

TEST_F(RecordsCliTest, TextTableShowsEachRunAndTheUnendedAsSuch)
{
    const SCliRun run = RunRecords({"--records", m_strStore, "--station", "B"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    std::istringstream lines(run.strOut);
    std::vector<std::string> vecLines;
    for (std::string strLine; std::getline(lines, strLine);)
        vecLines.push_back(strLine);
    ASSERT_EQ(vecLines.size(), 5u) << run.strOut;
    EXPECT_TRUE(vecLines[0].starts_with("START (UTC)")) << vecLines[0];
    EXPECT_NE(vecLines[1].find("2026-12-02 09:30:15"), std::string::npos) << vecLines[1];
    EXPECT_NE(vecLines[1].find("write"), std::string::npos);
    EXPECT_NE(vecLines[2].find("unended"), std::string::npos) << vecLines[2];
    EXPECT_EQ(vecLines[4], "3 runs");
    // The columns line up: the run id starts where its heading does.
    const size_t nIdColumn = vecLines[0].find("RUN ID");
    EXPECT_EQ(vecLines[1].substr(nIdColumn), "r5");
    EXPECT_EQ(vecLines[3].substr(nIdColumn), "r7");
}

TEST_F(RecordsCliTest, SummaryGivesTheFirstPassYieldPerFileAndStation)
{
    const SCliRun run = RunRecords({"--records", m_strStore, "--summary", "--format", "json"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    std::istringstream lines(run.strOut);
    std::vector<nlohmann::json> rows;
    for (std::string strLine; std::getline(lines, strLine);)
        rows.push_back(nlohmann::json::parse(strLine));
    ASSERT_EQ(rows.size(), 3u) << run.strOut;
    // A: four runs, three boards (U2 retried), two passed at once.
    EXPECT_EQ(rows[0].at("file_name"), "/fw/app.hex");
    EXPECT_EQ(rows[0].at("station"), "A");
    EXPECT_EQ(rows[0].at("runs"), 4);
    EXPECT_EQ(rows[0].at("passed"), 3);
    EXPECT_EQ(rows[0].at("failed"), 1);
    EXPECT_EQ(rows[0].at("failed_by_outcome"), nlohmann::json({{"verify", 1}}));
    EXPECT_EQ(rows[0].at("boards"), 3);
    EXPECT_EQ(rows[0].at("first_pass"), 2);
    EXPECT_NEAR(rows[0].at("first_pass_yield").get<double>(), 200.0 / 3, 1e-9);
    EXPECT_EQ(rows[0].at("unended"), 0);
    // B: the failed board keyed by its serial number, the run still going apart.
    EXPECT_EQ(rows[1].at("station"), "B");
    EXPECT_EQ(rows[1].at("runs"), 1);
    EXPECT_EQ(rows[1].at("failed_by_outcome"), nlohmann::json({{"write", 1}}));
    EXPECT_EQ(rows[1].at("first_pass"), 0);
    EXPECT_EQ(rows[1].at("first_pass_yield"), 0.0);
    EXPECT_EQ(rows[1].at("unended"), 1);
    EXPECT_EQ(rows[2].at("file_name"), "/fw/boot.hex");
    EXPECT_EQ(rows[2].at("first_pass_yield"), 100.0);

    const SCliRun text = RunRecords({"--records", m_strStore, "--summary", "--station", "A"});
    ASSERT_EQ(text.nExit, 0) << text.strErr;
    EXPECT_NE(text.strOut.find("1 (verify 1)"), std::string::npos) << text.strOut;
    EXPECT_NE(text.strOut.find("66.7"), std::string::npos) << text.strOut;

    const SCliRun csv = RunRecords({"--records", m_strStore, "--summary", "--format", "csv", "--station", "A"});
    ASSERT_EQ(csv.nExit, 0) << csv.strErr;
    const std::vector<std::vector<std::string>> csvRows = ParseCsv(csv.strOut);
    ASSERT_EQ(csvRows.size(), 2u) << csv.strOut;
    EXPECT_EQ(csvRows[0][0], "file_name");
    EXPECT_EQ(csvRows[1],
              (std::vector<std::string> {"/fw/app.hex", "A", "4", "3", "1", "verify 1", "3", "2", "66.7", "0"}));
}

// "vantrel-cli records ... | head -n 2" in a shell with pipefail: the
// listing outgrows the pipe, its reader goes after two lines, and the
// program ends quietly with 0, not killed by SIGPIPE nor with an error.
TEST_F(RecordsCliTest, AReaderThatGoesAwayEndsTheListingQuietly)
{
    std::vector<SRunRecord> many;
    for (int i = 0; i < 300; ++i) {
        SRunRecord record = RecordOf({"", "2026-12-05T00:00:00.000Z", "A", "fw.hex", "", "", 0});
        record.strRunId = "bulk-" + std::to_string(i);
        record.strBoardData = std::string(2000, 'x');
        record.strOutcome = "success";
        record.nExitStatus = 0;
        many.push_back(record);
    }
    WriteRuns(m_strStore, many);
    for (const char* pFormat : {"csv", "json", "text"}) {
        SCOPED_TRACE(pFormat);
        ::setenv("VANTREL_INI", VANTREL_TEST_INI, 1);
        CChildProcess shell("/bin/bash", {"-c",
                                          "set -o pipefail; \"$0\" records --records \"$1\" --format \"$2\" | "
                                          "head -n 2 >/dev/null",
                                          VANTREL_CLI_EXE, m_strStore, pFormat});
        EXPECT_EQ(shell.Wait(30000), 0) << shell.Err();
        EXPECT_EQ(shell.Err(), "");
    }
}

TEST_F(RecordsCliTest, APasswordInTheTargetIsRefusedWithTheReason)
{
    const std::string strIni = m_dir.Write("station.Ini", "[production]\r\nRecords=host=db.line password=hunter2\r\n");
    for (const auto& args :
         std::vector<std::vector<std::string>> {{"--records", "postgresql://vantrel:hunter2@db.line/records"},
                                                {"--records", "host=db.line dbname=records password=hunter2"},
                                                {"--ini", strIni}}) {
        SCOPED_TRACE(args[1]);
        const SCliRun run = RunRecords(args);
        EXPECT_EQ(run.nExit, 2);
        EXPECT_NE(run.strErr.find("holds a password"), std::string::npos) << run.strErr;
        EXPECT_NE(run.strErr.find(".pgpass"), std::string::npos) << run.strErr;
        EXPECT_EQ(run.strErr.find("hunter2"), std::string::npos) << run.strErr;
        EXPECT_TRUE(run.strOut.empty());
    }
    const SCliRun fromIni = RunRecords({"--ini", strIni});
    EXPECT_NE(fromIni.strErr.find("Records= in " + strIni), std::string::npos) << fromIni.strErr;
}

TEST_F(RecordsCliTest, AStoreThatCannotBeReadIsRefusedClearly)
{
    const std::string strMissing = m_dir.Path("no-such.sqlite");
    const std::string strText = m_dir.Write("notes.sqlite", "these are notes, not a database\n");
    std::filesystem::create_directory(m_dir.Path("folder.sqlite"));
    struct SCase {
        std::string strTarget;
        const char* pSaid;
    } const cases[] = {
        {strMissing, "does not exist"},
        {strText, "notes.sqlite"},
        {m_dir.Path("folder.sqlite"), "is a folder"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strTarget);
        const SCliRun run = RunRecords({"--records", c.strTarget});
        EXPECT_EQ(run.nExit, 3);
        EXPECT_NE(run.strErr.find(c.pSaid), std::string::npos) << run.strErr;
        EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
        EXPECT_TRUE(run.strOut.empty());
    }
    // Listing never makes the store it was asked to read.
    EXPECT_FALSE(std::filesystem::exists(strMissing));
    // Nothing to list from at all is a usage error that says where it looked.
    const SCliRun none = RunRecords({});
    EXPECT_EQ(none.nExit, 2);
    EXPECT_NE(none.strErr.find("Records="), std::string::npos) << none.strErr;
}

// A records file this user may only read, in a folder it may or may not
// write: the listing reads it as it is, and leaves the file and the folder
// as they were (no journal switched, no tables, no file beside it).
TEST_F(RecordsCliTest, AFileThisUserMayOnlyReadIsListedAndLeftAsItWas)
{
    ASSERT_EQ(::chmod(m_dir.Path("").c_str(), 0755), 0);
    for (const mode_t nFolderMode : {0777, 0555}) {
        SCOPED_TRACE(nFolderMode);
        const std::string strFolder = m_dir.Path("line-" + std::to_string(nFolderMode));
        std::filesystem::create_directory(strFolder);
        const std::string strStore = strFolder + "/runs.sqlite";
        WriteRuns(strStore, Ended(kLine));
        ASSERT_EQ(::chmod(strStore.c_str(), 0444), 0);
        ASSERT_EQ(::chmod(strFolder.c_str(), nFolderMode), 0);
        const auto folderState = [&] {
            std::string strState;
            for (const auto& entry : std::filesystem::directory_iterator(strFolder))
                strState += entry.path().filename().string() + "\n";
            std::ifstream file(strStore, std::ios::binary);
            return strState +
                   std::to_string(std::hash<std::string>()(std::string(std::istreambuf_iterator<char>(file), {})));
        };
        const std::string strBefore = folderState();
        const SCliRun run = RunRecords({"--records", strStore, "--format", "json"}, true);
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        EXPECT_EQ(RunIds(run.strOut), "r1 r2 r3 r4 r5 r6 r7") << run.strErr;
        EXPECT_EQ(folderState(), strBefore);
        ASSERT_EQ(::chmod(strFolder.c_str(), 0755), 0);
    }
}

TEST_F(RecordsCliTest, StoresAndExportsUnderChineseNames)
{
    const std::string strFolder = m_dir.Path("生产线");
    std::filesystem::create_directory(strFolder);
    const std::string strStore = strFolder + "/记录.sqlite";
    SRunRecord record = RecordOf({"c1", "2026-12-06T00:00:00.000Z", "一号工位站", "固件.hex", "", "", 7});
    record.strOutcome = "success";
    record.nExitStatus = 0;
    WriteRuns(strStore, {record});

    const std::string strExport = strFolder + "/导出.csv";
    const SCliRun run = RunRecords({"--records", strStore, "--format", "csv", "--output", strExport});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(run.strOut.empty());
    std::ifstream exported(std::filesystem::u8path(strExport), std::ios::binary);
    const std::string strCsv((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
    const std::vector<std::vector<std::string>> rows = ParseCsv(strCsv);
    ASSERT_EQ(rows.size(), 2u) << strCsv;
    EXPECT_EQ(rows[1][3], "一号工位站");
    EXPECT_EQ(rows[1][9], "固件.hex");

    // The table lines up wide characters by the columns they take.
    const SCliRun text = RunRecords({"--records", strStore});
    ASSERT_EQ(text.nExit, 0) << text.strErr;
    std::istringstream lines(text.strOut);
    std::string strHeading, strRow;
    std::getline(lines, strHeading);
    std::getline(lines, strRow);
    EXPECT_NE(strRow.find("一号工位站  固件.hex"), std::string::npos) << text.strOut;
    // "一号工位站" takes ten columns (fifteen bytes): the heading is padded to ten.
    EXPECT_EQ(strHeading.find("FILE") - strHeading.find("STATION"), 12u) << strHeading;

    // The records file is no place for the export.
    const SCliRun into = RunRecords({"--records", strStore, "--output", strStore});
    EXPECT_EQ(into.nExit, 2);
    EXPECT_NE(into.strErr.find("records file"), std::string::npos) << into.strErr;
    EXPECT_TRUE(OpenRecordStore(strStore, ""));
}

}  // namespace

namespace {

// The same listing from a line's server: a throwaway PostgreSQL of the
// test's own, written through the records layer as stations write it.
TEST(RecordsCliServer, ListsAndSumsUpTheRunsOfAServer)
{
    CPostgresServer server;
    ASSERT_EQ(server.Problem(), "");
    {
        CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(server.Target(), "");
        ASSERT_TRUE(store) << store.Reason();
        for (const SRunRecord& record : Ended(kLine)) {
            ASSERT_TRUE((*store)->Begin(record));
            if (RecordEnded(record)) {
                ASSERT_TRUE((*store)->Finish(record));
            }
        }
    }
    CTempDir dir;
    const std::string strIni = dir.Write("station.Ini", "[production]\r\nRecords=" + server.Target() + "\r\n");
    const SCliRun listed = RunRecords({"--ini", strIni, "--format", "csv", "--station", "A", "--since", "2026-12-01"});
    ASSERT_EQ(listed.nExit, 0) << listed.strErr;
    std::istringstream lines(listed.strOut);
    std::string strIds;
    for (std::string strLine; std::getline(lines, strLine);)
        strIds += strLine.substr(0, strLine.find(',')) + " ";
    EXPECT_EQ(strIds, "run_id r1 r2 r3 r4 ");

    const SCliRun summary = RunRecords({"--ini", strIni, "--summary", "--format", "json", "--station", "A"});
    ASSERT_EQ(summary.nExit, 0) << summary.strErr;
    const nlohmann::json row = nlohmann::json::parse(summary.strOut.substr(0, summary.strOut.find('\n')));
    EXPECT_EQ(row.at("boards"), 3);
    EXPECT_EQ(row.at("first_pass"), 2);

    // A server that cannot be reached lists nothing from a spool: it says so.
    ASSERT_TRUE(server.Stop());
    const SCliRun unreachable = RunRecords({"--ini", strIni});
    EXPECT_EQ(unreachable.nExit, 4) << unreachable.strErr;
    EXPECT_NE(unreachable.strErr.find("cannot be read"), std::string::npos) << unreachable.strErr;
    EXPECT_TRUE(unreachable.strOut.empty());
    // Listing never makes a spool beside the settings file: only runs keep one.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("vantrel-spool.sqlite")));
}

}  // namespace
