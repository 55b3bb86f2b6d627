#pragma once
// A SQLite connection and its statements, owned and given back by RAII, with
// every failure worded as "PATH: SQLite's message" so that a full disk or a
// broken file names the file it happened to. Values are only ever bound.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"

struct sqlite3;
struct sqlite3_stmt;

class CSqliteDatabase;

// One prepared statement. Bind* take the parameters in order from the first.
class CSqliteStatement {
public:
    CSqliteStatement(CSqliteStatement&& other) noexcept;
    CSqliteStatement& operator=(CSqliteStatement&&) = delete;
    ~CSqliteStatement();

    CSqliteStatement& Bind(const std::string& strValue);
    CSqliteStatement& Bind(int64_t nValue);
    CSqliteStatement& Bind(double dValue);
    // A number up to 2^64-1: an integer up to 2^63-1 (SQLite's own integer
    // ends there), its decimal text above; null when there is none.
    CSqliteStatement& BindUnsigned(std::optional<uint64_t> nValue);

    // True with a row to read, false when done.
    CResult<bool> Step();
    // Steps to the end, for a statement that gives no rows.
    CResult<> Run();
    // Ends a statement read only in part, so that its transaction can commit.
    void Reset();

    std::string Text(int nColumn) const;
    int64_t Integer(int nColumn) const;
    double Real(int nColumn) const;
    // What BindUnsigned stored; a value of no such form is refused.
    CResult<std::optional<uint64_t>> Unsigned(int nColumn) const;

private:
    friend class CSqliteDatabase;
    CSqliteStatement(const CSqliteDatabase& database, sqlite3_stmt* pStatement);

    const CSqliteDatabase& m_database;
    sqlite3_stmt* m_pStatement;
    int m_nNextParameter = 1;
};

class CSqliteDatabase {
public:
    enum class EMode {
        kReadWrite,  // made when missing
        kReadOnly,   // an existing file, its journal files used as they are
        // An existing file that no process has open for writing (it has no
        // journal files beside it), read without locks, so that no journal
        // file is left beside it that its owner could not write.
        kReadIdle,
    };
    // Opens strPath, waiting up to nBusyMilliseconds for another process's
    // write to end.
    static CResult<std::unique_ptr<CSqliteDatabase>> Open(const std::string& strPath, int nBusyMilliseconds,
                                                          EMode eMode = EMode::kReadWrite);
    // Owns pDb, which names strPath, from here on.
    CSqliteDatabase(std::string strPath, sqlite3* pDb);
    ~CSqliteDatabase();
    CSqliteDatabase(const CSqliteDatabase&) = delete;
    CSqliteDatabase& operator=(const CSqliteDatabase&) = delete;

    CResult<CSqliteStatement> Prepare(std::string_view sql) const;
    // Runs SQL text of the program's own, with no values in it.
    CResult<> Execute(const char* pSql) const;
    // Whether the system let SQLite open the file for reading only.
    bool ReadOnly() const;
    // SQLite's primary result code of the last failure (SQLITE_NOTADB ...).
    int LastErrorCode() const;
    // "PATH: SQLite's message of the last failure".
    CFailure Failure() const;
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    sqlite3* m_pDb;
};

// A write transaction, taken at its start (BEGIN IMMEDIATE), so that two
// processes never both read a counter and then both move it: the second
// waits for the first's COMMIT. Rolled back when dropped uncommitted.
class CSqliteTransaction {
public:
    static CResult<CSqliteTransaction> Begin(const CSqliteDatabase& database);
    CSqliteTransaction(CSqliteTransaction&& other) noexcept;
    CSqliteTransaction& operator=(CSqliteTransaction&&) = delete;
    ~CSqliteTransaction();
    CResult<> Commit();

private:
    explicit CSqliteTransaction(const CSqliteDatabase& database) : m_database(database) {}

    const CSqliteDatabase& m_database;
    bool m_bOpen = true;
};
