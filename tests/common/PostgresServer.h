#pragma once
// A throwaway PostgreSQL server for a test: a cluster made in a temporary
// folder, listening on a Unix socket in that folder only (no TCP port), with
// trust for its own user, removed at the end. As root, where initdb refuses
// to run, the server's programs run as the system user "postgres" that the
// Debian package makes; as anyone else, as the user running the test.
#include <string>
#include <vector>

class CPostgresServer {
public:
    // Makes the cluster and starts the server; Problem() says why not.
    CPostgresServer();
    ~CPostgresServer();
    CPostgresServer(const CPostgresServer&) = delete;
    CPostgresServer& operator=(const CPostgresServer&) = delete;

    // Why the server could not be made, started or stopped; empty when all went.
    const std::string& Problem() const { return m_strProblem; }
    // Stops the server (fast: sessions are ended) and waits until it is gone.
    bool Stop();
    // Starts it again on the same folder and waits until it takes connections.
    bool Start();
    // libpq's connection text for the server.
    std::string Target() const;
    // Runs SQL with psql and gives what it printed (rows unaligned, "|"
    // between fields, one a line); an error goes into Problem().
    std::string Sql(const std::string& strSql);

private:
    bool RunServerProgram(const std::string& strProgram, const std::vector<std::string>& args);
    bool Run(const std::string& strProgram, const std::vector<std::string>& args, std::string* pOut = nullptr);

    std::string m_strBin;     // the server's programs
    std::string m_strFolder;  // the cluster's data/ and the socket
    int m_nPort = 5432;
    bool m_bAsPostgres = false;
    bool m_bRunning = false;
    std::string m_strProblem;
};
