#pragma once

// Stand-in for the formula engine's front end for Markdown tables, holding its
// place until the engine lands; keep these names so that the swap is an include
// change. A table cell stores a formula as a link to "#" and the formula, as in
// "[?](#B1*2)". This stand-in finds the tables and their formula cells as the
// engine will, but evaluates only numbers, texts, TRUE and FALSE, cell references
// within the same table, parentheses and the operators + - * / ^ & % and the
// comparisons; a function call gives "#NAME?". Pure functions; any thread.

#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace scrivlet::MarkdownFormulas {

struct Options {
    qint64 precisionRounding = 4;  // digits kept after the leading significant digit
    bool includeHeaderInCellEnumeration = false;
    friend bool operator==(const Options&, const Options&) = default;
};

struct FormulaResult {
    TextRange range;  // the whole link in the document, "[" to its closing ")"
    QString formula;  // as stored, without "="
    QString value;    // the text to show
    bool isError = false;
    QString sheet;  // the table's sheet name
    QString cell;   // "B3": column letters and row, the first body row being 1
    friend bool operator==(const FormulaResult&, const FormulaResult&) = default;
};

// One result per table cell holding a stored formula that parses, in document
// order; nothing for a text without "](#".
QList<FormulaResult> evaluate(const QString& document, const Options& options);

// The formula stored in a cell's text, when it parses (a comparison at the top
// level does not); nothing otherwise. The formula ends at the ")" that closes the
// link, so text after the link in the same cell is not taken into it.
std::optional<QString> formula(QStringView cellText);

}  // namespace scrivlet::MarkdownFormulas
