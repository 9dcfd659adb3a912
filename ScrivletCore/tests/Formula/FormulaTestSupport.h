#pragma once

// Small workbooks for the formula tests: grids of typed cell texts ("5", "abc",
// "=A1*2", "" for empty) and formulas evaluated against them.

#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/FormulaParser.h"
#include "ScrivletCore/Formula/FormulaValue.h"
#include "ScrivletCore/Formula/FormulaWorkbook.h"

#include <QString>

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace scrivlet {

inline void PrintTo(const FormulaValue& v, std::ostream* os) {
    static const char* const kinds[] = {"number", "string", "boolean", "error", "blank"};
    *os << kinds[int(v.kind())] << " \"" << v.asText().toStdString() << "\"";
    if (v.isNumber())
        *os << " (" << std::to_string(v.numberValue()) << ")";
}

inline void PrintTo(const QString& s, std::ostream* os) { *os << "\"" << s.toStdString() << "\""; }

}  // namespace scrivlet

namespace formulatest {

using namespace scrivlet;
using Grid = std::vector<std::vector<const char*>>;

// A typed cell: "=…" is a formula (parsed with a comparison allowed), "" is
// empty, anything else a literal read as a person's typing.
inline FormulaWorkbook::Content content(const QString& typed) {
    if (typed.startsWith(u'='))
        return FormulaWorkbook::Content::formula(FormulaParser::parseExpression(QStringView(typed).mid(1)));
    return FormulaWorkbook::Content::literal(FormulaValue::fromCellText(typed));
}

inline FormulaWorkbook::Sheet sheet(const QString& name, const Grid& grid) {
    FormulaWorkbook::Sheet s{name, {}, {}};
    for (const auto& row : grid) {
        std::vector<FormulaWorkbook::Content> cells;
        for (const char* typed : row)
            cells.push_back(content(QString::fromUtf8(typed)));
        s.cells.push_back(std::move(cells));
    }
    return s;
}

// The value of `formula` (without "=") in cell Z100 of Sheet1 holding `grid`,
// beside a Sheet2 holding `other`.
inline FormulaValue eval(const char* formula, const Grid& grid = {}, const Grid& other = {}) {
    FormulaWorkbook workbook;
    workbook.sheets.push_back(sheet(QStringLiteral("Sheet1"), grid));
    workbook.sheets.push_back(sheet(QStringLiteral("Sheet2"), other));
    auto& cells = workbook.sheets[0].cells;
    cells.resize(100);
    cells[99].resize(26);
    cells[99][25] = content(QStringLiteral("=") + QString::fromUtf8(formula));
    FormulaEvaluator evaluator(std::move(workbook), 4);
    return evaluator.value(0, 99, 25);
}

inline FormulaValue num(double v) { return FormulaValue::number(v); }
inline FormulaValue str(const char* s) { return FormulaValue::string(QString::fromUtf8(s)); }
inline FormulaValue boolean(bool b) { return FormulaValue::boolean(b); }
inline FormulaValue error(FormulaError e) { return FormulaValue::error(e); }

// Runs `work` on a thread whose stack holds only `bytes`, so that a test shows
// the engine's bound on its own stack use rather than the main thread's 8 MB.
inline void onSmallStack(const std::function<void()>& work, size_t bytes = 512 * 1024) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    auto* job = new std::function<void()>(work);
    const int started = pthread_create(
        &thread, &attributes,
        [](void* p) -> void* {
            auto* f = static_cast<std::function<void()>*>(p);
            (*f)();
            delete f;
            return nullptr;
        },
        job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete job;
        ADD_FAILURE() << "no thread";
        return;
    }
    pthread_join(thread, nullptr);
}

}  // namespace formulatest
