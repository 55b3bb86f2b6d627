#pragma once
// Readers that turn a firmware file (Intel HEX, ASC, Motorola S-record, ELF
// or raw binary) into a block image. Each succeeds or gives the reason it
// refuses the file, the words of the red line it logs ("Checksum error.
// (L2)"); on failure the image is empty. A file that cannot be opened or
// read fails with the system's reason and no log line.
//
// The readers live one a file (HexReader.cpp, ...); the table of formats,
// which names each of them, in FirmwareFormats.cpp.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/LogSink.h"
#include "core/Result.h"
#include "firmware/FirmwareImage.h"

// Reads a hexadecimal number the lenient way the file formats need: leading
// white space, an optional sign and "0x" are allowed, reading stops at the
// first non-digit. Never fails: no digits give 0, more than 32 bits give
// 0xFFFFFFFF, and a '-' negates modulo 2^32.
uint32_t ParseHex(std::string_view text);

// What a load needs besides the file.
struct SLoadOptions {
    // A raw binary carries no address of its own.
    std::optional<uint32_t> nLoadAddress;
    // The readers that cut the file into whole 16-byte blocks (HEX, S-record,
    // raw binary) leave out a block whose bytes are all 0xFF, since erased
    // flash holds them already. A verify keeps it: its verdict speaks for
    // every byte the file gives.
    bool bKeepBlankBlocks = false;

    bool operator==(const SLoadOptions&) const = default;
};

// Loads an Intel HEX file into 16-byte blocks aligned to 16 (24-bit address
// space), the bytes no record gives 0xFF. A malformed record is reported in
// red and nothing is loaded. A file that cannot be opened fails without a
// log line. pBytesRead, when given, gets the bytes the reader read (the whole
// file when it succeeds), so that a caller needs no second read for a digest.
// The text readers skip a UTF-8 byte-order mark at the start of the file
// (editors on Windows write one), and refuse a file whose lines end in CR
// alone, which would read as one line.
CResult<> LoadHexFile(const std::string& strPath, FirmwareImage& image, CLogSink& log,
                      std::string* pBytesRead = nullptr, const SLoadOptions& options = {});

// Loads an ASC file ("@address" lines and one byte per line) into blocks of up
// to 16 consecutive bytes. A file that cannot be opened fails without a log
// line; the format itself has no errors.
CResult<> LoadAscFile(const std::string& strPath, FirmwareImage& image, CLogSink& log,
                      std::string* pBytesRead = nullptr);

// Loads a Motorola S-record file as the HEX reader loads its records: the
// same 24-bit image of 16-byte blocks, a later record winning where two
// overlap, the same messages naming the line. S0 is checked and ignored,
// S1/S2/S3 carry data (any of them with any end record), S4 is ignored,
// S5/S6 must count the data records before them, and one of S7/S8/S9 must
// end the file, or a count come last (a file with neither may be cut off).
// A data record after the end record is refused: two files joined by
// mistake, whose second half would otherwise be written too.
CResult<> LoadSrecFile(const std::string& strPath, FirmwareImage& image, CLogSink& log,
                       std::string* pBytesRead = nullptr, const SLoadOptions& options = {});

// Loads a raw binary file whose first byte belongs at options.nLoadAddress,
// into the same 24-bit image of 16-byte blocks as a HEX file. Refused in red
// without an address, and when it would pass 4 GiB or the 24-bit space.
CResult<> LoadBinFile(const std::string& strPath, const SLoadOptions& options, FirmwareImage& image, CLogSink& log,
                      std::string* pBytesRead = nullptr);

// Loads an ELF file (what a compiler's linker makes, 32 or 64 bits, either
// byte order): the bytes of each loadable segment (PT_LOAD) that the file
// holds, at its physical address, into the same 24-bit image of 16-byte
// blocks as a HEX file, a later segment winning where two overlap; the rest
// of a segment's memory (.bss) is not the file's to write. Every offset,
// size and count is checked against the file before it is read: a
// malformed file is refused in red.
CResult<> LoadElfFile(const std::string& strPath, const SLoadOptions& options, FirmwareImage& image, CLogSink& log,
                      std::string* pBytesRead = nullptr);

// The same readers on a text held in memory (the fuzzers, a file already read).
CResult<> LoadHexText(std::string_view text, FirmwareImage& image, CLogSink& log, const SLoadOptions& options = {});
CResult<> LoadAscText(std::string_view text, FirmwareImage& image, CLogSink& log);
CResult<> LoadSrecText(std::string_view text, FirmwareImage& image, CLogSink& log, const SLoadOptions& options = {});
CResult<> LoadBinText(std::string_view bytes, const SLoadOptions& options, FirmwareImage& image, CLogSink& log);
CResult<> LoadElfText(std::string_view bytes, const SLoadOptions& options, FirmwareImage& image, CLogSink& log);

// The firmware formats, one row each: the name, the file endings that choose
// it (any case), whether it needs a load address, whether its reader leaves
// blank blocks out (SLoadOptions::bKeepBlankBlocks), and its reader of a file
// and of a text. A new format is a row here and a reader.
enum class EFirmwareKind { kUnknown, kHex, kAsc, kSrec, kElf, kBin };
struct SFirmwareFormat {
    EFirmwareKind kind;
    const char* pName;
    std::array<const char*, 5> endings;  // with the dot, lower case; the rest null
    bool bNeedsAddress;
    bool bLeavesOutBlankBlocks;
    CResult<> (*pLoadFile)(const std::string& strPath, const SLoadOptions& options, FirmwareImage& image, CLogSink& log,
                           std::string* pBytesRead);
    CResult<> (*pLoadText)(std::string_view text, const SLoadOptions& options, FirmwareImage& image, CLogSink& log);
};
std::span<const SFirmwareFormat> FirmwareFormats();
// The format a file's name ending chooses; null for none.
const SFirmwareFormat* FirmwareFormatOf(const std::string& strPath);
EFirmwareKind FirmwareKindOf(const std::string& strPath);
// The endings the formats take, as a message names them: ".hex, .asc, ...
// or .bin"; with pTakes, only those of the formats it takes.
std::string FirmwareEndingsText(bool (*pTakes)(EFirmwareKind) = nullptr);
// The formats as a help text names them: "Intel HEX (.hex), ASC (.asc), ...
// or raw binary (.bin)".
std::string FirmwareFormatsText();
// The file dialog's patterns for every format: "*.hex *.asc ...".
std::string FirmwarePatternsText();
// Whether the file's name chooses a format that needs a load address.
bool FirmwareNeedsAddress(const std::string& strPath);

// Blocks a reader kept (bKeepBlankBlocks) whose bytes are all 0xFF, taken
// out of the image; returns how many.
int LeaveOutBlankBlocks(FirmwareImage& image);

// Why a raw binary file placed at nAddress does not fit in the addresses:
// "only 16 bytes fit below 4 GiB", or "only 65536 bytes fit up to 0xFFFFFF,
// the device's last address (...)"; empty when it fits, and when it cannot
// be read (its load says why). Reads no further than what fits.
std::string BinFileOverrun(const std::string& strPath, uint32_t nAddress);

// Reads a load address as an operator writes it: "0x" and hexadecimal
// digits, or decimal digits, up to 0xFFFFFFFF; blanks around it allowed.
std::optional<uint32_t> ParseLoadAddress(std::string_view text);

// Whether strPath can be loaded, asked before any device is touched.
enum class EFileProblem { kNone, kNotFound, kUnreadable, kUnknownKind };
struct CFirmwareFileCheck {
    EFileProblem problem = EFileProblem::kNone;
    // Why, for kUnreadable and kUnknownKind: "it is a folder", "it is not a
    // regular file", the system's reason it cannot be opened, "not a .hex,
    // ... or .bin file".
    std::string strReason;
    EFirmwareKind kind = EFirmwareKind::kUnknown;
};
CFirmwareFileCheck CheckFirmwareFile(const std::string& strPath);

// A file's own text as it may be shown: control characters escaped (\x1B),
// cut after about nMaxBytes with "…", never inside a UTF-8 sequence.
constexpr size_t kShownFileTextBytes = 80;
std::string ShownFileText(std::string_view text, size_t nMaxBytes = kShownFileTextBytes);
