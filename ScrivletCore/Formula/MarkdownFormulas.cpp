/*
 * Turns the pipe tables of a Markdown text into one workbook and reports a rounded result for the
 * stored links whose formula parses. Evaluation::make() drives the work: it cuts the text into
 * lines, groups them into tables, copies the cells into the workbook, then walks the same tables
 * again to ask the evaluator for values. Document offsets travel from line to cell to result, so a
 * result can be placed back in the text. The cell functions share the link pattern with make() but
 * touch no table. The last text's evaluation is the one piece of changing state, and a mutex
 * guards it.
 */
#include "ScrivletCore/Formula/MarkdownFormulas.h"

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/FormulaParser.h"
#include "ScrivletCore/Formula/FormulaText.h"
#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace scrivlet::MarkdownFormulas {

namespace {

// The link a formula cell stores; group 1, greedy, runs to the cell's last ")".
// Compiled once, before any thread shares it.
QRegularExpression compiled(const QString& pattern) {
    QRegularExpression expression(pattern);
    expression.optimize();
    return expression;
}

const QRegularExpression& storedFormulaPattern() {
    // In "[?](#SUM(B1:B3))" group 1 is "SUM(B1:B3)": the greedy run passes the ")" of SUM and
    // gives back the last one for the link.
    static const QRegularExpression pattern = compiled(QStringLiteral("\\[.*?\\]\\(#(.*)\\)"));
    return pattern;
}

struct Line {
    qsizetype start = 0;
    // A view into the caller's text, as are the cell views cut from it, so that text must outlive
    // them.
    QStringView text;  // without its line break
};

struct RawCell {
    qsizetype offset = 0;  // in its line, of the first code unit after the opening pipe
    QStringView content;
};

// Line breaks end a table line, and the stored-formula pattern does not reach past them.
bool holdsLineBreak(QStringView text) {
    for (QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
            return true;
    }
    return false;
}

bool isTableLine(QStringView line) {
    const QStringView t = formula_text::trimmed(line);
    // A lone "|" would be both first and last character; the size test keeps it from counting as a
    // row.
    return t.size() > 1 && t.front() == u'|' && t.back() == u'|';
}

// The cells between the first and the last pipe; an escaped pipe does not split.
std::vector<RawCell> splitTableRow(QStringView line) {
    // "| a | b |" splits into "", " a ", " b ", ""; the outer two lie outside the table and are
    // dropped at the end.
    std::vector<RawCell> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // The backslash takes the next code unit with it, so "\|" stays in its cell, while in
        // "\\|" the second backslash is used up and the pipe splits.
        if (line[i] == u'\\' && i + 1 < line.size()) {
            ++i;
            continue;
        }
        if (line[i] == u'|') {
            pieces.push_back({start, line.mid(start, i - start)});
            start = i + 1;
        }
    }
    pieces.push_back({start, line.mid(start)});
    // One or two pieces hold no cell between two pipes. With a single piece, begin() + 1 would
    // also lie past end() - 1, which is no valid range.
    if (pieces.size() < 3)
        return {};
    return std::vector<RawCell>(pieces.begin() + 1, pieces.end() - 1);
}

std::optional<QString> sheetNameFromComment(QStringView line) {
    const qsizetype open = line.indexOf(u"<!--");
    if (open < 0)
        return std::nullopt;
    // Searching from open + 4 keeps the dashes of "<!--" itself from serving as the closing mark.
    const qsizetype close = line.indexOf(u"-->", open + 4);
    if (close < 0)
        return std::nullopt;
    const QStringView name = formula_text::trimmed(line.mid(open + 4, close - open - 4));
    // A comment of blanks gives no name, so the caller falls back to a numbered one.
    if (name.isEmpty())
        return std::nullopt;
    return name.toString();
}

struct TableCell {
    qint64 column = 0;
    qsizetype start = 0;  // in the document
    QStringView content;
};

struct TableRow {
    qsizetype lineStart = 0;
    std::vector<TableCell> cells;
};

struct Table {
    QString name;
    std::vector<TableRow> rows;
    TextRange range;
};

FormulaWorkbook::Content cellContent(QStringView raw) {
    const QRegularExpressionMatch m = storedFormulaPattern().match(raw);
    // The link is looked for before a typed "=". A formula that does not parse is handed on as a
    // formula cell without an expression, so it is not mistaken for literal text.
    if (m.hasMatch())
        return FormulaWorkbook::Content::formula(FormulaParser::parseExpression(m.capturedView(1)));
    const QStringView t = formula_text::trimmed(raw);
    // Typed as "=B1*2" but not yet stored as a link: it still computes for other cells.
    if (t.size() >= 2 && t.front() == u'=')
        return FormulaWorkbook::Content::formula(FormulaParser::parseExpression(t.mid(1)));
    return FormulaWorkbook::Content::literal(FormulaValue::fromCellText(t));
}

std::vector<Line> documentLines(QStringView text) {
    std::vector<Line> lines;
    // The line break is cut from the text but the start stays a document offset, so adding a
    // position in the line gives a position in the document.
    for (const TextRange& r : text::lines(text))
        lines.push_back({r.location, text::withoutTerminator(text.mid(r.location, r.length))});
    return lines;
}

// The runs of table lines that qualify as tables, named, in document order.
std::vector<Table> findTables(const std::vector<Line>& lines, bool includeHeader) {
    std::vector<Table> tables;
    size_t i = 0;
    while (i < lines.size()) {
        if (!isTableLine(lines[i].text)) {
            ++i;
            continue;
        }
        size_t first = i;
        while (i < lines.size() && isTableLine(lines[i].text))
            ++i;
        // A table here is what the editor draws as one: a header over a
        // delimiter row of as many cells, so that sheet numbers name the same
        // tables. Pipe lines above the header stay the paragraph they are.
        while (first + 1 < i && !MarkdownBlockScanner::opensTable(lines[first].text, lines[first + 1].text))
            ++first;
        // Header, delimiter and at least one body row are required. When no header is found, first
        // has climbed to the last line of the run, the count is 1 and the run is passed over.
        const size_t count = i - first;
        if (count < 3)
            continue;
        Table table;
        std::optional<QString> name;
        if (first > 0)
            name = sheetNameFromComment(lines[first - 1].text);
        // The number counts the tables before this one, named ones included: after a first table
        // named "Costs", an unnamed second one is "Sheet1".
        table.name = name.value_or(QStringLiteral("Sheet") + QString::number(tables.size()));
        const size_t lastLine = first + count - 1;
        for (size_t l = first; l <= lastLine; ++l) {
            // The delimiter row is left out in both modes, so row index 0 is the header when it is
            // included and the first body line otherwise.
            if (l == first + 1 || (l == first && !includeHeader))
                continue;
            TableRow row{lines[l].start, {}};
            qint64 column = 0;
            for (const RawCell& cell : splitTableRow(lines[l].text))
                row.cells.push_back({column++, lines[l].start + cell.offset, cell.content});
            table.rows.push_back(std::move(row));
        }
        // The length runs to the end of the last line's text: a first line at 10 and a last line
        // at 40 with 9 code units give 40 + 9 - 10 = 39.
        table.range = {lines[first].start, lines[lastLine].start + lines[lastLine].text.size() - lines[first].start};
        tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace

std::shared_ptr<const Evaluation> Evaluation::make(QStringView text, const Options& options) {
    auto evaluation = std::make_shared<Evaluation>();
    // A stored link contains "](#", so without it there can be no result and the table search is
    // spared. The caller still gets an empty evaluation, not null.
    if (!text.contains(u"](#"))
        return evaluation;
    const std::vector<Line> lines = documentLines(text);
    const std::vector<Table> tables = findTables(lines, options.includeHeaderInCellEnumeration);

    FormulaWorkbook workbook;
    workbook.sheets.reserve(tables.size());
    for (const Table& table : tables) {
        FormulaWorkbook::Sheet sheet{table.name, {}, {}};
        // Sheets and rows are added in the order of the tables, header choice included, so the
        // indices t and r of the second pass name the same cells in the evaluator.
        for (const TableRow& row : table.rows) {
            std::vector<FormulaWorkbook::Content> cells;
            cells.reserve(row.cells.size());
            for (const TableCell& cell : row.cells)
                cells.push_back(cellContent(cell.content));
            sheet.cells.push_back(std::move(cells));
        }
        workbook.sheets.push_back(std::move(sheet));
    }
    FormulaEvaluator evaluator(std::move(workbook), options.precisionRounding);

    for (size_t t = 0; t < tables.size(); ++t) {
        const qsizetype before = evaluation->results.size();
        for (size_t r = 0; r < tables[t].rows.size(); ++r) {
            const TableRow& row = tables[t].rows[r];
            for (const TableCell& cell : row.cells) {
                const QRegularExpressionMatch m = storedFormulaPattern().match(cell.content);
                // A typed "=B1*2" is in the workbook for other cells to read but has no link to
                // attach a result to, so it is skipped here, as is a link that does not parse.
                if (!m.hasMatch() || !FormulaParser::parseExpression(m.capturedView(1)))
                    continue;
                const FormulaValue v = evaluator.roundedValue(qint64(t), qint64(r), cell.column);
                // The match position is added because text may stand before the link: a cell
                // starting at 20 with one leading blank has its "[" at 21.
                FormulaResult result{{cell.start + m.capturedStart(0), m.capturedLength(0)},
                                     m.captured(1),
                                     v.asText(),
                                     v.isError(),
                                     tables[t].name,
                                     SpreadsheetFormulas::columnName(cell.column) + QString::number(r + 1)};
                // The copy for the lookup by line must be made before the result is moved into the
                // list on the next line.
                evaluation->cellsByLine[row.lineStart].insert(cell.column, result);
                evaluation->results.append(std::move(result));
            }
        }
        if (evaluation->results.size() > before)
            evaluation->formulaTableRanges.append(tables[t].range);
    }
    return evaluation;
}

QList<FormulaResult> evaluate(QStringView document, const Options& options) {
    return Evaluation::make(document, options)->results;
}

const QRegularExpression& anchorRegex() { return storedFormulaPattern(); }

std::optional<QString> formula(QStringView cellText) {
    const QRegularExpressionMatch m = storedFormulaPattern().match(cellText);
    // parse() refuses a comparison at the top level, which parseExpression() in make() accepts; a
    // stored "A1>2" is therefore computed there but not returned here.
    if (!m.hasMatch() || !FormulaParser::parse(m.capturedView(1)))
        return std::nullopt;
    return m.captured(1);
}

QString cellSource(const QString& typed) {
    const QStringView t = formula_text::trimmed(typed);
    // A second "=" marks the text as something other than a formula. On refusal the text goes back
    // as typed, with its surrounding blanks.
    if (t.size() > 1 && t.startsWith(u'=') && !t.startsWith(u"==") && !holdsLineBreak(t) &&
        FormulaParser::parse(t.mid(1)))
        return QStringLiteral("[?](#") + t.mid(1).toString() + u')';
    return typed;
}

bool isFormula(QStringView formula) { return FormulaParser::parse(formula).has_value(); }

std::shared_ptr<const Evaluation> cachedEvaluation(const QString& text) {
    static QMutex mutex;
    static QString cachedText;
    static std::shared_ptr<const Evaluation> cached;
    // Built under the lock: a caller with the same new text waits and reuses it.
    QMutexLocker lock(&mutex);
    // The null test matters on the first call: cachedText is then empty and would equal an empty
    // document, and a null pointer would be returned.
    if (cached && cachedText == text)
        return cached;
    cached = Evaluation::make(text, Options{4, false});
    cachedText = text;
    // Callers share ownership, so an evaluation already handed out lives on when another text
    // replaces it here.
    return cached;
}

QList<TextRange> formulaTableParagraphRanges(const QString& text, TextRange range) {
    QList<TextRange> out;
    for (const TextRange& table : cachedEvaluation(text)->formulaTableRanges) {
        // Two ranges overlap when the later start lies before the earlier end. For a table from 10
        // to 30 and an edit from 25 to 40, 25 < 30 holds and the table is left out.
        const bool overlaps = std::max(table.location, range.location) < std::min(table.end(), range.end());
        if (overlaps || range.contains(table.location))
            continue;
        out.append(text::paragraphRange(text, table));
    }
    return out;
}

}  // namespace scrivlet::MarkdownFormulas
