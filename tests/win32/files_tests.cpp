// The file-system seam, the settings file's path, code page 936 and the
// UTF-8/UTF-16 boundary on Windows, with Chinese file and folder names.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WinFixtures.h"
#include "core/FileSystem.h"
#include "core/StandardStreams.h"
#include "core/win32/CUniqueHandle.h"
#include "core/win32/WideText.h"
#include "settings/ProfileFile.h"
#include "terminal/CodePage936.h"

namespace {

namespace fs = std::filesystem;

// Bytes no text-mode layer would leave alone: CR LF, a lone LF, a NUL,
// Ctrl-Z and bytes above 0x7F.
const std::string kBinaryBytes = std::string(":00000001FF\r\n\n\0\x1A\xFF\x80 end", 22);

// Each case is checked in both directions, so the two conversions must agree with each other and
// with the expected text, from the empty string up to a character that needs a UTF-16 surrogate
// pair.
TEST(WideText, ChineseTextRoundTrips)
{
    const struct {
        const char* pszUtf8;
        const wchar_t* pszWide;
    } cases[] = {
        {"", L""},
        {"ok", L"ok"},
        {"固件/测试.hex", L"\u56FA\u4EF6/\u6D4B\u8BD5.hex"},
        {"串口ok", L"\u4E32\u53E3ok"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // beyond 16 bits: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.pszUtf8), c.pszWide) << c.pszUtf8;
        EXPECT_EQ(WideToUtf8(c.pszWide), c.pszUtf8) << c.pszUtf8;
    }
    // Input that cannot be converted is not dropped and does not fail. A stray 0xFF byte becomes
    // U+FFFD, and a lone high surrogate becomes the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(Utf8ToWide("a\xFF"), L"a\xFFFD");
    EXPECT_EQ(WideToUtf8(std::wstring(L"a\xD800")), "a\xEF\xBF\xBD");
    // The string is built with an explicit length of 3, so the NUL is kept. The round trip must
    // return all three bytes, which holds only if both conversions go by length rather than
    // stopping at the first NUL.
    const std::string strWithNul("a\0b", 3);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(strWithNul)), strWithNul);
}

TEST(WideText, SystemErrorTextNamesTheCode)
{
    // ERROR_FILE_NOT_FOUND is code 2. The text must be the system's words followed by "(error 2)",
    // all on one line, so it can sit inside a one-line reason.
    const std::string strText = SystemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(strText.ends_with("(error 2)")) << strText;
    EXPECT_GT(strText.size(), std::string("(error 2)").size()) << strText;
    EXPECT_EQ(strText.find('\n'), std::string::npos);
}

// Each test gets a fresh temporary folder holding a folder with a Chinese name. That folder holds
// one Chinese-named file filled with kBinaryBytes, so every path crosses the UTF-8/UTF-16
// boundary.
class FileSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_strFolder = m_dir.File("固件");
        // The path goes through WidePath so the non-ASCII name reaches the system as UTF-16.
        // create_directory returns true only when it made the folder just now.
        ASSERT_TRUE(fs::create_directory(WidePath(m_strFolder)));
        m_strFile = JoinPath(m_strFolder, "测试.hex");
        ASSERT_TRUE(WriteBytes(m_strFile, kBinaryBytes));
    }
    // TearDown runs even after a failed assertion, so a file made read-only by MakeReadOnly is
    // always made writable again.
    void TearDown() override
    {
        // A read-only file would stay behind the folder's removal.
        ::SetFileAttributesW(Utf8ToWide(m_strFile).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // The names in the folder, so that a temporary file left behind shows.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        // Entries are read as wide names and converted to UTF-8, so they compare directly with the
        // UTF-8 literals in the tests.
        for (const auto& entry : fs::directory_iterator(WidePath(m_strFolder)))
            names.push_back(WideToUtf8(entry.path().filename().wstring()));
        return names;
    }

    // An ASSERT inside a helper ends only the helper, not the test that called it.
    void MakeReadOnly() { ASSERT_TRUE(::SetFileAttributesW(Utf8ToWide(m_strFile).c_str(), FILE_ATTRIBUTE_READONLY)); }

    // CWinTempDir owns the temporary folder, and File(name) gives a path inside it. SetUp builds
    // both string members from it.
    CWinTempDir m_dir;
    std::string m_strFolder;
    std::string m_strFile;
};

TEST_F(FileSeamTest, KindsAndExistence)
{
    const struct {
        std::string strPath;
        EPathKind kind;
    } cases[] = {
        {m_strFile, EPathKind::kRegularFile},
        {m_strFolder + "/测试.hex", EPathKind::kRegularFile},
        {m_strFolder, EPathKind::kFolder},
        {JoinPath(m_strFolder, "缺失.hex"), EPathKind::kMissing},
        {JoinPath(m_dir.File("缺失"), "测试.hex"), EPathKind::kMissing},
        {"", EPathKind::kMissing},
        // Devices are never files, and never opened to find that out.
        {"NUL", EPathKind::kOther},
        {"\\\\.\\NUL", EPathKind::kOther},
        {"CON", EPathKind::kOther},
        {"COM1", EPathKind::kOther},
        {"\\\\.\\COM12", EPathKind::kOther},
    };
    // PathKindOf must succeed for every case, because a missing path is a result and not an error.
    // PathExists is true for kOther as well as for files and folders.
    for (const auto& c : cases) {
        const CResult<EPathKind> kind = PathKindOf(c.strPath);
        ASSERT_TRUE(kind) << c.strPath << " " << kind.Reason();
        EXPECT_EQ(*kind, c.kind) << c.strPath;
        EXPECT_EQ(PathExists(c.strPath), c.kind != EPathKind::kMissing) << c.strPath;
    }
}

TEST_F(FileSeamTest, ReadsTheWholeFileAsItIs)
{
    const CResult<std::string> bytes = ReadFileBytes(m_strFile);
    ASSERT_TRUE(bytes) << bytes.Reason();
    EXPECT_EQ(*bytes, kBinaryBytes);
    std::string strError;

    // CInputFile is read in 5-byte chunks. The 22 bytes arrive as four full reads and one read of
    // 2, and then Read returns 0, which ends the loop. This shows that chunk edges, CR LF, NUL and
    // Ctrl-Z all pass through untouched.
    CInputFile file;
    ASSERT_TRUE(Succeeded(file.Open(m_strFile), strError)) << strError;
    std::string strRead;
    char buffer[5];
    for (long n = 0; (n = file.Read(buffer, sizeof buffer)) > 0;)
        strRead.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(strRead, kBinaryBytes);

    // A missing file reads as empty; one in a missing folder too.
    for (const std::string& strMissing : {JoinPath(m_strFolder, "缺失.hex"), m_dir.File("缺失/测试.hex")}) {
        const CResult<std::string> missing = ReadFileBytes(strMissing);
        // Unlike a folder, a missing file is a success with empty content.
        ASSERT_TRUE(missing) << strMissing;
        EXPECT_EQ(*missing, "");
    }
}

TEST_F(FileSeamTest, OpensRegularFilesOnly)
{
    const struct {
        std::string strPath;
        const char* pszError;  // nullptr: the system's words, whatever they are
    } cases[] = {
        {m_strFolder, "not a regular file"},          {"NUL", "not a regular file"},
        {"\\\\.\\NUL", "not a regular file"},         {"COM1", "not a regular file"},
        {JoinPath(m_strFolder, "缺失.hex"), nullptr},
    };
    // Every case must fail and leave the file closed. A refused kind gets the fixed reason; a
    // missing file gets the system's text ending in "(error 2)".
    for (const auto& c : cases) {
        CInputFile file;
        std::string strError;
        EXPECT_FALSE(Succeeded(file.Open(c.strPath), strError)) << c.strPath;
        EXPECT_FALSE(file.IsOpen());
        if (c.pszError != nullptr) {
            EXPECT_EQ(strError, c.pszError) << c.strPath;
        } else {
            EXPECT_TRUE(strError.ends_with("(error 2)")) << c.strPath << ": " << strError;
        }
    }
    // ReadFileBytes refuses a folder with the same words as CInputFile::Open.
    const CResult<std::string> folder = ReadFileBytes(m_strFolder);
    EXPECT_FALSE(folder);
    EXPECT_EQ(folder.Reason(), "not a regular file");
}

TEST_F(FileSeamTest, ReplacesANewAndAnOldFileLeavingNoTemporary)
{
    const std::string strNew = JoinPath(m_strFolder, "新.Ini");
    std::string strError;
    // The first call creates a file that did not exist. The next two overwrite an existing one,
    // first with shorter text and then with the binary bytes.
    ASSERT_TRUE(Succeeded(ReplaceFile(strNew, "first\r\n"), strError)) << strError;
    EXPECT_EQ(ReadBytes(strNew), "first\r\n");
    ASSERT_TRUE(Succeeded(ReplaceFile(m_strFile, "second"), strError)) << strError;
    EXPECT_EQ(ReadBytes(m_strFile), "second");
    ASSERT_TRUE(Succeeded(ReplaceFile(m_strFile, kBinaryBytes), strError)) << strError;
    EXPECT_EQ(ReadBytes(m_strFile), kBinaryBytes);

    std::vector<std::string> names = FolderNames();
    // Directory order is unspecified, so the names are sorted. Finding exactly these two names
    // shows that no temporary file was left beside them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"新.Ini", "测试.hex"}));
}

TEST_F(FileSeamTest, KeepsTheOldBytesWhileAnotherProgramHoldsTheFile)
{
    // Only a holder that shares writing and deleting lets the file be
    // replaced; otherwise the old bytes stay and no temporary file is left.
    const struct {
        DWORD nShare;
        bool bReplaced;
    } cases[] = {
        {0, false},
        {FILE_SHARE_READ, false},
        {FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {FILE_SHARE_READ | FILE_SHARE_DELETE, false},
        {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    // The original bytes are written again at the start of each case, because a case that replaces
    // the file leaves "new" in it.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteBytes(m_strFile, kBinaryBytes));
        std::string strError;
        {
            // The holding handle lives only inside this block. It is closed before ReadBytes runs,
            // so a holder that shares nothing cannot block the check.
            CUniqueHandle held(::CreateFileW(Utf8ToWide(m_strFile).c_str(), GENERIC_READ, c.nShare, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.IsValid());
            EXPECT_EQ(Succeeded(ReplaceFile(m_strFile, "new"), strError), c.bReplaced) << c.nShare << " " << strError;
        }
        EXPECT_EQ(ReadBytes(m_strFile), c.bReplaced ? "new" : kBinaryBytes) << c.nShare;
        if (!c.bReplaced) {
            // Code 32 is ERROR_SHARING_VIOLATION.
            EXPECT_TRUE(strError.ends_with("(error 32)")) << c.nShare << " " << strError;
        }
        // A failed replacement also removes its temporary file.
        EXPECT_EQ(FolderNames(), std::vector<std::string> {"测试.hex"}) << c.nShare;
    }
}

TEST_F(FileSeamTest, FolderThatDoesNotExistTakesNoFile)
{
    std::string strError;
    // Code 3 is ERROR_PATH_NOT_FOUND. The check that follows shows that the attempt did not create
    // the missing folder either.
    EXPECT_FALSE(Succeeded(ReplaceFile(m_dir.File("缺失/测试.hex"), "lost"), strError));
    EXPECT_TRUE(strError.ends_with("(error 3)")) << strError;
    const CResult<EPathKind> kind = PathKindOf(m_dir.File("缺失"));
    ASSERT_TRUE(kind) << kind.Reason();
    EXPECT_EQ(*kind, EPathKind::kMissing);
}

TEST_F(FileSeamTest, ReadOnlyFileIsNeverReplaced)
{
    MakeReadOnly();
    std::string strError;
    // A read-only file is refused with a reason of its own, not a system code, and its bytes and
    // the folder listing stay unchanged.
    EXPECT_FALSE(Succeeded(ReplaceFile(m_strFile, "lost"), strError));
    EXPECT_EQ(strError, "the file is read-only");
    EXPECT_EQ(ReadBytes(m_strFile), kBinaryBytes);
    EXPECT_EQ(FolderNames(), std::vector<std::string> {"测试.hex"});
    // Reading it is fine.
    const CResult<std::string> bytes = ReadFileBytes(m_strFile);
    ASSERT_TRUE(bytes) << bytes.Reason();
    EXPECT_EQ(*bytes, kBinaryBytes);
}

TEST_F(FileSeamTest, WritableAsTheWriteWouldFind)
{
    const struct {
        std::string strPath;
        bool bWritable;
    } cases[] = {
        {m_strFile, true},
        {JoinPath(m_strFolder, "新.Ini"), true},  // a new file in a folder that takes one
        {m_dir.File("缺失/新.Ini"), false},
        {m_strFolder, false},
        {"", false},
    };
    // PathWritable is true for an existing file and for a new name in an existing folder. It is
    // false for a missing folder, a folder itself and the empty path.
    for (const auto& c : cases)
        EXPECT_EQ(PathWritable(c.strPath), c.bWritable) << c.strPath;
    MakeReadOnly();
    EXPECT_FALSE(PathWritable(m_strFile));
    // The probe for a new file leaves nothing behind.
    EXPECT_EQ(FolderNames(), std::vector<std::string> {"测试.hex"});
}

TEST(FileSeamPaths, ExecutablePathIsThisTestProgram)
{
    const std::string strExe = ExecutablePath();
    // ExecutablePath gives the full path with a backslash before the program's name. It must equal
    // GetModuleFileNameW's answer once converted back to UTF-16.
    EXPECT_TRUE(strExe.ends_with("\\win_files_tests.exe")) << strExe;
    const CResult<EPathKind> kind = PathKindOf(strExe);
    ASSERT_TRUE(kind) << strExe << " " << kind.Reason();
    EXPECT_EQ(*kind, EPathKind::kRegularFile) << strExe;
    wchar_t szModule[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, szModule, MAX_PATH), 0u);
    EXPECT_EQ(Utf8ToWide(strExe), szModule);
}

TEST(FileSeamPaths, BothSlashesSeparateFolders)
{
    // Only the last path component counts, whichever slash ends the folder. In "C:\a.b/c" the dot
    // belongs to the folder, so ".Ini" is appended. A name that starts with a dot, like
    // ".vantrel", is also treated as having no extension.
    const struct {
        const char* pszPath;
        const char* pszIni;     // ReplaceFileExt(path, "Ini")
        const char* pszFolder;  // FolderOf(path)
        const char* pszJoined;  // JoinPath(FolderOf(path), "x.Ini")
    } cases[] = {
        {"C:\\v1.2\\vantrel-cli.exe", "C:\\v1.2\\vantrel-cli.Ini", "C:\\v1.2", "C:\\v1.2\\x.Ini"},
        {"C:/v1.2/vantrel", "C:/v1.2/vantrel.Ini", "C:/v1.2", "C:/v1.2\\x.Ini"},
        {"C:\\a.b/c", "C:\\a.b/c.Ini", "C:\\a.b", "C:\\a.b\\x.Ini"},
        {"C:\\v\\.vantrel", "C:\\v\\.vantrel.Ini", "C:\\v", "C:\\v\\x.Ini"},
        {"C:\\vantrel.exe", "C:\\vantrel.Ini", "C:\\", "C:\\x.Ini"},
        {"C:vantrel.exe", "C:vantrel.Ini", "C:", "C:x.Ini"},
        {"\\\\srv\\share.d\\vantrel", "\\\\srv\\share.d\\vantrel.Ini", "\\\\srv\\share.d\\", "\\\\srv\\share.d\\x.Ini"},
        {"固件\\测试.hex", "固件\\测试.Ini", "固件", "固件\\x.Ini"},
        {"vantrel-cli.exe", "vantrel-cli.Ini", "", "x.Ini"},
    };
    // FolderOf keeps a trailing separator only for a root, as in "C:\" and "\\srv\share.d\".
    // JoinPath adds a backslash unless the folder already ends in a separator, is the bare drive
    // "C:", or is empty. So "C:/v1.2" joined with "x.Ini" gives "C:/v1.2\x.Ini".
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceFileExt(c.pszPath, "Ini"), c.pszIni) << c.pszPath;
        EXPECT_EQ(FolderOf(c.pszPath), c.pszFolder) << c.pszPath;
        EXPECT_EQ(JoinPath(FolderOf(c.pszPath), "x.Ini"), c.pszJoined) << c.pszPath;
    }
}

TEST(FileSeamPaths, EnvironmentTextIsUtf8)
{
    // CScopedEnv sets the variable for its scope, and std::nullopt unsets it. The value must come
    // back as the same UTF-8 text.
    CScopedEnv env("VANTREL_TEST_TEXT", "固件\\设置.Ini");
    EXPECT_EQ(EnvironmentText("VANTREL_TEST_TEXT"), "固件\\设置.Ini");
    CScopedEnv unset("VANTREL_TEST_TEXT", std::nullopt);
    // An unset variable reads as the empty string.
    EXPECT_EQ(EnvironmentText("VANTREL_TEST_TEXT"), "");
}

TEST(SettingsPath, NamedByTheProgramBesideItOrByTheEnvironment)
{
    CWinTempDir dir;
    const std::string strExe = ExecutablePath();
    CProfileFile profile;
    {
        // The build folder, where the test program stands, can be written.
        CScopedEnv unset("VANTREL_INI", std::nullopt);
        // With VANTREL_INI unset, the settings file sits beside the program, with the program's
        // stem and an "Ini" extension. A name passed in replaces that stem.
        EXPECT_EQ(profile.SettingsFilePath(), JoinPath(FolderOf(strExe), "win_files_tests.Ini"));
        EXPECT_EQ(profile.SettingsFilePath("vantrel"), JoinPath(FolderOf(strExe), "vantrel.Ini"));
        EXPECT_EQ(ModulePathWithExt("Ini"), JoinPath(FolderOf(strExe), "win_files_tests.Ini"));
    }
    const std::string strNamed = dir.File("设置.Ini");
    CScopedEnv named("VANTREL_INI", strNamed);
    // VANTREL_INI names the file itself. A name passed in keeps only that file's folder, so
    // "vantrel" gives vantrel.Ini in the temporary folder.
    EXPECT_EQ(profile.SettingsFilePath(), strNamed);
    EXPECT_EQ(profile.SettingsFilePath("vantrel"), dir.File("vantrel.Ini"));
}

TEST(SettingsPath, PerUserFileInRoamingAppDataWhenTheFolderCannotBeWritten)
{
    CWinTempDir dir;
    const wchar_t* pszAppData = ::_wgetenv(L"APPDATA");
    ASSERT_NE(pszAppData, nullptr);
    // The per-user folder is vantrel under APPDATA, and it must exist as a folder.
    const std::string strUserFolder = JoinPath(WideToUtf8(pszAppData), "vantrel");
    EXPECT_EQ(UserSettingsFolder(), strUserFolder);
    const CResult<EPathKind> kind = PathKindOf(strUserFolder);
    ASSERT_TRUE(kind) << kind.Reason();
    EXPECT_EQ(*kind, EPathKind::kFolder);

    // The named file lies in a folder that does not exist, so the per-user vantrel.Ini is used
    // instead.
    CScopedEnv named("VANTREL_INI", dir.File("缺失\\设置.Ini"));
    CProfileFile profile;
    EXPECT_EQ(profile.SettingsFilePath(), JoinPath(strUserFolder, "vantrel.Ini"));
}

TEST(CodePage936, RoundTripsAndMarksWhatItLacks)
{
    // Each Chinese or full-width character becomes two bytes, so four characters give eight. A
    // character the code page lacks, such as the four-byte emoji or a Thai letter, becomes one
    // '?', and so does a byte that is not UTF-8.
    const struct {
        const char* pszUtf8;
        std::string strBytes;
        const char* pszBack;  // the bytes decoded again
    } cases[] = {
        {"串口ok",
         "\xB4\xAE\xBF\xDA"
         "ok",
         "串口ok"},
        {"固件测试", "\xB9\xCC\xBC\xFE\xB2\xE2\xCA\xD4", "固件测试"},
        {"ＡＢ", "\xA3\xC1\xA3\xC2", "ＡＢ"},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b", "a?b"},
        {"\xE0\xB8\x81", "?", "?"},  // Thai: not in the code page
        {"\xFF", "?", "?"},          // not UTF-8
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const std::string strBytes = Utf8ToCodePage936(c.pszUtf8);
        EXPECT_EQ(strBytes, c.strBytes) << c.pszUtf8;
        CCodePage936Decoder decoder;
        EXPECT_EQ(decoder.Decode(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size()), c.pszBack)
            << c.pszUtf8;
    }
}

TEST(CodePage936, CharacterSplitAcrossTwoChunksShowsWhole)
{
    // The text takes 2+1+2+2+2 = 9 bytes. Every cut from 0 to 9 is tried.
    const std::string strText = "固a件测试";
    const std::string strBytes = Utf8ToCodePage936(strText);
    ASSERT_EQ(strBytes.size(), 9u);
    const auto* p = reinterpret_cast<const uint8_t*>(strBytes.data());
    // Every place to cut: the first chunk shows only whole characters.
    const char* pszFirst[] = {"", "", "固", "固a", "固a", "固a件", "固a件", "固a件测", "固a件测", "固a件测试"};
    // A fresh decoder for each cut shows only whole characters from the first chunk; cut 1, for
    // example, splits "固" and shows nothing. The second chunk must supply the held byte, so the
    // two outputs join to the whole text.
    for (size_t nCut = 0; nCut <= strBytes.size(); ++nCut) {
        CCodePage936Decoder decoder;
        const std::string strFirst = decoder.Decode(p, nCut);
        EXPECT_EQ(strFirst, pszFirst[nCut]) << nCut;
        EXPECT_EQ(strFirst + decoder.Decode(p + nCut, strBytes.size() - nCut), strText) << nCut;
    }
    // A lead byte alone, then an empty poll, then its trail byte.
    CCodePage936Decoder decoder;
    EXPECT_EQ(decoder.Decode(p, 1), "");
    // An empty Decode keeps the waiting lead byte.
    EXPECT_EQ(decoder.Decode(p + 1, 0), "");
    EXPECT_EQ(decoder.Decode(p + 1, 1), "固");
    // Reset drops a waiting lead byte, which would otherwise pair with "a".
    EXPECT_EQ(decoder.Decode(p, 1), "");
    decoder.Reset();
    // p + 2 is the 'a'.
    EXPECT_EQ(decoder.Decode(p + 2, 1), "a");
}

TEST(CodePage936, BytesTheCodePageDoesNotDefineShowAsReplacement)
{
    // These are the UTF-8 bytes of U+FFFD.
    const std::string strReplacement = "\xEF\xBF\xBD";
    const struct {
        std::string strBytes;
        std::string strText;
    } cases[] = {
        {"\x81\x7F", strReplacement},  // 0x7F never trails
        {"\xFF", strReplacement},
        {"a\x81\x7F"
         "b",
         "a" + strReplacement + "b"},
    };
    for (const auto& c : cases) {
        CCodePage936Decoder decoder;
        EXPECT_EQ(decoder.Decode(reinterpret_cast<const uint8_t*>(c.strBytes.data()), c.strBytes.size()), c.strText);
    }
}

TEST(StandardStreams, ClosedDescriptorIsHeldByNul)
{
    CWinTempDir dir;
    // This closes standard input for the rest of this test program. The test first checks that
    // descriptor 0 really has no handle.
    ASSERT_EQ(::_close(0), 0);
    ASSERT_EQ(::_get_osfhandle(0), -1);
    // OpenStandardStreams puts the NUL device behind the closed descriptor, so reading from it
    // gives 0 bytes at once.
    OpenStandardStreams();
    EXPECT_NE(::_get_osfhandle(0), -1);
    char byte = 0;
    EXPECT_EQ(::_read(0, &byte, 1), 0);  // NUL reads as at its end
    // A file opened later gets a descriptor of its own, not standard input's.
    const std::string strFile = dir.File("文件.txt");
    ASSERT_TRUE(WriteBytes(strFile, "x"));
    const int fd = ::_wopen(Utf8ToWide(strFile).c_str(), _O_RDONLY | _O_BINARY);
    // A descriptor above 2 shows that standard input's slot is filled. Had 0 stayed free, the file
    // could have landed there.
    EXPECT_GT(fd, 2);
    // The descriptor is closed only if the open succeeded.
    if (fd >= 0)
        ::_close(fd);
}

}  // namespace
