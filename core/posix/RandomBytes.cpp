// The random source on POSIX: /dev/urandom, which every POSIX system we run
// on has and which never blocks once the system has started.
#include "core/RandomBytes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "core/CUniqueFd.h"
#include "text/Catalog.h"

CResult<> FillRandomBytes(unsigned char* pBuffer, size_t nCount)
{
    CUniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid())
        return CFailure {std::string("/dev/urandom: ") + std::strerror(errno)};
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::read(fd.Get(), pBuffer + nDone, nCount - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CFailure {n < 0 ? std::string("/dev/urandom: ") + std::strerror(errno)
                                   : std::string(text::Tr("/dev/urandom: it ended"))};
        nDone += static_cast<size_t>(n);
    }
    return {};
}
