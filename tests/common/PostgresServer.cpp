#include "PostgresServer.h"

#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ChildProcess.h"

namespace {

// The user the cluster belongs to inside the server (trust on the socket).
const char kServerUser[] = "vantrel";
// Generous: the machine is shared with other builds.
constexpr int kProgramMs = 180000;

// The newest installed server's programs (Debian: /usr/lib/postgresql/N/bin).
std::string ServerPrograms()
{
    std::string strBest;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string strBin = (entry.path() / "bin").string();
        if (std::filesystem::exists(strBin + "/initdb") &&
            (strBest.empty() || std::stoi(entry.path().filename().string()) >
                                    std::stoi(std::filesystem::path(strBest).parent_path().filename().string())))
            strBest = strBin;
    }
    return strBest;
}

std::string FirstExisting(const std::vector<std::string>& paths)
{
    for (const std::string& strPath : paths) {
        if (::access(strPath.c_str(), X_OK) == 0)
            return strPath;
    }
    return {};
}

// A port number no one listens on: the socket's name carries it, and the
// server's shared memory key is made from it.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    int nPort = 5432;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
        nPort = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return nPort;
}

}  // namespace

CPostgresServer::CPostgresServer()
{
    m_strBin = ServerPrograms();
    if (m_strBin.empty()) {
        m_strProblem = "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/initdb)";
        return;
    }
    // /tmp, not TMPDIR: a socket's path must stay short, and the server's
    // user must be able to reach the folder.
    std::string strTemplate = "/tmp/vantrel-pg-XXXXXX";
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        m_strProblem = "mkdtemp failed";
        return;
    }
    m_strFolder = strTemplate;
    m_nPort = FreePort();
    m_bAsPostgres = ::geteuid() == 0;
    if (m_bAsPostgres) {
        const passwd* pUser = ::getpwnam("postgres");
        if (pUser == nullptr || ::chown(m_strFolder.c_str(), pUser->pw_uid, pUser->pw_gid) != 0) {
            m_strProblem = "as root the server runs as the user postgres, and there is none";
            return;
        }
    }
    if (!RunServerProgram("initdb", {"-D", m_strFolder + "/data", "-U", kServerUser, "-A", "trust", "-E", "UTF8",
                                     "--locale=C", "--no-sync"}))
        return;
    // The socket only in the test's own folder; no TCP. Durability is not
    // what these tests are about.
    std::ofstream(m_strFolder + "/data/postgresql.conf", std::ios::app)
        << "listen_addresses = ''\n"
        << "unix_socket_directories = '" << m_strFolder << "'\n"
        << "port = " << m_nPort << "\n"
        << "fsync = off\nfull_page_writes = off\n";
    Start();
}

CPostgresServer::~CPostgresServer()
{
    if (m_bRunning)
        Stop();
    std::error_code error;
    if (!m_strFolder.empty())
        std::filesystem::remove_all(m_strFolder, error);
}

bool CPostgresServer::Start()
{
    m_bRunning = RunServerProgram(
        "pg_ctl", {"-D", m_strFolder + "/data", "-l", m_strFolder + "/server.log", "-w", "-t", "180", "start"});
    return m_bRunning;
}

bool CPostgresServer::Stop()
{
    const bool bStopped =
        RunServerProgram("pg_ctl", {"-D", m_strFolder + "/data", "-m", "fast", "-w", "-t", "180", "stop"});
    m_bRunning = m_bRunning && !bStopped;
    return bStopped;
}

std::string CPostgresServer::Target() const
{
    return "host=" + m_strFolder + " port=" + std::to_string(m_nPort) + " dbname=postgres user=" + kServerUser;
}

std::string CPostgresServer::Sql(const std::string& strSql)
{
    std::string strOut;
    Run(m_strBin + "/psql", {"-X", "-A", "-t", "-q", "-v", "ON_ERROR_STOP=1", "-d", Target(), "-c", strSql}, &strOut);
    return strOut;
}

bool CPostgresServer::RunServerProgram(const std::string& strProgram, const std::vector<std::string>& args)
{
    const std::string strPath = m_strBin + "/" + strProgram;
    if (!m_bAsPostgres)
        return Run(strPath, args);
    const std::string strRunuser = FirstExisting({"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"});
    std::vector<std::string> asUser {"-u", "postgres", "--", strPath};
    asUser.insert(asUser.end(), args.begin(), args.end());
    return Run(strRunuser, asUser);
}

bool CPostgresServer::Run(const std::string& strProgram, const std::vector<std::string>& args, std::string* pOut)
{
    CChildProcess child(strProgram, args);
    const int nExit = child.Wait(kProgramMs);
    if (pOut != nullptr)
        *pOut = child.Out();
    if (nExit == 0)
        return true;
    m_strProblem = strProgram + " " + (args.empty() ? "" : args.back()) + " ended with " + std::to_string(nExit) +
                   ": " + child.Out() + child.Err();
    return false;
}
