#pragma once
// The records of a line of stations on a PostgreSQL server. The store may be
// made while the server cannot be reached: each call connects again when it
// has no connection, and Unreachable() says whether a failure was the
// server being out of reach (refused, timed out, lost midway) rather than a
// refusal by a server that answered, so that the station's spool can take
// the record instead. The connection and its calls are the platform's
// (libpq on Linux); the interface is the same everywhere.
#include <memory>
#include <string>

#include "records/RecordStore.h"

class CPostgresStore : public CRecordStore {
    struct SImpl;

public:
    // A store for strTarget ("postgresql://...", "postgres://..." or libpq's
    // "key=value ..." text), not yet connected; refused when the text cannot
    // be read as a connection target.
    static CResult<std::unique_ptr<CPostgresStore>> Create(const std::string& strTarget);
    // Only Create makes one (SImpl cannot be named outside).
    explicit CPostgresStore(std::unique_ptr<SImpl> impl);
    ~CPostgresStore() override;

    // Connects (again, after a lost connection) and creates or checks the
    // schema in one transaction; a server holding another schema version is
    // refused.
    CResult<> Connect();
    // Whether the latest failure was that the server could not be reached.
    bool Unreachable() const;

    CResult<> Begin(const SRunRecord& record) override;
    CResult<> Finish(const SRunRecord& record) override;
    CResult<uint64_t> TakeSerial(const std::string& strCounter, uint64_t nStart, uint64_t nStep,
                                 const std::string& strRunId) override;
    CResult<uint64_t> NextSerial(const std::string& strCounter, uint64_t nStart) override;
    CResult<std::vector<SRunRecord>> List(const SRecordFilter& filter) override;
    std::string Describe() const override;

private:
    CResult<> Write(const SRunRecord& record, bool bFinish);
    // Connect with the store's lock held.
    CResult<> ConnectLocked();

    std::unique_ptr<SImpl> m_impl;
};
