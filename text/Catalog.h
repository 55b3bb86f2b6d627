#pragma once
// The texts a person reads, in the language chosen for this process.
//
// The program's texts are written in the source as they have always been
// shown (Chinese labels, the log's own English lines): that is the original
// language, "zh", and needs no catalog. Every other language is a gettext
// catalog (text/<code>.po), compiled into the program at build time, that
// maps each original to its translation. A text missing from a catalog is
// shown as its original, so a half-done translation still works.
//
// The language is chosen once at start, before any thread runs, and read
// from every thread after; the texts returned live as long as the program.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

// Marks a literal kept in a constant as a text to translate, for the tools
// that gather the texts; the call site gives the constant to text::Tr.
#define TR_NOOP(original) original

namespace text {

// The language the originals are written in.
inline constexpr std::string_view kOriginalLanguage = "zh";

struct SLanguage {
    std::string strCode;        // "zh", "en": what --lang and Language= take
    std::string strNativeName;  // "中文", "English": what a language menu shows
};

// Every language this program carries, the original first.
std::vector<SLanguage> Languages();
bool IsLanguage(std::string_view strCode);

// Chooses the language of every text from now on; false (and nothing
// changed) for a code this program does not carry.
bool SetLanguage(std::string_view strCode);
std::string_view CurrentLanguage();

// The text of `original` in the current language.
std::string_view Tr(std::string_view original);
// The text for a count: the original singular when nCount is 1, else the
// plural; a catalog chooses by its own plural rule.
std::string_view TrPlural(std::string_view singular, std::string_view plural, uint64_t nCount);

// A translated format: the original uses "{}" (or "{0}", "{1}"), and the
// translation may put the same arguments in another order with "{1}", "{0}".
template <typename... Args>
std::string TrFormat(std::string_view original, Args&&... args)
{
    return fmt::format(fmt::runtime(Tr(original)), std::forward<Args>(args)...);
}

// A translated format for a count: "{} byte" / "{} bytes" picked by nCount
// as TrPlural does, then formatted with `args` (usually the count itself).
template <typename... Args>
std::string TrFormatPlural(std::string_view singular, std::string_view plural, uint64_t nCount, Args&&... args)
{
    return fmt::format(fmt::runtime(TrPlural(singular, plural, nCount)), std::forward<Args>(args)...);
}

}  // namespace text
