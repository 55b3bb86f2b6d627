#pragma once
// Bytes from the system's random source, for identifiers that must not
// repeat across processes and stations (a run id): never a seeded generator.
#include <cstddef>

#include "core/Result.h"

// Fills nCount bytes at pBuffer; the system's reason when its source fails.
CResult<> FillRandomBytes(unsigned char* pBuffer, size_t nCount);
