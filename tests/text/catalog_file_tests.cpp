// The catalog file against itself and against the sources: every text the
// program marks has its English, and each English keeps what the program
// and the log rely on (the arguments, the log's marks, the line ends).
#include <algorithm>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "CatalogChecks.h"
#include "common/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace catalog_checks;

// Every test of the real catalogs reads from under this root; the catalogs are in its text folder.
const fs::path kRoot(VANTREL_SOURCE_DIR);

// Every language's catalog: a new language is a new file, checked alike.
std::vector<fs::path> Catalogs()
{
    std::vector<fs::path> catalogs;
    // Not recursive: only .po files directly in text/ count as catalogs.
    for (const fs::directory_entry& entry : fs::directory_iterator(kRoot / "text"))
        if (entry.path().extension() == ".po")
            catalogs.push_back(entry.path());
    // Sorted so failures are reported in a stable order.
    std::sort(catalogs.begin(), catalogs.end());
    return catalogs;
}

std::string Listed(const std::vector<std::string>& items)
{
    // For {"a", "b"} this gives "2 found:\na\nb\n".
    return fmt::format("{} found:\n{}\n", items.size(), fmt::join(items, "\n"));
}

TEST(CatalogFile, EveryTextHasItsEnglish)
{
    // Stops here so a wrong root fails instead of the loop passing with nothing to check.
    ASSERT_FALSE(Catalogs().empty()) << kRoot;
    for (const fs::path& catalog : Catalogs()) {
        ASSERT_FALSE(ReadPoFile(catalog).empty()) << catalog;
        // msgfmt checks the catalog's syntax; its output file is discarded, and only the exit
        // status and the messages are used.
        const SToolRun check = RunTool(VANTREL_MSGFMT, "--check --output-file=/dev/null " + Quoted(catalog.string()));
        EXPECT_TRUE(check.bOk) << check.strOutput;
        const std::vector<std::string> unfinished = UnfinishedEntries(catalog);
        EXPECT_TRUE(unfinished.empty()) << catalog << ": " << Listed(unfinished);
    }
}

TEST(CatalogFile, PlaceholdersAndMarksMatch)
{
    for (const fs::path& catalog : Catalogs()) {
        // Empty translations are skipped by ShapeMismatches and left to the check of unfinished
        // entries.
        const std::vector<std::string> mismatches = ShapeMismatches(ReadPoFile(catalog));
        EXPECT_TRUE(mismatches.empty()) << catalog << ": " << Listed(mismatches);
    }
}

TEST(CatalogFile, EveryMarkedTextIsInTheCatalog)
{
    // Without this, a wrong root would give no sources and report every catalog text as stale.
    ASSERT_TRUE(fs::exists(kRoot / "text" / "Catalog.h")) << kRoot;
    for (const fs::path& catalog : Catalogs()) {
        const SCoverage coverage = CompareWithSources(catalog, kRoot);
        // A failed xgettext run ends the test, since the empty lists beside it prove nothing.
        ASSERT_TRUE(coverage.strError.empty()) << coverage.strError;
        EXPECT_TRUE(coverage.vecMissing.empty())
            << "Marked in a source, not in " << catalog << ": " << Listed(coverage.vecMissing);
        EXPECT_TRUE(coverage.vecStale.empty())
            << "In " << catalog << ", marked by no source: " << Listed(coverage.vecStale);
    }
}

TEST(CatalogFile, NoChineseTextOutsideTheCatalog)
{
    ASSERT_TRUE(fs::exists(kRoot / "text" / "Catalog.h")) << kRoot;
    const std::vector<std::string> unmarked = UnmarkedChineseTexts(kRoot);
    EXPECT_TRUE(unmarked.empty()) << Listed(unmarked);
}

// The checks themselves, on a catalog and sources of their own with one
// fault of each kind beside texts that are right.
TEST(CatalogFile, TheChecksSeeAFaultyCatalog)
{
    const CTempDir dir;
    const std::string strCatalog = dir.Write("xx.po", R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "下载成功"
msgstr "Download succeeded"

msgid "##  {} of {:06x}"
msgstr "##  {1:06x} then {0}"

msgid "{} block"
msgid_plural "{} blocks"
msgstr[0] "{} block"
msgstr[1] "{} blocks"

#, fuzzy
msgid "仿真器固件"
msgstr "Emulator firmware"

msgid "程序"
msgstr ""

msgid "-- {} at 0x{:06x}"
msgstr "-- {} at 0x{:x}"

msgid "##  the cmdcheckid is ok!"
msgstr "## The chip ID is right."

msgid "擦除"
msgstr "Erase\n"

msgid "{} byte"
msgid_plural "{} bytes"
msgstr[0] "{} byte"
msgstr[1] "many bytes"

msgid "{}{}"
msgstr "{1}{}"
)");
    const std::vector<std::string> unfinished = UnfinishedEntries(strCatalog);
    // 程序 has an empty msgstr and 仿真器固件 is flagged fuzzy. The untranslated pass runs first, and the
    // header is never listed.
    EXPECT_EQ(unfinished, (std::vector<std::string> {"untranslated 程序", "only-fuzzy 仿真器固件"}));
    const std::vector<std::string> mismatches = ShapeMismatches(ReadPoFile(strCatalog));
    // The msgid "-- {} at 0x{:06x}" is the 24th line of the raw string. "##  {} of {:06x}" is not
    // listed, because its fields {0, 1:06x} only change order. "{1}{}" gives 1 and the automatic
    // 0, plus the fault "!", which sorts before digits.
    const std::vector<std::string> expected = {
        "line 24: \"-- {} at 0x{:06x}\" -> \"-- {} at 0x{:x}\": arguments {0, 1:06x} become {0, 1:x}",
        "line 27: \"##  the cmdcheckid is ok!\" -> \"## The chip ID is right.\": the mark '##  ' becomes '## '",
        "line 30: \"擦除\" -> \"Erase\n\": the line ends differ",
        "line 33: \"{} bytes\" -> \"many bytes\": arguments {0} become {}",
        "line 38: \"{}{}\" -> \"{1}{}\": arguments {0, 1} become {!automatic and numbered fields mixed, 0, 1}",
    };
    EXPECT_EQ(mismatches, expected) << Listed(mismatches);
}

TEST(CatalogFile, TheChecksSeeUnmarkedAndMissingTexts)
{
    const CTempDir dir;
    // A tests folder at the top of the root, which ProgramSources must skip.
    fs::create_directories(dir.Path("serial"));
    fs::create_directories(dir.Path("tests"));
    dir.Write("serial/Link.cpp", R"source(// 注释里的中文不算
#include "text/Catalog.h"
constexpr const char* kOpen = TR_NOOP("打开串口");
/* 块注释 "也不算" */
void F(int n)
{
    Show(text::Tr(kOpen), '"', 0x00'FF);
    Show(text::Tr("下载"
                  "成功"));
    Show(text::TrFormatPlural("{} 块", "{} 块了", n, n));
    Show("校验失败");
    Show(QStringLiteral("宋体"), text::TrFormat(R"(原样 "{}")", n));
    Show(text::Tr("a text the catalog lacks"));
}
)source");
    // The tests' own texts are not the program's.
    dir.Write("tests/t.cpp", "Show(\"测试\");\n");
    const std::string strCatalog = dir.Write("xx.po", R"(msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "打开串口"
msgstr "Open port"

msgid "下载成功"
msgstr "Download succeeded"

msgid "{} 块"
msgid_plural "{} 块了"
msgstr[0] "{} block"
msgstr[1] "{} blocks"

msgid "原样 \"{}\""
msgstr "as is \"{}\""

msgid "a text no source marks any more"
msgstr "a text no source marks any more"
)");
    EXPECT_EQ(UnmarkedChineseTexts(dir.Path("")), (std::vector<std::string> {"serial/Link.cpp:11: \"校验失败\""}));
    const SCoverage coverage = CompareWithSources(strCatalog, dir.Path(""));
    ASSERT_TRUE(coverage.strError.empty()) << coverage.strError;
    // The "file:line" prefix comes from xgettext's first reference. Joined, plural and raw texts
    // all match their catalog entries.
    EXPECT_EQ(coverage.vecMissing, (std::vector<std::string> {"serial/Link.cpp:13: a text the catalog lacks"}));
    // The one entry no source marks is reported stale; the header is not.
    EXPECT_EQ(coverage.vecStale, (std::vector<std::string> {"a text no source marks any more"}));
}

}  // namespace
