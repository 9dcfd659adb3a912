/*
 * Paints one text block and answers where its characters, lines and pictures stand, from three
 * sources that must agree: the block's QTextLayout for glyph positions, the document layout's slot
 * for line boxes and height, and the text storage for attributes. An environment gathered
 * beforehand carries theme, appearance, selection and scale into the drawing, so the painting
 * steps need not ask the host. They walk runs of an attribute, turn a run's first character into a
 * baseline point or a line box, and hand the numbers to FragmentGeometry. Coordinates are local to
 * the block's frame until an origin of (0, top) is added. The block must be laid out first, since
 * its slot and lines are read here and never made.
 */
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"

#include "ScrivletCore/Layout/CheckboxSymbols.h"
#include "ScrivletCore/Layout/FragmentGeometry.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownLayoutHost.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/Providers.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace scrivlet {

namespace {

using Key = QString;

// Calls `visit` for every run of equal values of `key` over `range` (runs of
// neighbouring storage runs that hold the same value count as one).
void enumerateAttribute(const MarkdownTextStorage& storage, TextRange range, const Key& key,
                        const std::function<void(const QVariant&, TextRange)>& visit) {
    // Merging matters because callers draw one thing per visit: a formula whose source is split by
    // a font change would otherwise be painted twice. Runs without the attribute are not visited
    // but do end a run. With value A on 0–2 and 3–4, nothing on 5–8 and A again on 9, the visits
    // are {0, 5} and {9, 1}.
    QVariant current;
    // The length of 0 marks that nothing has been collected yet, so the first storage run neither
    // extends nor reports this placeholder.
    TextRange run{range.location, 0};
    for (const MarkdownTextStorage::Run& part : storage.runs(range)) {
        const QVariant value = part.attributes->value(key);
        if (run.length > 0 && value == current && value.isValid()) {
            run.length += part.range.length;
            continue;
        }
        if (run.length > 0 && current.isValid())
            visit(current, run);
        current = value;
        run = part.range;
    }
    // The loop reports a run when the next one differs, so the last one is still pending here; an
    // empty range leaves nothing to report.
    if (run.length > 0 && current.isValid())
        visit(current, run);
}

// Stops at the first run the probe accepts. The probe also sees runs without the attribute, as an
// invalid QVariant, and has to answer false for them unless absence is what it looks for.
bool anyRun(const MarkdownTextStorage& storage, TextRange range, const Key& key,
            const std::function<bool(const QVariant&)>& probe) {
    for (const MarkdownTextStorage::Run& part : storage.runs(range)) {
        if (probe(part.attributes->value(key)))
            return true;
    }
    return false;
}

// Ranges are half-open, so touching ones do not meet: {0, 5} and {5, 3} give 5 < 5. An empty range
// meets nothing, even inside the other one.
bool intersects(TextRange a, TextRange b) { return std::max(a.location, b.location) < std::min(a.end(), b.end()); }

}  // namespace

// These two adapt the attribute readers to anyRun. The integer probe accepts 0 and negative levels
// too, so a caller that needs a positive level has to test the value itself.
bool MarkdownTextLayoutFragment::trueFlagProbe(const QVariant& value) { return isTrueFlag(value); }
bool MarkdownTextLayoutFragment::integerProbe(const QVariant& value) { return integerValue(value).has_value(); }

// Collected as plain values, so one environment can serve many fragments of the same paint and
// they agree on colours and selection. It is a snapshot: after a change of theme, selection or
// screen a new one is needed.
FragmentEnvironment FragmentEnvironment::of(const MarkdownLayoutHost* host) {
    FragmentEnvironment environment;
    environment.appearance = MarkdownPlatform::currentAppearance();
    environment.codeBackground = PlainTextSyntaxHighlighter().backgroundColor();
    if (!host)
        return environment;
    const MarkdownEditorConfiguration& configuration = host->configuration();
    environment.theme = configuration.theme;
    environment.checkbox = configuration.checkbox;
    // A configuration without a highlighter keeps the plain highlighter's colour set above, so
    // code blocks are still recognised by their background.
    if (configuration.services.syntaxHighlighter)
        environment.codeBackground = configuration.services.syntaxHighlighter->backgroundColor();
    environment.selectedRanges = host->selectedRanges();
    environment.viewFont = host->font();
    // The window's own ratio wins. A view without a window takes the primary screen's, and without
    // a screen the environment's initial scale stays.
    if (const std::optional<double> scale = host->backingScaleFactor())
        environment.scale = *scale;
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        environment.scale = screen->devicePixelRatio();
    return environment;
}

// The height is written as a minimum line height, the form in which the layout takes it from any
// paragraph. A natural height of 16.3 with an extra spacing of 4 gives ceil(16.3) + 4 = 21, and
// with a spacing factor of 0.5 the space after is ceil(8.15) = 9. Rounding up before adding keeps
// the font's own height from being cut.
std::optional<TextAttributes> MarkdownTextLayoutFragment::extraLineFragmentAttributes(const MarkdownLayoutHost* host) {
    if (!host)
        return std::nullopt;
    const MarkdownEditorConfiguration& configuration = host->configuration();
    const QFont font = host->baseFont();
    const QFontMetricsF metrics(font);
    const double h = metrics.ascent() + metrics.descent() + metrics.leading();
    TextParagraphStyle style;
    style.minimumLineHeight = std::ceil(h) + configuration.paragraph.lineHeightExtraSpacing;
    style.paragraphSpacing = std::ceil(h * configuration.paragraph.spacingFactor);
    style.paragraphSpacingBefore = 0;
    TextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = configuration.theme.bodyText;
    attributes.paragraphStyle = shareParagraphStyle(style);
    return attributes;
}

// The top is read once, here, while heights and lines are looked up again at each call. A fragment
// kept across an edit or a new width would therefore mix an old top with new lines; make one when
// it is needed and drop it.
MarkdownTextLayoutFragment::MarkdownTextLayoutFragment(const MarkdownDocumentLayout& layout, const QTextBlock& block)
    : layout_(layout), block_(block), top_(layout.blockTop(block.blockNumber())) {}

// A block's length counts its separator, but the last block's closing separator is not text of the
// storage, so the end is cut to the storage's length. For "ab\ncd" the second block starts at 3
// with length 3, and min(6, 5) gives {3, 2}. An empty block after a final line break has no range,
// and callers must be ready for that.
std::optional<TextRange> MarkdownTextLayoutFragment::range() const {
    const qsizetype start = block_.position();
    const qsizetype end = std::min<qsizetype>(start + block_.length(), layout_.textStorage().length());
    if (end <= start)
        return std::nullopt;
    return TextRange{start, end - start};
}

QRectF MarkdownTextLayoutFragment::layoutFragmentFrame() const {
    const auto& slot = layout_.slots_[size_t(block_.blockNumber())];
    return {0, top_, layout_.containerWidth(), slot.height};
}

// Slot and QTextLayout are two separate records of the lines. Taking the smaller count keeps an
// index below it valid in both, which lineBox and characterPoint rely on.
int MarkdownTextLayoutFragment::lineCount() const {
    return std::min(int(layout_.slots_[size_t(block_.blockNumber())].lines.size()), block_.layout()->lineCount());
}

// Horizontal extent comes from the QTextLine, vertical extent from the slot, because the box
// height follows the paragraph's minimum and maximum and the QTextLine's own height does not. The
// width is the width given to the line, not that of its text. The result is relative to the
// frame's top, and the line must be below lineCount().
QRectF MarkdownTextLayoutFragment::lineBox(int line) const {
    const auto& box = layout_.slots_[size_t(block_.blockNumber())].lines[size_t(line)];
    const QTextLine textLine = block_.layout()->lineAt(line);
    return {layout_.lineFragmentPadding() + textLine.x(), box.top, textLine.width(), box.height};
}

int MarkdownTextLayoutFragment::lineOf(qsizetype r) const {
    const int count = lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = block_.layout()->lineAt(i);
        if (r >= line.textStart() && (r < line.textStart() + line.textLength() || i + 1 == count))
            return r < block_.length() ? i : -1;
    }
    return -1;
}

// Gives the point on the baseline at the character's leading edge, which in right-to-left text is
// its right edge; callers that need a left edge must shift it. The index is a document position,
// turned into one within the block first. The line height is written only when a point is found,
// so the caller has to initialise it.
std::optional<QPointF> MarkdownTextLayoutFragment::characterPoint(qsizetype index, QPointF origin,
                                                                  double* lineHeight) const {
    const qsizetype r = index - block_.position();
    if (r < 0)
        return std::nullopt;
    const int i = lineOf(r);
    if (i < 0)
        return std::nullopt;
    const QTextLine line = block_.layout()->lineAt(i);
    if (lineHeight)
        *lineHeight = layout_.slots_[size_t(block_.blockNumber())].lines[size_t(i)].height;
    const int cursor = int(std::min<qsizetype>(r, block_.length() - 1));
    return QPointF(origin.x() + layout_.lineFragmentPadding() + line.cursorToX(cursor),
                   origin.y() + line.y() + line.ascent());
}

std::optional<QRectF> MarkdownTextLayoutFragment::lineFrame(qsizetype r, QPointF origin) const {
    const int i = lineOf(r);
    if (i < 0)
        return std::nullopt;
    return lineBox(i).translated(origin);
}

// Colours may reach the storage and the theme by different routes and differ slightly by rounding,
// so each channel may be off by less than 0.03, about 7 steps of 255: 240 matches 247 (0.027) but
// not 248 (0.031). Alpha is not compared. An invalid colour matches nothing, not even another
// invalid one.
bool MarkdownTextLayoutFragment::isCodeBackground(const QColor& color, const QColor& codeBackground) {
    if (!color.isValid() || !codeBackground.isValid())
        return false;
    const QColor a = color.toRgb();
    const QColor b = codeBackground.toRgb();
    return std::abs(a.redF() - b.redF()) < 0.03 && std::abs(a.greenF() - b.greenF()) < 0.03 &&
           std::abs(a.blueF() - b.blueF()) < 0.03;
}

// The block's first character decides for the whole block. Both colours are resolved for the same
// appearance, since a dynamic colour compared across light and dark would not match.
bool MarkdownTextLayoutFragment::hasCodeBackground(const FragmentEnvironment& environment) const {
    const std::optional<TextRange> own = range();
    if (!own)
        return false;
    const std::optional<MarkdownColor>& color = layout_.textStorage().attributes(own->location).backgroundColor;
    return color && isCodeBackground(color->resolved(environment.appearance),
                                     environment.codeBackground.resolved(environment.appearance));
}

// The character's own font comes first, then the view's, then the system's general one, so markers
// can be measured even where the text carries no font or the layout has no host.
QFont MarkdownTextLayoutFragment::fontAt(qsizetype index, const FragmentEnvironment& environment) const {
    if (const std::optional<QFont>& font = layout_.textStorage().attributes(index).font)
        return *font;
    if (environment.viewFont)
        return *environment.viewFont;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// One shared character is enough: a marker at {10, 3} counts as hidden when {12, 1} is selected. A
// caret has length 0 and leaves the marker's drawing in place.
bool MarkdownTextLayoutFragment::selectionHides(TextRange run, const FragmentEnvironment& environment) const {
    return std::any_of(environment.selectedRanges.begin(), environment.selectedRanges.end(),
                       [&](const TextRange& selected) { return selected.length > 0 && intersects(run, selected); });
}

// The anchor is the first character of the formula's run and must carry the picture. Both the
// drawing and the bounds use this one calculation, so the area reported for painting matches where
// the picture lands.
std::optional<QRectF> MarkdownTextLayoutFragment::blockImageFrame(qsizetype anchor, qsizetype length,
                                                                   QPointF origin) const {
    const MarkdownTextStorage& storage = layout_.textStorage();
    const TextAttributes& attributes = storage.attributes(anchor);
    const QVariant image = attributes.value(MarkdownAttributeKey::latexRenderedImage);
    if (image.typeId() != QMetaType::QImage)
        return std::nullopt;
    double pointLineHeight = 0;
    const std::optional<QPointF> point = characterPoint(anchor, origin, &pointLineHeight);
    if (!point)
        return std::nullopt;
    const QVariant bounds = attributes.value(MarkdownAttributeKey::latexImageBounds);
    const QImage picture = image.value<QImage>();
    // Stored bounds win. Otherwise the picture's size is taken in layout units rather than pixels:
    // 400 by 200 pixels at a device pixel ratio of 2 count as 200 by 100.
    const QRectF size = bounds.typeId() == QMetaType::QRectF ? bounds.toRectF()
                                                             : QRectF(QPointF(0, 0), picture.deviceIndependentSize());
    const qsizetype r = anchor - block_.position();
    const std::optional<QRectF> first = lineFrame(r, origin);
    // The last line is looked up separately because the formula's source may wrap over several
    // lines. The max keeps an empty run on its anchor, where r + length - 1 would point one
    // character before it.
    const std::optional<QRectF> last = lineFrame(std::max(r, r + length - 1), origin);
    return FragmentGeometry::blockImageRect(*point, pointLineHeight, first, last, size,
                                            floatValue(attributes.value(MarkdownAttributeKey::latexBlockOffsetY)));
}

// The result is measured from the frame's top, unlike the drawing methods, which work in document
// coordinates. What is drawn outside the frame has to be counted here, or a repaint limited to
// these bounds would leave parts of it behind.
QRectF MarkdownTextLayoutFragment::renderingSurfaceBounds(const FragmentEnvironment& environment) const {
    const auto& slot = layout_.slots_[size_t(block_.blockNumber())];
    QRectF surface = block_.layout()->boundingRect().translated(layout_.lineFragmentPadding(), 0);
    surface = surface.united(QRectF(surface.x(), 0, surface.width(), slot.height));
    const std::optional<TextRange> own = range();
    if (!own)
        return surface;
    const MarkdownTextStorage& storage = layout_.textStorage();
    if (hasCodeBackground(environment) || anyRun(storage, *own, MarkdownAttributeKey::thematicBreak, trueFlagProbe) ||
        anyRun(storage, *own, MarkdownAttributeKey::blockquoteLevel, integerProbe)) {
        // The band, the rules and the quote bars are placed against the container and not the
        // text, so the bounds must span it. The right edge does not move when the left one goes to
        // 0, so with an unbounded container the width up to that edge still covers the text.
        surface.setX(0);
        surface.setWidth(layout_.containerWidth() > 0 ? layout_.containerWidth() : surface.right());
    }
    enumerateAttribute(storage, *own, MarkdownAttributeKey::latexRenderedImage, [&](const QVariant& value, TextRange run) {
        const TextAttributes& attributes = storage.attributes(run.location);
        if (value.typeId() != QMetaType::QImage || !isTrueFlag(attributes.value(MarkdownAttributeKey::latexIsBlock)) ||
            attributes.custom.contains(MarkdownAttributeKey::scrollableBlockNaturalWidth))
            return;
        // The frame is computed at the block's place in the document and then moved back: with a
        // top of 300, a picture from 320 to 400 adds 20 to 100 here.
        if (const std::optional<QRectF> frame = blockImageFrame(run.location, run.length, QPointF(0, top_)))
            surface = surface.united(frame->translated(0, -top_));
    });
    return surface;
}

// --- Drawing ------------------------------------------------------------------

void MarkdownTextLayoutFragment::draw(QPainter& painter, const QAbstractTextDocumentLayout::PaintContext& context,
                                      const FragmentEnvironment& environment) const {
    // The order is the stacking, from back to front. The band is opaque to what lies beneath it
    // and so must come before pictures and text, while checkboxes, bullets, rules and bars come
    // after the glyphs to stand over the marker characters.
    const QPointF origin(0, top_);
    drawCodeBackground(painter, origin, environment, context);
    drawLatexImages(painter, origin);
    drawGlyphs(painter, origin, context, environment);
    drawTaskCheckboxes(painter, origin, environment);
    drawBullets(painter, origin, environment);
    drawThematicBreaks(painter, origin, environment);
    drawBlockquoteBars(painter, origin, environment);
}

void MarkdownTextLayoutFragment::drawCodeBackground(QPainter& painter, QPointF origin,
                                                    const FragmentEnvironment& environment,
                                                    const QAbstractTextDocumentLayout::PaintContext& context) const {
    if (!hasCodeBackground(environment))
        return;
    // The optional can be dereferenced because hasCodeBackground has just found a colour on this
    // same first character.
    const QColor color =
        layout_.textStorage().attributes(block_.position()).backgroundColor->resolved(environment.appearance);
    const auto& slot = layout_.slots_[size_t(block_.blockNumber())];
    double height = slot.height;
    const QTextLayout* text = block_.layout();
    // An empty last line is left out of the band: with a height of 54 and a last box of 18 the
    // band covers 36. A single empty line keeps its height, since a block of one line would
    // otherwise have no band.
    if (text->lineCount() >= 2 && text->lineAt(text->lineCount() - 1).textLength() == 0 && !slot.lines.empty())
        height -= slot.lines.back().height;
    const double width = layout_.containerWidth() > 0 ? layout_.containerWidth() : text->maximumWidth();
    const QRectF band = FragmentGeometry::codeBand(origin.x(), origin.y(), height, width, environment.scale);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(band);
    // Selected text shows the selection instead of the band.
    const qsizetype start = block_.position();
    for (const QAbstractTextDocumentLayout::Selection& selection : context.selections) {
        const qsizetype from = std::max<qsizetype>(selection.cursor.selectionStart(), start);
        const qsizetype to = std::min<qsizetype>(selection.cursor.selectionEnd(), start + block_.length());
        if (from >= to)
            continue;
        for (const QRectF& segment : layout_.segmentRects({from, to - from})) {
            // The hole takes its sides from the selected text but its height from the band, so no
            // strip of band colour stays above or below. It is cut to the band because, under the
            // odd-even rule, a part outside would be filled instead of left out.
            const QRectF hole = QRectF(segment.x() + origin.x(), band.top(), segment.width(), band.height()) & band;
            if (!hole.isEmpty())
                path.addRect(hole);
        }
    }
    painter.save();
    painter.fillPath(path, color);
    painter.restore();
}

// Pictures are placed from the first character of their run. A display formula goes through
// blockImageFrame, which looks at the lines its source covers; an inline one stands on the
// baseline at its character's point. When the character has no place in the block the picture is
// skipped.
void MarkdownTextLayoutFragment::drawLatexImages(QPainter& painter, QPointF origin) const {
    const std::optional<TextRange> own = range();
    if (!own)
        return;
    const MarkdownTextStorage& storage = layout_.textStorage();
    enumerateAttribute(storage, *own, MarkdownAttributeKey::latexRenderedImage, [&](const QVariant& value, TextRange run) {
        if (value.typeId() != QMetaType::QImage)
            return;
        const TextAttributes& attributes = storage.attributes(run.location);
        // Scrollable blocks are drawn by the editor views in their overlays.
        if (attributes.custom.contains(MarkdownAttributeKey::scrollableBlockNaturalWidth))
            return;
        const QImage image = value.value<QImage>();
        std::optional<QRectF> rect;
        if (isTrueFlag(attributes.value(MarkdownAttributeKey::latexIsBlock))) {
            rect = blockImageFrame(run.location, run.length, origin);
        } else if (const std::optional<QPointF> point = characterPoint(run.location, origin)) {
            const QVariant bounds = attributes.value(MarkdownAttributeKey::latexImageBounds);
            rect = FragmentGeometry::inlineImageRect(
                *point, bounds.typeId() == QMetaType::QRectF ? bounds.toRectF()
                                                              : QRectF(QPointF(0, 0), image.deviceIndependentSize()));
        }
        if (!rect)
            return;
        painter.save();
        // The target rectangle may differ from the picture's pixel size, so it is scaled smoothly.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(*rect, image);
        painter.restore();
    });
}

void MarkdownTextLayoutFragment::drawGlyphs(QPainter& painter, QPointF origin,
                                            const QAbstractTextDocumentLayout::PaintContext& context,
                                            const FragmentEnvironment& environment) const {
    QTextLayout* text = block_.layout();
    const qsizetype start = block_.position();
    // The separator is left out of what is drawn as text. In an empty block this equals the start,
    // which makes the ranges below empty.
    const qsizetype textEnd = start + block_.length() - 1;
    // A selection paints its background only: hidden text stays hidden.
    QList<QTextLayout::FormatRange> selections;
    for (const QAbstractTextDocumentLayout::Selection& selection : context.selections) {
        const qsizetype from = std::max<qsizetype>(selection.cursor.selectionStart(), start);
        const qsizetype to = std::min<qsizetype>(selection.cursor.selectionEnd(), textEnd);
        if (from >= to)
            continue;
        QTextCharFormat format = selection.format;
        format.clearForeground();
        selections.append({int(from - start), int(to - from), format});
    }
    // Find highlights stay over a selection (the current match is selected) and
    // take dark text, legible on their colour in either appearance.
    const QColor current = environment.theme.findCurrentMatchHighlight.resolved(environment.appearance);
    // Highlights are recognised by their background colour, as the storage has no attribute of
    // their own for them. The current match is compared with its alpha, the other matches without
    // it, because QColor::rgb() reports an opaque colour. They are appended after the selections,
    // and QTextLayout paints later ranges over earlier ones.
    const QColor other = environment.theme.findMatchHighlight.resolved(environment.appearance);
    for (const MarkdownTextStorage::Run& run : layout_.textStorage().runs({start, textEnd - start})) {
        const std::optional<MarkdownColor>& background = run.attributes->backgroundColor;
        if (!background)
            continue;
        const QColor colour = background->resolved(environment.appearance);
        if (colour != current && colour.rgb() != other.rgb())
            continue;
        QTextCharFormat format;
        format.setBackground(colour);
        const std::optional<MarkdownColor>& foreground = run.attributes->foregroundColor;
        // Text whose own colour is fully transparent is concealed syntax; giving it the dark
        // colour would make it appear inside a match.
        if (!foreground || foreground->resolved(environment.appearance).alpha() > 0)
            format.setForeground(QColor(0, 0, 0, 217));
        selections.append({int(run.range.location - start), int(run.range.length), format});
    }
    painter.save();
    // The pen colours the characters whose format names no colour of its own.
    painter.setPen(environment.theme.bodyText.resolved(environment.appearance));
    // The offset is zero because the QTextLayout already carries its place in the document; adding
    // the origin would count the block's top twice.
    text->draw(&painter, QPointF(0, 0), selections, context.clip.isValid() ? context.clip : QRectF());

    const MarkdownTextStorage& storage = layout_.textStorage();
    // Draws one stroke per line the run touches, cut to that line. In a block starting at 100 with
    // a first line of 8 characters, the run {105, 10} gives 5 to 8 on the first line and 8 to 15
    // on the second. The offset counts down from the baseline. Min and max put the ends in order,
    // because in right-to-left text the later character lies further left.
    const auto strokeRuns = [&](TextRange run, const QColor& color, double offset, double width, bool wavy) {
        for (int i = 0; i < lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            const qsizetype from = std::max<qsizetype>(run.location - start, line.textStart());
            const qsizetype to = std::min<qsizetype>(run.end() - start, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const double x1 = layout_.lineFragmentPadding() + line.cursorToX(int(from));
            const double x2 = layout_.lineFragmentPadding() + line.cursorToX(int(to));
            const double y = origin.y() + line.y() + line.ascent() + offset;
            QPainterPath path(QPointF(std::min(x1, x2), y));
            if (wavy) {
                bool up = true;
                // The wave moves 2 units at a time and alternates about the line: from x = 10 to
                // 18 it passes y at 10, y - 1 at 12, y + 1 at 14, y - 1 at 16 and y + 1 at 18.
                for (double x = std::min(x1, x2) + 2; x <= std::max(x1, x2); x += 2, up = !up)
                    path.lineTo(x, y + (up ? -1 : 1));
            } else {
                path.lineTo(std::max(x1, x2), y);
            }
            painter.setPen(QPen(color, width));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    };
    for (const MarkdownTextStorage::Run& run : storage.runs({start, textEnd - start})) {
        const TextAttributes& attributes = *run.attributes;
        if (!attributes.strikethroughStyle || *attributes.strikethroughStyle == 0)
            continue;
        const QFontMetricsF metrics(attributes.font.value_or(layout_.fallbackFont()));
        const MarkdownColor color = attributes.strikethroughColor
                                        ? *attributes.strikethroughColor
                                        : attributes.foregroundColor.value_or(environment.theme.bodyText);
        // strikeOutPos() counts upwards from the baseline while y grows downwards, hence the minus
        // sign. A width below 1 is raised so that small fonts keep a visible line.
        strokeRuns(run.range, color.resolved(environment.appearance), -metrics.strikeOutPos(),
                   std::max(metrics.lineWidth(), 1.0), false);
    }
    for (const TextRange& mark : layout_.spellingMarks()) {
        // Marks are held for the whole document and may reach beyond this block; the test skips
        // those elsewhere, and strokeRuns cuts the others to the block's lines.
        if (intersects(mark, {start, textEnd - start}))
            strokeRuns(mark, QColor(255, 59, 48), 2.5, 1, true);
    }
    // The view hides the caret by giving it no width (a selection, a display
    // formula drawn as a picture, a read-only view). The caret spans the text
    // segment it stands in (its character's font), not the whole line, so beside
    // a formula or picture drawn below its source line it stays a text caret.
    const QVariant cursorWidth = layout_.property("cursorWidth");
    const int caretWidth = cursorWidth.isValid() ? cursorWidth.toInt() : 1;
    // The end is included so that the caret can stand after the last character. A block at 10 with
    // length 6 answers for 10 to 15 and the next one starts at 16, so two blocks never draw the
    // same caret. A negative position, meaning no caret, fails the first test.
    if (caretWidth > 0 && context.cursorPosition >= start && context.cursorPosition <= textEnd) {
        painter.setPen(environment.theme.caretColor().resolved(environment.appearance));
        text->drawCursor(&painter, QPointF(0, 0), int(context.cursorPosition - start), caretWidth);
    }
    painter.restore();
}

void MarkdownTextLayoutFragment::drawTaskCheckboxes(QPainter& painter, QPointF origin,
                                                    const FragmentEnvironment& environment) const {
    const std::optional<TextRange> own = range();
    if (!own)
        return;
    const MarkdownEditorTheme& theme = environment.theme;
    enumerateAttribute(layout_.textStorage(), *own, MarkdownAttributeKey::taskCheckbox,
                       [&](const QVariant& value, TextRange run) {
        // The type is tested and not the truth of the value: false is an unchecked box that still
        // has to be drawn, while a missing or odd value draws nothing.
        if (value.typeId() != QMetaType::Bool || selectionHides(run, environment))
            return;
        const bool checked = value.toBool();
        const std::optional<QPointF> point = characterPoint(run.location, origin);
        if (!point)
            return;
        const QFontMetricsF metrics(fontAt(run.location, environment));
        // Measured on a fixed unchecked marker whatever the text holds, so a box keeps its size
        // and place when it is ticked.
        const double markerWidth = metrics.horizontalAdvance(QStringLiteral("[ ]"));
        const CheckboxStyle& style = environment.checkbox;
        const double size = FragmentGeometry::checkboxSize(metrics.ascent(), metrics.descent(), markerWidth,
                                                           style.sizeFromFontHeightFactor,
                                                           style.sizeFromMarkerWidthFactor);
        // In a right-to-left item the box stands right of its text, the marker's
        // point on its right edge, and clear of the text by 0.4 em.
        const bool rightToLeft = block_.layout()->textOption().textDirection() == Qt::RightToLeft;
        QPointF at = *point;
        if (rightToLeft) {
            at.rx() -= markerWidth;
            const QString line = block_.text();
            qsizetype content = run.end() - block_.position();
            while (content < line.size() && (line[content] == u' ' || line[content] == u'\t'))
                ++content;
            // The first character after the marker's blanks sets the limit. With the marker's
            // point at 200 and a width of 18 the box would start at 182; text whose right edge is
            // at 180 in a 15 pixel font needs 180 + 6 = 186, so it moves there. If nothing follows
            // the blanks, the end of the text is used.
            if (const std::optional<QPointF> text = characterPoint(block_.position() + content, origin))
                at.setX(std::max(at.x(), text->x() + 0.4 * QFontInfo(fontAt(run.location, environment)).pixelSize()));
        }
        const std::optional<QRectF> rect = FragmentGeometry::checkboxIconRect(
            at, metrics.ascent(), metrics.descent(), markerWidth, size, environment.scale);
        if (!rect)
            return;
        const QColor mark = MarkdownColor::controlBackgroundColor().resolved(environment.appearance);
        const auto colour = [&](const MarkdownColor& color) { return color.resolved(environment.appearance); };
        switch (style.shape) {
        case CheckboxStyle::Shape::square:
            drawCheckboxSymbol(painter, checked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                               *rect, colour(checked ? theme.bodyText : theme.mutedText), mark);
            break;
        case CheckboxStyle::Shape::circle:
            drawCheckboxSymbol(painter, checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                               *rect, colour(checked ? theme.link : theme.mutedText), mark);
            break;
        case CheckboxStyle::Shape::roundedSquare:
            drawRoundedSquareCheckbox(painter, checked, colour(checked ? theme.bodyText : theme.mutedText), *rect,
                                      style.cornerRadiusFactor, mark);
            break;
        }
    });
}

void MarkdownTextLayoutFragment::drawBullets(QPainter& painter, QPointF origin,
                                             const FragmentEnvironment& environment) const {
    const std::optional<TextRange> own = range();
    if (!own)
        return;
    enumerateAttribute(layout_.textStorage(), *own, MarkdownAttributeKey::bulletListMarker,
                       [&](const QVariant& value, TextRange run) {
        if (!isTrueFlag(value) || selectionHides(run, environment))
            return;
        const std::optional<QPointF> point = characterPoint(run.location, origin);
        if (!point)
            return;
        const QFont font = fontAt(run.location, environment);
        const QFontMetricsF metrics(font);
        const QString marker = block_.text().mid(run.location - block_.position(), run.length);
        const QString bullet = QStringLiteral("\u2022");
        const double markerWidth = metrics.horizontalAdvance(marker);
        const double bulletWidth = metrics.horizontalAdvance(bullet);
        // In a right-to-left item the marker stands right of its text, its point
        // on its right edge.
        const bool rightToLeft = block_.layout()->textOption().textDirection() == Qt::RightToLeft;
        // The marker's point is its left edge in left-to-right text but its right edge in
        // right-to-left text, so the latter is shifted by the marker's width to hand over a left
        // edge in both cases.
        QPointF at = FragmentGeometry::bulletOrigin(rightToLeft ? *point - QPointF(markerWidth, 0) : *point,
                                                    markerWidth, bulletWidth, metrics.ascent());
        // A bullet wider than the marker must not close up on the item's text: it
        // keeps a gap of 0.4 em before the first character after the marker's blanks.
        const QString line = block_.text();
        qsizetype content = run.end() - block_.position();
        while (content < line.size() && (line[content] == u' ' || line[content] == u'\t'))
            ++content;
        if (const std::optional<QPointF> text = characterPoint(block_.position() + content, origin)) {
            const double gap = 0.4 * QFontInfo(font).pixelSize();
            if (rightToLeft)
                at.setX(std::max(at.x(), text->x() + gap));
            else
                at.setX(std::min(at.x(), text->x() - gap - bulletWidth));
        }
        painter.save();
        painter.setFont(font);
        painter.setPen(environment.theme.bodyText.resolved(environment.appearance));
        // The computed origin is the bullet's top, whereas drawText expects a baseline, so the
        // ascent is added back.
        painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), bullet);
        painter.restore();
    });
}

void MarkdownTextLayoutFragment::drawThematicBreaks(QPainter& painter, QPointF origin,
                                                    const FragmentEnvironment& environment) const {
    const std::optional<TextRange> own = range();
    const MarkdownTextStorage& storage = layout_.textStorage();
    // This early exit spares ordinary blocks the walk over their lines; the flag is then tested
    // line by line.
    if (!own || !anyRun(storage, *own, MarkdownAttributeKey::thematicBreak, trueFlagProbe))
        return;
    const MarkdownEditorTheme& theme = environment.theme;
    const QColor color = (theme.rule ? *theme.rule : theme.strikethroughColor.withAlphaComponent(0.4))
                             .resolved(environment.appearance);
    const double width = layout_.containerWidth() > 0 ? layout_.containerWidth() : block_.layout()->maximumWidth();
    for (int i = 0; i < lineCount(); ++i) {
        const qsizetype index = block_.position() + block_.layout()->lineAt(i).textStart();
        // An empty last line starts where the text ends, so its index can equal the storage's
        // length, and there is no attribute to read there.
        if (index >= storage.length() || !isTrueFlag(storage.attributes(index).value(MarkdownAttributeKey::thematicBreak)))
            continue;
        const QRectF box = lineBox(i).translated(origin);
        painter.fillRect(FragmentGeometry::ruleRect(origin.x(), box.y(), box.height(), width), color);
    }
}

void MarkdownTextLayoutFragment::drawBlockquoteBars(QPainter& painter, QPointF origin,
                                                    const FragmentEnvironment& environment) const {
    const std::optional<TextRange> own = range();
    const MarkdownTextStorage& storage = layout_.textStorage();
    if (!own || !anyRun(storage, *own, MarkdownAttributeKey::blockquoteLevel, integerProbe))
        return;
    const MarkdownEditorTheme& theme = environment.theme;
    const QColor color = (theme.blockquoteBar ? *theme.blockquoteBar : theme.mutedText.withAlphaComponent(0.5))
                             .resolved(environment.appearance);
    // The level is read from the first character of each line, so lines of one block may carry
    // different numbers of bars. The count comes from the text's nesting and is turned into
    // rectangles by FragmentGeometry.
    for (int i = 0; i < lineCount(); ++i) {
        const qsizetype index = block_.position() + block_.layout()->lineAt(i).textStart();
        if (index >= storage.length())
            continue;
        const std::optional<qint64> level =
            integerValue(storage.attributes(index).value(MarkdownAttributeKey::blockquoteLevel));
        // A level of 0 passes the probe above but stands for no bar.
        if (!level || *level <= 0)
            continue;
        const QRectF box = lineBox(i).translated(origin);
        // A right-to-left quote is indented from the right: its bars stand there.
        const bool rightToLeft = block_.layout()->textOption().textDirection() == Qt::RightToLeft;
        const double width = layout_.containerWidth() > 0 ? layout_.containerWidth() : block_.layout()->maximumWidth();
        for (QRectF bar : FragmentGeometry::blockquoteBars(origin.x(), box.y(), box.height(), int(*level))) {
            // Mirrors the bar within the container, keeping its distance from the edge: in a width
            // of 600, a bar 3 wide at 10 moves to 600 - 10 - 3 = 587 and ends 10 before the right
            // edge.
            if (rightToLeft)
                bar.moveLeft(origin.x() + width - (bar.left() - origin.x()) - bar.width());
            painter.fillRect(bar, color);
        }
    }
}

}  // namespace scrivlet
