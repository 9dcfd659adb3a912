#pragma once

// Text rules the formula engine shares: which characters are blanks, numbers
// and letters, user-perceived characters, and the ways texts are compared.
// Pure functions, any thread. Internal to the formula engine.

#include <QString>
#include <QStringView>

#include <vector>

namespace scrivlet::formula_text {

// The Unicode space separators (category Zs) and the tab; line breaks are not blanks.
bool isBlank(char32_t c) noexcept;

// Removes blanks from both ends.
QStringView trimmed(QStringView text) noexcept;

// The code point at `index` and the number of code units it takes (a lone
// surrogate stands for itself).
char32_t codePointAt(QStringView text, qsizetype index, qsizetype* units) noexcept;

// Any Unicode number character (decimal digits of every script, letter-like and
// other numbers such as superscripts and fractions).
bool isNumber(char32_t c) noexcept;
bool isLetter(char32_t c) noexcept;
// Marks that extend the character before them (combining accents and the like).
bool isMark(char32_t c) noexcept;

// The extended grapheme clusters of `text`, as views into it, in order.
std::vector<QStringView> characters(QStringView text);

// Exact text equality as the engine means it: canonically equivalent texts are
// equal, letter case matters.
bool equal(QStringView a, QStringView b);

// -1, 0 or 1: the texts compared after case folding, independent of any locale.
int compareIgnoringCase(QStringView a, QStringView b);

// Full Unicode case mapping without a locale (so "ß" upper-cases to "SS").
QString upper(QStringView text);
QString lower(QStringView text);

}  // namespace scrivlet::formula_text
