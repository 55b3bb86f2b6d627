#pragma once
// The one way a firmware file is loaded for writing: looked at, read and
// turned into an image before any device is touched, by the reader its name
// chooses. The result says either what to write or why the file cannot be
// written, with the lines a run logs for it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareReader.h"

enum class EFirmwareLoadProblem {
    kNone,
    kNotFound,
    kUnreadable,   // a folder, a FIFO, no permission, a read that failed
    kUnknownKind,  // no reader takes its name's ending
    kNoAddress,    // a raw binary, and no load address given
    kRefused,      // its reader refuses a line of it
    kNoData,       // it loads, but holds nothing to write
};

// A load, kept for as many runs as write it (one file into many devices):
// every run writes the same image whatever happens to the file on disk
// meanwhile, and the digest of strBytes is the digest of what was written.
struct CLoadedFirmware {
    std::string strPath;
    SLoadOptions options;
    EFirmwareLoadProblem problem = EFirmwareLoadProblem::kNone;
    // Why it cannot be written, in words for a note: "file not found", "it is
    // a folder", "the reader refuses it: ##  Checksum error. (L2)".
    std::string strReason;
    std::string strBytes;     // what was read of the file
    bool bReadWhole = false;  // strBytes is the whole file
    FirmwareImage image;      // empty unless problem is kNone
    // The blocks of 16 bytes of 0xFF the file gives that the image leaves
    // out, since erased flash holds them (none when options keep them).
    int nBlankBlocksLeftOut = 0;
    // What a run logs for the file before it connects: the reader's lines
    // and the count of blank blocks left out, or the line saying why the
    // file cannot be written.
    std::vector<std::pair<std::string, int>> vecLog;
};

// Never null.
std::shared_ptr<const CLoadedFirmware> LoadFirmware(const std::string& strPath, const SLoadOptions& options = {});

// Every byte the file gives, as blocks: the load's image, or when it left
// out blocks of 0xFF, the image with them kept (read again from the bytes the
// load kept, not from the disk). Empty for a load that cannot be written.
FirmwareImage FileBytesOf(const CLoadedFirmware& load);

// The SHA-256 a record names the load's file by: of the bytes loaded, or of
// the file as it is when it could not be loaded (of nothing for an empty
// file); empty when the file is missing or cannot be read.
std::string LoadedFileSha256(const CLoadedFirmware& load);

// What a file gives and what a download of it writes, as `info` lists them:
// "Bytes the file gives:" and their ranges, "Blocks a download writes, 0xFF
// where the file gives no byte:" and theirs, then the counts ("4 bytes
// given; 1 block written, 16 bytes."). image is the reader's, blank blocks
// kept.
std::string CoverageText(const SFirmwareFormat& format, FirmwareImage image);

// Whether the file still holds exactly the bytes the load read, read
// through an open that never waits.
bool FirmwareFileUnchanged(const CLoadedFirmware& load);
