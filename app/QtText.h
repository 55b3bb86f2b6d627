#pragma once
// A UTF-8 text of ours (a catalog's text, a model's line) as Qt shows it.
#include <string_view>

#include <QString>

inline QString QtText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
