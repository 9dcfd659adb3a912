// Lists, fenced code blocks and pipe tables of the HTML export.

#include "ScrivletCore/Document/CodeFence.h"
#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Export/HTMLRenderer.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <QRgba64>

#include <cmath>
#include <utility>
#include <vector>

namespace scrivlet::markdown_html {

namespace {

// One open list; the last entry of the vector is the innermost. itemOpen means the item's closing
// tag is still owed, which lets a nested list be written inside the item before it ends.
struct Level {
    int indent = 0;
    bool ordered = false;
    bool itemOpen = false;
};

void openList(QString& out, std::vector<Level>& levels, const ListItem& item) {
    out += item.ordered ? QStringLiteral("<ol") : QStringLiteral("<ul");
    // HTML numbers from 1 by itself, so a start is written only for another first number. Number
    // and task class both come from the item that opens the list.
    if (item.ordered && item.number && *item.number != 1)
        out += QStringLiteral(" start=\"") + QString::number(*item.number) + u'"';
    if (item.checkbox)
        out += QStringLiteral(" class=\"qvn-tasks\"");
    out += u'>';
    levels.push_back({item.indent, item.ordered, false});
}

// Needs at least one open level. The item is closed before its list, or the tags would cross.
void closeTop(QString& out, std::vector<Level>& levels) {
    if (levels.back().itemOpen)
        out += QStringLiteral("</li>");
    out += levels.back().ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
    levels.pop_back();
}

// "rgba(r,g,b,a)" of a colour, its components scaled to 0…255 and truncated; nothing
// for a colour without an sRGB form.
std::optional<QString> cssColor(const QColor& color) {
    if (!color.isValid())
        return std::nullopt;
    // Integer arithmetic on the 16-bit components, so that 128 stays 128.
    const QRgba64 c = color.toRgb().rgba64();
    // 65535 times 255 still fits in 32 bits. The component 128 is stored as 32896, and 32896 * 255
    // / 65535 is exactly 128.
    const auto byte = [](quint16 v) { return QString::number(int(quint32(v) * 255u / 65535u)); };
    return QStringLiteral("rgba(") + byte(c.red()) + u',' + byte(c.green()) + u',' + byte(c.blue()) + u',' +
           fixedText(c.alpha() / 65535.0, 3) + u')';
}

std::optional<QColor> foregroundOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return std::nullopt;
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    return brush.color();
}

// The highlighted text as runs of one colour each, in order; runs past the end of
// the text are clipped and a later run wins where two overlap.
void appendHighlighted(QString& out, const AttributedText& highlighted) {
    const qsizetype n = highlighted.text.size();
    // One palette index per text unit, -1 where no colour applies. Painting runs in order makes
    // the later one win, and a later run without a foreground sets its units back to -1.
    std::vector<int> colourAt(size_t(n), -1);
    QList<QColor> colours;
    for (const AttributedText::Run& run : highlighted.runs) {
        const qsizetype start = std::clamp<qsizetype>(run.range.location, 0, n);
        // The end is never before the start, so the fill below stays within bounds: in a text of
        // 10 units, a run at 8 of length 5 covers 8 and 9, and one at 12 covers nothing.
        const qsizetype end = std::clamp<qsizetype>(run.range.location + std::max<qsizetype>(run.range.length, 0),
                                                    start, n);
        const std::optional<QColor> colour = foregroundOf(run.format);
        int index = -1;
        if (colour) {
            index = int(colours.indexOf(*colour));
            if (index < 0) {
                colours.append(*colour);
                index = int(colours.size() - 1);
            }
        }
        std::fill(colourAt.begin() + start, colourAt.begin() + end, index);
    }
    const QStringView text(highlighted.text);
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i + 1;
        // Neighbouring units with the same index share one span, even if they came from different
        // runs.
        while (j < n && colourAt[size_t(j)] == colourAt[size_t(i)])
            ++j;
        const int index = colourAt[size_t(i)];
        const std::optional<QString> css = index >= 0 ? cssColor(colours[index]) : std::nullopt;
        if (css) {
            out += QStringLiteral("<span style=\"color:") + *css + QStringLiteral("\">");
            appendEscaped(out, text.mid(i, j - i));
            out += QStringLiteral("</span>");
        } else {
            appendEscaped(out, text.mid(i, j - i));
        }
        i = j;
    }
}

// Row and column of a cell address such as "B3" or "$B$3"; nothing when it does not read.
std::optional<std::pair<qint64, qint64>> cellPosition(const QString& address) {
    qint64 column = 0;
    QString digits;
    for (const QChar c : address.toUpper()) {
        if (c >= u'A' && c <= u'Z' && digits.isEmpty()) {
            // Stops before the next step could overflow, as it multiplies by 26 and adds up to 26.
            if (column > (std::numeric_limits<qint64>::max() - 26) / 26)
                return std::nullopt;
            // Letters count in base 26 without a zero: A is 1, Z is 26 and AB is 1 * 26 + 2 = 28.
            // The result is made zero-based on return, while the row stays as written, so B3 gives
            // row 3 and column 1.
            column = column * 26 + (c.unicode() - u'A' + 1);
        } else if (c >= u'0' && c <= u'9') {
            digits += c;
        } else if (c != u'$') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 row = digits.toLongLong(&ok);
    if (column < 1 || !ok)
        return std::nullopt;
    return std::pair{row, column - 1};
}

}  // namespace

QList<Renderer::ItemContent> Renderer::listItems(TextRange list) const {
    // An item line starts an item; every other line goes on the item before it,
    // and so does an item line inside a fenced block of that item. After a
    // blank line, a line that reaches only an enclosing item's content goes on
    // that item, after the items nested in it.
    QList<ItemContent> items;
    std::optional<CodeFence> fence;
    std::optional<MarkdownBlockScanner::OpenListItems> open;
    QList<qsizetype> openItems;  // where in `items` each item `open` holds is
    bool afterBlank = false;
    const QStringView block = source(list);
    for (TextRange line : text::lines(block)) {
        line.location += list.location;
        const QStringView raw = source(line);
        const bool blank = text::trimmed(raw).isEmpty();
        const bool blankBefore = std::exchange(afterBlank, blank);
        if (!items.isEmpty()) {
            ItemContent* last = &items.back();
            const qsizetype indent = MarkdownBlockScanner::indentColumns(raw);
            // Blank lines count as inside whatever their indent, so they neither end a fenced
            // block nor leave the item.
            bool within = indent >= last->column || blank;
            const auto takeLine = [&] {
                // The first line taken sets the start and later ones only move the end. This works
                // because an item's lines follow each other without a gap; a length of 0 means
                // none was taken yet.
                if (last->more.length == 0)
                    last->more.location = line.location;
                last->more.length = line.end() - last->more.location;
            };
            if (fence && within) {
                // The columns of the item are removed first, because the fence was opened on a
                // line stripped the same way. The closing line still belongs to the item's
                // content.
                if (code_fence::closes(MarkdownBlockScanner::withoutColumns(raw, last->column), *fence))
                    fence.reset();
                takeLine();
                continue;
            }
            // A line to the left of the item's content ends the fenced block even without a
            // closing fence, and is then read as an ordinary line.
            fence.reset();
            if (!MarkdownBlockScanner::isListItemLine(raw)) {
                if (blankBefore && !blank && !within && open && open->reach(indent)) {
                    // openItems is cut to the depth of open, so its last entry is the enclosing
                    // item the line goes on. The new entry repeats that item, marked as a
                    // continuation, so that renderList can find its level by indent.
                    openItems.resize(open->depth());
                    ItemContent more;
                    more.item = items[openItems.back()].item;
                    more.continuation = true;
                    more.more = {line.location, 0};
                    more.column = open->column();
                    items.append(more);
                    // The append may move the list's storage, so last is taken again; takeLine
                    // sees the new value as it captures by reference.
                    last = &items.back();
                    within = true;
                }
                // A line that is not indented far enough is still taken by the item, but cannot
                // open a fenced block in it.
                if (within)
                    fence = code_fence::opening(MarkdownBlockScanner::withoutColumns(raw, last->column));
                takeLine();
                continue;
            }
        }
        if (open)
            open->item(raw);
        else
            open.emplace(raw);
        // open already counts the new item here, so one less is kept before its index is added.
        // This drops the deeper or sibling items it has ended and keeps one entry per open item.
        openItems.resize(open->depth() - 1);
        openItems.append(items.size());
        ItemContent item;
        item.item = MarkdownDocumentParser::listItem(text_, line, true);
        item.more = {line.end(), 0};
        item.column = MarkdownBlockScanner::listContentColumn(raw);
        items.append(item);
    }
    return items;
}

void Renderer::renderList(QString& out, TextRange list) const {
    std::vector<Level> levels;
    for (const ItemContent& content : listItems(list)) {
        const ListItem& item = content.item;
        if (content.continuation && !levels.empty()) {
            // The item is still open: the lists nested in it end first.
            while (levels.size() > 1 && item.indent < levels.back().indent)
                closeTop(out, levels);
            renderItemContent(out, content);
            continue;
        }
        if (levels.empty())
            openList(out, levels, item);
        // The outermost list is never closed here, so an item further left than the first one
        // joins it: indents 2, 4, 0 close the list at 4 and put the last item into the one at 2.
        while (levels.size() > 1 && item.indent < levels.back().indent)
            closeTop(out, levels);
        if (item.indent > levels.back().indent)
            openList(out, levels, item);
        // Owed by the previous item of the same list. A list opened just above has no open item
        // yet, so a nested list stays inside its parent item.
        if (levels.back().itemOpen)
            out += QStringLiteral("</li>");
        levels.back().itemOpen = true;
        if (!item.checkbox) {
            out += QStringLiteral("<li>");
            renderItemContent(out, content);
            continue;
        }
        out += item.checked ? QStringLiteral("<li class=\"qvn-task qvn-done\"><span class=\"qvn-box\">\u2611")
                            : QStringLiteral("<li class=\"qvn-task\"><span class=\"qvn-box\">\u2610");
        out += QStringLiteral("</span> <span class=\"qvn-task-text\">");
        renderItemContent(out, content);
        out += QStringLiteral("</span>");
    }
    while (!levels.empty())
        closeTop(out, levels);
    out += u'\n';
}

void Renderer::renderItemContent(QString& out, const ItemContent& content) const {
    const ListItem& item = content.item;
    const QStringView more = source(content.more);
    // An item of one line uses its parsed inlines directly; a continuation has no text of its own
    // line to show and always takes the longer way.
    if (text::trimmed(more).isEmpty() && !content.continuation) {
        renderInlines(out, item.inlines);
        return;
    }
    // The item's line and the lines of its content, without the columns the item
    // takes, read as a document of their own; a lone paragraph stays inline.
    QString text = content.continuation ? QString() : source(item.contentRange).toString();
    for (const TextRange& line : text::lines(more)) {
        // Joins each line to the text before it. A continuation starts empty, so its first line
        // gets no line feed, which would otherwise put a blank line on top.
        if (!content.continuation || line.location > 0)
            text += u'\n';
        text += MarkdownBlockScanner::withoutColumns(text::withoutTerminator(more.mid(line.location, line.length)),
                                                    content.column);
    }
    // Each nested item adds one to the depth that the nested renderer receives. At the limit the
    // text is written escaped instead, which bounds the recursion.
    if (quoteDepth_ + 1 >= maxNestingDepth) {
        appendEscaped(out, text, true);
        return;
    }
    QString blocks;
    const FormulaMap none;
    // The nested text has offsets of its own, so the formula results, which are keyed by offsets
    // in the outer text, cannot be used and an empty map stands in.
    Renderer(text, options_, &none, quoteDepth_ + 1, references_).renderDocument(blocks);
    const QStringView whole(blocks);
    if (!content.continuation && whole.startsWith(u"<p>") && whole.endsWith(u"</p>\n") &&
        whole.indexOf(u"</p>") == whole.size() - 5)
        out += whole.sliced(3, whole.size() - 8);
    else
        out += blocks;
}

void Renderer::renderCodeBlock(QString& out, QStringView source) const {
    QList<QStringView> lines = source.split(u'\n');
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();  // after the last line's terminator
    std::optional<QString> language;
    const std::optional<CodeFence> fence = lines.isEmpty() ? std::nullopt : code_fence::opening(lines.front());
    if (fence) {
        // The language is read from the opening line, so this comes before that line is removed.
        if (fence->info.length > 0)
            language = fence->language(lines.front()).toString();
        lines.removeFirst();
        // The last line goes only if it closes this fence; in an unclosed block it is code and
        // stays.
        if (!lines.isEmpty() && code_fence::closes(lines.back(), *fence))
            lines.removeLast();
    }
    QString code;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            code += u'\n';
        code += fence ? code_fence::dedented(lines[i], *fence) : lines[i];
    }
    out += QStringLiteral("<pre class=\"qvn-code\"");
    if (language) {
        out += QStringLiteral(" data-lang=\"");
        appendEscaped(out, *language);
        out += u'"';
    }
    out += QStringLiteral("><code>");
    // The editor's bound: past it highlight.js would take minutes over one block,
    // and the export would never end.
    const bool colourable = options().highlighter && code.size() <= MarkdownStyler::highlightedCodeAtMost;
    // The highlighter may also return nothing; the code is then written plain, just as without
    // one.
    const std::optional<AttributedText> highlighted =
        colourable ? options().highlighter->highlight(code, language) : std::nullopt;
    if (highlighted)
        appendHighlighted(out, *highlighted);
    else
        appendEscaped(out, code);
    out += QStringLiteral("</code></pre>\n");
}

void Renderer::renderTable(QString& out, TextRange range) const {
    const auto isNewline = [](QChar c) {
        return (c >= u'\n' && c <= u'\r') || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
    };
    QStringView tableText = source(range);
    while (!tableText.isEmpty() && isNewline(tableText.front()))
        tableText = tableText.mid(1);
    while (!tableText.isEmpty() && isNewline(tableText.back()))
        tableText.chop(1);
    const std::optional<MarkdownTable> table = MarkdownTable::fromSource(tableText);
    // Text that does not parse as a table is still exported, as preformatted source without the
    // outer line breaks.
    if (!table) {
        out += QStringLiteral("<pre>");
        appendEscaped(out, tableText);
        out += QStringLiteral("</pre>\n");
        return;
    }
    std::map<std::pair<qint64, qint64>, const MarkdownFormulas::FormulaResult*> cellFormulas;
    // Results are ordered by where they start: only those starting less than the
    // longest result's length before the table can reach into it.
    for (auto it = formulas_->lower_bound({range.location - longestFormula_, 0});
         it != formulas_->end() && it->first.first < range.end(); ++it) {
        const TextRange r = it->second.range;
        // An empty result at the table's first unit does not intersect: for a table at 100, 100 <
        // 100 is false. Its start is therefore tested as well.
        const bool intersects = r.location < range.end() && range.location < r.end();
        if (intersects || range.contains(r.location)) {
            if (const auto position = cellPosition(it->second.cell))
                cellFormulas[*position] = &it->second;
        }
    }
    const qsizetype columns = table->alignments.size();
    const auto renderCell = [&](const QString& cellText, qint64 row, qsizetype column) {
        const bool header = row == 0;
        out += header ? QStringLiteral("<th") : QStringLiteral("<td");
        switch (table->alignments[column]) {
        case MarkdownTable::Alignment::left: out += QStringLiteral(" style=\"text-align:left\""); break;
        case MarkdownTable::Alignment::center: out += QStringLiteral(" style=\"text-align:center\""); break;
        case MarkdownTable::Alignment::right: out += QStringLiteral(" style=\"text-align:right\""); break;
        case MarkdownTable::Alignment::none: break;
        }
        out += u'>';
        const auto found = cellFormulas.find({row, qint64(column)});
        // A result is shown only if the cell's own text still reads as a formula; otherwise the
        // text is rendered as ordinary inlines.
        if (found != cellFormulas.end() && MarkdownFormulas::formula(cellText)) {
            const MarkdownFormulas::FormulaResult& result = *found->second;
            out += result.isError ? QStringLiteral("<span class=\"qvn-formula qvn-error\" title=\"=")
                                  : QStringLiteral("<span class=\"qvn-formula\" title=\"=");
            appendEscaped(out, result.formula);
            out += QStringLiteral("\">");
            appendEscaped(out, result.value);
            out += QStringLiteral("</span>");
        } else {
            const FormulaMap none;
            // The inlines are parsed from the cell's text alone, so their offsets need a renderer
            // over that same text.
            Renderer(cellText, options(), &none, 0, references_).renderInlines(out, InlineParser::parse(cellText));
        }
        out += header ? QStringLiteral("</th>") : QStringLiteral("</td>");
    };

    out += QStringLiteral("<table class=\"qvn-table\">");
    const auto widthAt = [&](qsizetype c) {
        // columnWidths may hold fewer entries than there are columns; the rest count as automatic.
        return c < table->columnWidths.size() ? table->columnWidths[c] : MarkdownTable::ColumnWidth::automatic();
    };
    bool anyWidth = false;
    for (qsizetype c = 0; c < columns; ++c)
        anyWidth = anyWidth || widthAt(c).kind != MarkdownTable::ColumnWidth::Kind::automatic;
    // Without any set width the group is left out. With one, automatic columns still get an empty
    // col, since HTML matches these to columns by position.
    if (anyWidth) {
        out += QStringLiteral("<colgroup>");
        for (qsizetype c = 0; c < columns; ++c) {
            const MarkdownTable::ColumnWidth width = widthAt(c);
            switch (width.kind) {
            case MarkdownTable::ColumnWidth::Kind::points:
                out += QStringLiteral("<col style=\"width:") + integerText(width.value) + QStringLiteral("px\">");
                break;
            case MarkdownTable::ColumnWidth::Kind::percent: {
                // NaN never equals itself, so without the isfinite test it would go to fixedText.
                // 50 is written as an integer and 33.5 with the two-decimal form.
                const bool whole = !std::isfinite(width.value) || width.value == std::trunc(width.value);
                out += QStringLiteral("<col style=\"width:") +
                       (whole ? integerText(width.value) : fixedText(width.value, 2)) + QStringLiteral("%\">");
                break;
            }
            case MarkdownTable::ColumnWidth::Kind::automatic: out += QStringLiteral("<col>"); break;
            }
        }
        out += QStringLiteral("</colgroup>");
    }
    out += QStringLiteral("<thead><tr>");
    for (qsizetype c = 0; c < columns; ++c)
        renderCell(table->header[c], 0, c);
    out += QStringLiteral("</tr></thead><tbody>");
    // Counts from 1 to match the rows from cellPosition, with 0 left for the header: the result
    // for B3 lands in rows[2], second cell. Header and rows must hold at least as many cells as
    // there are alignments.
    for (qsizetype i = 1; i <= table->rows.size(); ++i) {
        out += QStringLiteral("<tr>");
        for (qsizetype c = 0; c < columns; ++c)
            renderCell(table->rows[i - 1][c], i, c);
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</tbody></table>\n");
}

}  // namespace scrivlet::markdown_html
