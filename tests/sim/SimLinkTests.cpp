// The link both simulators make to their line: made where nothing is, put
// over only what a simulator left behind, and removed at the end only while
// it still leads to the line. Real pseudo-terminals stand for lines in use.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "sim/PseudoTerminal.h"

namespace {

namespace fs = std::filesystem;

// A pseudo-terminal held open by the test.
struct CLine {
    CUniqueFd m_master;
    CUniqueFd m_slave;
    std::string m_strPath;
    CLine()
    {
        std::string strError;
        EXPECT_TRUE(Succeeded(OpenPseudoTerminal(m_master, m_slave, m_strPath, true), strError)) << strError;
    }
};

enum class EBefore { kNothing, kGoneTerminal, kSameTerminal, kLineInUse, kRelease, kDangling, kFile, kFolder };

struct SLinkCase {
    const char* pszCase;
    EBefore eBefore;
    const char* pszRefusal;  // nullptr: the link is made
};

void PrintTo(const SLinkCase& c, std::ostream* pOut)
{
    *pOut << c.pszCase;
}

std::string Target(const std::string& strLink)
{
    std::error_code error;
    return fs::read_symlink(strLink, error).string();
}

std::string Content(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class LineLinkTest : public ::testing::TestWithParam<SLinkCase> {};

TEST_P(LineLinkTest, ReplacesOnlyWhatASimulatorLeftBehind)
{
    const SLinkCase& c = GetParam();
    CTempDir dir;
    const CLine ours;
    const CLine other;
    ASSERT_FALSE(ours.m_strPath.empty());
    const std::string strLink = dir.Path("app.hex");
    const std::string strTerminals = fs::path(ours.m_strPath).parent_path().string();
    // What is there before, as its target (a link) or content (a file).
    std::string strBefore;
    switch (c.eBefore) {
    case EBefore::kNothing: break;
    case EBefore::kGoneTerminal:
        strBefore = strTerminals + "/999999";  // beyond any number the kernel gives out
        break;
    case EBefore::kSameTerminal:
        strBefore = ours.m_strPath;  // a killed simulator's number, given to us again
        break;
    case EBefore::kLineInUse: strBefore = other.m_strPath; break;
    case EBefore::kRelease:
        dir.Write("release-1.2.hex", ":00000001FF\n");
        strBefore = "release-1.2.hex";
        break;
    case EBefore::kDangling: strBefore = dir.Path("gone.hex"); break;
    case EBefore::kFile:
        strBefore = "keep me";
        dir.Write("app.hex", strBefore);
        break;
    case EBefore::kFolder: ASSERT_TRUE(fs::create_directory(strLink)); break;
    }
    const bool bLinkBefore =
        c.eBefore != EBefore::kNothing && c.eBefore != EBefore::kFile && c.eBefore != EBefore::kFolder;
    if (bLinkBefore) {
        ASSERT_EQ(::symlink(strBefore.c_str(), strLink.c_str()), 0);
    }

    std::string strError;
    const bool bMade = Succeeded(MakeLineLink(ours.m_strPath, strLink), strError);
    if (!c.pszRefusal) {
        ASSERT_TRUE(bMade) << strError;
        EXPECT_EQ(Target(strLink), ours.m_strPath);
        return;
    }
    EXPECT_FALSE(bMade);
    EXPECT_NE(strError.find(strLink + ": "), std::string::npos) << strError;
    EXPECT_NE(strError.find(c.pszRefusal), std::string::npos) << strError;
    // What was there stays as it was.
    if (bLinkBefore)
        EXPECT_EQ(Target(strLink), strBefore);
    else if (c.eBefore == EBefore::kFile)
        EXPECT_EQ(Content(strLink), strBefore);
    else
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(strLink)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineLinkTest,
    ::testing::Values(SLinkCase {"nothing there", EBefore::kNothing, nullptr},
                      SLinkCase {"a link to a terminal that is gone", EBefore::kGoneTerminal, nullptr},
                      SLinkCase {"a link to the terminal just opened", EBefore::kSameTerminal, nullptr},
                      SLinkCase {"a link to a terminal in use", EBefore::kLineInUse, "a pseudo-terminal in use"},
                      SLinkCase {"a link to a release", EBefore::kRelease, "not one a simulator left behind"},
                      SLinkCase {"a link to a file that is gone", EBefore::kDangling,
                                 "not one a simulator left behind"},
                      SLinkCase {"a file", EBefore::kFile, "exists and is not a symbolic link"},
                      SLinkCase {"a folder", EBefore::kFolder, "exists and is not a symbolic link"}));

TEST(LineLink, RemovedAtTheEndOnlyWhileItLeadsToTheLine)
{
    CTempDir dir;
    const CLine ours;
    const CLine other;
    const std::string strLink = dir.Path("line");
    std::string strError;

    ASSERT_TRUE(Succeeded(MakeLineLink(ours.m_strPath, strLink), strError)) << strError;
    RemoveLineLink(ours.m_strPath, strLink);
    EXPECT_FALSE(fs::exists(fs::symlink_status(strLink)));

    // Taken over meanwhile: by another line, by the user's link, by a file.
    ASSERT_EQ(::symlink(other.m_strPath.c_str(), strLink.c_str()), 0);
    RemoveLineLink(ours.m_strPath, strLink);
    EXPECT_EQ(Target(strLink), other.m_strPath);
    ASSERT_EQ(::unlink(strLink.c_str()), 0);

    ASSERT_EQ(::symlink("release-1.2.hex", strLink.c_str()), 0);
    RemoveLineLink(ours.m_strPath, strLink);
    EXPECT_EQ(Target(strLink), "release-1.2.hex");
    ASSERT_EQ(::unlink(strLink.c_str()), 0);

    dir.Write("line", "keep me");
    RemoveLineLink(ours.m_strPath, strLink);
    EXPECT_EQ(Content(strLink), "keep me");
}

}  // namespace
