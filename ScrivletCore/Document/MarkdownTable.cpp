#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include "ScrivletCore/Document/NumberText.h"
#include "ScrivletCore/Document/TextSupport.h"


#include <algorithm>
#include <cmath>

namespace scrivlet {

namespace {

bool isBlankChar(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QStringView trimBlanks(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlankChar(s[b]))
        ++b;
    while (e > b && isBlankChar(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool isLineBreakChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

template <typename T>
void fit(QList<T>& list, qsizetype count, const T& filler) {
    if (list.size() > count)
        list.resize(count);
    while (list.size() < count)
        list.append(filler);
}

template <typename T>
void moveEntry(QList<T>& list, qsizetype from, qsizetype to) {
    T item = list.takeAt(from);
    list.insert(to, std::move(item));
}

QString padded(const QString& cell, qsizetype width, MarkdownTable::Alignment alignment) {
    const qsizetype pad = qMax<qsizetype>(0, width - text::graphemeCount(cell));
    switch (alignment) {
    case MarkdownTable::Alignment::right:
        return QString(pad, u' ') + cell;
    case MarkdownTable::Alignment::center:
        return QString(pad / 2, u' ') + cell + QString(pad - pad / 2, u' ');
    default:
        return cell + QString(pad, u' ');
    }
}

QString formatRow(const QStringList& cells, const QList<qsizetype>& widths,
                  const QList<MarkdownTable::Alignment>& alignments) {
    QStringList parts;
    for (qsizetype c = 0; c < cells.size(); ++c)
        parts.append(padded(cells[c], widths[c], alignments[c]));
    return QStringLiteral("| ") + parts.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

// The non-blank lines of a table's text, by where they start and end.
QList<TextRange> nonBlankLines(QStringView source) {
    QList<TextRange> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= source.size(); ++i) {
        if (i == source.size() || isLineBreakChar(source[i])) {
            if (!trimBlanks(source.mid(start, i - start)).isEmpty())
                lines.append({start, i - start});
            start = i + 1;
        }
    }
    return lines;
}

// Where the cells of one row line lie, as splitRow cuts it: each cell's stretch
// between its pipes and, within that, its text without the blanks around it
// (an empty cell's text is empty, just before its closing pipe).
struct RowCells {
    qsizetype contentEnd = 0;  // where the last cell ends: before the closing pipe
    QList<TextRange> regions;
    QList<TextRange> texts;
};

RowCells rowCells(QStringView source, TextRange line) {
    qsizetype from = line.location;
    qsizetype to = line.end();
    while (from < to && isBlankChar(source[from]))
        ++from;
    while (to > from && isBlankChar(source[to - 1]))
        --to;
    if (from < to && source[from] == u'|')
        ++from;
    if (to > from && source[to - 1] == u'|' && !(to - 2 >= from && source[to - 2] == u'\\'))
        --to;
    RowCells row;
    row.contentEnd = to;
    qsizetype cellStart = from;
    for (qsizetype i = from; i <= to; ++i) {
        if (i < to && source[i] == u'\\' && i + 1 < to && source[i + 1] == u'|') {
            ++i;
            continue;
        }
        if (i < to && source[i] != u'|')
            continue;
        qsizetype textStart = cellStart;
        qsizetype textEnd = i;
        while (textStart < textEnd && isBlankChar(source[textStart]))
            ++textStart;
        while (textEnd > textStart && isBlankChar(source[textEnd - 1]))
            --textEnd;
        row.regions.append({cellStart, i - cellStart});
        row.texts.append({textStart, textEnd - textStart});
        cellStart = i + 1;
    }
    return row;
}

}  // namespace

std::optional<MarkdownTable::ColumnWidth> MarkdownTable::ColumnWidth::fromText(QStringView raw) {
    const QString t = trimBlanks(raw).toString().toLower();
    if (t.isEmpty() || t == u"auto")
        return automatic();
    if (t.endsWith(u'%')) {
        const auto number = number_text::readStrictDouble(QStringView(t).chopped(1));
        if (number && *number > 0 && *number <= 100)
            return percent(*number);
    }
    QStringView rest = t;
    if (rest.endsWith(u"px"))
        rest.chop(2);
    const auto number = number_text::readStrictDouble(rest);
    if (number && *number > 0 && std::isfinite(*number))
        return points(*number);
    return std::nullopt;
}

QString MarkdownTable::ColumnWidth::formatNumber(double value) {
    const double rounded = std::trunc(value * 10 + std::copysign(0.49999999999999994, value)) / 10;
    if (rounded == std::trunc(rounded) && std::fabs(rounded) < 9.2e18)
        return QString::number(qint64(rounded));
    return QString::asprintf("%.1f", rounded);
}

QString MarkdownTable::ColumnWidth::text() const {
    switch (kind) {
    case Kind::points: return formatNumber(value);
    case Kind::percent: return formatNumber(value) + u'%';
    case Kind::automatic: return QStringLiteral("auto");
    }
    return {};
}

namespace {

// A row line's cells with the pipes around them taken off.
QStringView rowContent(QStringView line) {
    QStringView t = trimBlanks(line);
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|') && !t.endsWith(u"\\|"))
        t.chop(1);
    return t;
}

}  // namespace

QStringList MarkdownTable::splitRow(QStringView line) {
    const QStringView t = rowContent(line);
    QStringList cells;
    QString current;
    // Pipes and backslashes are looked at unit by unit, not by user-perceived
    // character: a combining mark after a pipe does not hide the pipe, just as the
    // printer escapes every pipe unit and other pipe-table readers split there.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // A pipe right after a backslash is always part of the cell (one backslash
        // is dropped), even when that backslash follows another one: that is how a
        // cell holding a backslash before a pipe is written back.
        if (c == u'\\' && i + 1 < t.size() && t[i + 1] == u'|') {
            current += u'|';
            ++i;
        } else if (c == u'|') {
            cells.append(trimBlanks(current).toString());
            current.clear();
        } else {
            current += c;
        }
    }
    cells.append(trimBlanks(current).toString());
    return cells;
}

qsizetype MarkdownTable::cellCount(QStringView line) {
    const QStringView t = rowContent(line);
    qsizetype cells = 1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == u'\\' && i + 1 < t.size() && t[i + 1] == u'|')
            ++i;
        else if (t[i] == u'|')
            ++cells;
    }
    return cells;
}

std::optional<QList<MarkdownTable::Alignment>> MarkdownTable::parseAlignmentRow(QStringView line) {
    QList<Alignment> result;
    for (const QString& cell : splitRow(line)) {
        QStringView c = cell;
        const bool leading = c.startsWith(u':');
        if (leading)
            c = c.mid(1);
        const bool trailing = c.endsWith(u':');
        if (trailing)
            c.chop(1);
        if (c.isEmpty())
            return std::nullopt;
        for (QChar ch : c) {
            if (ch != u'-')
                return std::nullopt;
        }
        result.append(leading && trailing ? Alignment::center
                      : leading           ? Alignment::left
                      : trailing          ? Alignment::right
                                          : Alignment::none);
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QString MarkdownTable::escapeCell(const QString& cell) {
    QString out;
    out.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (isLineBreakChar(c)) {
            // Any line break would end the row; CR LF is one break.
            if (c == u'\r' && i + 1 < cell.size() && cell[i + 1] == u'\n')
                ++i;
            out += QStringLiteral("<br>");
        } else if (c == u'|') {
            out += QStringLiteral("\\|");
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<MarkdownTable> MarkdownTable::fromSource(QStringView source) {
    QList<QStringView> kept;
    for (const TextRange& line : nonBlankLines(source))
        kept.append(source.mid(line.location, line.length));
    QList<MarkdownAttributes::Item> attributes;
    if (kept.size() > 2) {
        if (auto items = MarkdownAttributes::parseLine(kept.back())) {
            attributes = *items;
            kept.removeLast();
        }
    }
    if (kept.size() < 2)
        return std::nullopt;
    auto alignments = parseAlignmentRow(kept[1]);
    if (!alignments)
        return std::nullopt;
    MarkdownTable table;
    table.alignments = *alignments;
    const qsizetype columns = table.alignments.size();
    table.header = splitRow(kept[0]);
    fit(table.header, columns, QString());
    for (qsizetype i = 2; i < kept.size(); ++i) {
        QStringList row = splitRow(kept[i]);
        fit(row, columns, QString());
        table.rows.append(row);
    }
    const MarkdownAttributes block(attributes);
    if (const auto cols = block.value(QStringLiteral("cols"))) {
        for (const QString& piece : cols->split(u',', Qt::KeepEmptyParts))
            table.columnWidths.append(ColumnWidth::fromText(piece).value_or(ColumnWidth::automatic()));
    }
    fit(table.columnWidths, columns, ColumnWidth::automatic());
    for (const auto& item : attributes) {
        const auto* pair = std::get_if<MarkdownAttributes::Pair>(&item);
        if (!pair || pair->key != u"cols")
            table.otherAttributes.append(item);
    }
    return table;
}

QList<TextRange> MarkdownTable::rowLines(QStringView source) {
    // The lines fromSource reads, by where they start and end.
    QList<TextRange> kept = nonBlankLines(source);
    if (kept.size() > 2 && MarkdownAttributes::parseLine(source.mid(kept.back().location, kept.back().length)))
        kept.removeLast();
    if (kept.size() < 2 || !parseAlignmentRow(source.mid(kept[1].location, kept[1].length)))
        return {};
    return kept;
}

std::optional<MarkdownTable::CellSpan> MarkdownTable::cellSpan(QStringView source, TextRange range) {
    return cellSpan(source, rowLines(source), range);
}

std::optional<MarkdownTable::CellSpan> MarkdownTable::cellSpan(QStringView source, const QList<TextRange>& kept,
                                                               TextRange range) {
    if (range.location < 0 || range.length < 0 || range.end() > source.size() || kept.isEmpty() ||
        kept.back().end() > source.size())
        return std::nullopt;
    const auto line = std::upper_bound(kept.begin(), kept.end(), range.location,
                                       [](qsizetype at, const TextRange& l) { return at < l.location; });
    if (line == kept.begin() || range.end() > std::prev(line)->end())
        return std::nullopt;
    const qsizetype index = std::prev(line) - kept.begin();
    if (index == 1)
        return std::nullopt;
    const RowCells row = rowCells(source, kept[index]);
    const auto escaped = [&](qsizetype at) {
        return source[at] == u'\\' && at + 1 < row.contentEnd && source[at + 1] == u'|';
    };
    // One backslash of each escaped pipe is no character of the cell.
    const auto escapes = [&](qsizetype a, qsizetype b) {
        qsizetype count = 0;
        for (qsizetype j = a; j < b; ++j)
            count += escaped(j) ? 1 : 0;
        return count;
    };
    for (qsizetype column = 0; column < row.texts.size(); ++column) {
        const TextRange text = row.texts[column];
        if (text.location <= range.location && range.end() <= text.end()) {
            const qsizetype before = escapes(text.location, range.location);
            return CellSpan{index == 0 ? 0 : index - 1, column,
                            {range.location - text.location - before, range.length - escapes(range.location, range.end())}};
        }
    }
    return std::nullopt;
}

MarkdownTable::MarkdownTable(QStringList header_, QList<Alignment> alignments_, QList<QStringList> rows_,
                             QList<ColumnWidth> columnWidths_)
    : header(std::move(header_)),
      alignments(std::move(alignments_)),
      rows(std::move(rows_)),
      columnWidths(std::move(columnWidths_)) {
    qsizetype columns = qMax<qsizetype>(1, qMax(header.size(), alignments.size()));
    for (const QStringList& row : rows)
        columns = qMax(columns, row.size());
    fit(header, columns, QString());
    fit(alignments, columns, Alignment::none);
    fit(columnWidths, columns, ColumnWidth::automatic());
    for (QStringList& row : rows)
        fit(row, columns, QString());
}

QString MarkdownTable::attributeLine() const {
    QStringList pieces;
    // A width whose text would read back as auto (it rounds to 0, is negative, or
    // is a percentage over 100) is written as auto, so that reading the printed
    // table and printing it again gives the same text.
    bool anyWidth = false;
    QStringList texts;
    for (const ColumnWidth& w : columnWidths) {
        QString t = w.text();
        const auto back = ColumnWidth::fromText(t);
        if (!back || back->kind == ColumnWidth::Kind::automatic)
            t = QStringLiteral("auto");
        else
            anyWidth = true;
        texts.append(t);
    }
    if (anyWidth)
        pieces.append(QStringLiteral("cols=\"") + texts.join(u',') + u'"');
    if (!otherAttributes.isEmpty()) {
        const QString block = MarkdownAttributes(otherAttributes).markdown();
        pieces.append(block.mid(1, block.size() - 2));
    }
    if (pieces.isEmpty())
        return {};
    return u'{' + pieces.join(u' ') + u'}';
}

MarkdownTable::Printed MarkdownTable::printed() const {
    Printed out;
    for (const QString& cell : header)
        out.header.append(escapeCell(cell));
    for (const QStringList& row : rows) {
        QStringList escaped;
        for (const QString& cell : row)
            escaped.append(escapeCell(cell));
        out.rows.append(escaped);
    }
    const qsizetype columns = columnCount();
    out.widths = QList<qsizetype>(columns, 3);
    for (qsizetype c = 0; c < columns; ++c) {
        out.widths[c] = qMax<qsizetype>(3, text::graphemeCount(out.header.value(c)));
        for (const QStringList& row : out.rows)
            out.widths[c] = qMax(out.widths[c], text::graphemeCount(row.value(c)));
    }
    return out;
}

QString MarkdownTable::markdown() const {
    const qsizetype columns = columnCount();
    const Printed cells = printed();
    const QList<qsizetype>& widths = cells.widths;
    QStringList lines;
    lines.append(formatRow(cells.header, widths, alignments));
    QStringList delimiters;
    for (qsizetype c = 0; c < columns; ++c) {
        const qsizetype w = widths[c];
        switch (alignments[c]) {
        case Alignment::none: delimiters.append(QString(w, u'-')); break;
        case Alignment::left: delimiters.append(u':' + QString(w - 1, u'-')); break;
        case Alignment::right: delimiters.append(QString(w - 1, u'-') + u':'); break;
        case Alignment::center: delimiters.append(u':' + QString(w - 2, u'-') + u':'); break;
        }
    }
    lines.append(QStringLiteral("| ") + delimiters.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
    for (const QStringList& row : cells.rows)
        lines.append(formatRow(row, widths, alignments));
    const QString attributes = attributeLine();
    if (!attributes.isEmpty())
        lines.append(attributes);
    return lines.join(u'\n');
}

namespace {

struct SourceEdit {
    TextRange range;
    QString text;
};

// A changed cell written into its stretch of the row line, the blanks around
// the old text kept; in a column whose lines all line up, the blanks after it
// give room to a longer text or fill in for a shorter one, so that it stays
// lined up where it can.
SourceEdit cellEdit(QStringView source, TextRange region, TextRange oldText, const QString& written, bool linedUp) {
    // An empty cell's blanks line up nothing unless its column is lined up.
    if (region.length == 0 || (oldText.length == 0 && !linedUp))
        return {region, u' ' + written + u' '};
    const qsizetype leadLength = oldText.length > 0 ? oldText.location - region.location : 1;
    const QStringView lead = source.mid(region.location, leadLength);
    const qsizetype trailStart = oldText.length > 0 ? oldText.end() : region.location + leadLength;
    const qsizetype trail = region.end() - trailStart;
    QString after = source.mid(trailStart, trail).toString();
    if (linedUp) {
        const qsizetype grown =
            text::graphemeCount(written) - text::graphemeCount(source.mid(oldText.location, oldText.length));
        const qsizetype blanks = std::max(trail - grown, oldText.length == 0 ? 1 : std::min<qsizetype>(trail, 1));
        if (blanks != trail)
            after = QString(blanks, u' ');
    }
    // A backslash at the end of the text would take the closing pipe into the cell.
    if (after.isEmpty() && written.endsWith(u'\\'))
        after = QStringLiteral(" ");
    return {region, lead.toString() + written + after};
}

// Whether a row line has its edge pipes, each of which a pipe-table reader
// takes as optional; a row keeps the form it was written in.
struct RowForm {
    bool leading = true;
    bool trailing = true;
};

RowForm rowForm(QStringView source, TextRange line) {
    const QStringView t = trimBlanks(source.mid(line.location, line.length));
    return {t.startsWith(u'|'), t.endsWith(u'|') && !t.endsWith(u"\\|")};
}

// A row's cells without the empty ones at its end, which a reader fills in.
QStringList cellsRead(QStringView row) {
    QStringList cells = MarkdownTable::splitRow(row);
    while (!cells.isEmpty() && cells.back().isEmpty())
        cells.removeLast();
    return cells;
}

// A row written aligned (as formatRow writes it) in `form`, without the
// empty cells at its end when it has no closing pipe; with both pipes where
// the cells could not be told without them (an empty first cell, or nothing
// but empty cells) or the line would start a block of another kind (a first
// cell such as "- x" or "# x").
QString inForm(const QString& row, RowForm form) {
    QString out = row;
    if (!form.trailing) {
        out.chop(1);
        for (;;) {
            while (out.endsWith(u' '))
                out.chop(1);
            if (!out.endsWith(u'|') || out.endsWith(u"\\|") || out.size() < 3)
                break;
            out.chop(1);
        }
    }
    if (!form.leading)
        out = out.mid(2);
    const QStringView t = trimBlanks(out);
    if (t.isEmpty() || t == u"|" || cellsRead(out) != cellsRead(row) || !MarkdownBlockScanner::isTableRowLine(out))
        return row;
    return out;
}

}  // namespace

QString MarkdownTable::editedSource(QStringView source, const MarkdownTable& table) {
    const std::optional<MarkdownTable> before = fromSource(source);
    const QList<TextRange> lines = rowLines(source);
    // New columns, or columns in another order or alignment, change every line.
    if (!before || lines.size() < 2 || before->alignments != table.alignments)
        return table.markdown();
    const Printed printed = table.printed();
    const qsizetype columns = table.columnCount();
    QList<SourceEdit> edits;
    // A row whose cells changed keeps its line; a line with fewer cells than
    // the columns is written afresh, as a new row is.
    QList<RowCells> cellsOfLines;
    for (const TextRange& line : lines)
        cellsOfLines.append(rowCells(source, line));
    // A column lines up when its stretch is as wide on every line.
    QList<bool> linedUp(columns, true);
    for (qsizetype c = 0; c < columns; ++c) {
        std::optional<qsizetype> width;
        for (const RowCells& cells : std::as_const(cellsOfLines)) {
            const qsizetype w = c < cells.regions.size() ? text::graphemeCount(source.mid(cells.regions[c].location,
                                                                                            cells.regions[c].length))
                                                         : -1;
            if (w < 0 || (width && *width != w)) {
                linedUp[c] = false;
                break;
            }
            width = w;
        }
    }
    const auto editRow = [&](qsizetype line, const QStringList& old, const QStringList& now, const QStringList& written) {
        const RowCells& cells = cellsOfLines[line];
        const RowForm form = rowForm(source, lines[line]);
        if (cells.texts.size() < columns) {
            edits.append({lines[line], inForm(formatRow(written, printed.widths, table.alignments), form)});
            return;
        }
        // Without its leading pipe a row's empty first cell would read as none,
        // and one such as "- x" would start a list item instead of the row.
        // A lone cell with nothing after it is then written with both pipes.
        if (!form.leading && old.value(0) != now.value(0)) {
            const QStringView rest = source.mid(cells.texts[0].end(), lines[line].end() - cells.texts[0].end());
            if (written[0].isEmpty() || !MarkdownBlockScanner::isTableRowLine(written[0] + rest.toString())) {
                if (trimBlanks(rest).isEmpty()) {
                    edits.append({lines[line], formatRow(written, printed.widths, table.alignments)});
                    return;
                }
                edits.append({{cells.regions[0].location, 0}, written[0].isEmpty() ? QStringLiteral("|") : QStringLiteral("| ")});
            }
        }
        for (qsizetype c = 0; c < columns; ++c) {
            if (old.value(c) != now.value(c))
                edits.append(cellEdit(source, cells.regions[c], cells.texts[c], written[c], linedUp[c]));
        }
    };
    const qsizetype breakAt = lines[0].end();
    const QString lineBreak = breakAt + 1 < source.size() && source[breakAt] == u'\r' && source[breakAt + 1] == u'\n'
                                  ? QStringLiteral("\r\n")
                                  : QString(source[breakAt]);
    if (before->header != table.header)
        editRow(0, before->header, table.header, printed.header);
    // The body rows that changed lie between those that did not, at either end.
    const QList<QStringList>& was = before->rows;
    const QList<QStringList>& now = table.rows;
    qsizetype same = 0;
    while (same < was.size() && same < now.size() && was[same] == now[same])
        ++same;
    qsizetype sameEnd = 0;
    while (sameEnd < was.size() - same && sameEnd < now.size() - same &&
           was[was.size() - 1 - sameEnd] == now[now.size() - 1 - sameEnd])
        ++sameEnd;
    const qsizetype paired = std::min(was.size(), now.size()) - same - sameEnd;
    for (qsizetype r = same; r < same + paired; ++r)
        editRow(r + 2, was[r], now[r], printed.rows[r]);
    // Rows gone take their line and the break before it; new rows come after
    // the last row kept before them.
    for (qsizetype r = same + paired; r < was.size() - sameEnd; ++r)
        edits.append({{lines[r + 1].end(), lines[r + 2].end() - lines[r + 1].end()}, QString()});
    // New rows take the form of the line they follow.
    const RowForm addedForm = rowForm(source, lines[same + paired + 1]);
    QString added;
    for (qsizetype r = same + paired; r < now.size() - sameEnd; ++r)
        added += lineBreak + inForm(formatRow(printed.rows[r], printed.widths, table.alignments), addedForm);
    if (!added.isEmpty())
        edits.append({{lines[same + paired + 1].end(), 0}, added});
    if (before->columnWidths != table.columnWidths || before->otherAttributes != table.otherAttributes) {
        const QString attributes = table.attributeLine();
        const QList<TextRange> all = nonBlankLines(source);
        const bool hasLine = all.size() > lines.size();
        const qsizetype lastRow = lines.back().end();
        if (hasLine && attributes.isEmpty())
            edits.append({{lastRow, all.back().end() - lastRow}, QString()});
        else if (hasLine)
            edits.append({all.back(), attributes});
        else if (!attributes.isEmpty())
            edits.append({{lastRow, 0}, lineBreak + attributes});
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const SourceEdit& a, const SourceEdit& b) { return a.range.location < b.range.location; });
    QString out;
    out.reserve(source.size() + 64);
    qsizetype at = 0;
    for (const SourceEdit& edit : std::as_const(edits)) {
        out += source.mid(at, edit.range.location - at);
        out += edit.text;
        at = edit.range.end();
    }
    out += source.mid(at);
    // Whatever the person's text held that this reads otherwise is written afresh.
    const std::optional<MarkdownTable> reread = fromSource(out);
    return reread && *reread == table ? out : table.markdown();
}

QString MarkdownTable::cell(qsizetype row, qsizetype column) const {
    return row == 0 ? header.at(column) : rows.at(row - 1).at(column);
}

void MarkdownTable::setCell(qsizetype row, qsizetype column, const QString& text) {
    if (row == 0)
        header[column] = text;
    else
        rows[row - 1][column] = text;
}

void MarkdownTable::insertRow(qsizetype at) {
    const qsizetype index = qBound<qsizetype>(0, at - 1, rows.size());
    rows.insert(index, QStringList(columnCount(), QString()));
}

void MarkdownTable::removeRow(qsizetype row) {
    if (row >= 1 && row <= rows.size())
        rows.removeAt(row - 1);
}

void MarkdownTable::moveRow(qsizetype from, qsizetype to) {
    if (from == to || from < 1 || to < 1 || from > rows.size() || to > rows.size())
        return;
    moveEntry(rows, from - 1, to - 1);
}

void MarkdownTable::insertColumn(qsizetype at, Alignment alignment) {
    const qsizetype index = qBound<qsizetype>(0, at, columnCount());
    header.insert(index, QString());
    alignments.insert(index, alignment);
    columnWidths.insert(index, ColumnWidth::automatic());
    for (QStringList& row : rows)
        row.insert(index, QString());
}

void MarkdownTable::removeColumn(qsizetype column) {
    if (columnCount() <= 1 || column < 0 || column >= columnCount())
        return;
    header.removeAt(column);
    alignments.removeAt(column);
    columnWidths.removeAt(column);
    for (QStringList& row : rows)
        row.removeAt(column);
}

void MarkdownTable::moveColumn(qsizetype from, qsizetype to) {
    if (from == to || from < 0 || to < 0 || from >= columnCount() || to >= columnCount())
        return;
    moveEntry(header, from, to);
    moveEntry(alignments, from, to);
    moveEntry(columnWidths, from, to);
    for (QStringList& row : rows)
        moveEntry(row, from, to);
}

}  // namespace scrivlet
