// The traceability record: the file digest against the FIPS 180-4 examples,
// the CSV rows, and appends that stay whole.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/CsvReport.h"
#include "common/PtyPair.h"
#include "common/TempDir.h"
#include "core/Sha256.h"

namespace {

// Reads in binary mode so "\r\n" line ends reach the comparisons exactly as written; a path that
// cannot be opened gives an empty string.
std::string ReadAll(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Splits only at "\r\n", so a lone "\n" or "\r" stays inside a line. For example, "a\r\nb" gives
// {"a"}, and the check below flags the trailing "b" as a row left without its line end.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> vecLines;
    size_t nStart = 0;
    // Each pass takes the text up to the next "\r\n" and moves nStart past those two bytes; empty
    // text gives no lines and passes the check.
    for (size_t nEnd; (nEnd = strText.find("\r\n", nStart)) != std::string::npos; nStart = nEnd + 2)
        vecLines.push_back(strText.substr(nStart, nEnd - nStart));
    // Anything after the last line end, such as part of a row, fails the calling test here.
    EXPECT_EQ(nStart, strText.size()) << "text after the last line end";
    return vecLines;
}

// Every field except port and result is fixed, so two calls with the same arguments give the same
// line. The tests compare file contents against ReportLine of rebuilt rows for that reason. The
// seconds value 12.34 shows up as "12.3" in the line.
SReportRow Row(const std::string& strPort, const std::string& strResult)
{
    SReportRow row;
    row.strUtcTime = "2026-12-11T01:02:03Z";
    row.strPort = strPort;
    row.strUsbSerial = "A50285BI";
    row.strFileName = "app.hex";
    row.strFileSha256 = Sha256Hex("abc");
    row.strResult = strResult;
    row.nBytes = 65536;
    row.dSeconds = 12.34;
    row.nRetries = 2;
    return row;
}

}  // namespace

// The inputs run from empty, through messages that force padding into a second 64-byte block, to a
// million bytes. Padding and length handling are therefore checked, not only single-block hashing.
TEST(Sha256Test, GivesTheStandardsExampleDigests)
{
    struct SCase {
        std::string strInput;
        const char* pszDigest;
    };
    const SCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(Sha256Hex(test.strInput), test.pszDigest) << test.strInput.substr(0, 20);
}

// Pieces of 1, 55, 63, 64, 65 and 333 bytes hit the 64-byte block boundary from both sides. With i
// * 7 wrapping in a char, every byte value appears in the 1000 bytes.
TEST(Sha256Test, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    std::string strData;
    for (int i = 0; i < 1000; ++i)
        strData += static_cast<char>(i * 7);
    for (const size_t nPiece : {size_t(1), size_t(55), size_t(63), size_t(64), size_t(65), size_t(333)}) {
        CSha256 sha;
        for (size_t n = 0; n < strData.size(); n += nPiece)
            sha.Update(strData.data() + n, std::min(nPiece, strData.size() - n));
        std::string strHex;
        for (const uint8_t n : sha.Finish())
            strHex += "0123456789abcdef"[n >> 4], strHex += "0123456789abcdef"[n & 0xF];
        EXPECT_EQ(strHex, Sha256Hex(strData)) << nPiece;
    }
}

// A field is quoted only when it holds a comma, a double quote or a newline, and inner quotes are
// doubled. Plain paths and non-ASCII text go in bare, and every line ends in "\r\n".
TEST(CsvReportTest, QuotesOnlyTheFieldsThatNeedIt)
{
    struct SCase {
        std::string strPort;
        std::string strField;  // as the line holds it
    };
    const SCase cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM3", "COM3"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"/tmp/固件/端口", "/tmp/固件/端口"},
    };
    for (const SCase& test : cases) {
        EXPECT_EQ(ReportLine(Row(test.strPort, "success")), "2026-12-11T01:02:03Z," + test.strField +
                                                                ",A50285BI,app.hex," + Sha256Hex("abc") +
                                                                ",success,65536,12.3,2\r\n");
    }
    // The header's column order is the order ReportLine writes the row's fields.
    EXPECT_EQ(ReportHeader(), "utc_time,port,usb_serial,file,file_sha256,result,bytes,seconds,retries\r\n");
}

// Runs once with no file and once with a file that exists but is empty. In both runs the header
// must be written exactly once, before the first row only. The new file's name holds non-ASCII
// text and a space.
TEST(CsvReportTest, TheHeaderGoesOnlyIntoANewOrEmptyFile)
{
    CTempDir dir;
    for (const bool bMadeEmpty : {false, true}) {
        const std::string strPath = dir.Path(bMadeEmpty ? "empty.csv" : "报告 new.csv");
        if (bMadeEmpty)
            dir.Write("empty.csv", "");
        std::string strError;
        // On failure strError holds the message, which is streamed out as the assertion's text.
        ASSERT_TRUE(Succeeded(AppendReportRow(strPath, Row("/dev/pts/5", "success")), strError)) << strError;
        ASSERT_TRUE(Succeeded(AppendReportRow(strPath, Row("COM4", "connection")), strError)) << strError;
        EXPECT_EQ(ReadAll(strPath),
                  ReportHeader() + ReportLine(Row("/dev/pts/5", "success")) + ReportLine(Row("COM4", "connection")));
    }
}

// The check before a run writes nothing and makes nothing: a report that is
// not there yet is not there after it either.
TEST(CsvReportTest, TheCheckBeforeARunCreatesNothing)
{
    // The check must report a bad target with its path and the system's reason, yet never create
    // the file or a missing parent folder.
    CTempDir dir;
    const std::string strNew = dir.Path("报告 new.csv");
    std::string strError;
    EXPECT_TRUE(Succeeded(CheckReportWritable(strNew), strError)) << strError;
    EXPECT_FALSE(std::filesystem::exists(strNew));
    const std::string strMissingFolder = dir.Path("no such folder/report.csv");
    // A missing parent folder makes the check fail, and the error names the full path plus the
    // system's text for a missing entry.
    EXPECT_FALSE(Succeeded(CheckReportWritable(strMissingFolder), strError));
    EXPECT_NE(strError.find(strMissingFolder), std::string::npos) << strError;
    EXPECT_NE(strError.find("No such file or directory"), std::string::npos) << strError;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("no such folder")));
    // An empty name gives the temporary folder's own path, which the check refuses as a folder.
    EXPECT_FALSE(Succeeded(CheckReportWritable(dir.Path("")), strError));
    EXPECT_NE(strError.find("is a folder"), std::string::npos) << strError;
}

// When the open fails, the error message has to contain the path it tried.
TEST(CsvReportTest, AFileThatCannotBeOpenedIsSaidWithItsName)
{
    CTempDir dir;
    const std::string strPath = dir.Path("no such folder/report.csv");
    std::string strError;
    EXPECT_FALSE(Succeeded(AppendReportRow(strPath, Row("COM4", "success")), strError));
    EXPECT_NE(strError.find(strPath), std::string::npos) << strError;
}

// A FIFO would hold the run until someone reads it, and neither it nor a
// terminal or a device can be synced: each is refused by name, and nothing
// goes to it.
TEST(CsvReportTest, OnlyAFileTakesTheReport)
{
    // Three targets that are not regular files are each tried: a FIFO, a pseudo-terminal's slave
    // side and /dev/null. Both the append and AppendWhole must refuse each one.
    CTempDir dir;
    const std::string strFifo = dir.Path("report.csv");
    // Mode 0600 lets only this user open the FIFO.
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    // With a reader the FIFO would open; what reaches it is seen here.
    const int fdReader = ::open(strFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK keeps this open from waiting for a writer, and it lets the read below return at
    // once.
    ASSERT_GE(fdReader, 0);
    CPtyPair terminal;
    for (const std::string& strPath : {strFifo, terminal.SlavePath(), std::string("/dev/null")}) {
        SCOPED_TRACE(strPath);
        std::string strError;
        EXPECT_FALSE(Succeeded(AppendReportRow(strPath, Row("COM4", "success")), strError));
        EXPECT_NE(strError.find(strPath + " is not a regular file"), std::string::npos) << strError;
        strError.clear();
        // AppendWhole with empty content stands for the check before a run, so even an empty write
        // is refused.
        EXPECT_FALSE(Succeeded(AppendWhole(strPath, std::string(), std::string()), strError))
            << "the check before a run";
        EXPECT_NE(strError.find("not a regular file"), std::string::npos) << strError;
    }
    char c = 0;
    // With no data in the FIFO, read returns 0 or -1; a return of 1 means bytes from a refused
    // append reached it.
    EXPECT_LE(::read(fdReader, &c, 1), 0) << "a row went into the FIFO";
    // Nothing may arrive on the master side of the terminal either.
    EXPECT_TRUE(terminal.Receive(50).empty());
    ::close(fdReader);
}

// A report whose last line was left without its line end (edited by hand, or
// by a program that ends lines differently): the row starts a line of its
// own, once, however many programs append at once.
TEST(CsvReportTest, ARowNeverContinuesAnUnendedLine)
{
    // An unended line gets "\r\n". A trailing "\r" gets only the "\n" that completes it. A file
    // ending in "\n" or "\r\n" is left as it is.
    CTempDir dir;
    const struct {
        std::string strBefore;
        std::string strAfter;  // what the row follows
    } cases[] = {
        {"utc_time,port\r\nearlier,row", "utc_time,port\r\nearlier,row\r\n"},
        {"utc_time,port\nearlier,row\n", "utc_time,port\nearlier,row\n"},
        {"utc_time,port\r\nearlier,row\r\n", "utc_time,port\r\nearlier,row\r\n"},
        {"utc_time,port\r\nearlier,row\r", "utc_time,port\r\nearlier,row\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strBefore);
        const std::string strPath = dir.Write("hand.csv", c.strBefore);
        std::string strError;
        // The check before a run must leave the bytes untouched, even when the last line is
        // unended.
        ASSERT_TRUE(Succeeded(CheckReportWritable(strPath), strError)) << strError;
        EXPECT_EQ(ReadAll(strPath), c.strBefore) << "the check before a run changes nothing";
        ASSERT_TRUE(Succeeded(AppendReportRow(strPath, Row("COM4", "success")), strError)) << strError;
        EXPECT_EQ(ReadAll(strPath), c.strAfter + ReportLine(Row("COM4", "success")));
    }
    // Four threads append 20 rows each to a file whose last line is unended. The result must be 82
    // lines: the header, the earlier row, then 80 rows. A line end added more than once would show
    // up as an extra empty line.
    const std::string strPath = dir.Write("shared.csv", "utc_time,port\r\nearlier,row");
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&strPath] {
            for (int i = 0; i < 20; ++i) {
                std::string strError;
                EXPECT_TRUE(Succeeded(AppendReportRow(strPath, Row("COM4", "success")), strError)) << strError;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const std::vector<std::string> vecLines = Lines(ReadAll(strPath));
    ASSERT_EQ(vecLines.size(), 2u + 80u);
    EXPECT_EQ(vecLines[1], "earlier,row");
    for (size_t n = 2; n < vecLines.size(); ++n)
        EXPECT_EQ(vecLines[n] + "\r\n", ReportLine(Row("COM4", "success")));
}

// A full disk, as a file size limit gives it (in a child process, so that
// the limit stays there): the row that does not fit is not left half written.
TEST(CsvReportTest, ARowThatDoesNotFitLeavesNoPartOfItself)
{
    // The row is first written normally, so the file holds the header and one row. The child
    // process then runs under a size limit 10 bytes above that, which is less than a whole row.
    CTempDir dir;
    const std::string strPath = dir.Path("full.csv");
    std::string strError;
    ASSERT_TRUE(Succeeded(AppendReportRow(strPath, Row("COM3", "success")), strError)) << strError;
    const std::string strBefore = ReadAll(strPath);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {strBefore.size() + 10, strBefore.size() + 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string strChildError;
        const bool bWritten = Succeeded(AppendReportRow(strPath, Row("COM4", "success")), strChildError);
        ::_exit(!bWritten && strChildError.find("cannot write the report") != std::string::npos ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    // A child killed by a signal, or one whose append claimed success, fails this check.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "the row was taken as written";
    // Any partial bytes the child got in under the limit must be gone.
    EXPECT_EQ(ReadAll(strPath), strBefore);
    // With room again, the next row follows whole.
    ASSERT_TRUE(Succeeded(AppendReportRow(strPath, Row("COM5", "write")), strError)) << strError;
    EXPECT_EQ(ReadAll(strPath), strBefore + ReportLine(Row("COM5", "write")));
}

// Four threads append 200 rows each. Each row's file name is 200 to 399 'f's long, so the rows
// differ in length, are long, and interleave.
TEST(CsvReportTest, RowsAppendedAtOnceFromSeveralWritersStayWhole)
{
    CTempDir dir;
    const std::string strPath = dir.Path("shared.csv");
    constexpr int kWriters = 4;
    constexpr int kRows = 200;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kRows; ++i) {
                SReportRow row = Row("/dev/ttyUSB" + std::to_string(w), "success");
                row.strFileName = std::string(200 + i, 'f');
                std::string strError;
                EXPECT_TRUE(Succeeded(AppendReportRow(strPath, row), strError)) << strError;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const std::vector<std::string> vecLines = Lines(ReadAll(strPath));
    // The total must be 801 lines: one header plus 4 × 200 rows, with no row split, merged or
    // lost.
    ASSERT_EQ(vecLines.size(), size_t(1 + kWriters * kRows));
    EXPECT_EQ(vecLines[0] + "\r\n", ReportHeader());
    std::vector<int> vecCounts(kWriters);
    for (size_t n = 1; n < vecLines.size(); ++n) {
        const std::string& strLine = vecLines[n];
        const std::string strStart = "2026-12-11T01:02:03Z,/dev/ttyUSB";
        ASSERT_EQ(strLine.rfind(strStart, 0), 0u) << strLine;
        // The writer index is one digit because kWriters is below 10.
        const int w = strLine[strStart.size()] - '0';
        ASSERT_TRUE(w >= 0 && w < kWriters) << strLine;
        SReportRow row = Row("/dev/ttyUSB" + std::to_string(w), "success");
        // The first ",f" starts the file field, since no earlier field begins with 'f'.
        const size_t nFileStart = strLine.find(",f") + 1;
        row.strFileName = strLine.substr(nFileStart, strLine.find(',', nFileStart) - nFileStart);
        // The whole line is rebuilt from its writer and file name and compared, so a torn row
        // fails here.
        EXPECT_EQ(strLine + "\r\n", ReportLine(row));
        ++vecCounts[w];
    }
    // Each writer's count must be exactly 200, so no row is duplicated or dropped.
    for (const int nCount : vecCounts)
        EXPECT_EQ(nCount, kRows);
}

TEST(CsvReportTest, TheTimeIsUtcInTheRowsForm)
{
    const std::string strTime = UtcTimeNow();
    // The time must be 20 characters in the form YYYY-MM-DDTHH:MM:SSZ, checked at the separator
    // positions 4, 7, 10, 13, 16 and 19.
    ASSERT_EQ(strTime.size(), 20u) << strTime;
    EXPECT_EQ(strTime.substr(4, 1) + strTime.substr(7, 1) + strTime.substr(10, 1) + strTime.substr(13, 1) +
                  strTime.substr(16, 1) + strTime.substr(19, 1),
              "--T::Z");
    // Because the year has four digits, comparing strings orders years the same as comparing
    // numbers.
    EXPECT_GE(strTime.substr(0, 4), "2024");
}
