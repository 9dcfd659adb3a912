// Passes 5 and 6 of formatted mode: display and inline math shown as pictures from
// the LaTeX renderer, on one anchor character of the hidden source. While the
// caret touches a formula, or when no picture can be had, the source stays with
// muted markers. The renderer is asked without waiting: a picture still being
// typeset shows when the renderer says it is ready (the coordinator restyles), and
// a formula the renderer will not typeset shows its note after the source.

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace scrivlet::MarkdownStyler {

namespace {

QList<TextRange> markerList(const MarkerRanges& markers) { return QList<TextRange>(markers.begin(), markers.end()); }

// Steps every math token goes through before its pass: scope, code, tables (inline
// only), the spelling entry, the active flag and the font size.
struct Selected {
    qsizetype index = 0;
    bool active = false;
    double fontSize = 0;
};

std::optional<Selected> select(const StylingContext& context, qsizetype index, MarkdownTokenKind kind,
                               bool skipTables, StyleEntries& entries) {
    const MarkdownToken& token = context.tokens[index];
    if (token.kind != kind)
        return std::nullopt;
    // The context holds only the tokens that meet the scope bounds.
    const TextRange r = token.range;
    if (context.codeTokens.overlaps(r))
        return std::nullopt;
    if (skipTables) {
        const std::optional<qsizetype> table = context.tableTokens.lastHolding(r.location);
        if (table && r.end() <= context.tableTokens[*table].end())
            return std::nullopt;
    }
    TextAttributes spelling;
    spelling.spellingState = 0;
    entries.push_back({r, std::move(spelling)});

    Selected selected;
    selected.index = index;
    selected.active = context.isActive(index);
    selected.fontSize = MarkdownPlatform::pointSize(context.baseFont);
    if (const std::optional<qsizetype> heading = context.headingTokens.lastHolding(token.contentRange.location)) {
        const qsizetype marker = context.headingTokens.firstMarkerLength(*heading);
        const qsizetype level = std::clamp<qsizetype>(marker > 0 ? marker : 1, 1, 6);
        selected.fontSize *= latexHeadingScale[level - 1];
    }
    return selected;
}

const LatexRenderer* rendererOf(const StylingContext& context) { return context.configuration.services.latex.get(); }

QRectF boundsOf(const LatexRenderResult& result) {
    return {0, result.baselineOffset, result.size.width(), result.size.height()};
}

// The note goes after the source without adding to the text: the closing marker's
// last character becomes a picture of itself followed by the note, in the muted
// colour and the italic of the base font.
void noteEntries(const MarkdownToken& token, const QString& note, const StylingContext& context,
                 StyleEntries& entries) {
    if (note.isEmpty() || token.markerRanges.size() < 2 || token.markerRanges[1].length < 1)
        return;
    const qsizetype at = token.markerRanges[1].end() - 1;
    const QString character = context.nsText.mid(at, 1);
    const QString shown = character + QStringLiteral("  ") + note;
    QFont font = context.baseFont;
    font.setItalic(true);
    const QFontMetricsF metrics(font);
    const double width = std::ceil(metrics.horizontalAdvance(shown));
    const double height = std::ceil(metrics.ascent() + metrics.descent());
    const double scale = 2;  // sharp on dense screens, as the formulas' own pictures
    QImage picture(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return;
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(MarkdownPlatform::resolvedColor(context.configuration.theme.mutedText,
                                                       MarkdownPlatform::currentAppearance()));
        painter.drawText(QPointF(0, metrics.ascent()), shown);
    }
    entries.push_back({{at, 1}, pictureAnchor(picture, QRectF(0, metrics.descent(), width, height), false, character,
                                              context.latexMarkerFont, width)});
}

}  // namespace

StyleEntries styleBlockLatex(const StylingContext& context) {
    StyleEntries entries;
    const QString& text = context.nsText;
    const MarkdownEditorTheme& theme = context.configuration.theme;
    for (const qsizetype i : context.scopedTokens) {
        const std::optional<Selected> selected = select(context, i, MarkdownTokenKind::blockLatex, false, entries);
        if (!selected)
            continue;
        const MarkdownToken& token = context.tokens[i];
        const TextRange r = token.range;
        const TextRange c = token.contentRange;
        const QString latex = text::trimmed(QStringView(text).mid(c.location, c.length)).toString();
        const std::optional<TextRange> paragraph = standaloneParagraphRange(text, r);
        if (!paragraph)
            continue;  // shares its paragraph with other text: left as typed
        const LatexRenderer* renderer = rendererOf(context);
        LatexRenderAnswer answer;
        if (!selected->active && !latex.isEmpty() && renderer)
            answer = renderer->renderWithoutWaiting(latex, selected->fontSize, theme);
        const std::optional<LatexRenderResult>& result = answer.result;
        if (!result) {
            mutedMarkerEntries(markerList(token.markerRanges), entries, theme);
            noteEntries(token, answer.note, context, entries);
            continue;
        }
        const QRectF bounds = boundsOf(*result);
        const QFontMetricsF metrics(context.baseFont);
        TextParagraphStyle anchorLine;
        anchorLine.paragraphSpacingBefore = std::max(0.0, context.configuration.blockLatex.paragraphSpacingBefore);
        anchorLine.alignment = TextParagraphStyle::Alignment::center;
        anchorLine.minimumLineHeight = anchorLine.maximumLineHeight =
            std::max(bounds.height(), metrics.ascent() + metrics.descent() + metrics.leading());
        anchorLine.paragraphSpacing = std::max(0.0, context.configuration.blockLatex.paragraphSpacing);
        anchorLine.lineBreakMode = TextParagraphStyle::LineBreakMode::byClipping;
        TextParagraphStyle collapsed;
        collapsed.maximumLineHeight = 1;

        const qsizetype lead = leadingWhitespaceLength(QStringView(text).mid(c.location, c.length));
        const qsizetype anchor = std::min(c.location + lead, c.end() - 1);
        lineParagraphStyleEntries(text, *paragraph, anchor, shareParagraphStyle(anchorLine),
                                  shareParagraphStyle(collapsed), entries);
        const auto hide = [&](TextRange range, const QString& measured) {
            if (range.length >= 1)
                entries.push_back({range, hiddenText(measured, context.latexMarkerFont)});
        };
        hide({c.location, lead}, text.mid(c.location, lead));
        entries.push_back({{anchor, 1}, pictureAnchor(result->image, bounds, true, text.mid(anchor, 1),
                                                      context.latexMarkerFont, bounds.width())});
        hide({anchor + 1, c.end() - anchor - 1}, text.mid(anchor + 1, c.end() - anchor - 1));
        for (qsizetype m = 0; m < token.markerRanges.size(); ++m) {
            const TextRange marker = token.markerRanges[m];
            hide(marker, m < 2 ? QStringLiteral("$$") : text.mid(marker.location, marker.length));
        }
        hide({paragraph->location, r.location - paragraph->location},
             text.mid(paragraph->location, r.location - paragraph->location));
    }
    return entries;
}

StyleEntries styleInlineLatex(const StylingContext& context) {
    StyleEntries entries;
    const QString& text = context.nsText;
    QHash<QString, double> memo;
    const double markerW = markerTextWidth(QStringLiteral("$"), memo, context);
    const MarkdownEditorTheme& theme = context.configuration.theme;
    for (const qsizetype i : context.scopedTokens) {
        const std::optional<Selected> selected = select(context, i, MarkdownTokenKind::inlineLatex, true, entries);
        if (!selected)
            continue;
        const MarkdownToken& token = context.tokens[i];
        const TextRange r = token.range;
        const TextRange c = token.contentRange;
        const auto mutedMarkers = [&] { mutedMarkerEntries(markerList(token.markerRanges), entries, theme); };
        const LatexRenderer* renderer = rendererOf(context);
        if (selected->active || !renderer) {
            mutedMarkers();
            continue;
        }
        MarkdownEditorTheme rendering = theme;
        if (context.quoteTokens.anyHolds(r.location)) {
            rendering.latexLightModeText = theme.mutedText;
            rendering.latexDarkModeText = theme.mutedText;
        }
        const LatexRenderAnswer answer =
            renderer->renderWithoutWaiting(text.mid(c.location, c.length), selected->fontSize, rendering);
        const std::optional<LatexRenderResult>& result = answer.result;
        if (!result) {
            mutedMarkers();
            noteEntries(token, answer.note, context, entries);
            continue;
        }
        const QRectF bounds = boundsOf(*result);
        if (c.length >= 1) {
            entries.push_back({{c.location, 1}, pictureAnchor(result->image, bounds, false, text.mid(c.location, 1),
                                                              context.latexMarkerFont, result->size.width())});
            if (c.length != 1) {
                const QString rest = text.mid(c.location + 1, c.length - 1);
                TextAttributes hidden;
                hidden.foregroundColor = MarkdownColor::clearColor();
                hidden.font = context.latexMarkerFont;
                hidden.kern = -markerTextWidth(rest, memo, context) / double(std::max<qsizetype>(text::graphemeCount(rest), 1));
                entries.push_back({{c.location + 1, c.length - 1}, std::move(hidden)});
            }
        }
        // Both "$" take the marker font and cancel its width, so that text after the
        // formula starts exactly where the picture ends, whatever font is around it.
        for (qsizetype m = 0; m < std::min<qsizetype>(token.markerRanges.size(), 2); ++m) {
            TextAttributes marker;
            marker.font = context.latexMarkerFont;
            marker.foregroundColor = MarkdownColor::clearColor();
            marker.kern = -markerW;
            entries.push_back({token.markerRanges[m], std::move(marker)});
        }
    }
    return entries;
}

}  // namespace scrivlet::MarkdownStyler
