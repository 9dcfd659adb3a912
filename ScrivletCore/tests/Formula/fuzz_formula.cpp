// libFuzzer entry: formula text through the tokenizer, both parse entries and
// the evaluator (as several cells of a small workbook that refer to each other
// and to themselves), and the same text as a Markdown document with formula
// tables. Checks what callers rely on: a formula that parses at the top level
// parses the same for evaluation, every cell gets a value, and results lie
// inside the document.

#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/FormulaParser.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"
#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace scrivlet;

// Names the broken invariant before aborting, so a finding says what went wrong.
void check(bool condition, const char* invariant) {
    if (condition)
        return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

void checkFormula(const QString& text) {
    const std::optional<FormulaExpression> top = FormulaParser::parse(text);
    const std::optional<FormulaExpression> expression = FormulaParser::parseExpression(text);
    if (top) {
        check(FormulaParser::tokenize(text).has_value(), "a formula tokenizes");
        check(expression.has_value() && *expression == *top, "a formula parses the same for evaluation");
    }
    if (expression)
        check(FormulaParser::tokenize(text).has_value(), "an expression tokenizes");

    // The text in A1 and B2 of a sheet that also holds a number, a text and a
    // reference to each formula cell; a second sheet refers back.
    const auto formula = [&] { return FormulaWorkbook::Content::formula(expression); };
    FormulaWorkbook workbook;
    workbook.sheets.push_back(
        {QStringLiteral("Sheet1"),
         {{formula(), FormulaWorkbook::Content::literal(FormulaValue::number(2.5))},
          {FormulaWorkbook::Content::literal(FormulaValue::string(QStringLiteral("a*"))), formula()},
          {FormulaWorkbook::Content::formula(FormulaParser::parseExpression(u"A1+B2"))}},
         {}});
    workbook.sheets.push_back({QStringLiteral("Sheet2"),
                               {{FormulaWorkbook::Content::formula(FormulaParser::parseExpression(u"Sheet1!A1"))}},
                               {}});
    // The same cells placed far apart, each also given twice.
    FormulaWorkbook::Sheet far{QStringLiteral("Sheet3"), {}, {}};
    for (const auto& [row, column] : {std::pair<qint64, qint64>{0, 0}, {2, 1}, {99999, 300}, {0, 0}})
        far.placed.push_back({row, column, formula()});
    far.placed.push_back({1, 0, FormulaWorkbook::Content::literal(FormulaValue::number(7))});
    workbook.sheets.push_back(std::move(far));
    FormulaEvaluator evaluator(std::move(workbook), 4);
    for (const auto& [row, column] : {std::pair<qint64, qint64>{0, 0}, {2, 1}, {99999, 300}, {1, 0}})
        check(!evaluator.value(2, row, column).isBlank(), "a placed cell holds a value");
    for (qint64 s = 0; s < 2; ++s) {
        for (qint64 r = 0; r < 3; ++r) {
            for (qint64 c = 0; c < 2; ++c) {
                const FormulaValue v = evaluator.roundedValue(s, r, c);
                if (v.isError())
                    check(formulaErrorFromDisplayText(v.asText()).has_value(), "errors show their display text");
            }
        }
    }
    if (!expression)
        check(evaluator.value(0, 0, 0) == FormulaValue::error(FormulaError::syntax), "an unparsed cell is #ERROR!");
    check(SpreadsheetFormulas::isSupportedFormula(text) == top.has_value(), "supported means parsed at the top");
}

void checkDocument(const QString& text) {
    const auto evaluation = MarkdownFormulas::Evaluation::make(text, {4, false});
    for (const MarkdownFormulas::FormulaResult& r : evaluation->results) {
        check(r.range.location >= 0 && r.range.end() <= text.size(), "a result's link lies in the document");
        check(text.mid(r.range.location, r.range.length).contains(u"](#"), "a result's range is its link");
    }
    for (const TextRange& t : evaluation->formulaTableRanges)
        check(t.location >= 0 && t.end() <= text.size(), "a formula table lies in the document");
    const QString stored = MarkdownFormulas::cellSource(text);
    if (stored != text)
        check(MarkdownFormulas::formula(stored).has_value(), "a stored formula reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkFormula(text);
    checkDocument(text);
    return 0;
}
