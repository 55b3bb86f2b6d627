#pragma once
// Owns one file descriptor and closes it when dropped.
#include <unistd.h>

#include "core/CUniqueResource.h"

struct SFdTraits {
    static constexpr int kNone = -1;
    static bool IsValid(int fd) { return fd >= 0; }
    static bool Close(int fd) { return ::close(fd) == 0; }
};

using CUniqueFd = CUniqueResource<int, SFdTraits>;
