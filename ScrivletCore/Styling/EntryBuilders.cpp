// Entry builders shared by the passes that put a drawing in place of source text.

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <cmath>

namespace scrivlet::MarkdownStyler {

// Counts UTF-16 units and stops at the first surrogate, so half of a pair is not tested as a
// character. For text that is all white space the result is the whole size, so a caller that wants
// a character after it must clamp.
qsizetype leadingWhitespaceLength(QStringView text) {
    qsizetype n = 0;
    while (n < text.size() && !text[n].isSurrogate() && text::isWhitespaceOrNewline(text[n]))
        ++n;
    return n;
}

// Gives each paragraph in the range one entry: the one that holds the anchor gets anchorStyle, the
// others collapsedStyle. An anchor outside the range collapses them all.
void lineParagraphStyleEntries(QStringView text, TextRange range, qsizetype anchor,
                               const SharedParagraphStyle& anchorStyle, const SharedParagraphStyle& collapsedStyle,
                               StyleEntries& entries) {
    const qsizetype end = std::min<qsizetype>(range.end(), text.size());
    for (qsizetype start = std::max<qsizetype>(range.location, 0); start < end;) {
        const TextRange paragraph = text::paragraphRange(text, {start, 0});
        // At least one unit past start, so the loop advances even if the paragraph found is empty.
        const qsizetype stop = std::min(std::max(paragraph.end(), start + 1), end);
        const TextRange enclosing{start, stop - start};
        TextAttributes attributes;
        attributes.paragraphStyle = enclosing.contains(anchor) ? anchorStyle : collapsedStyle;
        entries.push_back({enclosing, std::move(attributes)});
        start = stop;
    }
}

void mutedMarkerEntries(const QList<TextRange>& ranges, StyleEntries& entries, const MarkdownEditorTheme& theme) {
    for (const TextRange& range : ranges) {
        TextAttributes attributes;
        attributes.foregroundColor = theme.mutedText;
        entries.push_back({range, std::move(attributes)});
    }
}

double cancellingKern(const QString& text, const QFont& font) {
    // Each character (each grapheme: the layout spaces clusters) takes its share,
    // so that the whole text advances by exactly nothing.
    const qsizetype characters = std::max<qsizetype>(text::graphemeCount(text), 1);
    // With 5 graphemes measuring 30, each takes -6, and 30 - 5 * 6 is 0. Empty text divides by one
    // instead of zero.
    return -measuredTextWidth(text, font) / double(characters);
}

TextAttributes hiddenText(const QString& text, const QFont& font) {
    TextAttributes attributes;
    attributes.foregroundColor = MarkdownColor::clearColor();
    attributes.font = font;
    attributes.kern = cancellingKern(text, font);
    return attributes;
}

TextAttributes pictureAnchor(const QImage& image, const QRectF& bounds, bool block, const QString& character,
                             const QFont& markerFont, double advance) {
    TextAttributes attributes;
    attributes.custom.insert(MarkdownAttributeKey::latexRenderedImage, image);
    attributes.custom.insert(MarkdownAttributeKey::latexImageBounds, bounds);
    if (block)
        attributes.custom.insert(MarkdownAttributeKey::latexIsBlock, true);
    attributes.foregroundColor = MarkdownColor::clearColor();
    attributes.font = markerFont;
    // The character's own width plus this kern makes the advance: for an advance of 100 and a
    // character 4 wide, the kern is 96.
    attributes.kern = advance - measuredTextWidth(character, markerFont);
    return attributes;
}

// The memo is keyed by the text alone, so one memo must serve a single latexMarkerFont.
double markerTextWidth(const QString& text, QHash<QString, double>& memo, const StylingContext& context) {
    const auto it = memo.constFind(text);
    if (it != memo.constEnd())
        return *it;
    const double width = measuredTextWidth(text, context.latexMarkerFont);
    memo.insert(text, width);
    return width;
}

double imageAlignmentOffset(const MarkdownAttributes& attributes, double maxWidth, double imageWidth) {
    // An image wider than maxWidth leaves no room, so its offset is never negative. With 500 and
    // 201 the room is 299: centre gives 149, right 299.
    const double room = std::max(0.0, maxWidth - imageWidth);
    const std::optional<MarkdownAttributes::Alignment> alignment = attributes.alignment();
    if (!alignment)
        return 0;
    switch (*alignment) {
    case MarkdownAttributes::Alignment::left: return 0;
    case MarkdownAttributes::Alignment::center: return std::floor(room / 2);
    case MarkdownAttributes::Alignment::right: return room;
    }
    return 0;
}

}  // namespace scrivlet::MarkdownStyler
