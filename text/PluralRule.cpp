/*
 * Turns a catalog's Plural-Forms header into an expression tree and evaluates it to pick a form
 * index. The constructor takes the nplurals= and plural= settings, and CExpressionReader parses
 * the rule by recursive descent, one function per precedence level, returning null on any error.
 * SNode::Evaluate walks the tree with unsigned 64-bit arithmetic. If the rule fails to parse, or
 * nplurals is outside 1 to 6, no expression is kept and FormFor falls back to 0 for a count of 1
 * and 1 otherwise. Every result is clamped to the last form.
 */
#include "text/PluralRule.h"

#include <cctype>
#include <string>

namespace text {

struct CPluralRule::SNode {
    char op = 'n';  // 'n' the count, '#' a number, '?' choice, '!' not, else a binary operator
    std::string strOp;
    uint64_t nValue = 0;
    // a is the operand, condition or left side, b the right side or then-branch, and c the
    // else-branch.
    std::unique_ptr<SNode> a, b, c;

    // Comparisons, '!', && and || give 0 or 1. + - * wrap as unsigned, so 0 - 1 is the largest
    // value. Division or remainder by zero gives 0 instead of trapping.
    uint64_t Evaluate(uint64_t n) const
    {
        switch (op) {
        case 'n': return n;
        case '#': return nValue;
        case '!': return !a->Evaluate(n);
        case '?': return a->Evaluate(n) ? b->Evaluate(n) : c->Evaluate(n);
        default: break;
        }
        const uint64_t x = a->Evaluate(n);
        // && and || skip b when x already decides the result, as in C.
        if (strOp == "&&")
            return x && b->Evaluate(n);
        if (strOp == "||")
            return x || b->Evaluate(n);
        const uint64_t y = b->Evaluate(n);
        if (strOp == "==")
            return x == y;
        if (strOp == "!=")
            return x != y;
        if (strOp == "<")
            return x < y;
        if (strOp == "<=")
            return x <= y;
        if (strOp == ">")
            return x > y;
        if (strOp == ">=")
            return x >= y;
        if (strOp == "+")
            return x + y;
        if (strOp == "-")
            return x - y;
        if (strOp == "*")
            return x * y;
        if (strOp == "/")
            return y ? x / y : 0;
        if (strOp == "%")
            return y ? x % y : 0;
        return 0;
    }
};

namespace {

using SNode = CPluralRule::SNode;

// A recursive-descent reader of gettext's plural expressions (C's operators
// on one unsigned variable, n). Any error leaves the whole rule unread.
class CExpressionReader {
public:
    explicit CExpressionReader(std::string_view text) : m_text(text) {}

    // The whole text must be read: "n != 1 )" fails on its trailing parenthesis.
    std::unique_ptr<SNode> ReadAll()
    {
        std::unique_ptr<SNode> node = Choice();
        SkipSpace();
        if (!node || m_nPos != m_text.size())
            return nullptr;
        return node;
    }

private:
    void SkipSpace()
    {
        while (m_nPos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_nPos])))
            ++m_nPos;
    }
    // This also skips blanks before the token, so callers never call SkipSpace first except before
    // a number.
    bool Take(std::string_view token)
    {
        SkipSpace();
        if (m_text.substr(m_nPos, token.size()) != token)
            return false;
        // "<" must not take the first half of "<=", nor "!" that of "!=".
        if (token.size() == 1 && m_nPos + 1 < m_text.size() && m_text[m_nPos + 1] == '=' &&
            (token == "<" || token == ">" || token == "!" || token == "="))
            return false;
        m_nPos += token.size();
        return true;
    }
    // A failed operand makes the whole expression null, which every caller passes upward.
    static std::unique_ptr<SNode> Binary(std::string_view op, std::unique_ptr<SNode> a, std::unique_ptr<SNode> b)
    {
        if (!a || !b)
            return nullptr;
        auto node = std::make_unique<SNode>();
        node->op = 'b';
        node->strOp = op;
        node->a = std::move(a);
        node->b = std::move(b);
        return node;
    }

    // Both branches are parsed as Choice, so "a ? b : c ? d : e" reads as a ? b : (c ? d : e).
    std::unique_ptr<SNode> Choice()
    {
        std::unique_ptr<SNode> condition = Level(0);
        if (!condition || !Take("?"))
            return condition;
        auto node = std::make_unique<SNode>();
        node->op = '?';
        node->a = std::move(condition);
        node->b = Choice();
        if (!node->b || !Take(":"))
            return nullptr;
        node->c = Choice();
        return node->c ? std::move(node) : nullptr;
    }

    // Binary operators by rising precedence.
    std::unique_ptr<SNode> Level(size_t nLevel)
    {
        static const std::initializer_list<std::string_view> kLevels[] = {
            {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
        if (nLevel == std::size(kLevels))
            return Unary();
        std::unique_ptr<SNode> left = Level(nLevel + 1);
        for (bool bMore = left != nullptr; bMore;) {
            bMore = false;
            for (std::string_view op : kLevels[nLevel])
                if (Take(op)) {
                    left = Binary(op, std::move(left), Level(nLevel + 1));
                    bMore = left != nullptr;
                    break;
                }
        }
        return left;
    }

    std::unique_ptr<SNode> Unary()
    {
        // Take refuses "!" before "=", so "!=" here falls through to Primary and fails, leaving
        // Level to read it.
        if (Take("!")) {
            auto node = std::make_unique<SNode>();
            node->op = '!';
            node->a = Unary();
            return node->a ? std::move(node) : nullptr;
        }
        return Primary();
    }

    std::unique_ptr<SNode> Primary()
    {
        if (Take("(")) {
            std::unique_ptr<SNode> inner = Choice();
            return inner && Take(")") ? std::move(inner) : nullptr;
        }
        // A default SNode has op 'n' and stands for the count.
        if (Take("n"))
            return std::make_unique<SNode>();
        SkipSpace();
        if (m_nPos >= m_text.size() || !std::isdigit(static_cast<unsigned char>(m_text[m_nPos])))
            return nullptr;
        auto node = std::make_unique<SNode>();
        node->op = '#';
        while (m_nPos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_nPos])))
            node->nValue = node->nValue * 10 + (m_text[m_nPos++] - '0');
        return node;
    }

    std::string_view m_text;
    size_t m_nPos = 0;
};

// The text after "name=" up to the next ';'.
std::string_view Setting(std::string_view text, std::string_view name)
{
    // Only the first occurrence counts, and the value runs to ';' or the end of the text. For
    // "nplurals=2; plural=(n != 1);" this gives "2" and "(n != 1)".
    const size_t nAt = text.find(name);
    if (nAt == std::string_view::npos)
        return {};
    std::string_view value = text.substr(nAt + name.size());
    return value.substr(0, value.find(';'));
}

}  // namespace

CPluralRule::CPluralRule(std::string_view pluralForms)
{
    const std::string_view forms = Setting(pluralForms, "nplurals=");
    const std::string_view rule = Setting(pluralForms, "plural=");
    unsigned nForms = 0;
    // Any non-digit is skipped, so " 3" reads as 3.
    for (char c : forms)
        if (std::isdigit(static_cast<unsigned char>(c)))
            nForms = nForms * 10 + (c - '0');
    std::unique_ptr<SNode> expression = CExpressionReader(rule).ReadAll();
    // The object stays without an expression, and FormFor then uses the fallback rule.
    if (nForms == 0 || nForms > 6 || !expression)
        return;
    m_nForms = nForms;
    m_expression = std::move(expression);
}

// These are defaulted here, where SNode is complete, as unique_ptr needs in order to delete it.
CPluralRule::~CPluralRule() = default;
CPluralRule::CPluralRule(CPluralRule&&) noexcept = default;
CPluralRule& CPluralRule::operator=(CPluralRule&&) noexcept = default;

unsigned CPluralRule::FormFor(uint64_t nCount) const
{
    // For the rule "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 :
    // 2", a count of 21 gives 0, 3 gives 1 and 5 gives 2.
    const uint64_t nForm = m_expression ? m_expression->Evaluate(nCount) : (nCount != 1);
    // A rule that yields 3 with nplurals=2 is clamped to form 1.
    return nForm < m_nForms ? static_cast<unsigned>(nForm) : m_nForms - 1;
}

}  // namespace text
