#pragma once
// A catalog's plural rule: the C expression of its "Plural-Forms" header
// ("nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : ...);"), which picks the
// form of a text for a count.
#include <cstdint>
#include <memory>
#include <string_view>

namespace text {

class CPluralRule {
public:
    // English's rule (two forms, the first for one) when the header gives
    // none or one this cannot read.
    explicit CPluralRule(std::string_view pluralForms);
    ~CPluralRule();
    CPluralRule(CPluralRule&&) noexcept;
    CPluralRule& operator=(CPluralRule&&) noexcept;

    // The index of the form for nCount, always below the number of forms.
    unsigned FormFor(uint64_t nCount) const;

    struct SNode;

private:
    std::unique_ptr<SNode> m_expression;
    unsigned m_nForms = 2;
};

}  // namespace text
