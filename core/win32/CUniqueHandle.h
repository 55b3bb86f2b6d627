#pragma once
// Owns one Win32 kernel handle (a file, an event) and closes it when dropped.
#include <windows.h>

#include "core/CUniqueResource.h"

struct SHandleTraits {
    static constexpr HANDLE kNone = nullptr;
    // INVALID_HANDLE_VALUE and null both mean "none": CreateFile gives the
    // first on failure, CreateEvent the second.
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return ::CloseHandle(h) != 0; }
};

using CUniqueHandle = CUniqueResource<HANDLE, SHandleTraits>;
