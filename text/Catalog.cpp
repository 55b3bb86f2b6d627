/*
 * Parses each embedded compiled catalog once into a static list and keeps a process-wide atomic
 * pointer to the chosen one, null meaning the original language. Catalogs() keeps only catalogs
 * that parse, name a Language and are not the original, so "zh" never gets an entry. SetLanguage
 * points into that list, and Tr and TrPlural load the pointer and look the text up in it. Their
 * returned views point into the embedded bytes or into the caller's own arguments.
 */
#include "text/Catalog.h"

#include <atomic>

#include "text/EmbeddedCatalogs.h"
#include "text/MoFile.h"
#include "text/PluralRule.h"

namespace text {

namespace {

struct SLoadedCatalog {
    SLanguage language;
    CMoFile file;
    CPluralRule plural;
};

// Every embedded catalog, read once on first use.
const std::vector<SLoadedCatalog>& Catalogs()
{
    // A function-local static is initialised once even when threads race. The vector is never
    // changed afterwards, so the pointers SetLanguage keeps into it stay valid.
    static const std::vector<SLoadedCatalog> catalogs = [] {
        std::vector<SLoadedCatalog> loaded;
        for (size_t i = 0; i < g_nEmbeddedCatalogs; ++i) {
            const SEmbeddedCatalog& embedded = g_embeddedCatalogs[i];
            CMoFile file(std::string_view(reinterpret_cast<const char*>(embedded.pBytes), embedded.nSize));
            const std::string_view code = file.HeaderField("Language");
            // Skipping a catalog for the original language keeps "zh" on the null-pointer path and
            // out of the list twice.
            if (!file.IsValid() || code.empty() || code == kOriginalLanguage)
                continue;
            // A catalog without a native name is shown by its code, e.g. "en".
            std::string_view name = file.HeaderField("X-Native-Name");
            loaded.push_back({{std::string(code), std::string(name.empty() ? code : name)},
                              file,
                              CPluralRule(file.HeaderField("Plural-Forms"))});
        }
        return loaded;
    }();
    return catalogs;
}

// The chosen catalog; null for the original language.
std::atomic<const SLoadedCatalog*> g_pCurrent {nullptr};

}  // namespace

std::vector<SLanguage> Languages()
{
    // The original comes first with a fixed native name, because it has no catalog to read one
    // from.
    std::vector<SLanguage> languages {{std::string(kOriginalLanguage), "中文"}};
    for (const SLoadedCatalog& catalog : Catalogs())
        languages.push_back(catalog.language);
    return languages;
}

bool IsLanguage(std::string_view strCode)
{
    for (const SLanguage& language : Languages())
        if (language.strCode == strCode)
            return true;
    return false;
}

bool SetLanguage(std::string_view strCode)
{
    // Null makes Tr and TrPlural return their arguments unchanged.
    if (strCode == kOriginalLanguage) {
        g_pCurrent = nullptr;
        return true;
    }
    // Codes are compared exactly, so "EN" does not match "en".
    for (const SLoadedCatalog& catalog : Catalogs())
        if (catalog.language.strCode == strCode) {
            g_pCurrent = &catalog;
            return true;
        }
    return false;
}

std::string_view CurrentLanguage()
{
    const SLoadedCatalog* pCatalog = g_pCurrent;
    return pCatalog ? std::string_view(pCatalog->language.strCode) : kOriginalLanguage;
}

std::string_view Tr(std::string_view original)
{
    const SLoadedCatalog* pCatalog = g_pCurrent;
    // The empty original is the catalog's header entry, so looking it up would return header text
    // instead of an empty string.
    if (!pCatalog || original.empty())
        return original;
    const std::optional<std::string_view> translated = pCatalog->file.Find(original);
    // An entry left untranslated is compiled without its text.
    return translated && !translated->empty() ? *translated : original;
}

std::string_view TrPlural(std::string_view singular, std::string_view plural, uint64_t nCount)
{
    const SLoadedCatalog* pCatalog = g_pCurrent;
    // Without a catalog or an entry, the fallback is the source's own rule: 1 takes the singular,
    // and 0 or 2 the plural.
    const std::optional<std::string_view> forms =
        pCatalog ? pCatalog->file.Find(singular) : std::optional<std::string_view>();
    if (!forms || forms->empty())
        return nCount == 1 ? singular : plural;
    // The forms follow each other, each ended by NUL but the last.
    std::string_view rest = *forms;
    // For forms "A\0B\0C" and FormFor giving 2, two NULs are skipped and rest is "C". An index
    // past the last form stops at that form.
    for (unsigned nForm = pCatalog->plural.FormFor(nCount); nForm > 0; --nForm) {
        const size_t nEnd = rest.find('\0');
        if (nEnd == std::string_view::npos)
            break;
        rest.remove_prefix(nEnd + 1);
    }
    return rest.substr(0, rest.find('\0'));
}

}  // namespace text
