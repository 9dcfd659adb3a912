/*
 * Measures and paints runs of text through one shared layout routine, so a measured height and the
 * drawn lines break at the same places for the same width. The runs are joined into one string
 * with a format range per run, and the lines are stacked downwards from y 0. Drawing paints the
 * lines that fit and, when text was cut, elides the remaining text into the last of them.
 */
#include "ScrivletCore/Styling/PictureText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace scrivlet {

namespace {

// The layout is held by pointer because a QTextLayout cannot be copied or moved, while this struct
// is returned by value.
struct Laid {
    std::unique_ptr<QTextLayout> layout;
    QString text;
};

Laid layOut(const TextRuns& runs, double width) {
    Laid laid;
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : runs) {
        QTextCharFormat format;
        format.setFont(run.font, QTextCharFormat::FontPropertiesAll);
        format.setForeground(run.color);
        // The start is the text length before the run is appended: "ab" and "cde" give {0, 2} and
        // {2, 3}.
        formats.append({int(laid.text.size()), int(run.text.size()), format});
        laid.text += run.text;
    }
    // QTextLayout breaks lines at the separator, not at a line feed. One character replaces one,
    // so the format ranges still fit.
    laid.text.replace(u'\n', QChar::LineSeparator);
    laid.layout = std::make_unique<QTextLayout>(laid.text, runs.isEmpty() ? QFont() : runs.first().font);
    laid.layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    laid.layout->beginLayout();
    double y = 0;
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
        if (width > 0)
            line.setLineWidth(width);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    laid.layout->endLayout();
    return laid;
}

}  // namespace

double naturalTextWidth(const TextRuns& runs) {
    if (runs.isEmpty())
        return 0;
    const Laid laid = layOut(runs, -1);
    return laid.layout->lineCount() ? laid.layout->lineAt(0).naturalTextWidth() : 0;
}

double wrappedTextHeight(const TextRuns& runs, double width) {
    if (runs.isEmpty())
        return 0;
    // A width of 0 or less would make layOut stop wrapping, hence the floor of 1.
    return layOut(runs, std::max(1.0, width)).layout->boundingRect().height();
}

void drawTruncatedText(QPainter& painter, const TextRuns& runs, const QRectF& rect) {
    if (runs.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const Laid laid = layOut(runs, rect.width());
    QTextLayout& layout = *laid.layout;
    int visible = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Three lines of 16 in a height of 40 end at 16, 32 and 48, so two are drawn. The first
        // line is kept even when it is too tall; the clip cuts it.
        if (line.y() + line.height() > rect.height() + 0.5 && i > 0)
            break;
        visible = i + 1;
    }
    if (visible == 0)
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const bool cut = visible < layout.lineCount();
    for (int i = 0; i < visible; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (!(cut && i == visible - 1)) {
            line.draw(&painter, rect.topLeft());
            continue;
        }
        // The last visible line with the rest of the text elided into it, in the
        // font and colour of the run it ends in.
        const int from = line.textStart();
        // With runs starting at 0, 5 and 12, a line starting at 7 picks the run at 5.
        const TextRun* last = &runs.first();
        qsizetype position = 0;
        for (const TextRun& run : runs) {
            if (position <= from)
                last = &run;
            position += run.text.size();
        }
        const QString rest = laid.text.mid(from).replace(QChar::LineSeparator, u' ');
        const QString shown = QFontMetricsF(last->font).elidedText(rest, Qt::ElideRight, rect.width());
        painter.setFont(last->font);
        painter.setPen(last->color);
        // drawText takes the baseline, so the ascent is added to the line's top.
        painter.drawText(QPointF(rect.left(), rect.top() + line.y() + line.ascent()), shown);
    }
    painter.restore();
}

}  // namespace scrivlet
