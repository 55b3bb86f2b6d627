// Which targets name a server, which hold a password (refused, with what to
// use instead, and without the password in the reason), and where
// OpenRecordStore sends a file, and what opening one for reading leaves alone.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "records/ConnectionText.h"
#include "records/RecordStore.h"
#include "records/RunRecord.h"

namespace {

TEST(RecordTarget, TellsServersFromFilesAndFindsPasswords)
{
    struct SCase {
        const char* pTarget;
        bool bServer;
        const char* pProblem;  // a part of the reason; nullptr when there is none
    } const cases[] = {
        {"runs.sqlite", false, nullptr},
        {"/var/lib/vantrel/records=old.sqlite", false, nullptr},
        {"C:\\records\\a=b.sqlite", false, nullptr},
        {"记录/站=1.sqlite", false, nullptr},
        {"password=secret.sqlite", true, "password= in the connection text"},
        {"postgresql://line@db.example/vantrel", true, nullptr},
        {"postgres://db.example:5433/vantrel?sslmode=verify-full&application_name=vantrel", true, nullptr},
        {"postgresql://[::1]:5432/vantrel", true, nullptr},
        {"postgresql://line:secret@db.example/vantrel", true, "user:password@ in the address"},
        {"postgres://line:@db.example/vantrel", true, "user:password@ in the address"},
        {"postgresql://line@db.example/vantrel?sslmode=require&password=secret", true,
         "password= in the address's query"},
        {"postgresql://db.example/vantrel?passwor%64=secret", true, "password= in the address's query"},
        {"postgresql://db.example/vantrel?sslpassword=secret", true, "sslpassword= in the address's query"},
        {"host=db.example dbname=vantrel user=line sslmode=verify-full", true, nullptr},
        {"service=line", true, nullptr},
        {"host=db.example port", true, nullptr},
        {"  host = db.example 'x", true, nullptr},
        {"host=db.example password=secret", true, "password= in the connection text"},
        {"host = db.example  password = 'se cret'", true, "password= in the connection text"},
        {"host=db.example dbname='x password=secret'", true, nullptr},
        {"host=db.example dbname=x\\ password=secret", true, nullptr},
        {"dbname=postgresql://line:secret@db.example/vantrel", true, "user:password@ in the address"},
        {"dbname='host=db.example password=secret'", true, "password= in the connection text"},
        // ODBC connection strings, as the Windows build takes them.
        {"DSN=vantrel", true, nullptr},
        {" dsn = vantrel;Database=line", true, nullptr},
        {"Driver={PostgreSQL Unicode(x64)};Server=db.example;Database=vantrel", true, nullptr},
        {"DSN=vantrel;PWD=secret", true, "pwd= in the ODBC connection string"},
        {"Driver={PostgreSQL Unicode};Server=db;Password={secret;x}", true, "password= in the ODBC connection string"},
        {"Driver={PostgreSQL Unicode};pqopt={host=db password=secret}", true, "password= in pqopt"},
        {"DSN.sqlite", false, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pTarget);
        EXPECT_EQ(IsServerTarget(c.pTarget), c.bServer);
        const std::string strProblem = PasswordInTargetProblem(c.pTarget);
        if (!c.pProblem) {
            EXPECT_EQ(strProblem, "");
            continue;
        }
        EXPECT_NE(strProblem.find(c.pProblem), std::string::npos) << strProblem;
        // What to use instead, and never the password itself.
        for (const char* pInstead : {"~/.pgpass", "PGPASSFILE", "pg_service.conf", "PGSERVICE", "PGPASSWORD"})
            EXPECT_NE(strProblem.find(pInstead), std::string::npos) << pInstead;
        EXPECT_EQ(strProblem.find("secret"), std::string::npos) << strProblem;
    }
}

TEST(RecordTarget, AnAddressReadsAsTheKeysLibpqTakesFromIt)
{
    const struct {
        const char* pUri;
        ConnectionKeys keys;
    } cases[] = {
        {"postgresql://line@db.example:5433/vantrel?sslmode=require",
         {{"user", "line"}, {"host", "db.example"}, {"port", "5433"}, {"dbname", "vantrel"}, {"sslmode", "require"}}},
        {"postgres://[::1]:5432,h2/run%20s", {{"host", "::1,h2"}, {"port", "5432,"}, {"dbname", "run s"}}},
        {"postgresql:///vantrel?host=%2Frun%2Fpostgresql", {{"dbname", "vantrel"}, {"host", "/run/postgresql"}}},
        {"postgresql://", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseConnectionUri(c.pUri), c.keys) << c.pUri;
}

TEST(OpenRecordStore, OpensAFileAndRefusesAPasswordOrNothing)
{
    CTempDir dir;
    const std::string strFile = dir.Path("runs.sqlite");
    CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(strFile, dir.Path("spool.sqlite"));
    ASSERT_TRUE(store) << store.Reason();
    EXPECT_EQ((*store)->Describe(), strFile);
    EXPECT_TRUE(std::filesystem::exists(strFile));

    CResult<std::unique_ptr<CRecordStore>> withPassword =
        OpenRecordStore("postgresql://line:secret@127.0.0.1:1/vantrel", dir.Path("spool.sqlite"));
    ASSERT_FALSE(withPassword);
    EXPECT_NE(withPassword.Reason().find("holds a password"), std::string::npos) << withPassword.Reason();
    EXPECT_FALSE(std::filesystem::exists(dir.Path("spool.sqlite")));

    CResult<std::unique_ptr<CRecordStore>> none = OpenRecordStore("", dir.Path("spool.sqlite"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.Reason(), "no records target was given: a SQLite file or a PostgreSQL server");
}

// A file opened for reading must hold records already: a missing one is not
// made, an empty one is not given tables, and the folder gets no journal.
TEST(OpenRecordStore, ReadingRefusesWhatHoldsNoRecordsAndMakesNothing)
{
    CTempDir dir;
    dir.Write("empty.sqlite", "");
    dir.Write("notes.sqlite", "these are notes, not a database\n");
    struct SCase {
        const char* pName;
        const char* pReason;  // a part of the reason
    } const cases[] = {
        {"missing.sqlite", "missing.sqlite does not exist"},
        {"empty.sqlite", "empty.sqlite holds no records"},
        {"notes.sqlite", "notes.sqlite is not a SQLite database"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(dir.Path(c.pName), "", ERecordAccess::kRead);
        ASSERT_FALSE(store);
        EXPECT_NE(store.Reason().find(c.pReason), std::string::npos) << store.Reason();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing.sqlite")));
    EXPECT_EQ(std::filesystem::file_size(dir.Path("empty.sqlite")), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 2);
}

// A store opened for reading lists what a writing store wrote, and refuses writes.
TEST(OpenRecordStore, ReadingListsTheRecordsAndWritesNothing)
{
    CTempDir dir;
    const std::string strFile = dir.Path("runs.sqlite");
    SRunRecord record;
    record.strRunId = NewRunId();
    record.strOutcome = "success";
    {
        CResult<std::unique_ptr<CRecordStore>> writer = OpenRecordStore(strFile, "");
        ASSERT_TRUE(writer) << writer.Reason();
        ASSERT_TRUE((*writer)->Finish(record));
    }
    CResult<std::unique_ptr<CRecordStore>> reader = OpenRecordStore(strFile, "", ERecordAccess::kRead);
    ASSERT_TRUE(reader) << reader.Reason();
    CResult<std::vector<SRunRecord>> listed = (*reader)->List({});
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().strRunId, record.strRunId);
    SRunRecord other;
    other.strRunId = NewRunId();
    EXPECT_FALSE((*reader)->Begin(other));
    EXPECT_FALSE((*reader)->TakeSerial("serial", 1, 1, other.strRunId));
}

}  // namespace
