/*
 * Prepares and records each board of a production run from one loaded firmware file. Open checks
 * the options once, loads an optional serial list and opens the record store. It also places the
 * first board's serial and patch bytes as a trial, so a layout that cannot fit is refused before
 * any board. For each board, PrepareBoard takes a number from the store, either as a counter value
 * or as an index into the list. It places that number and the patches into a per-board copy of the
 * image and begins the run's record; FinishBoard completes the record. m_mutex serialises the
 * store calls that take numbers and begin and finish records.
 */
#include "station/Station.h"

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "text/Catalog.h"

namespace {

// Uppercase hex with no separators: {0x12, 0xAB} gives "12AB".
std::string HexBytes(const std::vector<uint8_t>& vecBytes)
{
    std::string strHex;
    for (const uint8_t nByte : vecBytes)
        strHex += fmt::format("{:02X}", nByte);
    return strHex;
}

// strDefault is taken by value and moved out, so a given string costs one copy and an empty one
// none beyond the argument.
std::string OrDefault(const std::string& strGiven, std::string strDefault)
{
    return strGiven.empty() ? std::move(strDefault) : strGiven;
}

// The refusals that need nothing but the options.
CResult<> CheckOptions(const SStationOptions& options)
{
    // A problem with the records target is reported before any serial rule, prefixed with the
    // option's own name.
    if (const std::string strProblem = PasswordInTargetProblem(options.strRecords); !strProblem.empty())
        return CFailure {fmt::format("{}: {}", options.strRecordsName, strProblem)};
    // A list gives the numbers and --serial the address they go to.
    const bool bList = !options.strSerialList.empty();
    // With a list, --serial must be present and carry only an address. Without a list, a --serial
    // must carry a START. These three checks refuse each other combination.
    if (bList && !options.serial) {
        return CFailure {text::TrFormat("{} needs {} ADDR: the address its numbers go to", options.strSerialListName,
                                        options.strSerialName)};
    }
    if (bList && options.serial->bCounted) {
        return CFailure {text::TrFormat("{} gives the numbers: give {} ADDR alone, without START",
                                        options.strSerialListName, options.strSerialName)};
    }
    if (!bList && options.serial && !options.serial->bCounted) {
        return CFailure {text::TrFormat("{} gives an address and no START: ADDR:START[:STEP], or ADDR alone with {}",
                                        options.strSerialName, options.strSerialListName)};
    }
    // A number is only ever taken from a store: two stations, or two runs of
    // one, counting on their own would give one number twice.
    const std::string& strNumbers = bList ? options.strSerialListName : options.strSerialName;
    // When there is no --serial at all, no store is required here.
    if (options.serial && options.strRecords.empty()) {
        return CFailure {text::TrFormat("{} needs {}: the store keeps the counter, so that no number is given twice",
                                        strNumbers, options.strRecordsName)};
    }
    return {};
}

}  // namespace

// Describes the placements for a record. A serial at 0x100 with bytes 01 02, plus a patch at
// 0x2000 with byte FF, gives "SERIAL 0x000100=0102; PATCH 0x002000=FF". Only the first entry can
// be labelled SERIAL, matching PlacementsFor, which puts the serial first.
std::string BoardDataText(const std::vector<SPlacement>& vecPlacements, bool bFirstIsSerial)
{
    std::string strText;
    for (size_t i = 0; i < vecPlacements.size(); ++i) {
        const SPlacement& placement = vecPlacements[i];
        strText += fmt::format("{}{} 0x{:06X}={}", i == 0 ? "" : "; ", i == 0 && bFirstIsSerial ? "SERIAL" : "PATCH",
                               placement.nAddress, HexBytes(placement.vecBytes));
    }
    return strText;
}

CStation::CStation(const SStationOptions& options, std::shared_ptr<const CLoadedFirmware> pLoad)
    : m_options(options), m_pLoad(std::move(pLoad))
{}

// refusal is updated as the steps go. It is kUsage for option, list and layout problems and
// kRecord once the store is being opened. It becomes kNone only when every step has passed.
CResult<std::unique_ptr<CStation>>
CStation::Open(const SStationOptions& options, std::shared_ptr<const CLoadedFirmware> pLoad, EStationRefusal& refusal)
{
    refusal = EStationRefusal::kUsage;
    if (CResult<> checked = CheckOptions(options); !checked)
        return checked.Failure();
    std::unique_ptr<CStation> pStation(new CStation(options, std::move(pLoad)));
    CStation& station = *pStation;
    const CLoadedFirmware& load = *station.m_pLoad;
    station.m_strFileSha256 = LoadedFileSha256(load);
    // The number used for the trial placement: the counted START, or the list's first value. With
    // no serial it stays empty, and only the patches are tried.
    std::optional<uint64_t> nTrial;
    if (options.serial && options.serial->bCounted)
        nTrial = options.serial->nStart;
    if (!options.strSerialList.empty()) {
        CResult<SSerialList> list = LoadSerialList(options.strSerialList);
        if (!list)
            return CFailure {fmt::format("{}: {}", options.strSerialListName, list.Reason())};
        station.m_list = std::move(*list);
        nTrial = station.m_list->vecValues.front();
    }
    // Every value the list gives must fit the layout, not only the first:
    // a board must not be refused halfway down the line.
    if (station.m_list) {
        for (const uint64_t nValue : station.m_list->vecValues) {
            if (CResult<std::vector<uint8_t>> fits = EncodeSerial(nValue, options.serialLayout); !fits)
                return CFailure {fmt::format("{}: {}", options.strSerialListName, fits.Reason())};
        }
    }
    // Each board's bytes lie where the first board's do, with its size: the
    // first board's tell whether any board's fit.
    if (station.HasBoardData()) {
        // Kept for PrepareBoard, which places each board's bytes with the same file bytes.
        station.m_fileBytes = FileBytesOf(load);
        const CResult<std::vector<SPlacement>> placements = station.PlacementsFor(nTrial);
        if (!placements)
            return CFailure {fmt::format("{}: {}", options.strSerialName, placements.Reason())};
        // The placed image is thrown away; the placement is done only to see whether it succeeds.
        if (CResult<FirmwareImage> placed = PlaceBytes(load.image, *placements, station.m_fileBytes); !placed)
            return CFailure {
                text::TrFormat("the bytes for each board cannot go into {}: {}", load.strPath, placed.Reason())};
    }
    if (!options.strRecords.empty()) {
        refusal = EStationRefusal::kRecord;
        CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(options.strRecords, options.strRecordsSpool);
        if (!store)
            return CFailure {fmt::format("{}: {}", options.strRecordsName, store.Reason())};
        station.m_pStore = std::move(*store);
    }
    refusal = EStationRefusal::kNone;
    return pStation;
}

std::string CStation::Describe() const
{
    // Empty when no record store was opened.
    return m_pStore ? m_pStore->Describe() : std::string();
}

// The serial, when a number is given, comes first and the patches follow in option order. A number
// is only passed when options.serial is set, which CheckOptions guarantees for lists too.
CResult<std::vector<SPlacement>> CStation::PlacementsFor(std::optional<uint64_t> nSerial) const
{
    std::vector<SPlacement> vecPlacements;
    if (nSerial) {
        CResult<std::vector<uint8_t>> bytes = EncodeSerial(*nSerial, m_options.serialLayout);
        if (!bytes)
            return bytes.Failure();
        vecPlacements.push_back({m_options.serial->nAddress, std::move(*bytes)});
    }
    for (const SPatch& patch : m_options.vecPatches)
        vecPlacements.push_back({patch.nAddress, patch.vecBytes});
    return vecPlacements;
}

// CheckOptions requires a record store whenever --serial is given, so m_pStore is set on every
// path that reaches this function. Without a list, the store's counter hands out START, START+STEP
// and so on.
CResult<uint64_t> CStation::TakeSerial(const std::string& strRunId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_list)
        return m_pStore->TakeSerial(m_options.strSerialCounter, m_options.serial->nStart, m_options.serial->nStep,
                                    strRunId);
    // The store counts how far down the list the boards have come, so that
    // stations sharing one list never give one line twice. A list already
    // used up is not taken from: the store would mark a line past its end
    // spent by a run that never was.
    const std::string strCounter = SerialListCounter(*m_list);
    const auto usedUp = [this] {
        const size_t nValues = m_list->vecValues.size();
        return CFailure {text::TrFormatPlural("the list {} is used up: all {} value were given",
                                              "the list {} is used up: all {} values were given", nValues,
                                              m_list->strPath, nValues)};
    };
    // A peek that does not spend anything. For example, with a list of 3 values and the counter
    // already at 3, the call refuses without taking. If the peek itself fails, the take below is
    // still tried.
    if (const CResult<uint64_t> next = m_pStore->NextSerial(strCounter, 0); next && *next >= m_list->vecValues.size())
        return usedUp();
    const CResult<uint64_t> index = m_pStore->TakeSerial(strCounter, 0, 1, strRunId);
    if (!index)
        return index.Failure();
    // The peek and the take are separate store calls. Another station sharing the store can move
    // the counter between them, so the taken index is checked again.
    if (*index >= m_list->vecValues.size())
        return usedUp();
    return m_list->vecValues[*index];
}

// The board starts with the shared, unmodified firmware. It keeps that firmware when there is no
// board data, when the load had a problem, or when the placement is refused.
SBoard CStation::PrepareBoard(const std::string& strPort, const std::string& strVersionWritten)
{
    SBoard board;
    board.pFirmware = m_pLoad;
    SRunRecord& record = board.record;
    record.strRunId = NewRunId();
    record.strStartUtc = RecordTimeNow();
    record.strStation = OrDefault(m_options.strStation, HostName());
    record.strOperator = OrDefault(m_options.strOperator, LoginName());
    record.strPort = strPort;
    record.strFileName = m_pLoad->strPath;
    record.strFileSha256 = m_strFileSha256;
    record.strVersionWritten = strVersionWritten;
    const auto refuse = [&board](EStationRefusal refusal, std::string strWhy) {
        board.refusal = refusal;
        board.strRefusal = std::move(strWhy);
    };
    // A file that cannot be written gets no number: its run ends before
    // touching the board, and says why.
    if (HasBoardData() && m_pLoad->problem == EFirmwareLoadProblem::kNone) {
        std::optional<uint64_t> nSerial;
        if (m_options.serial) {
            // The number is taken before the placement is tried, so a board refused below has
            // still used up its number.
            const CResult<uint64_t> taken = TakeSerial(record.strRunId);
            if (!taken) {
                refuse(EStationRefusal::kRecord, text::TrFormat("no serial number for this board: {}", taken.Reason()));
                return board;
            }
            nSerial = *taken;
            record.nSerialNumber = nSerial;
        }
        const CResult<std::vector<SPlacement>> placements = PlacementsFor(nSerial);
        // A failed placement list is turned into a failed image, so one branch below handles both
        // failures.
        CResult<FirmwareImage> placed = placements ? PlaceBytes(m_pLoad->image, *placements, m_fileBytes)
                                                   : CResult<FirmwareImage>(placements.Failure());
        // The text is recorded whenever the placements could be built, even when putting them into
        // the image then fails.
        if (placements)
            record.strBoardData = BoardDataText(*placements, nSerial.has_value());
        if (!placed) {
            refuse(EStationRefusal::kUsage, placed.Reason());
        } else {
            // A copy of the loaded firmware with only its image replaced and one log line added.
            // m_pLoad, which every board shares, is left untouched.
            auto pBoardLoad = std::make_shared<CLoadedFirmware>(*m_pLoad);
            pBoardLoad->image = std::move(*placed);
            if (nSerial) {
                pBoardLoad->vecLog.emplace_back(
                    text::TrFormat("-- Serial number {} at 0x{:06X}.", *nSerial, m_options.serial->nAddress) + "\r\n",
                    kLogBlack);
            }
            board.pFirmware = std::move(pBoardLoad);
        }
    }
    if (m_pStore) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A board refused by a placement failure does not return early: its record is still begun,
        // and the refusal stays on the board.
        if (const CResult<> begun = m_pStore->Begin(record); !begun) {
            // The number, if any, is spent; the run goes no further without
            // its record.
            refuse(EStationRefusal::kRecord,
                   text::TrFormat("the record of this run could not be begun: {}", begun.Reason()));
            return board;
        }
        // Set only after Begin succeeds, so a board whose begin failed is marked as having no
        // record.
        board.bBegun = true;
    }
    return board;
}

CResult<> CStation::FinishBoard(SRunRecord& record, const SBoardEnd& end)
{
    // Without a store nothing is recorded, and finishing counts as success.
    if (!m_pStore)
        return {};
    record.strEndUtc = RecordTimeNow();
    record.strOutcome = end.strOutcome;
    record.nExitStatus = end.nExitStatus;
    record.nBytes = end.nBytes;
    record.dSeconds = end.dSeconds;
    record.nRetries = end.nRetries;
    record.strDeviceVersionBefore = end.strDeviceVersionBefore;
    // An empty port in end keeps the port given to PrepareBoard.
    if (!end.strPort.empty())
        record.strPort = end.strPort;
    record.strUsbVendor = end.strUsbVendor;
    record.strUsbProduct = end.strUsbProduct;
    record.strUsbSerial = end.strUsbSerial;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (CResult<> finished = m_pStore->Finish(record); !finished)
        return CFailure {text::TrFormat("the record of this run could not be written: {}", finished.Reason())};
    return {};
}

// Tells which number the next board would get without taking it, using a store it opens for this
// call. Any failure, invalid options or a list already used up all give nullopt.
std::optional<uint64_t> NextSerialOf(const SStationOptions& options)
{
    if (!options.serial || !CheckOptions(options))
        return std::nullopt;
    CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(options.strRecords, options.strRecordsSpool);
    if (!store)
        return std::nullopt;
    if (options.strSerialList.empty()) {
        const CResult<uint64_t> next = (*store)->NextSerial(options.strSerialCounter, options.serial->nStart);
        return next ? std::optional<uint64_t>(*next) : std::nullopt;
    }
    const CResult<SSerialList> list = LoadSerialList(options.strSerialList);
    if (!list)
        return std::nullopt;
    const CResult<uint64_t> index = (*store)->NextSerial(SerialListCounter(*list), 0);
    if (!index || *index >= list->vecValues.size())
        return std::nullopt;
    return list->vecValues[*index];
}
