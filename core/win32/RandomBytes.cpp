// The random source on Windows: the system's preferred generator.
#include "core/RandomBytes.h"

#include <string>

#include <windows.h>

#include <bcrypt.h>

#include "text/Catalog.h"

// One call to the system's preferred generator fills the buffer; no algorithm handle is opened or
// kept between calls.
CResult<> FillRandomBytes(unsigned char* pBuffer, size_t nCount)
{
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, pBuffer, static_cast<ULONG>(nCount), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is a failure, and its number is put in the message.
    if (status < 0)
        return CFailure {text::TrFormat("the system's random source failed (status {})", status)};
    return {};
}
