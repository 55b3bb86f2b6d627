// The server when it can be reached, the station's spool while it cannot:
// a run's record is never lost to an outage, and is sent once the server
// is back. Writes are upserts by run id on both sides, so a record sent
// twice (a process ended between the send and the spool's Remove) is still
// one record.
#include "records/ServerStore.h"

#include <mutex>

#include "core/FileSystem.h"
#include "records/PostgresStore.h"
#include "records/SqliteStore.h"
#include "text/Catalog.h"

namespace {

// Followed by the server's own reason in brackets.
const char kNoServerForSerial[] =
    TR_NOOP("the records server cannot be reached: a serial number is only ever taken from it ({})");

class CServerStore : public CRecordStore {
public:
    CServerStore(std::unique_ptr<CPostgresStore> server, std::string strSpoolPath)
        : m_server(std::move(server)), m_strSpoolPath(std::move(strSpoolPath))
    {}

    // Connects and sends what the spool holds. A server that answers and
    // refuses (a wrong user, another schema version) is refused here; one
    // that cannot be reached is not, when the spool can take the records.
    CResult<> Open()
    {
        std::lock_guard lock(m_mutex);
        if (CResult<> connected = m_server->Connect(); !connected) {
            if (!m_server->Unreachable())
                return connected;
            if (CResult<CSqliteStore*> spool = Spool(); !spool)
                return CFailure {connected.Reason() + "; " + spool.Reason()};
            return {};
        }
        if (CResult<> sent = SendSpool(); !sent && !m_server->Unreachable())
            return sent;
        return {};
    }

    CResult<> Begin(const SRunRecord& record) override { return Write(record, false); }
    CResult<> Finish(const SRunRecord& record) override { return Write(record, true); }

    CResult<uint64_t> TakeSerial(const std::string& strCounter, uint64_t nStart, uint64_t nStep,
                                 const std::string& strRunId) override
    {
        std::lock_guard lock(m_mutex);
        CResult<uint64_t> taken = m_server->TakeSerial(strCounter, nStart, nStep, strRunId);
        if (!taken && m_server->Unreachable())
            return CFailure {text::TrFormat(kNoServerForSerial, taken.Reason())};
        return taken;
    }

    CResult<uint64_t> NextSerial(const std::string& strCounter, uint64_t nStart) override
    {
        std::lock_guard lock(m_mutex);
        CResult<uint64_t> next = m_server->NextSerial(strCounter, nStart);
        if (!next && m_server->Unreachable())
            return CFailure {text::TrFormat(kNoServerForSerial, next.Reason())};
        return next;
    }

    // The server's records, after what the spool held was sent: a listing
    // shows the line's runs, not the ones a station still keeps.
    CResult<std::vector<SRunRecord>> List(const SRecordFilter& filter) override
    {
        std::lock_guard lock(m_mutex);
        if (CResult<> sent = SendSpool(); !sent)
            return sent.Failure();
        return m_server->List(filter);
    }

    std::string Describe() const override
    {
        if (m_server->Unreachable())
            return text::TrFormat("{} (cannot be reached: records are kept in the spool {})", m_server->Describe(),
                                  m_strSpoolPath);
        return m_server->Describe();
    }

private:
    // The spool, opened (made) when first needed: a station that never
    // loses its server has none.
    CResult<CSqliteStore*> Spool()
    {
        if (m_spool)
            return m_spool.get();
        if (m_strSpoolPath.empty())
            return CFailure {std::string(
                text::Tr("no spool file was given to keep the records while the server cannot be reached"))};
        CResult<std::unique_ptr<CSqliteStore>> spool = CSqliteStore::Open(m_strSpoolPath);
        if (!spool)
            return CFailure {text::TrFormat("the spool {}", spool.Reason())};
        m_spool = std::move(*spool);
        return m_spool.get();
    }

    // Sends the spool's records to the server, each removed from the spool
    // once the server holds it, unless another process sharing the spool
    // ended it meanwhile. An unended record goes as a Begin, which leaves a
    // record the server has as ended as it is.
    CResult<> SendSpool()
    {
        if (!m_spool && (m_strSpoolPath.empty() || !PathExists(m_strSpoolPath)))
            return {};
        CResult<CSqliteStore*> spool = Spool();
        if (!spool)
            return spool.Failure();
        CResult<std::vector<SRunRecord>> records = (*spool)->List(SRecordFilter());
        if (!records)
            return CFailure {text::TrFormat("the spool {}: {}", m_strSpoolPath, records.Reason())};
        for (const SRunRecord& record : *records) {
            CResult<> sent = RecordEnded(record) ? m_server->Finish(record) : m_server->Begin(record);
            if (!sent)
                return sent;
            if (CResult<> removed = (*spool)->Remove(record); !removed)
                return CFailure {text::TrFormat("the spool {}: {}", m_strSpoolPath, removed.Reason())};
        }
        return {};
    }

    CResult<> Write(const SRunRecord& record, bool bFinish)
    {
        std::lock_guard lock(m_mutex);
        // What the spool holds goes first, so that the server gets a run's
        // Begin before its Finish. A spool that cannot be sent for another
        // reason keeps its records for a later try; this record still goes.
        const bool bServerGone = !SendSpool() && m_server->Unreachable();
        CResult<> written;
        if (!bServerGone) {
            written = bFinish ? m_server->Finish(record) : m_server->Begin(record);
            if (written || !m_server->Unreachable())
                return written;
        }
        CResult<CSqliteStore*> spool = Spool();
        if (!spool)
            return CFailure {
                (written ? text::TrFormat("{}: cannot be reached", m_server->Describe()) : written.Reason()) + "; " +
                spool.Reason()};
        return bFinish ? (*spool)->Finish(record) : (*spool)->Begin(record);
    }

    std::unique_ptr<CPostgresStore> m_server;
    std::string m_strSpoolPath;
    std::unique_ptr<CSqliteStore> m_spool;
    // One caller at a time: the spool's send and the write it precedes are
    // one step.
    std::mutex m_mutex;
};

}  // namespace

CResult<std::unique_ptr<CRecordStore>> OpenServerStore(const std::string& strTarget, const std::string& strSpoolPath)
{
    CResult<std::unique_ptr<CPostgresStore>> server = CPostgresStore::Create(strTarget);
    if (!server)
        return server.Failure();
    auto store = std::make_unique<CServerStore>(std::move(*server), strSpoolPath);
    if (CResult<> opened = store->Open(); !opened)
        return opened.Failure();
    return std::unique_ptr<CRecordStore>(std::move(store));
}
