#include "sim/WritableFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool CanWriteFile(const std::string& strPath, bool bByRename, std::string& strProblem)
{
    struct stat info {};
    const bool bExists = ::stat(strPath.c_str(), &info) == 0;
    if (bExists) {
        if (S_ISDIR(info.st_mode)) {
            strProblem = "it is a folder";
            return false;
        }
        if (::access(strPath.c_str(), W_OK) != 0) {
            strProblem = std::strerror(errno);
            return false;
        }
        if (!bByRename)
            return true;
    }
    const size_t nSlash = strPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strPath.substr(0, nSlash);
    if (::access(strFolder.c_str(), W_OK | X_OK) != 0) {
        strProblem = strFolder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
