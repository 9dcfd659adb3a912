/*
 * Supplies the character tests, trimming, splitting and comparison that formula code builds on.
 * Plain ASCII text takes a short path in splitting and comparing, and only other text pays for
 * grapheme search or canonical composition. trimmed and characters return views into the caller's
 * text, so that text must outlive their results.
 */
#include "ScrivletCore/Formula/FormulaText.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace scrivlet::formula_text {

namespace {

bool isPlainAscii(QStringView text) noexcept {
    for (QChar c : text) {
        // A carriage return is excluded because it forms one character together with a following
        // line feed, which the unit-by-unit split in characters would break apart.
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

// Canonical composition only when the text could need it.
QString composed(QStringView text) {
    QString s = text.toString();
    return isPlainAscii(text) ? s : s.normalized(QString::NormalizationForm_C);
}

}  // namespace

bool isBlank(char32_t c) noexcept { return c == U'\t' || (c >= 0x20 && QChar::category(c) == QChar::Separator_Space); }

QStringView trimmed(QStringView text) noexcept {
    qsizetype b = 0;
    qsizetype e = text.size();
    // Every space separator lies in the Basic Multilingual Plane.
    while (b < e && isBlank(text[b].unicode()))
        ++b;
    while (e > b && isBlank(text[e - 1].unicode()))
        --e;
    return text.mid(b, e - b);
}

char32_t codePointAt(QStringView text, qsizetype index, qsizetype* units) noexcept {
    // The index must lie inside the text; nothing here checks it.
    const QChar c = text[index];
    if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[index + 1]);
    }
    *units = 1;
    return c.unicode();
}

bool isNumber(char32_t c) noexcept { return QChar::isNumber(c); }
bool isLetter(char32_t c) noexcept { return QChar::isLetter(c); }
bool isMark(char32_t c) noexcept { return QChar::isMark(c); }

std::vector<QStringView> characters(QStringView text) {
    std::vector<QStringView> out;
    out.reserve(size_t(text.size()));
    if (isPlainAscii(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            out.push_back(text.mid(i, 1));
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

bool equal(QStringView a, QStringView b) {
    if (a == b)
        return true;
    // Composition leaves ASCII unchanged, so two such texts that differ cannot be equivalent.
    // Otherwise "e" with a combining acute accent must equal the single letter "é", which needs
    // composing both sides.
    if (isPlainAscii(a) && isPlainAscii(b))
        return false;
    return composed(a) == composed(b);
}

int compareIgnoringCase(QStringView a, QStringView b) {
    const int c = (isPlainAscii(a) && isPlainAscii(b))
                      ? a.compare(b, Qt::CaseInsensitive)
                      : QString::compare(composed(a), composed(b), Qt::CaseInsensitive);
    // Only the sign of the comparison is meaningful, so it is reduced to the three promised
    // values.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The result can be longer than the input, so positions in one do not carry over to the other.
QString upper(QStringView text) { return text.toString().toUpper(); }
QString lower(QStringView text) { return text.toString().toLower(); }

}  // namespace scrivlet::formula_text
