#pragma once

// One pipe table: header, alignments, body rows, column widths and the other items
// of its attribute line. A plain value (no shared state, any thread). Reading never
// throws: text that is not a table gives std::nullopt. Printing then reading gives
// the same table for any cell text without line breaks or surrounding white space.

#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>

#include <optional>

namespace scrivlet {

class MarkdownTable {
public:
    enum class Alignment { none, left, center, right };

    struct ColumnWidth {
        enum class Kind { points, percent, automatic };
        Kind kind = Kind::automatic;
        double value = 0;

        static ColumnWidth points(double v) { return {Kind::points, v}; }
        static ColumnWidth percent(double v) { return {Kind::percent, v}; }
        static ColumnWidth automatic() { return {}; }

        // Reads "120", "120px", " 120PX ", "50%", "auto" or ""; nothing when unreadable.
        static std::optional<ColumnWidth> fromText(QStringView text);
        // "120", "120.5", "33.3%" or "auto".
        QString text() const;
        // One decimal, halves away from zero; whole numbers without a fraction.
        static QString formatNumber(double value);

        friend bool operator==(const ColumnWidth& a, const ColumnWidth& b) {
            return a.kind == b.kind && (a.kind == Kind::automatic || a.value == b.value);
        }
    };

    // Reads a table block's text; nothing when it has fewer than two non-blank lines
    // or its second non-blank line is not a delimiter line.
    static std::optional<MarkdownTable> fromSource(QStringView source);
    // Builds a table with a normalised column count (at least 1); no other attributes.
    MarkdownTable(QStringList header, QList<Alignment> alignments, QList<QStringList> rows,
                  QList<ColumnWidth> columnWidths);

    // The table as aligned pipe-table text, without a final line feed.
    QString markdown() const;
    // `table` written over `source`, a table's text: where the columns stay as
    // they are (count, order, alignment), only what changed is written, so that
    // the text keeps the person's spacing: a changed cell replaces its text in
    // its line, a row gone takes its line, a new row (or a line with too few
    // cells) is written aligned, a new attribute line replaces the old one.
    // Anything else gives markdown().
    static QString editedSource(QStringView source, const MarkdownTable& table);

    qsizetype columnCount() const { return alignments.size(); }
    qsizetype rowCount() const { return rows.size() + 1; }

    // Table row 0 is the header. Both indices must be in range.
    QString cell(qsizetype row, qsizetype column) const;
    void setCell(qsizetype row, qsizetype column, const QString& text);

    void insertRow(qsizetype at);
    void removeRow(qsizetype row);
    void moveRow(qsizetype from, qsizetype to);
    void insertColumn(qsizetype at, Alignment alignment);
    void removeColumn(qsizetype column);
    void moveColumn(qsizetype from, qsizetype to);

    // Where a stretch of a table's source text lies among its cells: the cell
    // (row 0 is the header) and the stretch of that cell's text (as cell() gives
    // it) it is. None when the stretch is not all within one cell's text: in
    // the pipes, the blanks around a cell's text, the separator row or the
    // attribute line, or when `source` reads as no table. `range` is of `source`.
    struct CellSpan {
        qsizetype row = 0;
        qsizetype column = 0;
        TextRange inCell;
        friend bool operator==(const CellSpan&, const CellSpan&) = default;
    };
    static std::optional<CellSpan> cellSpan(QStringView source, TextRange range);
    // The same, with `rowLines` the source's rowLines(): looks at one line only.
    static std::optional<CellSpan> cellSpan(QStringView source, const QList<TextRange>& rowLines, TextRange range);
    // The lines of the source's rows, in order: the header, the separator row
    // and the body rows (blank lines and the attribute line left out); empty
    // when `source` reads as no table.
    static QList<TextRange> rowLines(QStringView source);

    // Helpers shared with the printer's tests.
    static QStringList splitRow(QStringView line);
    // How many cells splitRow cuts `line` into, without cutting it.
    static qsizetype cellCount(QStringView line);
    static std::optional<QList<Alignment>> parseAlignmentRow(QStringView line);
    static QString escapeCell(const QString& cell);

    QStringList header;
    QList<Alignment> alignments;
    QList<QStringList> rows;
    QList<ColumnWidth> columnWidths;
    QList<MarkdownAttributes::Item> otherAttributes;

    friend bool operator==(const MarkdownTable&, const MarkdownTable&) = default;

private:
    MarkdownTable() = default;
    QString attributeLine() const;
    // The cells as printed (escaped) and each column's width in characters.
    struct Printed {
        QStringList header;
        QList<QStringList> rows;
        QList<qsizetype> widths;
    };
    Printed printed() const;
};

}  // namespace scrivlet
