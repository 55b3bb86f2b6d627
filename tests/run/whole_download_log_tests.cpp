// The whole log of a run, line by line with its colour, against the log kept
// in tests/run/golden: in Chinese it must stay what operators have always
// seen, byte for byte; in English it must carry the same lines in the same
// colours and order, each the catalog's English of its Chinese line.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/HexWriter.h"
#include "common/RecordingView.h"
#include "common/RunInputs.h"
#include "common/TempDir.h"
#include "download/CLoader.h"
#include "sim/CDeviceSimulator.h"
#include "text/Catalog.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t nLength, uint8_t nSeed = 1)
{
    Bytes data(nLength);
    for (size_t i = 0; i < nLength; ++i)
        data[i] = static_cast<uint8_t>(nSeed + i * 13);
    return data;
}

// A line as the golden files keep it: its colour, a tab, and its text with
// "\r", "\n" and "\\" written out, so that a line's ending is seen.
std::string GoldenLine(const CRecordingView::CEntry& entry)
{
    std::string strLine = std::to_string(entry.nColour) + "\t";
    for (const char c : entry.strText) {
        if (c == '\r')
            strLine += "\\r";
        else if (c == '\n')
            strLine += "\\n";
        else if (c == '\\')
            strLine += "\\\\";
        else
            strLine += c;
    }
    return strLine + "\n";
}

CRecordingView::CEntry EntryOf(const std::string& strLine)
{
    const size_t nTab = strLine.find('\t');
    CRecordingView::CEntry entry {"", std::stoi(strLine.substr(0, nTab))};
    for (size_t i = nTab + 1; i < strLine.size(); ++i) {
        if (strLine[i] == '\\' && i + 1 < strLine.size()) {
            const char c = strLine[++i];
            entry.strText += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            entry.strText += strLine[i];
        }
    }
    return entry;
}

std::string GoldenPath(const std::string& strName)
{
    return std::string(VANTREL_GOLDEN_DIR) + "/" + strName + ".log";
}

std::vector<CRecordingView::CEntry> ReadGolden(const std::string& strName)
{
    std::vector<CRecordingView::CEntry> entries;
    std::ifstream in(GoldenPath(strName), std::ios::binary);
    for (std::string strLine; std::getline(in, strLine);)
        entries.push_back(EntryOf(strLine));
    return entries;
}

// Replaces every place the run's own folder shows in a text, the one part of
// the log that differs from run to run.
std::string Normalised(std::string strText, const std::string& strFolder)
{
    for (size_t nAt = strText.find(strFolder); nAt != std::string::npos; nAt = strText.find(strFolder, nAt))
        strText.replace(nAt, strFolder.size(), "<dir>");
    return strText;
}

// One run against the simulated device, set up as an operator would.
struct SLogCase {
    const char* pName;  // also the golden file's name
    std::function<void(CRunInputs&, CSimConfig&, CRecordingView&, const CTempDir&)> prepare;
    ERunEnd end;
};

const SLogCase kCases[] = {
    {"download",
     [](CRunInputs& in, CSimConfig& sim, CRecordingView&, const CTempDir& dir) {
         // A program download shows the chip's application version first,
         // and asks before it writes over a version as new as the one typed.
         in.nBurnType = 2;
         in.nVerPatch = 1;
         sim.m_appVersion = {1, 0, 0};
         in.strFilePath = dir.Write("firmware.hex", HexFile(0x1000, Pattern(100)));
     },
     ERunEnd::kSuccess},
    {"verify-mismatch",
     [](CRunInputs& in, CSimConfig& sim, CRecordingView&, const CTempDir& dir) {
         sim.m_vecCorrupt.push_back({0x102, false, 0xFF});
         sim.m_vecCorrupt.push_back({0x113, true, 0});
         in.strFilePath = dir.Write("firmware.hex", HexFile(0x100, Pattern(32)));
     },
     ERunEnd::kVerifyFailed},
    {"verify-one-mismatch",
     [](CRunInputs& in, CSimConfig& sim, CRecordingView&, const CTempDir& dir) {
         sim.m_vecCorrupt.push_back({0x105, false, 0x00});
         in.strFilePath = dir.Write("firmware.hex", HexFile(0x100, Pattern(32)));
     },
     ERunEnd::kVerifyFailed},
    {"version-refused",
     [](CRunInputs& in, CSimConfig& sim, CRecordingView&, const CTempDir& dir) {
         in.strSupportVersion = "1.2.*";
         sim.m_fwVersion = {1, 3, 0};
         in.strFilePath = dir.Write("firmware.hex", HexFile(0x40, Pattern(8)));
     },
     ERunEnd::kConnectionFailed},
    {"downgrade-declined",
     [](CRunInputs& in, CSimConfig& sim, CRecordingView& view, const CTempDir& dir) {
         in.nBurnType = 2;
         sim.m_appVersion = {1, 0, 0};
         view.m_bAnswerYes = false;
         in.strFilePath = dir.Write("firmware.hex", HexFile(0x40, Pattern(8)));
     },
     ERunEnd::kConnectionFailed},
    {"identify-refused-query-refused",
     [](CRunInputs& in, CSimConfig& sim, CRecordingView&, const CTempDir& dir) {
         sim.m_vecFaults.push_back({kIapIdentify, EFaultKind::kRefuse, 0, 1});
         sim.m_vecFaults.push_back({kIapQuery, EFaultKind::kRefuse, 0, 1});
         in.strFilePath = dir.Write("firmware.hex", HexFile(0x40, Pattern(8)));
     },
     ERunEnd::kConnectionFailed},
    {"open-failed",
     [](CRunInputs& in, CSimConfig&, CRecordingView&, const CTempDir& dir) {
         in.port.strPortPath = dir.Path("no-such-tty");
         in.strFilePath = dir.Write("firmware.hex", HexFile(0, Pattern(16)));
     },
     ERunEnd::kConnectionFailed},
    {"read",
     [](CRunInputs& in, CSimConfig&, CRecordingView&, const CTempDir& dir) {
         in.eKind = ERunKind::kRead;
         in.strFilePath = dir.Path("dump.hex");
         in.vecReadRanges = {{0x100, 600}};
     },
     ERunEnd::kSuccess},
};

// Runs a case in a fresh simulator and folder, and gives its log with the
// folder replaced.
std::vector<CRecordingView::CEntry> RunCase(const SLogCase& c)
{
    CTempDir dir;
    CDeviceSimulator sim;
    std::string strError;
    EXPECT_TRUE(sim.Start(&strError)) << strError;
    sim.WriteMemory(0x100, Pattern(600, 3));
    CRecordingView view;
    CLoader loader {view};
    CRunInputs in;
    in.port.strPortPath = sim.SlavePath();
    in.strSupportVersion = "*.*.*";
    CSimConfig config;
    c.prepare(in, config, view, dir);
    sim.Configure(config);
    loader.Start(RequestOf(in, loader.ComPorts()));
    loader.WaitForRun();
    EXPECT_EQ(loader.Result().end, c.end) << view.LogText();
    std::vector<CRecordingView::CEntry> log = view.Log();
    const std::string strFolder = std::filesystem::path(dir.Path("x")).parent_path().string();
    for (CRecordingView::CEntry& entry : log)
        entry.strText = Normalised(entry.strText, strFolder);
    return log;
}

// Chooses a language for one test, and the original again after it.
class CLanguageScope {
public:
    explicit CLanguageScope(const char* pCode) { EXPECT_TRUE(text::SetLanguage(pCode)); }
    ~CLanguageScope() { text::SetLanguage(text::kOriginalLanguage); }
    CLanguageScope(const CLanguageScope&) = delete;
    CLanguageScope& operator=(const CLanguageScope&) = delete;
};

// The mark a log line begins with ("## ", "##  ", "-- ", "++  "), or the
// recording view's "[box] " / "[question] " for a message box or a question.
std::string LeadingMark(const std::string& strText)
{
    for (const char* pTag : {"[box] ", "[question] "}) {
        if (strText.starts_with(pTag))
            return pTag;
    }
    return strText.substr(0, strText.find_first_not_of("#+- "));
}

// Whether a text holds a Chinese character (or a full-width sign).
bool HasCjk(const std::string& strText)
{
    for (size_t i = 0; i < strText.size(); ++i) {
        const auto n = static_cast<unsigned char>(strText[i]);
        if (n < 0xE0 || n >= 0xF0 || i + 2 >= strText.size())
            continue;
        const unsigned nCode = ((n & 0x0Fu) << 12) | ((static_cast<unsigned char>(strText[i + 1]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(strText[i + 2]) & 0x3Fu);
        if ((nCode >= 0x3000 && nCode <= 0x9FFF) || (nCode >= 0xFF00 && nCode <= 0xFFEF))
            return true;
    }
    return false;
}

// A line's text without its mark of a box or question and its line end: the
// text the catalog holds when the line is one of its texts.
std::string CatalogText(const std::string& strText)
{
    std::string strBody = strText;
    for (const char* pTag : {"[box] ", "[question] "}) {
        if (strBody.starts_with(pTag))
            strBody.erase(0, std::string_view(pTag).size());
    }
    if (strBody.ends_with("\r\n"))
        strBody.resize(strBody.size() - 2);
    return strBody;
}

TEST(WholeDownloadLog, ChineseIsTodaysLogByteForByte)
{
    for (const SLogCase& c : kCases) {
        SCOPED_TRACE(c.pName);
        const std::vector<CRecordingView::CEntry> log = RunCase(c);
        std::string strActual;
        for (const CRecordingView::CEntry& entry : log)
            strActual += GoldenLine(entry);
        std::ifstream in(GoldenPath(c.pName), std::ios::binary);
        ASSERT_TRUE(in) << "no golden log " << GoldenPath(c.pName) << "; this run gave:\n" << strActual;
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(strActual, golden.str());
    }
}

TEST(WholeDownloadLog, EnglishHasTheSameLinesColoursAndOrder)
{
    const CLanguageScope english("en");
    // Lines the catalog gives whole: a log that never met the catalog (none
    // carried, or none looked up) must not pass for an English one.
    int nCatalogLines = 0;
    for (const SLogCase& c : kCases) {
        SCOPED_TRACE(c.pName);
        const std::vector<CRecordingView::CEntry> golden = ReadGolden(c.pName);
        ASSERT_FALSE(golden.empty()) << GoldenPath(c.pName);
        const std::vector<CRecordingView::CEntry> log = RunCase(c);
        ASSERT_EQ(log.size(), golden.size());
        for (size_t i = 0; i < log.size(); ++i) {
            const std::string& strEnglish = log[i].strText;
            const std::string& strChinese = golden[i].strText;
            SCOPED_TRACE(strChinese);
            EXPECT_EQ(log[i].nColour, golden[i].nColour) << strEnglish;
            EXPECT_EQ(LeadingMark(strEnglish), LeadingMark(strChinese)) << strEnglish;
            EXPECT_EQ(strEnglish.ends_with("\r\n"), strChinese.ends_with("\r\n")) << strEnglish;
            EXPECT_FALSE(HasCjk(strEnglish)) << strEnglish;
            const std::string strOriginal = CatalogText(strChinese);
            if (const std::string_view english = text::Tr(strOriginal); english != strOriginal) {
                EXPECT_EQ(CatalogText(strEnglish), english);
                ++nCatalogLines;
            }
        }
    }
    EXPECT_GE(nCatalogLines, 10);
}

}  // namespace
