#pragma once
// A run as one value: everything it needs, resolved before it starts (the
// port, the bit rate, the file already loaded, the ranges, what identify
// tells the device, the window), and everything it gives back when it ends.
// The dialog builds a request from its controls, the command line from its
// options; the engine takes it whole and reads nothing else.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DeviceAddress.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/FirmwareWriter.h"
#include "serial/PortResolver.h"
#include "serial/ResetSequence.h"

// What a run does with the device. Read and verify never send a write
// command; they are meant for devices that keep their application when they
// enter IAP mode (some clear it then, and a read gives nothing of it).
enum class ERunKind {
    kDownload,  // write the file, read it back and compare
    kRead,      // read the ranges into the file
    kVerify,    // read the file's blocks back and compare, writing nothing
};

// How a run of this kind loads its file: a download leaves out the blocks of
// 0xFF that erased flash holds; a verify keeps them, so that its verdict
// covers every byte the file gives.
SLoadOptions LoadOptionsOf(ERunKind eKind, std::optional<uint32_t> nLoadAddress);

// A stretch of device addresses: nLength bytes from nStart.
struct SAddressRange {
    uint32_t nStart = 0;
    uint32_t nLength = 0;
};

// What identify and the query tell the device, and what it must answer.
struct SDeviceIdentity {
    int nBurnType = 0;  // 0 programmer firmware, 1 emulator firmware, 2 program
    bool bChipTypeCheck = false;
    int nVerMajor = 0;
    int nVerMinor = 0;
    int nVerPatch = 0;
    std::string strSupportVersion;  // the permitted firmware versions
};

struct SRunRequest {
    ERunKind eKind = ERunKind::kDownload;
    SResolvedPort port;
    int nBaudRate = 115200;
    // A download and a verify: the file as LoadFirmware loaded it, with the
    // run's LoadOptionsOf; what the run writes or compares with, or why it
    // cannot. Never null for these kinds.
    std::shared_ptr<const CLoadedFirmware> pFirmware;
    // The file is looked at again once the device is connected, and loaded
    // again if it changed meanwhile (a run of its own, as the dialog starts
    // one); a load that several runs share stays what it was.
    bool bReloadWhenChanged = false;
    // A read: the file made, and the ranges in the order they are read.
    std::string strOutputPath;
    std::vector<SAddressRange> vecReadRanges;
    SDeviceIdentity identity;
    // Flash commands sent ahead of their replies; 1 is the strict exchange.
    int nWindow = 1;
    // Run on the modem lines once the port is open, before identify: a board
    // whose application answers nothing is reset into its bootloader.
    std::vector<SResetStep> resetSteps;
    // A download reads the device first and writes only the blocks that
    // differ. Opt-in, as read and verify are: a device that clears its
    // application on entering IAP mode gets every block written anyway.
    bool bSkipUnchanged = false;
    // How many times a strict exchange that met a passing fault is sent
    // again (0 to kMaxRetries); 0: the first failure ends the run.
    int nRetries = 0;
    // The window finds itself: nWindow is the width it starts from, halved
    // at each wrong reply until the device keeps up.
    bool bWindowAuto = false;
};

// The most retries a run takes: more only delays the verdict on a line that
// is broken rather than noisy.
constexpr int kMaxRetries = 100;
// Empty, or why nRetries cannot be a run's retries: the same words for
// --retries and Retries.
std::string RetriesProblem(long long nRetries);
// The address a retry names for an exchange that is not a block's.
constexpr uint32_t kNoBlockAddress = 0xFFFFFFFF;

// The width a window that finds itself starts from, when nothing better is
// known: wide enough for a USB adapter's packets, and few halvings from what
// a device with a small receive buffer takes.
constexpr int kAutoWindowStart = 64;

// The file a run names in its log: the firmware file, or for a read the file made.
std::string RunFilePath(const SRunRequest& request);

// Empty, or why nWindow cannot be a run's window (1 to kMaxWindow flash
// commands ahead): the same words for --window and SendAhead.
std::string WindowProblem(long long nWindow);

// The most bytes one read command asks for: its count travels in one byte.
constexpr int kMaxReadBlock = 255;

// How a run ended; the command line turns it into its exit status.
enum class ERunEnd {
    kSuccess,  // written, verified without difference, device out of IAP mode
    kConnectionFailed,
    kFileNotFound,
    kUnknownFileKind,
    kLoadFailed,
    kWriteFailed,
    kVerifyFailed,  // differences, or the device could not be read back
    kDisconnectFailed,
    kCancelled,
    kReadFailed,    // a read of the device failed: no file is made
    kOutputFailed,  // the device was read, but the file could not be written
};

// The blocks a windowed pass sent whose replies were not confirmed when it
// failed: from the first to the last address, nCount blocks; nCount 0 for none.
struct SUnconfirmedBlocks {
    uint32_t nFirstAddress = 0;
    uint32_t nLastAddress = 0;
    int nCount = 0;
    // The failure stands at its block: the device answered there, or its
    // status showed whose reply was missing. Else only the last reply never
    // came, and the lost one may be any of them.
    bool bLocated = false;
};

// What a run gave, read once it has ended.
struct SRunResult {
    ERunEnd end = ERunEnd::kSuccess;
    // The bytes of the image a download or verify worked with, or that a
    // read brought into its file.
    long long nBytes = 0;
    // The bytes of the blocks written that the device accepted.
    long long nBytesWritten = 0;
    // The blocks of 0xFF the file gave that the image left out.
    int nBlankBlocksLeftOut = 0;
    // The quickest IAP exchange of the connection, in microseconds, and the
    // bit rate it ran at; -1 and 0 without a connection.
    long long nRoundTripUs = -1;
    int nBaudRate = 0;
    // The version the device named in its identify reply; 0 when it named none.
    int nChipVersion = 0;
    // What a failed windowed pass could not confirm.
    SUnconfirmedBlocks unconfirmed;
    // The window a write that finds its own settled on; 0 for another run.
    int nSettledWindow = 0;
    // What a read got from the device, range by range.
    std::vector<SMemoryRange> vecReadRanges;
    // The blocks a download read first and found holding the file already,
    // so wrote not at all.
    int nSkippedBlocks = 0;
    // The exchanges sent again after a passing fault.
    int nRetries = 0;
    // The exchange that ended a failed run met a fault that may pass (no
    // reply, a wrong reply): sending it again might have gone through.
    bool bPassingFault = false;
};
