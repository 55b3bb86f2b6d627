/*
 * Loads a firmware file once into a CLoadedFirmware that later runs share. LoadFirmware checks the
 * file, picks the reader its name chooses, and reads it with blank blocks kept. It then leaves
 * them out itself so it can count them, keeping the file's bytes and the reader's log lines in the
 * record. The other functions work from that record: FileBytesOf reads the kept bytes again with
 * blank blocks kept, FirmwareFileUnchanged compares the disk with them, and LoadedFileSha256
 * hashes them. CoverageText lists the ranges an image's bytes come from and the ranges a download
 * writes.
 */
#include "firmware/FirmwareLoad.h"

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "core/LogSink.h"
#include "core/Sha256.h"
#include "core/TextNumber.h"
#include "firmware/FirmwareReader.h"
#include "text/Catalog.h"

namespace {

// Keeps what the reader logs.
class CKeptLog : public CLogSink {
public:
    // Keeps a reference, so the vector must outlive this object. Each logged line is stored with
    // its colour, in the order the reader logs it.
    explicit CKeptLog(std::vector<std::pair<std::string, int>>& vecLog) : m_vecLog(vecLog) {}
    void AppendLog(const std::string& strText, int nColour) override { m_vecLog.emplace_back(strText, nColour); }

private:
    std::vector<std::pair<std::string, int>>& m_vecLog;
};

// Collects the address ranges of runs of bytes, joining runs that follow on
// from each other, as lines "  0x000100-0x00012F  48 bytes".
class CRangeLines {
public:
    void Add(uint32_t nStart, uint32_t nCount)
    {
        // Joins only a run that starts exactly where the current one ends. The sum is taken in 64
        // bits so it cannot wrap. For example, Add(0x100, 16) then Add(0x110, 32) make one run
        // 0x100-0x12F of 48 bytes; runs that touch but come in another order stay separate lines.
        if (m_nCount > 0 && uint64_t {m_nStart} + m_nCount == nStart) {
            m_nCount += nCount;
            return;
        }
        Flush();
        m_nStart = nStart;
        m_nCount = nCount;
    }
    std::string Text()
    {
        // Flushes the last run and moves the text out, so the collector's text is empty
        // afterwards.
        Flush();
        return std::move(m_strText);
    }

private:
    void Flush()
    {
        // An empty run writes nothing, so an image with no bytes gives an empty list. The last
        // address is start + count - 1.
        if (m_nCount > 0)
            m_strText += fmt::format("  0x{:06X}-0x{:06X}  {}\n", m_nStart, m_nStart + m_nCount - 1,
                                     text::TrFormatPlural("{} byte", "{} bytes", m_nCount, m_nCount));
        m_nCount = 0;
    }

    uint32_t m_nStart = 0;
    uint64_t m_nCount = 0;
    std::string m_strText;
};

}  // namespace

// The image is taken by value because LeaveOutBlankBlocks changes it. The first pass lists the
// bytes the file gives from each block's given bits. For example, a block at 0x100 of length 16
// with given 0x000F adds one run 0x100-0x103 of 4 bytes.
std::string CoverageText(const SFirmwareFormat& format, FirmwareImage image)
{
    CRangeLines given;
    uint64_t nGiven = 0;
    for (const FirmwareBlock& block : image) {
        const auto nAddress = static_cast<uint32_t>(block.address);
        // Finds each longest run of set bits below length; a clear bit only moves i on.
        for (int i = 0; i < block.length;) {
            if (((block.given >> i) & 1) == 0) {
                ++i;
                continue;
            }
            int nEnd = i + 1;
            while (nEnd < block.length && ((block.given >> nEnd) & 1) != 0)
                ++nEnd;
            given.Add(nAddress + static_cast<uint32_t>(i), static_cast<uint32_t>(nEnd - i));
            nGiven += static_cast<uint64_t>(nEnd - i);
            i = nEnd;
        }
    }
    // Blank blocks are left out only for formats whose reader would leave them out. The written
    // ranges are taken after this, so they show what a download really writes.
    const int nLeftOut = format.bLeavesOutBlankBlocks ? LeaveOutBlankBlocks(image) : 0;
    CRangeLines written;
    uint64_t nWritten = 0;
    for (const FirmwareBlock& block : image) {
        written.Add(static_cast<uint32_t>(block.address), static_cast<uint32_t>(block.length));
        nWritten += static_cast<uint64_t>(block.length);
    }
    const std::string strGiven = text::TrFormatPlural("{} byte", "{} bytes", nGiven, nGiven);
    const std::string strBlocks = text::TrFormatPlural("{} block", "{} blocks", image.size(), image.size());
    const std::string strWritten = text::TrFormatPlural("{} byte", "{} bytes", nWritten, nWritten);
    const std::string strTotals =
        nLeftOut > 0
            ? text::TrFormat("{} given; {} written, {}; {} (all 0xFF) left out.", strGiven, strBlocks, strWritten,
                             text::TrFormatPlural("{} blank block", "{} blank blocks", nLeftOut, nLeftOut))
            : text::TrFormat("{} given; {} written, {}.", strGiven, strBlocks, strWritten);
    return std::string(text::Tr("Bytes the file gives:")) + "\n" + given.Text() +
           std::string(text::Tr("Blocks a download writes, 0xFF where the file gives no byte:")) + "\n" +
           written.Text() + strTotals + "\n";
}

std::shared_ptr<const CLoadedFirmware> LoadFirmware(const std::string& strPath, const SLoadOptions& options)
{
    auto pLoad = std::make_shared<CLoadedFirmware>();
    CLoadedFirmware& load = *pLoad;
    load.strPath = strPath;
    load.options = options;
    // Every failure goes through here: it sets the problem and reason, adds a red line, and frees
    // the image, so the image is empty unless the problem is kNone.
    const auto refuse = [&](EFirmwareLoadProblem problem, std::string strReason, std::string strLine) {
        load.problem = problem;
        load.strReason = std::move(strReason);
        load.vecLog.emplace_back(std::move(strLine), kLogRed);
        FreeImage(load.image);
        return pLoad;
    };
    const auto cannotBeUsed = [&](EFirmwareLoadProblem problem, const std::string& strReason) {
        return refuse(problem, strReason,
                      text::TrFormat("## The file {} cannot be used: {}.", strPath, strReason) + "\r\n");
    };
    const auto notFound = [&] {
        return refuse(EFirmwareLoadProblem::kNotFound, std::string(text::Tr("file not found")),
                      text::TrFormat("## File not found: {}", strPath) + " \r\n");
    };

    const CFirmwareFileCheck check = CheckFirmwareFile(strPath);
    switch (check.problem) {
    case EFileProblem::kNone: break;
    case EFileProblem::kNotFound: return notFound();
    case EFileProblem::kUnreadable: return cannotBeUsed(EFirmwareLoadProblem::kUnreadable, check.strReason);
    case EFileProblem::kUnknownKind: return cannotBeUsed(EFirmwareLoadProblem::kUnknownKind, check.strReason);
    }
    const SFirmwareFormat* pFormat = FirmwareFormatOf(strPath);
    if (!pFormat)
        return cannotBeUsed(EFirmwareLoadProblem::kUnknownKind, text::TrFormat("not a {} file", FirmwareEndingsText()));
    // A format that needs a load address is refused before any read when the options give none.
    if (pFormat->bNeedsAddress && !options.nLoadAddress)
        return cannotBeUsed(EFirmwareLoadProblem::kNoAddress,
                            text::TrFormat("a {} file needs a load address", text::Tr(pFormat->pName)));
    CKeptLog kept(load.vecLog);
    // Blank blocks are kept by the reader and left out here, to count them.
    SLoadOptions readOptions = options;
    readOptions.bKeepBlankBlocks = true;
    // The reader keeps the bytes it read in load.strBytes, so the digest and the unchanged check
    // need no second read.
    if (const CResult<> read = pFormat->pLoadFile(strPath, readOptions, load.image, kept, &load.strBytes); !read) {
        // A reader logs what it refuses; a file it could not open or read
        // has nothing refused in it.
        if (load.vecLog.empty()) {
            // Gone or changed since it was looked at a moment ago.
            if (!PathExists(strPath))
                return notFound();
            return cannotBeUsed(EFirmwareLoadProblem::kUnreadable, std::string(text::Tr("it cannot be read")));
        }
        // The reason is the reader's own words from its red line.
        load.problem = EFirmwareLoadProblem::kRefused;
        // In the words of the reader's line.
        load.strReason = text::TrFormat("the reader refuses it: ##  {}", read.Reason());
        return pLoad;
    }
    // Set only after a read that succeeded, so the functions that use strBytes rely on it only
    // then.
    load.bReadWhole = true;
    // Left out only when the format's reader would leave blank blocks out and the caller did not
    // ask to keep them.
    if (pFormat->bLeavesOutBlankBlocks && !options.bKeepBlankBlocks)
        load.nBlankBlocksLeftOut = LeaveOutBlankBlocks(load.image);
    if (load.nBlankBlocksLeftOut > 0)
        load.vecLog.emplace_back(
            text::TrFormatPlural("-- {} blank block (all 0xFF) left out: erased flash holds it.",
                                 "-- {} blank blocks (all 0xFF) left out: erased flash holds them.",
                                 load.nBlankBlocksLeftOut, load.nBlankBlocksLeftOut) +
                "\r\n",
            kLogBlack);
    // An image left empty after the blank blocks are taken out, such as a file of nothing but 0xFF
    // blocks, is refused as holding no data.
    if (load.image.empty())
        return refuse(EFirmwareLoadProblem::kNoData, std::string(text::Tr("the file holds no data to write")),
                      text::TrFormat("## The file {} holds no data to write.", strPath) + "\r\n");
    return pLoad;
}

bool FirmwareFileUnchanged(const CLoadedFirmware& load)
{
    CInputFile file;
    // A load not read whole has no full copy to compare with, so it never counts as unchanged.
    if (!load.bReadWhole || !file.Open(load.strPath))
        return false;
    // Reads in chunks of 256 KiB (262144 bytes).
    std::string strChunk(size_t {256} << 10, '\0');
    size_t nCompared = 0;
    for (;;) {
        const long nRead = file.Read(strChunk.data(), strChunk.size());
        if (nRead < 0)
            return false;
        // At the end of the file the result is equal only when every kept byte was matched, so a
        // shorter file fails here.
        if (nRead == 0)
            return nCompared == load.strBytes.size();
        const auto nCount = static_cast<size_t>(nRead);
        // A longer file fails here: past the kept bytes the compared substring is cut short, so it
        // differs from the chunk. This also keeps nCompared from passing strBytes.size().
        if (load.strBytes.compare(nCompared, nCount, strChunk, 0, nCount) != 0)
            return false;
        nCompared += nCount;
    }
}

FirmwareImage FileBytesOf(const CLoadedFirmware& load)
{
    const SFirmwareFormat* pFormat = FirmwareFormatOf(load.strPath);
    // Gives the load's image as it is when the load failed, when nothing was left out, or when no
    // format matches the name.
    if (load.problem != EFirmwareLoadProblem::kNone || load.nBlankBlocksLeftOut == 0 || !pFormat)
        return load.image;
    SLoadOptions options = load.options;
    options.bKeepBlankBlocks = true;
    // The load read these bytes without a refusal: the reader has nothing
    // new to say of them.
    std::vector<std::pair<std::string, int>> vecIgnored;
    CKeptLog ignored(vecIgnored);
    FirmwareImage image;
    // The format's text reader runs on the kept bytes with blank blocks kept. Its lines are
    // dropped, and the load's image is the fallback if it fails.
    if (!pFormat->pLoadText(load.strBytes, options, image, ignored))
        return load.image;
    return image;
}

std::string LoadedFileSha256(const CLoadedFirmware& load)
{
    // A load read whole hashes the kept bytes. Otherwise the file is read anew and hashed only if
    // it reads and still exists; anything else gives an empty string.
    if (load.bReadWhole)
        return Sha256Hex(load.strBytes);
    // The runs could not use the file; their records still name what it
    // held.
    if (const CResult<std::string> bytes = ReadFileBytes(load.strPath); bytes && PathExists(load.strPath))
        return Sha256Hex(*bytes);
    return std::string();
}
