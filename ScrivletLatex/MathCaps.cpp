#include "ScrivletLatex/MathCaps.h"

#include <QLocale>

#include <algorithm>

namespace scrivlet {

namespace {

bool isTexLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Thousands separated the same way whatever the person's locale.
QString groupedNumber(qsizetype n) { return QLocale(QLocale::English).toString(qlonglong(n)); }

struct Shape {
    qsizetype cells = 0;
    int deepest = 0;
};

// Cells are what MathJax lays out one by one inside environments: one per
// environment, one more per "&", and one more per row a "\\" starts. A "\\"
// that ends the last row (nothing but white space, comments or its spacing
// argument before "\end") starts none. Depth counts braces, \left and \begin as
// opening, their partners as closing; a stray closer never takes the depth
// below zero.
Shape shapeOf(QStringView s) {
    Shape shape;
    int depth = 0;
    int environments = 0;
    // A "\\" whose row has shown nothing yet.
    bool rowPending = false;
    const auto open = [&] { shape.deepest = std::max(shape.deepest, ++depth); };
    const auto close = [&] { depth = std::max(0, depth - 1); };
    const auto content = [&] {
        shape.cells += rowPending;
        rowPending = false;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'%') {  // a comment runs to the end of its line
            while (i + 1 < s.size() && s[i + 1] != u'\n')
                ++i;
        } else if (c.isSpace()) {
            continue;
        } else if (c == u'{') {
            content();
            open();
        } else if (c == u'}') {
            content();
            close();
        } else if (c == u'&') {
            content();
            shape.cells += environments > 0;
        } else if (c == u'\\' && i + 1 < s.size()) {
            qsizetype end = i + 1;
            while (end < s.size() && isTexLetter(s[end]))
                ++end;
            const QStringView name = s.mid(i + 1, end - i - 1);
            if (name.isEmpty()) {  // a control symbol: "\\" ends a row, "\{" or "\&" is a character
                if (s[i + 1] == u'\\' && environments > 0) {
                    content();  // the row before, even an empty one
                    rowPending = true;
                    i += 1;
                    // Its spacing argument ("\\[2pt]") is part of it: a length,
                    // nothing that could hide cells.
                    qsizetype next = i + 1;
                    while (next < s.size() && s[next].isSpace())
                        ++next;
                    if (next < s.size() && s[next] == u'[') {
                        qsizetype closing = next + 1;
                        while (closing < s.size() && closing - next <= 16 &&
                               (s[closing].isLetterOrNumber() || QStringView(u" .,+-").contains(s[closing])))
                            ++closing;
                        if (closing < s.size() && s[closing] == u']')
                            i = closing;
                    }
                    continue;
                }
                content();
                i += 1;
                continue;
            }
            if (name == u"end") {
                rowPending = false;
                environments = std::max(0, environments - 1);
                close();
            } else {
                content();
                if (name == u"begin") {
                    ++environments;
                    ++shape.cells;
                    open();
                } else if (name == u"left") {
                    open();
                } else if (name == u"right") {
                    close();
                }
            }
            i = end - 1;
        } else {
            content();
        }
    }
    return shape;
}

}  // namespace

std::optional<QString> mathCapNote(QStringView source, const MathCaps& caps) {
    if (source.size() > caps.sourceLength)
        return QStringLiteral("Too long to typeset: over %1 characters").arg(groupedNumber(caps.sourceLength));
    const Shape shape = shapeOf(source);
    if (shape.cells > caps.matrixCells)
        return QStringLiteral("Too many matrix cells to typeset: over %1").arg(groupedNumber(caps.matrixCells));
    if (shape.deepest > caps.nesting)
        return QStringLiteral("Nested too deeply to typeset: over %1 levels").arg(groupedNumber(caps.nesting));
    return std::nullopt;
}

QString mathDeadlineNote() { return QStringLiteral("Took too long to typeset"); }

}  // namespace scrivlet
