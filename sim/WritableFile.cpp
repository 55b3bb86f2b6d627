/*
 * Checks with stat and access, touching nothing, whether a path can be written: an existing file
 * needs write permission, and a new or renamed-over one needs a writable, searchable folder.
 */
#include "sim/WritableFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CResult<> CanWriteFile(const std::string& strPath, bool bByRename)
{
    struct stat info {};
    const bool bExists = ::stat(strPath.c_str(), &info) == 0;
    if (bExists) {
        if (S_ISDIR(info.st_mode))
            return CFailure {"it is a folder"};
        if (::access(strPath.c_str(), W_OK) != 0)
            return CFailure {std::strerror(errno)};
        if (!bByRename)
            return {};
    }
    const size_t nSlash = strPath.rfind('/');
    // The folder of the path: "dump.bin" gives ".", "/dump.bin" gives "/", "out/dump.bin" gives
    // "out".
    const std::string strFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strPath.substr(0, nSlash);
    if (::access(strFolder.c_str(), W_OK | X_OK) != 0) {
        const int nError = errno;
        return CFailure {strFolder + ": " + std::strerror(nError)};
    }
    return {};
}
