// The records in one SQLite file.
#include "records/SqliteStore.h"

#include <chrono>
#include <limits>
#include <string_view>
#include <thread>

#include <sqlite3.h>

#include "core/FileSystem.h"
#include "records/RunColumns.h"
#include "records/SqliteDatabase.h"
#include "text/Catalog.h"

namespace {

// Long enough for a watch and eight CLI runs writing one file at once: each
// write holds the file for a few milliseconds.
constexpr int kBusyMilliseconds = 10000;
// How the open waits its turn to set the journal: the same 10 s in all.
constexpr int kBusyPauseMilliseconds = 10;
constexpr int kBusyTries = kBusyMilliseconds / kBusyPauseMilliseconds;

const char kCreateSchema[] = R"(
CREATE TABLE vantrel_schema (version integer NOT NULL);
CREATE TABLE vantrel_runs (
    run_id text PRIMARY KEY,
    start_utc text NOT NULL DEFAULT '',
    end_utc text NOT NULL DEFAULT '',
    station text NOT NULL DEFAULT '',
    operator text NOT NULL DEFAULT '',
    port text NOT NULL DEFAULT '',
    usb_vendor text NOT NULL DEFAULT '',
    usb_product text NOT NULL DEFAULT '',
    usb_serial text NOT NULL DEFAULT '',
    file_name text NOT NULL DEFAULT '',
    file_sha256 text NOT NULL DEFAULT '',
    version_written text NOT NULL DEFAULT '',
    device_version_before text NOT NULL DEFAULT '',
    serial_number, -- an integer; its decimal text above 2^63-1
    board_data text NOT NULL DEFAULT '',
    outcome text NOT NULL DEFAULT '',
    exit_status integer NOT NULL DEFAULT -1,
    bytes integer NOT NULL DEFAULT 0,
    seconds real NOT NULL DEFAULT 0,
    retries integer NOT NULL DEFAULT 0);
CREATE INDEX vantrel_runs_by_start ON vantrel_runs (start_utc);
CREATE TABLE vantrel_counters (
    name text PRIMARY KEY,
    next_value, -- as serial_number; null once the counter has given 2^64-1
    step);
)";

const std::string g_strBeginSql = RunBeginSql('?');
const std::string g_strFinishSql = RunFinishSql('?');

std::string SelectRunsSql()
{
    return "SELECT " + RunColumnList() +
           " FROM vantrel_runs WHERE (?1 = '' OR start_utc >= ?1) AND (?2 = '' OR station = ?2) AND "
           "(?3 = '' OR outcome = ?3) ORDER BY start_utc, rowid";
}

CResult<SRunRecord> ReadRun(const CSqliteStatement& row)
{
    SRunRecord record;
    int n = 0;
    for (std::string* pText :
         {&record.strRunId, &record.strStartUtc, &record.strEndUtc, &record.strStation, &record.strOperator,
          &record.strPort, &record.strUsbVendor, &record.strUsbProduct, &record.strUsbSerial, &record.strFileName,
          &record.strFileSha256, &record.strVersionWritten, &record.strDeviceVersionBefore})
        *pText = row.Text(n++);
    CResult<std::optional<uint64_t>> serial = row.Unsigned(n++);
    if (!serial)
        return serial.Failure();
    record.nSerialNumber = *serial;
    record.strBoardData = row.Text(n++);
    record.strOutcome = row.Text(n++);
    record.nExitStatus = static_cast<int>(row.Integer(n++));
    record.nBytes = row.Integer(n++);
    record.dSeconds = row.Real(n++);
    record.nRetries = static_cast<int>(row.Integer(n++));
    return record;
}

// The file's name after its last folder separator, either system's.
std::string BaseName(const std::string& strPath)
{
    const size_t nSlash = strPath.find_last_of("/\\");
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

bool FileMatches(const std::string& strRecorded, const std::string& strWanted)
{
    return strWanted.empty() || strRecorded == strWanted || BaseName(strRecorded) == strWanted;
}

// The number the counter gives next; nStart when it is new.
CResult<uint64_t> ReadNextSerial(const CSqliteDatabase& db, const std::string& strCounter, uint64_t nStart)
{
    CResult<CSqliteStatement> read = db.Prepare("SELECT next_value FROM vantrel_counters WHERE name = ?");
    if (!read)
        return read.Failure();
    CResult<bool> found = read->Bind(strCounter).Step();
    if (!found)
        return found.Failure();
    if (!*found)
        return nStart;
    CResult<std::optional<uint64_t>> next = read->Unsigned(0);
    if (!next)
        return next.Failure();
    if (!*next)
        return CFailure {text::TrFormat("the counter {} is used up: its next number would pass {}", strCounter,
                                        std::numeric_limits<uint64_t>::max())};
    return **next;
}

// SQLite makes the file, and its journal beside it, in the file's folder,
// and says only "unable to open database file" or "attempt to write a
// readonly database" when it may not: the folder is named as the cause.
CFailure WithFolderCause(const std::string& strPath, const CFailure& failure)
{
    if (CResult<EPathKind> kind = PathKindOf(strPath); kind && *kind == EPathKind::kFolder)
        return CFailure {text::TrFormat("{} is a folder: give the records a file", strPath)};
    const std::string strFolder = FolderOf(strPath);
    if (!strFolder.empty() && !PathExists(strFolder))
        return CFailure {text::TrFormat("{}: its folder {} does not exist", strPath, strFolder)};
    // The write-ahead log, which a write makes beside the file when missing.
    if (!PathWritable(strPath + "-wal"))
        return CFailure {
            text::TrFormat("{}: this user may not write its folder, where SQLite keeps the file's journal", strPath)};
    return failure;
}

}  // namespace

CResult<std::unique_ptr<CSqliteStore>> CSqliteStore::Open(const std::string& strPath)
{
    CResult<std::unique_ptr<CSqliteDatabase>> database = CSqliteDatabase::Open(strPath, kBusyMilliseconds);
    if (!database)
        return WithFolderCause(strPath, database.Failure());
    auto store = std::make_unique<CSqliteStore>(COpenKey(), std::move(*database));
    if (CResult<> prepared = store->Prepare(); !prepared) {
        const int nCode = store->m_database->LastErrorCode();
        if (nCode == SQLITE_CANTOPEN || nCode == SQLITE_READONLY)
            return WithFolderCause(strPath, prepared.Failure());
        return prepared.Failure();
    }
    return store;
}

CResult<std::unique_ptr<CSqliteStore>> CSqliteStore::OpenForReading(const std::string& strPath)
{
    if (!PathExists(strPath))
        return CFailure {text::TrFormat("{} does not exist", strPath)};
    // A reading connection makes the write-ahead log's files beside the file
    // where the folder lets it, and cannot remove them as it closes: owned
    // by this user, they would keep the file's owner from writing. With no
    // writer at work (no such files) the file is read as it is, without
    // locks; with one, through the files it made.
    const bool bIdle = !PathExists(strPath + "-wal") && !PathExists(strPath + "-shm");
    // Without the create flag a file gone since is refused, not made.
    CResult<std::unique_ptr<CSqliteDatabase>> database = CSqliteDatabase::Open(
        strPath, kBusyMilliseconds, bIdle ? CSqliteDatabase::EMode::kReadIdle : CSqliteDatabase::EMode::kReadOnly);
    if (!database)
        return database.Failure();
    auto store = std::make_unique<CSqliteStore>(COpenKey(), std::move(*database));
    CResult<bool> hasTables = store->HasRecordTables();
    if (!hasTables) {
        if (store->m_database->LastErrorCode() == SQLITE_NOTADB)
            return CFailure {text::TrFormat("{} is not a SQLite database", strPath)};
        return hasTables.Failure();
    }
    if (!*hasTables)
        return CFailure {text::TrFormat("{} holds no records: no run has written to it", strPath)};
    return store;
}

CSqliteStore::CSqliteStore(COpenKey, std::unique_ptr<CSqliteDatabase> database) : m_database(std::move(database)) {}

CSqliteStore::~CSqliteStore() = default;

// Checks the file is a database of records this tool may write, and makes
// the tables of a new one.
CResult<> CSqliteStore::Prepare()
{
    const CSqliteDatabase& db = *m_database;
    const std::string& strPath = db.Path();
    // The write-ahead log lets readers (a listing) go on while a run writes,
    // and is kept in the file, so one process's choice holds for all.
    CResult<CSqliteStatement> journal = db.Prepare("PRAGMA journal_mode = WAL");
    CResult<bool> journalSet = journal ? journal->Step() : CResult<bool>(journal.Failure());
    // A new file turns to the log only while no other connection reads it,
    // and SQLite does not wait for that by itself: stations opening one new
    // file at once take turns here, for as long as a write would wait.
    for (int nTry = 0; journal && !journalSet && db.LastErrorCode() == SQLITE_BUSY && nTry < kBusyTries; ++nTry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMilliseconds));
        journal->Reset();
        journalSet = journal->Step();
    }
    if (!journalSet && db.LastErrorCode() == SQLITE_NOTADB)
        return CFailure {text::TrFormat("{} is not a SQLite database: give the records a file of their own", strPath)};
    if (db.ReadOnly())
        return CFailure {
            text::TrFormat("{}: this user may not write it, and every run writes its record there", strPath)};
    if (!journalSet)
        return journalSet.Failure();
    journal->Reset();
    // A record must survive a power cut right after its run.
    if (CResult<> synced = db.Execute("PRAGMA synchronous = FULL"); !synced)
        return synced;
    // Taking the write lock here finds a file that cannot be written now,
    // not at the first record.
    CResult<CSqliteTransaction> transaction = CSqliteTransaction::Begin(db);
    if (!transaction)
        return transaction.Failure();
    CResult<bool> hasTables = HasRecordTables();
    if (!hasTables)
        return hasTables.Failure();
    if (!*hasTables) {
        if (CResult<> created = db.Execute(kCreateSchema); !created)
            return created;
        CResult<CSqliteStatement> version = db.Prepare("INSERT INTO vantrel_schema (version) VALUES (?)");
        if (!version)
            return version.Failure();
        if (CResult<> inserted = version->Bind(int64_t {kRecordSchemaVersion}).Run(); !inserted)
            return inserted;
    }
    return transaction->Commit();
}

CResult<bool> CSqliteStore::HasRecordTables() const
{
    const CSqliteDatabase& db = *m_database;
    const std::string& strPath = db.Path();
    CResult<CSqliteStatement> tables = db.Prepare(
        "SELECT count(*), count(CASE name WHEN 'vantrel_schema' THEN 1 END) FROM sqlite_master WHERE type = 'table'");
    if (!tables)
        return tables.Failure();
    if (CResult<bool> row = tables->Step(); !row)
        return row.Failure();
    const int64_t nTables = tables->Integer(0);
    const bool bHasSchema = tables->Integer(1) != 0;
    tables->Reset();
    if (!bHasSchema) {
        if (nTables > 0)
            return CFailure {text::TrFormat(
                "{} holds a SQLite database of something else: give the records a file of their own", strPath)};
        return false;
    }
    CResult<CSqliteStatement> version = db.Prepare("SELECT max(version) FROM vantrel_schema");
    if (!version)
        return version.Failure();
    if (CResult<bool> row = version->Step(); !row)
        return row.Failure();
    const int64_t nVersion = version->Integer(0);
    version->Reset();
    if (nVersion != kRecordSchemaVersion)
        return CFailure {text::TrFormat("{} holds records of schema version {}; this Vantrel writes version {}",
                                        strPath, nVersion, kRecordSchemaVersion)};
    return true;
}

CResult<> CSqliteStore::Write(const char* pSql, const SRunRecord& record)
{
    if (record.strRunId.empty())
        return CFailure {std::string(text::Tr(kNoRunId))};
    std::lock_guard lock(m_mutex);
    CResult<CSqliteStatement> statement = m_database->Prepare(pSql);
    if (!statement)
        return statement.Failure();
    CSqliteStatement& s = *statement;
    for (const std::string* pText :
         {&record.strRunId, &record.strStartUtc, &record.strEndUtc, &record.strStation, &record.strOperator,
          &record.strPort, &record.strUsbVendor, &record.strUsbProduct, &record.strUsbSerial, &record.strFileName,
          &record.strFileSha256, &record.strVersionWritten, &record.strDeviceVersionBefore})
        s.Bind(*pText);
    s.BindUnsigned(record.nSerialNumber).Bind(record.strBoardData).Bind(record.strOutcome);
    s.Bind(int64_t {record.nExitStatus}).Bind(int64_t {record.nBytes}).Bind(record.dSeconds);
    s.Bind(int64_t {record.nRetries});
    return s.Run();
}

CResult<> CSqliteStore::Begin(const SRunRecord& record)
{
    return Write(g_strBeginSql.c_str(), record);
}

CResult<> CSqliteStore::Finish(const SRunRecord& record)
{
    return Write(g_strFinishSql.c_str(), record);
}

CResult<uint64_t> CSqliteStore::TakeSerial(const std::string& strCounter, uint64_t nStart, uint64_t nStep,
                                           const std::string& strRunId)
{
    if (nStep == 0)
        return CFailure {std::string(text::Tr("a step of 0 would give one number to every board"))};
    if (strRunId.empty())
        return CFailure {std::string(text::Tr(kNoRunId))};
    std::lock_guard lock(m_mutex);
    const CSqliteDatabase& db = *m_database;
    CResult<CSqliteTransaction> transaction = CSqliteTransaction::Begin(db);
    if (!transaction)
        return transaction.Failure();
    CResult<uint64_t> number = ReadNextSerial(db, strCounter, nStart);
    if (!number)
        return number.Failure();
    const uint64_t nNumber = *number;
    // Past 2^64-1 the counter holds null: this number is its last.
    std::optional<uint64_t> nNext;
    if (nNumber <= std::numeric_limits<uint64_t>::max() - nStep)
        nNext = nNumber + nStep;
    CResult<CSqliteStatement> move =
        db.Prepare("INSERT INTO vantrel_counters (name, next_value, step) VALUES (?, ?, ?) ON CONFLICT (name) DO "
                   "UPDATE SET next_value = excluded.next_value, step = excluded.step");
    if (!move)
        return move.Failure();
    if (CResult<> moved = move->Bind(strCounter).BindUnsigned(nNext).BindUnsigned(nStep).Run(); !moved)
        return moved.Failure();
    // The number is spent by its run from now on: its record carries it even
    // when the process ends before the run's own record is written.
    CResult<CSqliteStatement> spend =
        db.Prepare("INSERT INTO vantrel_runs (run_id, start_utc, serial_number) VALUES (?, ?, ?) ON CONFLICT "
                   "(run_id) DO UPDATE SET serial_number = excluded.serial_number");
    if (!spend)
        return spend.Failure();
    if (CResult<> spent = spend->Bind(strRunId).Bind(RecordTimeNow()).BindUnsigned(nNumber).Run(); !spent)
        return spent.Failure();
    if (CResult<> committed = transaction->Commit(); !committed)
        return committed.Failure();
    return nNumber;
}

CResult<uint64_t> CSqliteStore::NextSerial(const std::string& strCounter, uint64_t nStart)
{
    std::lock_guard lock(m_mutex);
    return ReadNextSerial(*m_database, strCounter, nStart);
}

CResult<std::vector<SRunRecord>> CSqliteStore::List(const SRecordFilter& filter)
{
    std::lock_guard lock(m_mutex);
    CResult<CSqliteStatement> select = m_database->Prepare(SelectRunsSql());
    if (!select)
        return select.Failure();
    select->Bind(filter.strSinceUtc).Bind(filter.strStation).Bind(filter.strOutcome);
    std::vector<SRunRecord> records;
    for (;;) {
        CResult<bool> row = select->Step();
        if (!row)
            return row.Failure();
        if (!*row)
            return records;
        CResult<SRunRecord> record = ReadRun(*select);
        if (!record)
            return record.Failure();
        // The base name is the file's name after either system's separator,
        // which SQL has no plain way to say.
        if (FileMatches(record->strFileName, filter.strFileName))
            records.push_back(std::move(*record));
    }
}

CResult<> CSqliteStore::Remove(const SRunRecord& sent)
{
    std::lock_guard lock(m_mutex);
    CResult<CSqliteStatement> remove = m_database->Prepare("DELETE FROM vantrel_runs WHERE run_id = ? AND outcome = ?");
    if (!remove)
        return remove.Failure();
    return remove->Bind(sent.strRunId).Bind(sent.strOutcome).Run();
}

std::string CSqliteStore::Describe() const
{
    return m_database->Path();
}
