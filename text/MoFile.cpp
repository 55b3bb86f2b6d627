/*
 * Reads a compiled gettext catalog in place from its bytes. The constructor checks the header's
 * magic in either byte order, then the count and the offsets of the originals and translations
 * tables, whose 8-byte entries hold a length and then an offset. If any entry points outside the
 * bytes, m_nCount stays or becomes 0, so IsValid is false and Find finds nothing. Find
 * binary-searches the originals by their singular part. HeaderField parses the translation of the
 * empty original, which is the header.
 */
#include "text/MoFile.h"

#include <cstring>

namespace text {

namespace {

constexpr uint32_t kMagic = 0x950412de;

// Reverses byte order, e.g. 0x11223344 becomes 0x44332211, for a catalog written on a machine of
// the other endianness.
uint32_t Swap(uint32_t n)
{
    return (n >> 24) | ((n >> 8) & 0xff00) | ((n << 8) & 0xff0000) | (n << 24);
}

// A plural entry's original is "singular\0plural"; it is found by its singular.
std::string_view FirstPart(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

}  // namespace

CMoFile::CMoFile(std::string_view bytes) : m_bytes(bytes)
{
    // Fewer bytes than the .mo header's seven 32-bit words cannot be a catalog.
    if (bytes.size() < 28)
        return;
    uint32_t nMagic;
    std::memcpy(&nMagic, bytes.data(), 4);
    if (nMagic != kMagic && Swap(nMagic) != kMagic)
        return;
    // This must be set before the first Word call, because every later word is read through it.
    m_bSwapped = nMagic != kMagic;
    const uint32_t nCount = Word(8);
    const uint32_t nOriginals = Word(12);
    const uint32_t nTranslations = Word(16);
    // Each table entry is 8 bytes, so 3 entries take 24. Computing in 64 bits keeps a huge count
    // from wrapping.
    const uint64_t nTableEnd = uint64_t(nCount) * 8;
    if (nOriginals + nTableEnd > bytes.size() || nTranslations + nTableEnd > bytes.size())
        return;
    m_nOriginals = nOriginals;
    m_nTranslations = nTranslations;
    m_nCount = nCount;
    // Every string must lie inside the catalog, so that a lookup never reads past it.
    for (uint32_t i = 0; i < nCount; ++i)
        for (uint32_t nTable : {nOriginals, nTranslations})
            if (uint64_t(Word(nTable + i * 8 + 4)) + Word(nTable + i * 8) >= bytes.size()) {
                // A single bad entry makes the whole catalog invalid instead of only that entry.
                m_nCount = 0;
                return;
            }
}

uint32_t CMoFile::Word(uint32_t nOffset) const
{
    uint32_t n;
    std::memcpy(&n, m_bytes.data() + nOffset, 4);
    return m_bSwapped ? Swap(n) : n;
}

std::string_view CMoFile::StringAt(uint32_t nTable, uint32_t nIndex) const
{
    const uint32_t nLength = Word(nTable + nIndex * 8);
    const uint32_t nOffset = Word(nTable + nIndex * 8 + 4);
    return m_bytes.substr(nOffset, nLength);
}

std::optional<std::string_view> CMoFile::Find(std::string_view original) const
{
    // msgfmt sorts the originals byte by byte: a binary search finds one.
    uint32_t nLow = 0;
    uint32_t nHigh = m_nCount;
    while (nLow < nHigh) {
        const uint32_t nMiddle = nLow + (nHigh - nLow) / 2;
        // Only the part before the first NUL is compared, so a plural entry is found by its
        // singular alone.
        const int nOrder = FirstPart(StringAt(m_nOriginals, nMiddle)).compare(original);
        if (nOrder == 0)
            return StringAt(m_nTranslations, nMiddle);
        if (nOrder < 0)
            nLow = nMiddle + 1;
        else
            nHigh = nMiddle;
    }
    return std::nullopt;
}

std::string_view CMoFile::HeaderField(std::string_view name) const
{
    // An invalid catalog yields an empty header, so every field reads empty.
    const std::string_view header = Find("").value_or(std::string_view());
    size_t nStart = 0;
    while (nStart < header.size()) {
        size_t nEnd = header.find('\n', nStart);
        if (nEnd == std::string_view::npos)
            nEnd = header.size();
        const std::string_view line = header.substr(nStart, nEnd - nStart);
        // The name is case-sensitive and must be followed directly by ':'. "Language: en" gives
        // "en" once the leading blanks are dropped, and anything after the value up to the newline
        // is kept.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return value;
        }
        nStart = nEnd + 1;
    }
    return {};
}

}  // namespace text
