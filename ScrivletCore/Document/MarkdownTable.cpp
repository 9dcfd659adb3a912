#include "ScrivletCore/Document/MarkdownTable.h"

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

QStringList MarkdownTable::splitRow(QStringView line) {
    QStringView t = trimBlanks(line);
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|') && !t.endsWith(u"\\|"))
        t.chop(1);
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
    QStringView t = trimBlanks(line);
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|') && !t.endsWith(u"\\|"))
        t.chop(1);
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
    qsizetype start = 0;
    for (qsizetype i = 0; i <= source.size(); ++i) {
        if (i == source.size() || isLineBreakChar(source[i])) {
            const QStringView line = source.mid(start, i - start);
            if (!trimBlanks(line).isEmpty())
                kept.append(line);
            start = i + 1;
        }
    }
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
    QList<TextRange> kept;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= source.size(); ++i) {
        if (i == source.size() || isLineBreakChar(source[i])) {
            if (!trimBlanks(source.mid(start, i - start)).isEmpty())
                kept.append({start, i - start});
            start = i + 1;
        }
    }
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
    // The cells as splitRow cuts the line, in the source's positions.
    qsizetype from = kept[index].location;
    qsizetype to = kept[index].end();
    while (from < to && isBlankChar(source[from]))
        ++from;
    while (to > from && isBlankChar(source[to - 1]))
        --to;
    if (from < to && source[from] == u'|')
        ++from;
    if (to > from && source[to - 1] == u'|' && !(to - 2 >= from && source[to - 2] == u'\\'))
        --to;
    const auto escaped = [&](qsizetype at) { return source[at] == u'\\' && at + 1 < to && source[at + 1] == u'|'; };
    qsizetype column = 0;
    qsizetype cellStart = from;
    for (qsizetype i = from; i <= to; ++i) {
        if (i < to && escaped(i)) {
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
        if (textStart <= range.location && range.end() <= textEnd) {
            // One backslash of each escaped pipe is no character of the cell.
            const auto escapes = [&](qsizetype a, qsizetype b) {
                qsizetype count = 0;
                for (qsizetype j = a; j < b; ++j)
                    count += escaped(j) ? 1 : 0;
                return count;
            };
            const qsizetype before = escapes(textStart, range.location);
            return CellSpan{index == 0 ? 0 : index - 1, column,
                            {range.location - textStart - before, range.length - escapes(range.location, range.end())}};
        }
        if (range.location < i)
            return std::nullopt;
        ++column;
        cellStart = i + 1;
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

QString MarkdownTable::markdown() const {
    const qsizetype columns = columnCount();
    QStringList escapedHeader;
    for (const QString& cell : header)
        escapedHeader.append(escapeCell(cell));
    QList<QStringList> escapedRows;
    for (const QStringList& row : rows) {
        QStringList escaped;
        for (const QString& cell : row)
            escaped.append(escapeCell(cell));
        escapedRows.append(escaped);
    }
    QList<qsizetype> widths(columns, 3);
    for (qsizetype c = 0; c < columns; ++c) {
        widths[c] = qMax<qsizetype>(3, text::graphemeCount(escapedHeader.value(c)));
        for (const QStringList& row : escapedRows)
            widths[c] = qMax(widths[c], text::graphemeCount(row.value(c)));
    }
    QStringList lines;
    lines.append(formatRow(escapedHeader, widths, alignments));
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
    for (const QStringList& row : escapedRows)
        lines.append(formatRow(row, widths, alignments));
    const QString attributes = attributeLine();
    if (!attributes.isEmpty())
        lines.append(attributes);
    return lines.join(u'\n');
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
