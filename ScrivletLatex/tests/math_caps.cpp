// The caps a formula must be within to be typeset at all: its length, the cells
// of its environments and how deeply it nests, each read from the source alone.

#include "ScrivletLatex/MathCaps.h"

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// `lastRowEnd` is written after the last row too, as many sources do.
QString matrix(int rows, int columns, const QString& environment = QStringLiteral("pmatrix"),
               const QString& lastRowEnd = {}) {
    // With the default environment, matrix(2, 2) gives \begin{pmatrix}1&1\\1&1\end{pmatrix}: four
    // cells in 36 characters.
    QString tex = QStringLiteral("\\begin{%1}").arg(environment);
    for (int r = 0; r < rows; ++r) {
        // The ampersand goes before every cell but the first, so a row of 20 cells has 19 of them
        // and a one-column row has none.
        for (int c = 0; c < columns; ++c)
            tex += c ? QStringLiteral("&1") : QStringLiteral("1");
        // Row ends stand between rows, so 20 rows have 19 unless the caller passes one more for
        // the last. That extra end must not count as a row: 20 x 20 cells stay at 400.
        tex += r + 1 < rows ? QStringLiteral("\\\\") : lastRowEnd;
    }
    return tex + QStringLiteral("\\end{%1}").arg(environment);
}

// The openers, a single x and the closers, so depth 2 with braces gives {{x}}. Even 41 levels of
// \left( and \right) take only 534 characters, which leaves the nesting cap to decide.
QString nested(const QString& open, const QString& close, int depth) {
    return open.repeated(depth) + u'x' + close.repeated(depth);
}

}  // namespace

// A formula over several caps gets one note, and length is told before cells: 40 x 40 cells are
// over both caps but named too long.
TEST(MathCaps, FormulasOverACapAreNamedByTheFirstCapTheyPass) {
    // The expected notes are compared whole, so the wording and the comma in 2,000 count too.
    const QString tooLong = QStringLiteral("Too long to typeset: over 2,000 characters");
    const QString tooManyCells = QStringLiteral("Too many matrix cells to typeset: over 400");
    const QString tooDeep = QStringLiteral("Nested too deeply to typeset: over 40 levels");
    struct Case {
        const char* what;
        QString source;
        // No value means the formula is within every cap.
        std::optional<QString> note;
    };
    // Caps are inclusive, so cases come in pairs at and just past a limit. Sources meant to test
    // cells or depth stay under 2,000 characters, or the length note would hide theirs. Fifty
    // stray closers before 41 openers must still be too deep: a depth allowed to fall to -50 would
    // end at -9.
    const Case cases[] = {
        {"a plain formula", QStringLiteral("\\frac{a}{b} + \\sqrt{x^2}"), std::nullopt},
        {"2,000 characters", QString(2000, u'x'), std::nullopt},
        {"2,001 characters", QString(2001, u'x'), tooLong},
        {"20 x 20 cells", matrix(20, 20), std::nullopt},
        {"20 x 20 cells, the last row ended too", matrix(20, 20, QStringLiteral("matrix"), QStringLiteral("\\\\")),
         std::nullopt},
        {"20 x 20 cells, the last row ended with spacing and a comment",
         matrix(20, 20, QStringLiteral("array"), QStringLiteral(" \\\\ [2pt] % last\n")), std::nullopt},
        {"20 x 21 cells, the last row ended too", matrix(20, 21, QStringLiteral("matrix"), QStringLiteral("\\\\")),
         tooManyCells},
        {"empty rows are rows", QStringLiteral("\\begin{matrix}") + QStringLiteral("\\\\").repeated(400) + u'x' +
                                    QStringLiteral("\\end{matrix}"), tooManyCells},
        {"cells hidden in a spacing argument", QStringLiteral("\\begin{matrix}\\\\[") +
                                                   QStringLiteral("1&").repeated(450) + QStringLiteral("]\\end{matrix}"),
         tooManyCells},
        {"20 x 21 cells", matrix(20, 21), tooManyCells},
        {"21 x 20 cells of an array", matrix(21, 20, QStringLiteral("array")), tooManyCells},
        {"40 x 40 cells (its length comes first)", matrix(40, 40), tooLong},
        {"200 x 200 cells", matrix(200, 200), tooLong},
        {"cells of several environments add up",
         matrix(10, 20) + u'+' + matrix(10, 20) + u'+' + matrix(1, 1), tooManyCells},
        {"escaped ampersands are characters", QStringLiteral("\\begin{matrix}") + QStringLiteral("\\&").repeated(500) +
                                                  QStringLiteral("\\end{matrix}"), std::nullopt},
        {"ampersands and rows outside environments are not cells",
         QStringLiteral("a&").repeated(300) + QStringLiteral("\\\\").repeated(300), std::nullopt},
        {"commented-out cells", QStringLiteral("\\begin{matrix}1%") + QStringLiteral("&").repeated(500) +
                                    QStringLiteral("\n\\end{matrix}"), std::nullopt},
        {"40 groups deep", nested(QStringLiteral("{"), QStringLiteral("}"), 40), std::nullopt},
        {"41 groups deep", nested(QStringLiteral("{"), QStringLiteral("}"), 41), tooDeep},
        {"41 delimiter pairs deep", nested(QStringLiteral("\\left("), QStringLiteral("\\right)"), 41), tooDeep},
        {"41 fractions deep", nested(QStringLiteral("\\frac{1}{"), QStringLiteral("}"), 41), tooDeep},
        {"many groups side by side", QStringLiteral("{x}").repeated(600), std::nullopt},
        {"stray closers do not hide depth", QStringLiteral("}").repeated(50) + nested(QStringLiteral("{"), QStringLiteral("}"), 41),
         tooDeep},
        {"a trailing backslash", QStringLiteral("x\\"), std::nullopt},
    };
    // EXPECT_EQ goes on after a mismatch, so one run reports each failing case by its description.
    for (const Case& c : cases)
        EXPECT_EQ(mathCapNote(c.source), c.note) << c.what;
}

TEST(MathCaps, CapsAreTheCallersToSet) {
    MathCaps caps;
    caps.sourceLength = 10;
    caps.matrixCells = 3;
    caps.nesting = 2;
    EXPECT_EQ(mathCapNote(QString(11, u'x'), caps), QStringLiteral("Too long to typeset: over 10 characters"));
    // The 36 characters of the 2 x 2 matrix would pass a length cap of 10 and get that note
    // instead of the one for its four cells.
    caps.sourceLength = 1000;
    EXPECT_EQ(mathCapNote(matrix(2, 2), caps), QStringLiteral("Too many matrix cells to typeset: over 3"));
    // Two levels equal the cap and pass; the third, below, is over it.
    EXPECT_EQ(mathCapNote(QStringLiteral("{{x}}"), caps), std::nullopt);
    EXPECT_EQ(mathCapNote(QStringLiteral("{{{x}}}"), caps), QStringLiteral("Nested too deeply to typeset: over 2 levels"));
}
