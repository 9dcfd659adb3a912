#pragma once

// Text drawn inside pictures (link cards, property chips): runs of text in their
// own font and colour, wrapped by words, measured from the top of the first line
// with the fonts' leading, and cut to a rectangle with an ellipsis on its last
// visible line. Main thread (fonts).

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace scrivlet {

struct TextRun {
    QString text;
    QFont font;
    QColor color;
};
using TextRuns = QList<TextRun>;

// The width of the runs on one line, unwrapped.
double naturalTextWidth(const TextRuns& runs);
// The height of the runs wrapped by words at `width`.
double wrappedTextHeight(const TextRuns& runs, double width);
// Draws the runs wrapped at the width of `rect`; the lines that do not fit its
// height are left out, and the last line drawn ends in "…" when text was cut.
void drawTruncatedText(QPainter& painter, const TextRuns& runs, const QRectF& rect);

}  // namespace scrivlet
