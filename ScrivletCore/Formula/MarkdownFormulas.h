#pragma once

// Pipe tables of a Markdown document as small spreadsheets. A formula cell
// stores its formula as an in-document link, [?](#SUM(B1:B3)), so the file stays
// ordinary Markdown. Each table is one sheet, named by a comment line
// ("<!-- Costs -->") directly above it or "Sheet0", "Sheet1", … by position;
// its third line is row 1. Nothing fails or reports: text that is no table is
// text, a stored formula that does not parse gives no result.
//
// cachedEvaluation() and formulaTableParagraphRanges() may be called from any
// thread (one process-wide lock guards the last document's evaluation); the
// other operations keep no shared state.

#include "ScrivletCore/Document/TextRange.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace scrivlet::MarkdownFormulas {

struct Options {
    // Digits kept after the leading significant digit when results are rounded.
    qint64 precisionRounding;
    // The header row counts as each table's row 1.
    bool includeHeaderInCellEnumeration;

    friend bool operator==(const Options&, const Options&) = default;
};

struct FormulaResult {
    TextRange range;  // the whole link, from its "[" to its closing ")"
    QString formula;  // as stored in the link, without "="
    QString value;    // the value to show
    bool isError = false;
    QString sheet;  // the table's sheet name
    QString cell;   // column letters and row number, e.g. "B3"

    friend bool operator==(const FormulaResult&, const FormulaResult&) = default;
};

// Filled once by make() and never changed, so it may be shared between threads.
class Evaluation {
public:
    // Every result in document order: tables, then rows, then cells.
    QList<FormulaResult> results;
    // Line start offset (UTF-16) → zero-based column → result.
    QHash<qint64, QHash<qint64, FormulaResult>> cellsByLine;
    // Each table with at least one result, from the start of its first line to
    // the end of its last line's text.
    QList<TextRange> formulaTableRanges;

    static std::shared_ptr<const Evaluation> make(QStringView text, const Options& options);
};

// The results of Evaluation::make().
QList<FormulaResult> evaluate(QStringView document, const Options& options);
// The stored-formula link of a cell, "[text](#formula)"; group 1 is the formula,
// greedy to the cell's last ")". Compiled once; shared and read-only.
const QRegularExpression& anchorRegex();
// The formula stored in a cell's text, when it is a supported formula.
std::optional<QString> formula(QStringView cellText);
// What to store for text a person typed: "=SUM(A1:A2)" becomes "[?](#SUM(A1:A2))";
// anything that is not a supported formula after one "=", or that holds a line
// break (a link cannot span table lines), comes back unchanged.
QString cellSource(const QString& typed);
// Whether the text (without "=") parses as a formula whose top level is not a comparison.
bool isFormula(QStringView formula);
// The evaluation of `text` with precision 4 and the header excluded, from a
// one-entry cache of the last text asked for.
std::shared_ptr<const Evaluation> cachedEvaluation(const QString& text);
// The paragraphs of the formula tables that lie away from `range`, to restyle
// after an edit inside it.
QList<TextRange> formulaTableParagraphRanges(const QString& text, TextRange range);

}  // namespace scrivlet::MarkdownFormulas
