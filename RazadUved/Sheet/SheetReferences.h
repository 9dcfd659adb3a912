#pragma once

#include "RazadUved/Formulas/FormulaExpr.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

class Sheet;
class Table;

// A rectangle after rows or columns are inserted (count > 0) or deleted
// (count < 0) at a position, following the rule formula ranges follow (a
// deletion cuts its band out, an insertion inside stretches it), kept on the
// sheet's grid: a part pushed past the last row or column is cut off. None
// when nothing is left of it. The sheet qualifier is kept.
std::optional<CellRange> shiftedRange(const CellRange& range, FormulaExpr::Axis axis, std::int64_t position,
                                      std::int64_t count);

// One change of what references point at: rows or columns of one sheet
// inserted or deleted, or a sheet renamed. Applied to a formula, a range or a
// record, it gives what keeps pointing at the same cells. Sheet names compare
// exactly (canonically equivalent text, letter case included).
class ReferenceEdit {
public:
    // Rows or columns of the sheet named `sheet`: a positive count inserts
    // that many lines before `position`, a negative one deletes -count lines
    // from it. A count of 0 or a position below 1 changes nothing.
    // `sheetOrder`, the workbook's sheet names in order, tells which
    // references across sheets the edited sheet lies within; without it only
    // those naming it at an end are (FormulaExpr::shiftReferencesOnSheet).
    static ReferenceEdit shift(std::string sheet, FormulaExpr::Axis axis, std::int64_t position, std::int64_t count,
                               std::vector<std::string> sheetOrder = {});
    static ReferenceEdit rename(std::string from, std::string to);

    // A formula kept on the sheet named `home` (none for the workbook's own
    // names), whose references without a sheet point into home. The tree
    // itself when nothing changes.
    FormulaExpr formula(const FormulaExpr& expr, const std::optional<std::string>& home) const;
    // The same for formula text in the xlsx form without "="; the text as it
    // is when nothing changes or it does not read as a formula.
    std::string formulaText(const std::string& text, const std::optional<std::string>& home) const;
    // A rectangle or a cell on the sheet its own qualifier names, else on
    // `home`; none when it is deleted.
    std::optional<CellRange> range(const CellRange& range, std::string_view home) const;
    std::optional<CellRef> cell(const CellRef& cell, std::string_view home) const;
    // A sheet's name after the edit.
    std::string sheetName(const std::string& name) const;

    // Applies the edit to every record the sheet keeps beside its cells:
    // filters and sorting, validations, conditional formats, structured and
    // pivot tables, protected ranges, print titles and area, the sheet's own
    // defined names, chart series and sparklines. A record left with nothing
    // to stand on (a validation over deleted cells, a sparkline whose cell is
    // deleted, a table deleted whole) is removed. With `cells`, the formulas
    // of every table are rewritten too. True when anything changed.
    bool applyTo(Sheet& sheet, bool cells) const;
    // The formulas of the table's cells, on the sheet named `home`.
    bool applyTo(Table& table, const std::string& home) const;

private:
    enum class Kind { shift, rename };
    ReferenceEdit(Kind kind, std::string sheet, std::string to, FormulaExpr::Axis axis, std::int64_t position,
                  std::int64_t count);
    // The edit concerns references on this sheet.
    bool concerns(std::string_view sheet) const;
    // The formula names the edited sheet, or a span of sheets it lies within.
    bool reaches(const FormulaExpr& expr) const;

    Kind kind_;
    std::string sheet_;  // the shifted sheet, or the renamed sheet's former name
    std::string to_;     // the new name
    FormulaExpr::Axis axis_;
    std::int64_t position_;
    std::int64_t count_;
    std::vector<std::string> sheetOrder_;
};

}  // namespace razad
