#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {
std::string Failure(const char* pWhat)
{
    return std::string(pWhat) + ": " + std::strerror(errno);
}

// Whether the link at strLinkPath is a simulator's that outlived it: it leads
// into the folder of pseudo-terminals (strSlave's), to a terminal that is
// gone, is no terminal now, or is strSlave itself. False with the reason
// when it is somebody's.
bool IsLeftBehind(const std::string& strSlave, const std::string& strLinkPath, std::string& strError)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::read_symlink(strLinkPath, error);
    if (error) {
        strError = strLinkPath + ": " + error.message();
        return false;
    }
    const std::string strTarget = target.string();
    if (target.parent_path() != fs::path(strSlave).parent_path()) {
        strError =
            strLinkPath + ": a symbolic link to " + strTarget + ", not one a simulator left behind; not replaced";
        return false;
    }
    struct stat terminal {};
    const bool bThere = ::stat(strTarget.c_str(), &terminal) == 0;
    if (!bThere && errno != ENOENT) {
        strError = strLinkPath + ": " + Failure(strTarget.c_str());
        return false;
    }
    if (bThere && S_ISCHR(terminal.st_mode) && strTarget != strSlave) {
        strError = strLinkPath + ": a symbolic link to " + strTarget + ", a pseudo-terminal in use; not replaced";
        return false;
    }
    return true;
}
}  // namespace

bool OpenPseudoTerminal(CUniqueFd& master, CUniqueFd& slave, std::string& strSlavePath, bool bRaw,
                        std::string& strError)
{
    CUniqueFd newMaster(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!newMaster.IsValid()) {
        strError = Failure("posix_openpt");
        return false;
    }
    if (grantpt(newMaster.Get()) != 0 || unlockpt(newMaster.Get()) != 0) {
        strError = Failure("grantpt/unlockpt");
        return false;
    }
    char acPath[128];
    if (ptsname_r(newMaster.Get(), acPath, sizeof(acPath)) != 0) {
        strError = Failure("ptsname");
        return false;
    }
    CUniqueFd newSlave(::open(acPath, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!newSlave.IsValid()) {
        strError = Failure(acPath);
        return false;
    }
    // Raw both ways: every byte passes unchanged, nothing is echoed.
    termios tio {};
    if (tcgetattr(newSlave.Get(), &tio) != 0) {
        strError = Failure("tcgetattr");
        return false;
    }
    if (bRaw) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        if (tcsetattr(newSlave.Get(), TCSANOW, &tio) != 0) {
            strError = Failure("tcsetattr");
            return false;
        }
    }
    const int nFlags = fcntl(newMaster.Get(), F_GETFL);
    if (nFlags < 0 || fcntl(newMaster.Get(), F_SETFL, nFlags | O_NONBLOCK) != 0) {
        strError = Failure("fcntl");
        return false;
    }
    master = std::move(newMaster);
    slave = std::move(newSlave);
    strSlavePath = acPath;
    return true;
}

bool MakeLineLink(const std::string& strSlave, const std::string& strLinkPath, std::string& strError)
{
    struct stat info {};
    if (::lstat(strLinkPath.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            strError = strLinkPath + ": exists and is not a symbolic link; not replaced";
            return false;
        }
        if (!IsLeftBehind(strSlave, strLinkPath, strError))
            return false;
        if (::unlink(strLinkPath.c_str()) != 0 && errno != ENOENT) {
            strError = Failure(strLinkPath.c_str());
            return false;
        }
    }
    // Fails on a name taken meanwhile rather than replacing it.
    if (::symlink(strSlave.c_str(), strLinkPath.c_str()) != 0) {
        strError = Failure(strLinkPath.c_str());
        return false;
    }
    return true;
}

void RemoveLineLink(const std::string& strSlave, const std::string& strLinkPath)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(strLinkPath, error);
    if (!error && target == strSlave)
        ::unlink(strLinkPath.c_str());
}
