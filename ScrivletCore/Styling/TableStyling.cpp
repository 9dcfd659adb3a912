// Pass 9 of formatted mode: every pipe table shown as a picture of its grid, with
// live formula values, on one anchor character of its hidden source; the editor
// views draw the picture in their table overlay (kept under the table's source
// identifier, with its scroll offset) and edit it through the TableRenderInfo over
// the table's range. A table the caret is in shows its tinted source instead.

#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"
#include "ScrivletCore/Layout/CheckboxSymbols.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownLayoutHost.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Styling/PictureDrawing.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"

#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPainter>

#include <cmath>

namespace scrivlet::MarkdownStyler {

namespace {

// Serves as the lower bound for the height of the line that carries a table's picture.
double lineHeightOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

// FontPropertiesAll writes every property of the font into the format, also those never set
// explicitly, so a piece of cell text takes nothing from a surrounding default.
QTextCharFormat textFormat(const QFont& font, const QColor& color) {
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(color);
    return format;
}

// What all pieces of one cell share while appendNodes walks its inline nodes. The theme and the
// renderer are borrowed pointers, so a style must not outlive the arguments it was made from. A
// null renderer is allowed and makes formulas show as their source.
struct CellStyle {
    QFont baseFont;
    QFont codeFont;
    const MarkdownEditorTheme* theme = nullptr;
    QColor body;
    QColor codeBackground;
    const LatexRenderer* latex = nullptr;
    Appearance appearance = Appearance::light;
};

void appendPlain(const QString& piece, const QFont& font, const CellStyle& style, CellText& out) {
    if (containsBallotBox(piece))
        appendBallotBoxText(piece, font, *style.theme, style.appearance, out);
    else
        out.append(piece, textFormat(font, style.body));
}

// Walks the inline nodes depth first. The ranges of nested nodes count from the start of the same
// cell source, so the recursion hands source on unchanged, while font carries the bold and italic
// gathered on the way down.
void appendNodes(const QList<InlineNode>& nodes, const QFont& font, QStringView source, const CellStyle& style,
                 CellText& out) {
    // Taken from the base font, so a formula has the same size in a bold header, in emphasis and
    // in a body cell.
    const double size = MarkdownPlatform::pointSize(style.baseFont);
    for (const InlineNode& node : nodes) {
        const QString whole = source.mid(node.range.location, node.range.length).toString();
        switch (node.kind) {
        case InlineNode::Kind::text: appendPlain(whole, font, style, out); break;
        // Code takes its own font, so bold or italic around it does not reach it.
        case InlineNode::Kind::code: {
            QTextCharFormat format = textFormat(style.codeFont, style.body);
            format.setBackground(style.codeBackground);
            out.append(source.mid(node.content.location, node.content.length).toString(), format);
            break;
        }
        case InlineNode::Kind::emphasis: {
            // Traits add up with those of the enclosing nodes. For italic inside bold, bold comes
            // from the font handed down and italic from this node; the new font is then built from
            // the base font with both traits.
            const bool bold = font.bold() || node.emphasis != EmphasisKind::italic;
            const bool italic = font.italic() || node.emphasis != EmphasisKind::bold;
            appendNodes(node.children, MarkdownASTStyler::fontAddingTraits(style.baseFont, bold, italic), source, style,
                        out);
            break;
        }
        case InlineNode::Kind::strikethrough: {
            // The number of pieces before the children marks where the line through the text
            // begins. Without it, earlier text of the same cell would be struck out as well.
            const qsizetype from = out.pieceCount();
            appendNodes(node.children, font, source, style, out);
            out.setProperty(from, QTextFormat::FontStrikeOut, true);
            break;
        }
        case InlineNode::Kind::inlineLatex: {
            const QString latex = source.mid(node.content.location, node.content.length).toString();
            std::optional<LatexRenderResult> result;
            // The renderer is asked for what it can give at once, so there may be no result yet.
            // The node's whole source is shown then, as it is for a null image.
            if (style.latex)
                result = style.latex->renderWithoutWaiting(latex, size, *style.theme).result;
            if (result && !result->image.isNull())
                out.appendPicture(result->image,
                                  QRectF(0, result->baselineOffset, result->size.width(), result->size.height()));
            else
                out.append(whole, textFormat(font, style.body));
            break;
        }
        // Only the content is appended, so the character that does the escaping does not show.
        case InlineNode::Kind::escape:
            appendPlain(source.mid(node.content.location, node.content.length).toString(), font, style, out);
            break;
        // Links and images appear as their source text, yet ballot boxes within them are still
        // drawn as pictures.
        case InlineNode::Kind::link:
        case InlineNode::Kind::image: appendPlain(whole, font, style, out); break;
        }
    }
}

CellStyle cellStyle(const QFont& baseFont, const MarkdownEditorTheme& theme, const MarkdownColor& codeBackground,
                    const LatexRenderer* latex, Appearance appearance) {
    CellStyle style;
    style.baseFont = baseFont;
    style.codeFont = MarkdownPlatform::systemFont(MarkdownPlatform::pointSize(baseFont), true);
    style.theme = &theme;
    style.body = theme.bodyText.resolved(appearance);
    style.codeBackground = codeBackground.resolved(appearance);
    style.latex = latex;
    style.appearance = appearance;
    return style;
}

// Key for counting equal tables within one pass: tables with the same source text share a counter,
// wherever they stand.
size_t occurrenceKey(QStringView source) {
    return qHashMulti(0, QStringLiteral("table-overlay-v1"), source);
}

// Names a table by its text and its number among equal tables, not by its position. Two identical
// tables get the numbers 0 and 1 and so hash differently, and typing elsewhere in the text leaves
// the identifier as it was. Changing the table's own text gives a new one.
qint64 sourceIdentifier(QStringView source, qsizetype occurrence) {
    return qint64(qHashMulti(0, QStringLiteral("table-overlay-v2"), source, occurrence));
}

TextAttributes spellingOff() {
    TextAttributes attributes;
    attributes.spellingState = 0;
    return attributes;
}

TextAttributes colored(const MarkdownColor& color) {
    TextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

// Empty and negative lengths are ignored, so callers can pass computed ranges, such as the rest
// after the anchor, without checking them first.
void hide(const QString& text, TextRange range, const QFont& markerFont, StyleEntries& entries) {
    if (range.length < 1)
        return;
    entries.push_back({range, hiddenText(text.mid(range.location, range.length), markerFont)});
}

}  // namespace

// --- Cell text ----------------------------------------------------------------

bool containsBallotBox(QStringView text) {
    // All three boxes lie in the Basic Multilingual Plane, so comparing single UTF-16 units is
    // enough here.
    for (const QChar c : text) {
        if (c == QChar(0x2610) || c == QChar(0x2611) || c == QChar(0x2612))
            return true;
    }
    return false;
}

void appendBallotBoxText(const QString& text, const QFont& font, const MarkdownEditorTheme& theme,
                         Appearance appearance, CellText& out) {
    // At 15 points this is 14.25 rounded up to 15; below about 10 points the side stays at 10.
    const double side = std::max(10.0, std::ceil(MarkdownPlatform::pointSize(font) * 0.95));
    // With an ascent of 12, a descent of 4 and a side of 15, y comes to 4 − 7.5 = −3.5: the box
    // reaches from 3.5 below the baseline to 11.5 above it.
    const QFontMetricsF metrics(font);
    // Bounds against the baseline, y up: centred on the middle of the
    // ascender–descender span.
    const double y = (std::max(metrics.ascent(), 0.0) - std::max(metrics.descent(), 0.0)) * 0.5 - side * 0.5;
    const QColor body = theme.bodyText.resolved(appearance);
    const QColor muted = theme.mutedText.resolved(appearance);
    const QColor mark = MarkdownColor::controlBackgroundColor().resolved(appearance);
    QString collected;
    // Steps by whole code points, so a surrogate pair is copied in one go with a width of 2 and
    // never split between two pieces.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype width = 1;
        const char32_t scalar = text::codePointAt(text, i, &width);
        if (scalar >= 0x2610 && scalar <= 0x2612) {
            // The text gathered so far has to go out before the picture, or the box would land
            // ahead of the words it follows.
            out.append(collected, textFormat(font, body));
            collected.clear();
            // U+2611 and U+2612 look the same in a table: both are drawn as checked.
            const bool checked = scalar != 0x2610;
            const QImage picture = drawnPicture(QSizeF(side, side), [&](QPainter& painter) {
                // The task checkbox's rounded square, with the corner of a ballot box.
                const QRectF box(0.75, 0.75, side - 1.5, side - 1.5);
                // The corner is passed as a share of the box's width. For a side of 15 it is 3.3
                // of 13.5, about 0.24.
                drawRoundedSquareCheckbox(painter, checked, muted, box, std::max(1.5, 0.22 * side) / box.width(), mark);
            });
            out.appendPicture(picture, QRectF(0, y, side, side));
        } else {
            collected += QStringView(text).mid(i, width);
        }
        i += width;
    }
    // Text after the last box is still waiting in collected.
    out.append(collected, textFormat(font, body));
}

CellText tableCellText(const QString& source, const QFont& baseFont, bool bold, const MarkdownEditorTheme& theme,
                       const MarkdownColor& codeBackground, const LatexRenderer* latex, Appearance appearance) {
    CellText out;
    if (source.isEmpty())
        return out;
    const CellStyle style = cellStyle(baseFont, theme, codeBackground, latex, appearance);
    // Bold goes in through the font argument while the style keeps the plain base font.
    // appendNodes reads it back with font.bold(), so emphasis in a header cell stays bold.
    const QFont font = bold ? MarkdownASTStyler::fontAddingTraits(baseFont, true, false) : baseFont;
    appendNodes(InlineParser::parse(source), font, source, style, out);
    return out;
}

// --- Context helpers ----------------------------------------------------------

double tableContainerWidth(const StylingContext& context) {
    if (context.layoutBridge && context.layoutBridge->textLayoutManager()) {
        const double width = context.layoutBridge->textLayoutManager()->containerWidth();
        // A width of zero, one that is not finite or one of 100000 and more is no real column to
        // fit a table into; the fixed width below stands in for it, as it does when there is no
        // layout manager.
        if (width > 0 && std::isfinite(width) && width < 100000)
            return width;
    }
    return 500;
}

Appearance tableAppearance(const StylingContext&) { return MarkdownPlatform::currentAppearance(); }

// Returns bodyRows + 1 rows of columnCount entries in every case, so callers can index it without
// checks. Row 0 is the header, and an entry without a value means the cell is shown from its own
// source.
QList<QList<std::optional<MarkdownFormulas::FormulaResult>>>
tableFormulaResults(qsizetype columnCount, qsizetype bodyRows, TextRange range, const StylingContext& context) {
    QList<QList<std::optional<MarkdownFormulas::FormulaResult>>> results(
        bodyRows + 1, QList<std::optional<MarkdownFormulas::FormulaResult>>(columnCount));
    const QString& text = context.nsText;
    // The evaluation is looked up for the whole text, so a table that cannot hold a formula anchor
    // returns before asking for it.
    if (!QStringView(text).mid(range.location, range.length).contains(u"](#"))
        return results;
    const std::shared_ptr<const MarkdownFormulas::Evaluation> evaluation = MarkdownFormulas::cachedEvaluation(text);
    // Offsets into the whole text, not into the table, because cellsByLine is keyed by them.
    QList<qsizetype> lineStarts;
    for (qsizetype offset = range.location; offset < range.end();) {
        lineStarts.append(offset);
        const TextRange line = text::lineRange(text, {offset, 0});
        // A line that does not move the offset forward would keep this loop running forever.
        if (line.end() <= offset)
            break;
        offset = line.end();
    }
    for (qsizetype row = 0; row <= bodyRows; ++row) {
        const qsizetype line = row == 0 ? 0 : row + 1;
        if (line >= lineStarts.size())
            continue;
        const auto cells = evaluation->cellsByLine.constFind(lineStarts[line]);
        if (cells == evaluation->cellsByLine.constEnd())
            continue;
        for (auto it = cells->constBegin(); it != cells->constEnd(); ++it) {
            // Cells beyond the table's column count have no place in the grid and are dropped.
            if (it.key() >= 0 && it.key() < columnCount)
                results[row][it.key()] = it.value();
        }
    }
    return results;
}

// --- The pass -----------------------------------------------------------------

StyleEntries styleTables(const StylingContext& context) {
    // Works in three steps: gather the tables, including earlier ones that are only counted, sort
    // them by position, then go through them once, numbering equal ones and emitting entries for
    // those in scope. The numbers depend on that order, so counting cannot be moved ahead of the
    // sort.
    StyleEntries entries;
    const QString& text = context.nsText;
    const MarkdownEditorTheme& theme = context.configuration.theme;
    const std::optional<TextRange>& scope = context.scopeBounds;

    // The token is borrowed from the context or from the elsewhere list below. Only tables in
    // scope receive entries; an active one shows its source.
    struct Table {
        const MarkdownToken* token;
        bool inScope;
        bool active;
    };
    QList<Table> tables;
    // Lengths of the tables in scope that are not active. A table outside the scope with a
    // different length cannot equal any of them, which spares cutting it up in the loop below.
    // Active tables are left out because they get no picture and need no identifier.
    QSet<qsizetype> inScopeLengths;
    // An equal table earlier in the text comes first among equals, also when it
    // lies outside the blocks the editor handed over (before or between them).
    QList<MarkdownToken> elsewhere;
    const bool tablesHere = std::any_of(context.tokens.begin(), context.tokens.end(),
                                        [](const MarkdownToken& t) { return t.kind == MarkdownTokenKind::table; });
    if (tablesHere && context.document && !context.tokenIndices.isEmpty()) {
        // Asks for the tables up to the start of the last token handed over and keeps those that
        // were not handed over themselves, so no table is counted twice. The loop stops at the
        // first index that reaches the last handed one, which relies on the indices rising.
        const MarkdownSnapshot::IndexedTokens before =
            context.document->tokensMeeting({{0, context.tokens.back().range.location}}, {MarkdownTokenKind::table});
        const QSet<qsizetype> handed(context.tokenIndices.begin(), context.tokenIndices.end());
        for (qsizetype i = 0; i < before.tokens.size() && before.indices[i] < context.tokenIndices.back(); ++i) {
            if (!handed.contains(before.indices[i]))
                elsewhere.append(before.tokens[i]);
        }
    }
    // Pointers into this list are kept from here on, so nothing may be added to it any more.
    for (const MarkdownToken& token : std::as_const(elsewhere))
        tables.append({&token, false, false});
    for (qsizetype i = 0; i < context.tokens.size(); ++i) {
        const MarkdownToken& token = context.tokens[i];
        if (token.kind != MarkdownTokenKind::table)
            continue;
        const TextRange r = token.range;
        // Both ranges are half-open. For a scope of 10 to 20, a table at 5 to 11 is in and one
        // starting at 20 is out. Without a scope, every table handed over is in.
        const bool inScope = !scope || (r.location < scope->end() && scope->location < r.end());
        tables.append({&token, inScope, context.isActive(i)});
        if (scope && inScope && !tables.back().active)
            inScopeLengths.insert(r.length);
    }
    // Counted in text order.
    std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        return a.token->range.location < b.token->range.location;
    });

    QHash<size_t, qsizetype> occurrences;
    // Returns the count before raising it: 0 for the first table with this text, 1 for the second.
    const auto countOccurrence = [&](QStringView source) {
        qsizetype& count = occurrences[occurrenceKey(source)];
        return count++;
    };
    const Appearance appearance = tableAppearance(context);
    double scale = 1;
    if (context.layoutBridge && context.layoutBridge->textLayoutManager() &&
        context.layoutBridge->textLayoutManager()->host())
        scale = context.layoutBridge->textLayoutManager()->host()->backingScaleFactor().value_or(1);

    for (const Table& table : tables) {
        const MarkdownToken& token = *table.token;
        const TextRange r = token.range;
        const TextRange c = token.contentRange;
        const QString source = text.mid(r.location, r.length);
        if (!table.inScope) {
            // Tables in scope are counted only if they parse, so the same test applies here;
            // otherwise the numbers would depend on which tables happen to be in scope.
            if (inScopeLengths.contains(r.length) && MarkdownTable::fromSource(source))
                countOccurrence(source);
            continue;
        }
        // Comes before parsing, so a range that turns out not to be a table has spell checking off
        // too.
        entries.push_back({r, spellingOff()});
        const std::optional<MarkdownTable> parsed = MarkdownTable::fromSource(source);
        if (!parsed)
            continue;
        // Counted before the branches that show the source. A table with the caret in it thus
        // keeps its number, and equal tables after it keep their identifiers while it is being
        // edited.
        const qsizetype occurrence = countOccurrence(source);

        // A grid of more columns than a window can show apart would be a picture
        // wider than any screen, drawn again at each key: its source shows instead.
        // Its lines are not tinted cell by cell either: one run for the whole.
        constexpr qsizetype columnsDrawnAtMost = 64;
        // 64 columns are still drawn, 65 are not.
        if (!table.active && parsed->columnCount() > columnsDrawnAtMost) {
            TextAttributes plain = colored(theme.bodyText);
            plain.font = context.baseFont;
            entries.push_back({r, std::move(plain)});
            continue;
        }
        if (table.active) {
            TextAttributes plain = colored(theme.bodyText);
            plain.font = context.baseFont;
            entries.push_back({r, std::move(plain)});
            // Looks at characters, not cells, so a pipe within a cell's text is tinted too. These
            // entries follow the one for the whole range because they refine its colour.
            for (qsizetype p = r.location; p < r.end(); ++p) {
                if (text[p] == u'|')
                    entries.push_back({{p, 1}, colored(theme.mutedText)});
            }
            // Looks one character back from the end: if the range closes with a line break, its
            // end already belongs to the next line. The bounds after it cut the line to the table,
            // so text beside it is not tinted as an attribute line.
            const TextRange lastLine = text::lineRange(text, {std::max(r.location, r.end() - 1), 0});
            const qsizetype from = std::max(lastLine.location, r.location);
            const qsizetype to = std::min(lastLine.end(), r.end());
            if (to > from && MarkdownAttributes::parseLine(QStringView(text).mid(from, to - from)))
                entries.push_back({{from, to - from}, colored(theme.mutedText)});
            continue;
        }

        // Cells, with the values of their formulas.
        const qsizetype columns = parsed->columnCount();
        const qsizetype bodyRows = parsed->rows.size();
        const auto results = tableFormulaResults(columns, bodyRows, r, context);
        const LatexRenderer* latex = context.configuration.services.latex.get();
        // Cells and formulas are filled in step, both indexed by row and column with the header as
        // row 0. A formula entry without a value marks an ordinary cell.
        QList<QList<CellText>> cells;
        QList<QList<std::optional<QString>>> formulas;
        for (qsizetype row = 0; row <= bodyRows; ++row) {
            QList<CellText> cellRow;
            QList<std::optional<QString>> formulaRow;
            for (qsizetype column = 0; column < columns; ++column) {
                const QString cellSource = parsed->cell(row, column);
                const std::optional<MarkdownFormulas::FormulaResult>& result = results[row][column];
                formulaRow.append(result ? std::optional<QString>(result->formula) : std::nullopt);
                // Only cells without a formula result turn bold in the header row; formulaCellText
                // sets its text in the plain base font.
                if (!result) {
                    cellRow.append(tableCellText(cellSource, context.baseFont, row == 0, theme,
                                                 context.codeBackgroundColor, latex, appearance));
                    continue;
                }
                cellRow.append(formulaCellText(cellSource, *result, context.baseFont, theme,
                                               context.codeBackgroundColor, latex, appearance));
            }
            cells.append(cellRow);
            formulas.append(formulaRow);
        }

        // The same available width goes into the layout and later into the TableRenderInfo, so
        // both describe one grid.
        const double containerWidth = tableContainerWidth(context);
        const double available = containerWidth - 22;
        const TableGridLayout layout =
            TableGridLayout::build(cells, columns, context.baseFont, parsed->columnWidths, available);
        const QColor border = theme.tableBorder ? theme.tableBorder->resolved(appearance)
                                                : theme.mutedText.withAlphaComponent(0.5).resolved(appearance);
        const QColor headerFill = theme.tableHeaderFill().resolved(appearance);
        const double radius = std::max(0.0, theme.tableCornerRadius);
        const QList<MarkdownTable::Alignment> alignments = parsed->alignments;
        // Tables are the largest pictures: drawn for the screen the view is on (1
        // without one), not always at twice their size.
        const QImage image = drawnPicture(
            layout.size,
            [&](QPainter& painter) { layout.drawTable(painter, headerFill, border, cells, alignments, 1, radius); },
            scale);
        const qint64 identifier = sourceIdentifier(source, occurrence);

        const double half = context.baseDefaultLineHeight * 0.5;
        const double height = layout.size.height() + (layout.tableRect.right() > containerWidth + 0.5 ? 14 : 0);
        // Without a paragraph of its own the table gets no picture, and of its entries only the
        // one for spelling remains.
        const std::optional<TextRange> paragraph = standaloneParagraphRange(text, r);
        if (!paragraph)
            continue;
        TextParagraphStyle anchorLine;
        anchorLine.alignment = TextParagraphStyle::Alignment::left;
        // For a default line height of 60, half is 30, which leaves 16 before the table and 10
        // after it. At 28 and below both are 0.
        anchorLine.paragraphSpacingBefore = std::max(0.0, half - 14);
        anchorLine.paragraphSpacing = std::max(0.0, half - 20);
        // Equal minimum and maximum pin the line to the picture's height, since the one character
        // on it would not make it that tall. A very low picture still gets an ordinary line.
        anchorLine.minimumLineHeight = anchorLine.maximumLineHeight =
            std::max(height, lineHeightOf(context.baseFont));
        anchorLine.lineBreakMode = TextParagraphStyle::LineBreakMode::byClipping;
        TextParagraphStyle collapsed;
        // For the paragraph's other lines: their text is hidden, but at normal height they would
        // leave a blank gap for each source row.
        collapsed.maximumLineHeight = 1;

        const qsizetype lead = leadingWhitespaceLength(source);
        // The first character that is not white space carries the picture, clamped to the last one
        // if there is nothing else. With content from 100 to 150 and a lead of 2, the anchor is
        // 102, and the calls to hide cover 100 to 102 and 103 to 150.
        const qsizetype anchor = std::min(c.location + lead, c.end() - 1);
        lineParagraphStyleEntries(text, *paragraph, anchor, shareParagraphStyle(anchorLine),
                                  shareParagraphStyle(collapsed), entries);
        if (lead >= 1)
            hide(text, {c.location, lead}, context.latexMarkerFont, entries);
        // The size in points, not pixels: an image drawn at a scale of 2 has twice as many pixels
        // each way.
        const QSizeF imageSize = image.deviceIndependentSize();
        TextAttributes anchorAttributes = pictureAnchor(image, QRectF(QPointF(0, 0), imageSize), true,
                                                        text.mid(anchor, 1), context.latexMarkerFont, containerWidth);
        anchorAttributes.custom.insert(MarkdownAttributeKey::scrollableBlockNaturalWidth, imageSize.width());
        anchorAttributes.custom.insert(MarkdownAttributeKey::scrollableBlockSourceID, identifier);
        // The line's height, including the extra 14 of a table that is too wide, and so not
        // necessarily the image's height.
        anchorAttributes.custom.insert(MarkdownAttributeKey::scrollableBlockTotalHeight, height);
        anchorAttributes.custom.insert(MarkdownAttributeKey::scrollableBlockFullRange, QVariant::fromValue(*paragraph));
        entries.push_back({{anchor, 1}, std::move(anchorAttributes)});
        // This call and those after it hide the rest of the source: the content behind the anchor,
        // the markers and whatever the paragraph holds before the table. Text left out here would
        // show beside the picture.
        hide(text, {anchor + 1, c.end() - anchor - 1}, context.latexMarkerFont, entries);
        for (const TextRange marker : token.markerRanges)
            hide(text, marker, context.latexMarkerFont, entries);
        hide(text, {paragraph->location, r.location - paragraph->location}, context.latexMarkerFont, entries);

        // Laid over the whole table and not just the anchor, so it can be found from any offset
        // within the source. Formulas and cells are moved into it and must not be read afterwards;
        // the layout and the drawing that need the cells are done by now.
        TextAttributes info;
        info.custom.insert(MarkdownAttributeKey::tableRenderInfo,
                           QVariant::fromValue(SharedTableRenderInfo(std::make_shared<const TableRenderInfo>(
                               *parsed, r, layout, image, available, std::move(formulas), std::move(cells),
                               MarkdownTable::rowLines(source)))));
        entries.push_back({r, std::move(info)});
    }
    return entries;
}

CellText formulaCellText(const QString& source, const MarkdownFormulas::FormulaResult& result, const QFont& baseFont,
                         const MarkdownEditorTheme& theme, const MarkdownColor& codeBackground,
                         const LatexRenderer* latex, Appearance appearance) {
    // Splits the cell at the first anchor and puts the computed value in its place. A cell reading
    // "Sum: ", an anchor and " kg" becomes those two texts with the value between them. Each side
    // is parsed on its own, so emphasis cannot span the value.
    const QRegularExpressionMatch match = MarkdownFormulas::anchorRegex().match(source);
    // A result without an anchor in the source leaves nothing to replace, so the cell is shown
    // like any other body cell.
    if (!match.hasMatch())
        return tableCellText(source, baseFont, false, theme, codeBackground, latex, appearance);
    CellText out;
    const QString before = source.left(match.capturedStart());
    const QString after = source.mid(match.capturedEnd());
    if (!before.isEmpty())
        out.append(tableCellText(before, baseFont, false, theme, codeBackground, latex, appearance));
    QColor color = result.isError ? MarkdownColor::systemRedColor().withAlphaComponent(0.85).resolved(appearance)
                                  : theme.link.resolved(appearance);
    // The value goes in as it is, not through the inline parser, so an asterisk in it stays an
    // asterisk. Its colour tells an error from a computed value.
    out.append(result.value, textFormat(baseFont, color));
    if (!after.isEmpty())
        out.append(tableCellText(after, baseFont, false, theme, codeBackground, latex, appearance));
    return out;
}

}  // namespace scrivlet::MarkdownStyler
