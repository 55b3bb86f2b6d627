#pragma once
// The programs speak the language the machine asks for; tests must not
// depend on it. Included by a test program, this gives the programs it
// starts the C locale (LANG=C.UTF-8, and none of LC_ALL, LC_MESSAGES,
// LANGUAGE), set before its first test; a test that names a language does
// so on purpose, for its own child.
#include <cstdlib>

inline const bool g_bLocaleFreeChildren = [] {
    ::setenv("LANG", "C.UTF-8", 1);
    for (const char* pszName : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        ::unsetenv(pszName);
    return true;
}();
