#pragma once
// What a station adds around each board's run: the bytes that make the
// board's image its own (a serial number, fixed patches), and the record of
// the run in the records store. Made once per command, before any port
// opens, so that whatever can be refused is refused then: a number that
// would overlap the file's data, a bad list, a store that cannot be used.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "firmware/FirmwareLoad.h"
#include "production/ImagePlacement.h"
#include "production/SerialList.h"
#include "production/SerialNumbers.h"
#include "records/RecordStore.h"

// The options of a station, from the command line or the settings file.
struct SStationOptions {
    std::string strRecords;       // the records store's target; empty: no records
    std::string strRecordsSpool;  // a server store's SQLite spool
    std::string strStation;       // empty: the host name
    std::string strOperator;      // empty: the login name
    // Where the numbers go, and how they count unless a list gives them.
    std::optional<SSerialNumbering> serial;
    SSerialLayout serialLayout;
    std::string strSerialCounter = "serial";
    std::string strSerialList;  // a list file's path; empty: none
    std::vector<SPatch> vecPatches;
    // What the options were given by, for the refusals: "--serial" and
    // "--records", or the settings file's keys.
    std::string strSerialName = "--serial";
    std::string strSerialListName = "--serial-list";
    std::string strRecordsName = "--records";
};

// Why a station, or a board's run, does not start.
enum class EStationRefusal {
    kNone,
    kUsage,   // options that do not go together, bytes that cannot be made or placed
    kRecord,  // the store cannot be used, no number could be taken, a record could not be begun
};

// One board's run as the station prepared it.
struct SBoard {
    // Begun in the store (when there is one) as the run starts.
    SRunRecord record;
    // The board's own image: the file's load with its bytes placed, or the
    // file's load itself when the boards get nothing of their own.
    std::shared_ptr<const CLoadedFirmware> pFirmware;
    // The record was begun: FinishBoard must end it, refused or not.
    bool bBegun = false;
    EStationRefusal refusal = EStationRefusal::kNone;
    std::string strRefusal;  // why, for the board's note
};

// How a board's run ended, as its record keeps it.
struct SBoardEnd {
    std::string strOutcome;  // the summary's word
    int nExitStatus = 0;
    long long nBytes = 0;
    double dSeconds = 0;
    int nRetries = 0;
    std::string strDeviceVersionBefore;
    std::string strPort;  // the device opened, where known
    std::string strUsbVendor;
    std::string strUsbProduct;
    std::string strUsbSerial;
};

class CStation {
public:
    // The station of a command. pLoad: the file's load, which every board's
    // image is made from. Refused, with the reason, when the options do not
    // go together (a serial number without a records store, a password in
    // the target), the list cannot be read, the store cannot be used, or
    // the bytes would overlap the file's data or leave the address space;
    // refusal says which kind of refusal it was.
    static CResult<std::unique_ptr<CStation>>
    Open(const SStationOptions& options, std::shared_ptr<const CLoadedFirmware> pLoad, EStationRefusal& refusal);

    // Whether each board gets bytes of its own, so needs an image of its own.
    bool HasBoardData() const { return m_options.serial || !m_options.vecPatches.empty(); }
    bool KeepsRecords() const { return m_pStore != nullptr; }
    // The store for the log ("records: /srv/line.sqlite"), empty without one.
    std::string Describe() const;

    // As a board's run starts: takes its serial number from the store,
    // makes its image and begins its record. strPort: as the operator named
    // it. A board refused after its number was taken has its record begun
    // all the same (the number is spent, and the record says so): the
    // caller finishes it with the refusal's outcome.
    SBoard PrepareBoard(const std::string& strPort, const std::string& strVersionWritten);
    // As the board's run ends: finishes its record. Refused when the record
    // could not be written (the run's outcome is then "record").
    CResult<> FinishBoard(SRunRecord& record, const SBoardEnd& end);

private:
    CStation(const SStationOptions& options, std::shared_ptr<const CLoadedFirmware> pLoad);
    // The bytes of one board: its number's (nSerial) and the patches.
    CResult<std::vector<SPlacement>> PlacementsFor(std::optional<uint64_t> nSerial) const;
    CResult<uint64_t> TakeSerial(const std::string& strRunId);

    const SStationOptions m_options;
    const std::shared_ptr<const CLoadedFirmware> m_pLoad;
    FirmwareImage m_fileBytes;  // every byte the file gives, blocks of 0xFF kept
    std::string m_strFileSha256;
    std::optional<SSerialList> m_list;
    std::unique_ptr<CRecordStore> m_pStore;
    std::mutex m_mutex;  // the store: boards start and end on several threads
};

// The serial number the next board gets, for a display (another station
// may take it first): none without --serial and a store, when the store
// cannot say, or past a list's end. Opens the store, and reads the list.
std::optional<uint64_t> NextSerialOf(const SStationOptions& options);

// The per-board bytes as a record keeps them: "SERIAL 0x001000=2A040000;
// PATCH 0x002000=DEADBEEF".
std::string BoardDataText(const std::vector<SPlacement>& vecPlacements, bool bFirstIsSerial);
