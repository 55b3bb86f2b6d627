#pragma once
// What one port's run came to, and the words, statuses and table that show
// it (from the table of outcomes).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Outcomes.h"

// How one port's run ended, for the summary.
struct SPortResult {
    std::string strPort;
    ERunEnd end = ERunEnd::kConnectionFailed;
    bool bStarted = false;            // false: the port's inputs were refused before a run
    int nRefusedStatus = kExitUsage;  // the exit status of that refusal
    long long nBytes = 0;             // the bytes of the image the run loaded; for a read, those read
    long long nBytesWritten = 0;      // of those, the bytes the device took before the run ended
    int nBlankBlocksLeftOut = 0;      // blocks of 0xFF the file gave that a download leaves to erased flash
    int nSkippedBlocks = 0;           // blocks a download found the device holding already, left unwritten
    double dSeconds = 0;
    std::string strDeviceVersion;  // the application version the device gave, or empty
    std::string strDevicePath;     // the device opened, where known
    std::string strUsbVendor;      // where the platform knows them
    std::string strUsbProduct;
    std::string strUsbSerial;
    int nRetries = 0;  // exchanges sent again after a passing fault
    // A windowed write that failed: the blocks it could not confirm.
    SUnconfirmedBlocks unconfirmed;
    // The window a write that found its own settled on; 0 for another run.
    int nSettledWindow = 0;
    // The run's record in the records store: its id (empty without one) and
    // the serial number the board was given, if any.
    std::string strRunId;
    std::optional<uint64_t> nSerialNumber;
    // The run's row could not be written to the report: its outcome is then
    // "record", whatever the run did; strRecordError says why.
    bool bRecordLost = false;
    std::string strRecordError;
};

// How the run itself ended, a lost record aside.
const char* RunClass(const SPortResult& result);
// The word for a port's result in the summary, the events and the report:
// "success", "connection", "file", "write", "verify", "disconnect",
// "cancelled", or for a port whose inputs were refused before a run "usage"
// ("connection" when the port is not there); "record" when its row could not
// be written.
const char* ResultClass(const SPortResult& result);
// The exit status of one port's result, and the highest of them all.
int ResultExitStatus(const SPortResult& result);
int HighestExitStatus(const std::vector<SPortResult>& results);

// The summary table: a line per port, with a header.
std::string SummaryTable(const std::vector<SPortResult>& results);

// The summary table, or the line saying no port was written, without a final line end.
std::string SummaryText(const std::vector<SPortResult>& results);
