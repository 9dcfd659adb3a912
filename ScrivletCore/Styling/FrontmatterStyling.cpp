// Pass 10 of formatted mode: the frontmatter block that opens a document shown as
// one picture of property chips in place of its hidden source; while the caret is
// in it, and always for one past frontmatterChipsAtMost or frontmatterShownAtMost,
// its source, lightly coloured (the colouring source mode uses too).

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/FrontmatterProperties.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Styling/PictureDrawing.h"
#include "ScrivletCore/Styling/PictureText.h"
#include "ScrivletCore/Styling/SymbolPictures.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <optional>

namespace scrivlet::MarkdownStyler {

namespace {

// At most 40 user-perceived characters: longer texts keep 39 and "…".
QString cutLabel(const QString& text) {
    // Counts whole graphemes, so an emoji of several code units is not cut in two. The cut
    // position is remembered at the 39th and used once a 41st turns up: 40 characters come back
    // unchanged, 41 become 39 and the ellipsis. The scan stops there, however long the text is.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut39 = 0;
    while (finder.toNextBoundary() >= 0) {
        ++count;
        if (count == 39)
            cut39 = finder.position();
        if (count > 40)
            return text.left(cut39) + QChar(0x2026);
    }
    return text;
}

TextAttributes colored(const MarkdownColor& color) {
    TextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

}  // namespace

// Works in three steps: build and measure each chip, flow the chips into rows, then paint from the
// stored rectangles. The sizes used for measuring and for painting have to agree, or labels would
// be cut or sit off centre.
QImage renderFrontmatterChips(const QList<FrontmatterProperties::Chip>& chips, double maxWidth, const QFont& baseFont,
                              const MarkdownEditorTheme& theme, Appearance appearance) {
    const QFont chipFont = MarkdownPlatform::withPointSize(baseFont, std::round(MarkdownPlatform::pointSize(baseFont) * 0.78));
    const QFont boldFont = MarkdownASTStyler::fontAddingTraits(chipFont, true, false);
    const QFontMetricsF metrics(chipFont);
    const double lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    // The extra 6 is 3 above and 3 below the label; painting starts the label 3 below the chip's
    // top.
    const double chipHeight = lineHeight + 6;
    const double iconBox = std::ceil(metrics.capHeight() + 3);

    const QColor body = theme.bodyText.resolved(appearance);
    const QColor muted = theme.mutedText.resolved(appearance);
    // Without a tag colour in the theme, tags take the link colour; without a chip background, the
    // fill is the muted colour at 12 percent.
    const QColor tagColor = (theme.tagChip ? *theme.tagChip : theme.link).resolved(appearance);
    const QColor chipFill =
        theme.chipBackground ? theme.chipBackground->resolved(appearance) : theme.mutedText.withAlphaComponent(0.12).resolved(appearance);
    const QColor pinColor = MarkdownColor::systemOrangeColor().resolved(appearance);

    struct Laid {
        TextRuns label;
        std::optional<QImage> icon;
        QColor fill;
        QRectF rect;
    };
    QList<Laid> laid;
    for (const FrontmatterProperties::Chip& chip : chips) {
        Laid item;
        item.fill = chipFill;
        switch (chip.kind) {
        case FrontmatterProperties::Chip::Kind::tag: {
            item.label = {{QStringLiteral("#") + cutLabel(chip.key), chipFont, tagColor}};
            QColor fill = tagColor;
            fill.setAlphaF(0.12f);
            item.fill = fill;
            break;
        }
        case FrontmatterProperties::Chip::Kind::property:
            item.label = {{cutLabel(chip.key), boldFont, muted}};
            if (!chip.value.isEmpty())
                item.label.append({QStringLiteral("  ") + cutLabel(chip.value), chipFont, body});
            break;
        case FrontmatterProperties::Chip::Kind::pinned:
            item.icon = symbolPicture(QStringLiteral("pin.fill"), iconBox, pinColor);
            item.label = {{QStringLiteral("Pinned"), chipFont, body}};
            break;
        case FrontmatterProperties::Chip::Kind::empty:
            item.label = {{QStringLiteral("Properties"), chipFont, muted}};
            break;
        }
        double iconExtra = 0;
        if (item.icon) {
            const QSizeF size = item.icon->deviceIndependentSize();
            // The icon's width once scaled to iconBox high, plus a gap of 4. An icon of 20 by 40
            // in a box of 12 takes 6 + 4 = 10. Painting repeats this sum, so change both together.
            // The floor of 1 keeps an empty icon from dividing by zero.
            iconExtra = size.width() * iconBox / std::max(1.0, size.height()) + 4;
        }
        // 16 is the padding, 8 on each side.
        const double natural = std::ceil(naturalTextWidth(item.label)) + iconExtra + 16;
        // A chip is no wider than the picture's limit, and that limit counts as at least 40. A
        // label that does not fit is truncated when drawn.
        item.rect = QRectF(0, 0, std::min(std::max(40.0, maxWidth), natural), chipHeight);
        laid.append(item);
    }

    double x = 0;
    double y = 0;
    double right = 0;
    for (Laid& item : laid) {
        const double w = item.rect.width();
        // The test on x keeps a chip wider than the limit from leaving an empty row above it. With
        // a limit of 200 and widths 90, 90 and 60, the second ends at 186 and stays; the third
        // would end at 252 and starts a new row.
        if (x > 0 && x + w > maxWidth) {
            y += chipHeight + 6;
            x = 0;
        }
        item.rect.moveTopLeft(QPointF(x, y));
        x += w + 6;
        right = std::max(right, item.rect.right());
    }
    // As wide as the widest row, not as maxWidth. The minimum of 1 and the one row of height hold
    // even without chips, so the size is never empty.
    const QSizeF size(std::max(std::ceil(right), 1.0), y + chipHeight);
    return drawnPicture(size, [&](QPainter& painter) {
        // The picture is painted a band at a time: the chips of other bands are
        // skipped, or a frontmatter of many lines would draw every chip once per
        // band of its picture's height.
        const QRectF band = painter.transform().inverted().mapRect(
            QRectF(0, 0, painter.device()->width(), painter.device()->height()));
        // The binary search relies on the layout above: chips have one height and rows only go
        // down, so their bottoms never decrease in list order. For the same reason the loop can
        // stop at the first chip below the band. The margin of 1 on both sides keeps chips that
        // just touch the band's edge.
        const auto first = std::lower_bound(laid.cbegin(), laid.cend(), band.top() - 1,
                                            [](const Laid& item, double top) { return item.rect.bottom() < top; });
        for (auto it = first; it != laid.cend() && it->rect.top() <= band.bottom() + 1; ++it) {
            const Laid& item = *it;
            QPainterPath capsule;
            capsule.addRoundedRect(item.rect, chipHeight * 0.5, chipHeight * 0.5);
            painter.fillPath(capsule, item.fill);
            double left = item.rect.left() + 8;
            if (item.icon) {
                const QSizeF iconSize = item.icon->deviceIndependentSize();
                const double w = iconSize.width() * iconBox / std::max(1.0, iconSize.height());
                const QRectF box(left, item.rect.center().y() - iconBox * 0.5, w, iconBox);
                if (iconSize.width() > 0 && iconSize.height() > 0) {
                    const double scale = std::min(box.width() / iconSize.width(), box.height() / iconSize.height());
                    const QSizeF drawn = iconSize * scale;
                    // Scaled evenly and centred in its box, so the icon keeps its proportions.
                    painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                                      *item.icon);
                }
                left += w + 4;
            }
            // What is left between the icon and the right padding of 8; in a narrowed chip this is
            // less than the label's natural width.
            drawTruncatedText(painter, item.label,
                              QRectF(left, item.rect.top() + 3, item.rect.right() - 8 - left, lineHeight));
        }
    });
}

// Colours line by line, looking at the first character that is no blank: a comment line is muted
// whole, a list item has only its dash muted, and a "key:" line gets the key colour and a muted
// colon. Values get no entry. The marker entries are added whatever `within` says.
StyleEntries frontmatterSourceEntries(qsizetype contentLocation, qsizetype contentLength, const MarkerRanges& markers,
                                      const QString& text, const MarkdownEditorTheme& theme,
                                      const SourceModeStyle& source, std::optional<TextRange> within) {
    StyleEntries entries;
    for (const TextRange marker : markers)
        entries.push_back({marker, colored(theme.mutedText)});
    qsizetype end = std::min<qsizetype>(contentLocation + contentLength, text.size());
    qsizetype from = contentLocation;
    if (within) {
        // Only the lines a restyle reaches: a key in a frontmatter of many lines
        // would otherwise colour every one of them again.
        end = std::min(end, within->end());
        if (within->location > from)
            from = text::lineRange(text, {within->location, 0}).location;
    }
    for (qsizetype location = from; location < end;) {
        const TextRange line = text::lineRange(text, {location, 0});
        const QStringView lineText = QStringView(text).mid(line.location, line.length);
        qsizetype i = 0;
        while (i < lineText.size() && (lineText[i] == u' ' || lineText[i] == u'\t'))
            ++i;
        if (i < lineText.size() && lineText[i] == u'#') {
            entries.push_back({{line.location + i, line.length - i}, colored(theme.mutedText)});
        } else if (i + 1 < lineText.size() && lineText[i] == u'-' && lineText[i + 1] == u' ') {
            entries.push_back({{line.location + i, 1}, colored(theme.mutedText)});
        } else {
            const qsizetype c = lineText.indexOf(u':');
            // Needs a colon with something before it; -1 for no colon fails the test too. In "
            // title: A", i is 2 and c is 7, so the key entry covers 5 characters from 2 and the
            // colon entry the one at 7.
            if (c > i) {
                entries.push_back({{line.location + i, c - i}, colored(source.keyColor)});
                entries.push_back({{line.location + c, 1}, colored(theme.mutedText)});
            }
        }
        // Moves on by at least one, so an empty line range cannot hold the loop in place.
        location = std::max(location + 1, line.end());
    }
    return entries;
}

namespace {

// What the shown frontmatter depends on besides its text: the picture's width,
// fonts and colours, the spacing of its line.
struct ChipsLook {
    // The cached entries are reused when these fields compare equal, so whatever else comes to
    // affect the picture or its line has to be added here.
    double maxWidth = 0;
    QFont baseFont;
    QFont markerFont;
    Appearance appearance{};
    // Body, muted, tag and chip background colours, already resolved. An invalid last colour
    // stands for a theme without a chip background, whose fill follows from the muted colour.
    QList<QColor> colors;
    double paragraphSpacing = 0;
    friend bool operator==(const ChipsLook&, const ChipsLook&) = default;
};

// The entries of the last frontmatter shown as chips, for the paragraph that
// holds it. A long text is styled in slices, and every slice the frontmatter
// meets would otherwise parse it, draw its picture and measure its hidden text
// again: a frontmatter of many lines cost the square of its length to open.
struct ShownFrontmatter {
    // Compared in full on lookup, since an edit can leave the range as it was and change the text.
    QString paragraph;
    TextRange paragraphRange;
    ChipsLook look;
    StyleEntries entries;
};

struct ShownFrontmatterCache {
    // Guards `last`. It is held for the lookup and for the store, not while parsing and drawing,
    // so two threads may build the same entries; the later store then replaces the earlier.
    QMutex mutex;
    std::optional<ShownFrontmatter> last;
};

ShownFrontmatterCache& shownFrontmatter() {
    static auto* cache = new ShownFrontmatterCache;  // kept for the life of the process
    return *cache;
}

// The entries that meet `bounds` (all of them without bounds); the others fall
// outside what is restyled.
StyleEntries meeting(const StyleEntries& entries, std::optional<TextRange> bounds) {
    if (!bounds)
        return entries;
    StyleEntries kept;
    for (const StyleEntry& entry : entries) {
        // Ranges are half open: an entry 5 to 10 does not meet bounds 10 to 20. Entries that meet
        // are kept whole, not clipped, and in their order.
        if (entry.range.location < bounds->end() && bounds->location < entry.range.end())
            kept.push_back(entry);
    }
    return kept;
}

}  // namespace

// Finds the block, then either colours its source or hides it behind one picture. For the picture
// it asks the cache first; on a miss it parses, draws and builds entries for the whole paragraph,
// stores them, and returns those that meet the scope.
StyleEntries styleFrontmatter(const StylingContext& context) {
    const QString& text = context.nsText;
    qsizetype index = -1;
    for (qsizetype i = 0; i < context.tokens.size(); ++i) {
        if (context.tokens[i].kind == MarkdownTokenKind::frontmatter) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return {};
    const MarkdownToken& token = context.tokens[index];
    const TextRange r = token.range;
    if (context.scopeBounds && (r.end() <= context.scopeBounds->location || r.location >= context.scopeBounds->end()))
        return {};
    StyleEntries entries;
    TextAttributes spelling;
    spelling.spellingState = 0;
    // Added before the paths part, so the block carries it whether it shows source or chips.
    entries.push_back({r, spelling});
    const MarkdownEditorConfiguration& config = context.configuration;
    const TextRange c = token.contentRange;
    const auto asSource = [&] {
        StyleEntries source = frontmatterSourceEntries(c.location, c.length, token.markerRanges, text, config.theme,
                                                       config.source, context.scopeBounds);
        entries.insert(entries.end(), source.begin(), source.end());
        return entries;
    };
    // Tested before the cache and the parser: an active block never gets chips from the cache, and
    // one that is too long is not parsed at all.
    if (context.isActive(index) || c.length > frontmatterShownAtMost)
        return asSource();
    const std::optional<TextRange> paragraph = standaloneParagraphRange(text, r);
    // A block that does not stand in a paragraph of its own gets the spelling entry alone.
    if (!paragraph)
        return entries;
    const Appearance appearance = tableAppearance(context);
    const MarkdownEditorTheme& theme = config.theme;
    // Gathered before the lookup, as it is part of the cache's key. The spacing below the picture
    // is the one set for link previews.
    ChipsLook look{tableContainerWidth(context),
                   context.baseFont,
                   context.latexMarkerFont,
                   appearance,
                   {theme.bodyText.resolved(appearance), theme.mutedText.resolved(appearance),
                    (theme.tagChip ? *theme.tagChip : theme.link).resolved(appearance),
                    theme.chipBackground ? theme.chipBackground->resolved(appearance) : QColor()},
                   config.linkPreviews.paragraphSpacing};
    const QStringView paragraphText = QStringView(text).mid(paragraph->location, paragraph->length);
    ShownFrontmatterCache& cache = shownFrontmatter();
    {
        QMutexLocker lock(&cache.mutex);
        // The cheap comparisons come first and the paragraph's text last. The stored entries cover
        // the whole paragraph, so each slice filters them by its own bounds.
        if (cache.last && cache.last->paragraphRange == *paragraph && cache.last->look == look &&
            cache.last->paragraph == paragraphText)
            return meeting(cache.last->entries, context.scopeBounds);
    }
    const QString content = text.mid(c.location, c.length);
    const QList<FrontmatterProperties::Chip> chips = FrontmatterProperties::chips(FrontmatterProperties::parse(content));
    // The number of chips is known only after parsing. This way out stores nothing in the cache.
    if (chips.size() > frontmatterChipsAtMost)
        return asSource();
    const QImage image = renderFrontmatterChips(chips, look.maxWidth, context.baseFont, theme, appearance);
    const QSizeF size = image.deviceIndependentSize();
    const bool blank = text::trimmed(content).isEmpty();
    TextRange hiddenRange = c;
    // Blank content may have no character to carry the picture, so the hidden range grows to run
    // from the block's start to the end of the second marker.
    if (blank && token.markerRanges.size() >= 2)
        hiddenRange = {r.location, token.markerRanges[1].end() - r.location};

    const QFontMetricsF metrics(context.baseFont);
    const double lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
    TextParagraphStyle imageLine;
    imageLine.alignment = TextParagraphStyle::Alignment::left;
    // Equal minimum and maximum fix the line at the picture's height, or at the text's line height
    // if the picture is lower.
    imageLine.minimumLineHeight = imageLine.maximumLineHeight = std::max(size.height(), lineHeight);
    imageLine.paragraphSpacing = std::max(0.0, look.paragraphSpacing);
    imageLine.lineBreakMode = TextParagraphStyle::LineBreakMode::byClipping;
    TextParagraphStyle collapsed;
    // Lines that do not hold the picture shrink to a height of at most 1, so the hidden source
    // takes hardly any room.
    collapsed.maximumLineHeight = 1;

    const qsizetype lead = leadingWhitespaceLength(QStringView(text).mid(hiddenRange.location, hiddenRange.length));
    // The picture hangs on the first character that is not white space. If the hidden range starts
    // at 4 with one line break, lead is 1 and the anchor is 5. The upper limit keeps the anchor
    // inside the range when all of it is white.
    const qsizetype anchor = std::min(hiddenRange.location + lead, hiddenRange.end() - 1);
    lineParagraphStyleEntries(text, *paragraph, anchor, shareParagraphStyle(imageLine), shareParagraphStyle(collapsed),
                              entries);
    const auto hide = [&](TextRange range) {
        // Skips empty and negative lengths, so the calls below need no checks of their own. Each
        // range is measured by itself, as its kern has to cancel its own width.
        if (range.length >= 1)
            entries.push_back({range, hiddenText(text.mid(range.location, range.length), context.latexMarkerFont)});
    };
    // The hidden range is split around the anchor: the parts before and after advance by nothing,
    // while the anchor advances by the picture's width. One hidden entry across all of it would
    // cover the anchor as well.
    hide({hiddenRange.location, lead});
    entries.push_back({{anchor, 1},
                       pictureAnchor(image, QRectF(QPointF(0, 0), size), true, text.mid(anchor, 1),
                                     context.latexMarkerFont, size.width())});
    hide({anchor + 1, hiddenRange.end() - anchor - 1});
    // For blank content the hidden range may already take in the markers and the anchor may lie in
    // one of them, so hiding them again would cover the picture's character.
    if (!blank) {
        for (const TextRange marker : token.markerRanges)
            hide(marker);
    }
    // Whatever the paragraph holds before the block is hidden too.
    hide({paragraph->location, r.location - paragraph->location});
    {
        QMutexLocker lock(&cache.mutex);
        // Stored unfiltered, so later slices can use it. `look` is moved from here and must not be
        // read below.
        cache.last = ShownFrontmatter{paragraphText.toString(), *paragraph, std::move(look), entries};
    }
    return meeting(entries, context.scopeBounds);
}

}  // namespace scrivlet::MarkdownStyler
