#pragma once
// A compiled gettext catalog (.mo), read in place: the build embeds each
// language's catalog in the program, and this finds a text in it without
// copying anything.
#include <cstdint>
#include <optional>
#include <string_view>

namespace text {

class CMoFile {
public:
    // An empty view for bytes that are not a whole catalog.
    explicit CMoFile(std::string_view bytes);
    bool IsValid() const { return m_nCount != 0; }

    // The translation of `original` (for a plural entry, all its forms,
    // separated by NUL), or nothing when the catalog does not hold it.
    std::optional<std::string_view> Find(std::string_view original) const;
    // A field of the catalog's header ("Language", "Plural-Forms").
    std::string_view HeaderField(std::string_view name) const;

private:
    uint32_t Word(uint32_t nOffset) const;
    std::string_view StringAt(uint32_t nTable, uint32_t nIndex) const;

    std::string_view m_bytes;
    bool m_bSwapped = false;
    uint32_t m_nCount = 0;
    uint32_t m_nOriginals = 0;
    uint32_t m_nTranslations = 0;
};

}  // namespace text
