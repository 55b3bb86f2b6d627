#pragma once
// What the format readers share: the 24-bit address space they fill, the
// one form of a refusal (a red "##  " line and the same words as the
// failure's reason), and the run of one reader that leaves the image empty
// unless the whole file was read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/FileSystem.h"
#include "core/LogSink.h"
#include "core/Result.h"
#include "firmware/FirmwareImage.h"
#include "text/Catalog.h"

// One byte per 24-bit device address; 0xFF is what an erased device holds.
constexpr size_t kHexAreaSize = size_t {1} << 24;
constexpr uint32_t kHexAddressMask = 0xFFFFFF;
constexpr uint8_t kErased = 0xFF;

// Logs strReason as a reader's red line ("##  Checksum error. (L2)") and
// gives it as the failure, so that a caller has the reason without reading
// it back out of the log.
CFailure Refuse(CLogSink& log, std::string strReason);

// The failure of a file that cannot be opened or read: nothing of it was
// refused, so nothing is logged; the reason is the system's.
inline CFailure CannotRead(std::string strReason)
{
    return CFailure {std::move(strReason)};
}

// Opens the file at strPath for a reader, or gives the system's reason it
// cannot be opened.
inline CResult<> OpenFirmwareFile(CInputFile& file, const std::string& strPath)
{
    return file.Open(strPath);
}

// Refuses a load that ran out of memory.
CFailure RefuseNoMemory(CLogSink& log);

// Runs one reader: the image starts empty and stays empty unless the whole
// file was read; memory running out is reported, never thrown past us.
template <typename TLoad>
CResult<> LoadWith(FirmwareImage& image, CLogSink& log, TLoad load)
{
    FreeImage(image);
    try {
        CResult<> result = load();
        if (!result)
            FreeImage(image);
        return result;
    } catch (const std::bad_alloc&) {
        FreeImage(image);
        return RefuseNoMemory(log);
    }
}

// Runs one reader on the file at strPath: read gets it open (CInputFile&).
// pBytesRead, when given, is emptied for the bytes the reader keeps in it.
template <typename TRead>
CResult<> LoadOpenFile(const std::string& strPath, FirmwareImage& image, CLogSink& log, std::string* pBytesRead,
                       TRead read)
{
    if (pBytesRead)
        pBytesRead->clear();
    return LoadWith(image, log, [&]() -> CResult<> {
        CInputFile file;
        if (CResult<> opened = OpenFirmwareFile(file, strPath); !opened)
            return opened;
        return read(file);
    });
}

// Hands an open file to onPiece (std::string_view -> CResult<>) in large
// pieces as it is read, until its end or the first piece onPiece refuses.
template <typename TPiece>
CResult<> ReadPieces(CInputFile& file, TPiece onPiece)
{
    constexpr size_t kPieceSize = size_t {256} << 10;
    const auto pPiece = std::make_unique_for_overwrite<char[]>(kPieceSize);
    for (;;) {
        const long nRead = file.Read(pPiece.get(), kPieceSize);
        if (nRead < 0)
            return CannotRead(std::string(text::Tr("the file cannot be read")));
        if (nRead == 0)
            return {};
        if (CResult<> taken = onPiece(std::string_view(pPiece.get(), static_cast<size_t>(nRead))); !taken)
            return taken;
    }
}

// Whether a trimmed line (or what is left of it) holds a CR: then more
// text follows it on the line, as when the file's lines end in CR alone and
// it reads as one line.
inline bool HoldsCr(std::string_view line)
{
    return line.find('\r') != std::string_view::npos;  // an empty view may have no data at all
}

// Refuses a file whose lines end in CR alone, in words rather than by the
// record error its run-on first line would give.
CFailure RefuseCrOnlyLines(int64_t nLine, CLogSink& log);

// Refuses a record line with strReason, or in the words for lines that end
// in CR alone when it holds a CR. A record whose length and checksum are
// checked fails on such a line anyway, so the check costs a good line
// nothing.
CFailure RefuseRecord(std::string_view line, int64_t nLine, CLogSink& log, std::string strReason);

// Refuses a line that is no record.
CFailure RefuseInvalidFormat(std::string_view line, int64_t nLine, CLogSink& log);
