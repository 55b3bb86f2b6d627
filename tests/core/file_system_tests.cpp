// The POSIX file seam: what a path is, and the system's own words for why a
// file cannot be opened, read or replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "common/TempDir.h"
#include "core/FileSystem.h"

namespace {

// Reads in binary mode so the bytes compare exactly as stored, CR LF included; a path that does
// not open gives an empty string rather than an error.
std::string ReadAll(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name holds non-ASCII characters and a space, and the nine bytes include a NUL, a
        // 0xFF and a CR LF; the length argument keeps everything after the NUL, which the plain
        // C-string constructor would drop.
        m_strFile = m_dir.Write("固件 a.hex", std::string("bytes\0\xff\r\n", 9));
        std::filesystem::create_directory(m_dir.Path("folder"));
        m_strFolder = m_dir.Path("folder");
        m_strFifo = m_dir.Path("fifo");
        // A named pipe with no writer: the kind of path that must come out as kOther and that Open
        // must refuse.
        ASSERT_EQ(::mkfifo(m_strFifo.c_str(), 0600), 0);
        m_strLoop = m_dir.Path("loop");
        // The link points at itself, so resolving it loops and the system reports too many levels
        // of symbolic links.
        std::filesystem::create_symlink(m_strLoop, m_strLoop);
        // One name of 300 characters, past the 255-byte limit for a single name on common Linux
        // file systems, so the system refuses the path as too long; it is never created.
        m_strTooLong = m_dir.Path(std::string(300, 'n'));
    }

    CTempDir m_dir;
    std::string m_strFile;
    std::string m_strFolder;
    std::string m_strFifo;
    std::string m_strLoop;
    std::string m_strTooLong;
};

TEST_F(FileSystemTest, TellsWhatAPathIsOrWhyItCannotBeTold)
{
    const struct {
        std::string strPath;
        std::optional<EPathKind> kind;  // none: it cannot be told
        const char* pszReason;
    } cases[] = {
        {m_strFile, EPathKind::kRegularFile, ""},
        {m_strFolder, EPathKind::kFolder, ""},
        {m_dir.Path("missing.hex"), EPathKind::kMissing, ""},
        {m_dir.Path("missing/a.hex"), EPathKind::kMissing, ""},
        {m_strFile + "/a.hex", EPathKind::kMissing, ""},  // a file taken for a folder
        {"", EPathKind::kMissing, ""},
        {m_strFifo, EPathKind::kOther, ""},
        {"/dev/null", EPathKind::kOther, ""},
        {m_strTooLong, std::nullopt, "File name too long"},
        {m_strLoop, std::nullopt, "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        // The presence of a kind is asserted first, so the kind is read only from a result that
        // holds one and the reason only from one that does not.
        const CResult<EPathKind> kind = PathKindOf(c.strPath);
        ASSERT_EQ(kind.HasValue(), c.kind.has_value()) << c.strPath;
        if (c.kind) {
            EXPECT_EQ(*kind, *c.kind) << c.strPath;
        } else {
            EXPECT_EQ(kind.Reason(), c.pszReason) << c.strPath;
        }
    }
}

// Only a regular file opens: a FIFO without a writer would hold the reader
// for ever, and a device is not a file.
TEST_F(FileSystemTest, OpensRegularFilesOnlyAndSaysWhyNot)
{
    CInputFile file;
    ASSERT_TRUE(file.Open(m_strFile));
    char buffer[64];
    // The buffer is larger than the file, so one read returns all nine bytes and no more.
    const long nRead = file.Read(buffer, sizeof buffer);
    ASSERT_EQ(nRead, 9);
    EXPECT_EQ(std::string(buffer, 9), std::string("bytes\0\xff\r\n", 9));

    const struct {
        std::string strPath;
        const char* pszReason;
    } cases[] = {
        {m_strFolder, "not a regular file"},  {m_strFifo, "not a regular file"},
        {"/dev/null", "not a regular file"},  {m_dir.Path("missing.hex"), "No such file or directory"},
        {m_strTooLong, "File name too long"},
    };
    // Each refusal must fail, leave the file closed and give its reason: the fixed words "not a
    // regular file" for a folder, a FIFO or a device, and the system's own text for errors such as
    // a missing file.
    for (const auto& c : cases) {
        CInputFile refused;
        const CResult<> opened = refused.Open(c.strPath);
        EXPECT_FALSE(opened) << c.strPath;
        EXPECT_FALSE(refused.IsOpen()) << c.strPath;
        EXPECT_EQ(opened.Reason(), c.pszReason) << c.strPath;
    }
}

TEST_F(FileSystemTest, ReadsAWholeFileAndAMissingOneAsEmpty)
{
    const CResult<std::string> bytes = ReadFileBytes(m_strFile);
    ASSERT_TRUE(bytes) << bytes.Reason();
    EXPECT_EQ(*bytes, std::string("bytes\0\xff\r\n", 9));
    // A missing file is a success with no bytes, not a failure, unlike a folder or a name that is
    // too long.
    const CResult<std::string> missing = ReadFileBytes(m_dir.Path("missing.hex"));
    ASSERT_TRUE(missing) << missing.Reason();
    EXPECT_EQ(*missing, "");
    for (const auto& [strPath, pszReason] :
         {std::pair<std::string, const char*> {m_strFolder, "Is a directory"}, {m_strTooLong, "File name too long"}}) {
        const CResult<std::string> refused = ReadFileBytes(strPath);
        EXPECT_FALSE(refused) << strPath;
        EXPECT_EQ(refused.Reason(), pszReason) << strPath;
    }
}

TEST_F(FileSystemTest, ReplacesAFileOrSaysWhyNotLeavingNothingBehind)
{
    ASSERT_TRUE(ReplaceFile(m_strFile, "new"));
    EXPECT_EQ(ReadAll(m_strFile), "new");
    // The parent folder does not exist, so the replacement cannot be written and the system's
    // reason comes back.
    const CResult<> intoMissing = ReplaceFile(m_dir.Path("missing/a.ini"), "lost");
    EXPECT_FALSE(intoMissing);
    EXPECT_EQ(intoMissing.Reason(), "No such file or directory");
    const CResult<> overFolder = ReplaceFile(m_strFolder, "lost");
    EXPECT_FALSE(overFolder);
    EXPECT_EQ(overFolder.Reason(), "Is a directory");
    // The failed replace must leave the folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(m_strFolder));
    // Four entries should remain: the hex file, the folder, the FIFO and the loop. A leftover file
    // with a dot name adds 100 and any other leftover adds 1, so either way the count is no longer
    // 4.
    size_t nEntries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path("")))
        nEntries += entry.path().filename().string().starts_with(".") ? 100 : 1;
    EXPECT_EQ(nEntries, 4u) << "a temporary file was left behind";
}

}  // namespace
