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
// What failed and errno's reason, taken before anything else may change it.
CFailure SystemFailure(const char* pWhat)
{
    const int nError = errno;
    return {std::string(pWhat) + ": " + std::strerror(nError)};
}

// Whether the link at strLinkPath is a simulator's that outlived it: it leads
// into the folder of pseudo-terminals (strSlave's), to a terminal that is
// gone, is no terminal now, or is strSlave itself. The reason when it is
// somebody's.
CResult<> IsLeftBehind(const std::string& strSlave, const std::string& strLinkPath)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::read_symlink(strLinkPath, error);
    if (error)
        return CFailure {strLinkPath + ": " + error.message()};
    const std::string strTarget = target.string();
    if (target.parent_path() != fs::path(strSlave).parent_path())
        return CFailure {strLinkPath + ": a symbolic link to " + strTarget +
                         ", not one a simulator left behind; not replaced"};
    struct stat terminal {};
    const bool bThere = ::stat(strTarget.c_str(), &terminal) == 0;
    if (!bThere && errno != ENOENT) {
        const CFailure failure = SystemFailure(strTarget.c_str());
        return CFailure {strLinkPath + ": " + failure.strReason};
    }
    if (bThere && S_ISCHR(terminal.st_mode) && strTarget != strSlave)
        return CFailure {strLinkPath + ": a symbolic link to " + strTarget +
                         ", a pseudo-terminal in use; not replaced"};
    return {};
}
}  // namespace

CResult<> OpenPseudoTerminal(CUniqueFd& master, CUniqueFd& slave, std::string& strSlavePath, bool bRaw)
{
    CUniqueFd newMaster(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!newMaster.IsValid())
        return SystemFailure("posix_openpt");
    if (grantpt(newMaster.Get()) != 0 || unlockpt(newMaster.Get()) != 0)
        return SystemFailure("grantpt/unlockpt");
    char acPath[128];
    if (ptsname_r(newMaster.Get(), acPath, sizeof(acPath)) != 0)
        return SystemFailure("ptsname");
    CUniqueFd newSlave(::open(acPath, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!newSlave.IsValid())
        return SystemFailure(acPath);
    // Raw both ways: every byte passes unchanged, nothing is echoed.
    termios tio {};
    if (tcgetattr(newSlave.Get(), &tio) != 0)
        return SystemFailure("tcgetattr");
    if (bRaw) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        if (tcsetattr(newSlave.Get(), TCSANOW, &tio) != 0)
            return SystemFailure("tcsetattr");
    }
    const int nFlags = fcntl(newMaster.Get(), F_GETFL);
    if (nFlags < 0 || fcntl(newMaster.Get(), F_SETFL, nFlags | O_NONBLOCK) != 0)
        return SystemFailure("fcntl");
    master = std::move(newMaster);
    slave = std::move(newSlave);
    strSlavePath = acPath;
    return {};
}

CResult<> MakeLineLink(const std::string& strSlave, const std::string& strLinkPath)
{
    struct stat info {};
    if (::lstat(strLinkPath.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode))
            return CFailure {strLinkPath + ": exists and is not a symbolic link; not replaced"};
        if (CResult<> leftBehind = IsLeftBehind(strSlave, strLinkPath); !leftBehind)
            return leftBehind;
        if (::unlink(strLinkPath.c_str()) != 0 && errno != ENOENT)
            return SystemFailure(strLinkPath.c_str());
    }
    // Fails on a name taken meanwhile rather than replacing it.
    if (::symlink(strSlave.c_str(), strLinkPath.c_str()) != 0)
        return SystemFailure(strLinkPath.c_str());
    return {};
}

void RemoveLineLink(const std::string& strSlave, const std::string& strLinkPath)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(strLinkPath, error);
    if (!error && target == strSlave)
        ::unlink(strLinkPath.c_str());
}
