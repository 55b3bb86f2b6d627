#include <cstdlib>

#include "text/SystemLanguage.h"

namespace text {

std::string SystemLanguage()
{
    // The order the C library itself reads them in for messages.
    for (const char* pName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* pValue = std::getenv(pName);
        if (pValue && *pValue)
            return LanguageOfLocale(pValue);
    }
    return {};
}

}  // namespace text
