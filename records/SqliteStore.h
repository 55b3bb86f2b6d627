#pragma once
// The records in one SQLite file: a station's own store, or the spool of a
// server store. Several processes (a watch, CLI runs) may write one file at
// once: the journal is a write-ahead log, a write waits for another's to end,
// and a counter is read and moved in one write transaction.
//
// Serial numbers and counters up to 2^64-1: SQLite's integer ends at 2^63-1,
// so a number above it is stored as its decimal text (in a column of no type,
// which SQLite keeps as given); every number up to 2^63-1 is an integer.
#include <memory>
#include <mutex>
#include <string>

#include "records/RecordStore.h"

class CSqliteDatabase;

class CSqliteStore : public CRecordStore {
    // Only Open makes a store: it checks the file first.
    class COpenKey {
        friend class CSqliteStore;
        COpenKey() = default;
    };

public:
    // Opens strPath (UTF-8), creating the file and its tables when missing.
    // Refused, with the reason, when it is not a SQLite database, holds
    // records of another schema version or something else, or cannot be
    // written by this user: at the open, not at the first record.
    static CResult<std::unique_ptr<CSqliteStore>> Open(const std::string& strPath);
    // Opens the records file strPath (UTF-8) for reading only: the file, its
    // journal mode and its tables stay as they are, so a user who may only
    // read it can list it. Refused, with the reason, when it is missing, is
    // not a SQLite database, or holds no records of this schema version. A
    // write through the store fails.
    static CResult<std::unique_ptr<CSqliteStore>> OpenForReading(const std::string& strPath);
    CSqliteStore(COpenKey, std::unique_ptr<CSqliteDatabase> database);
    ~CSqliteStore() override;

    CResult<> Begin(const SRunRecord& record) override;
    CResult<> Finish(const SRunRecord& record) override;
    CResult<uint64_t> TakeSerial(const std::string& strCounter, uint64_t nStart, uint64_t nStep,
                                 const std::string& strRunId) override;
    CResult<uint64_t> NextSerial(const std::string& strCounter, uint64_t nStart) override;
    CResult<std::vector<SRunRecord>> List(const SRecordFilter& filter) override;
    std::string Describe() const override;

    // Drops the record of sent's run (a spool's, once the server holds it)
    // while it is as ended as sent was: a record that another process
    // sharing the spool has ended since stays, to be sent next time.
    // Nothing to drop is no failure.
    CResult<> Remove(const SRunRecord& sent);

private:
    CResult<> Prepare();
    // Whether the file holds the records' tables (of this schema version) or
    // no tables at all; a file of other tables or versions is refused.
    CResult<bool> HasRecordTables() const;
    CResult<> Write(const char* pSql, const SRunRecord& record);

    std::unique_ptr<CSqliteDatabase> m_database;
    // One connection runs one transaction at a time; threads sharing the
    // store take turns.
    std::mutex m_mutex;
};
