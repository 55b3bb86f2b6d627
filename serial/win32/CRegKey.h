#pragma once
// Owns one open registry key and closes it when dropped.
#include <windows.h>

#include "core/CUniqueResource.h"

struct SRegKeyTraits {
    static constexpr HKEY kNone = nullptr;
    static bool IsValid(HKEY hKey) { return hKey != nullptr; }
    static bool Close(HKEY hKey) { return ::RegCloseKey(hKey) == ERROR_SUCCESS; }
};

class CRegKey : public CUniqueResource<HKEY, SRegKeyTraits> {
public:
    using CUniqueResource::CUniqueResource;

    // Opens a subkey of hParent for reading in place of the key held now;
    // false, and nothing held, when it cannot be opened.
    bool OpenForReading(HKEY hParent, const wchar_t* pszName)
    {
        HKEY hKey = nullptr;
        const bool bOpened = ::RegOpenKeyExW(hParent, pszName, 0, KEY_READ, &hKey) == ERROR_SUCCESS;
        Reset(bOpened ? hKey : nullptr);
        return bOpened;
    }
};
