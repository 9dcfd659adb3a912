// Keeping references in step with structural edits and renames: formulas,
// ranges and the sheet records that hold either.
#include "RazadUved/Sheet/SheetReferences.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/Formulas/FormulaParser.h"
#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <unordered_set>

namespace razad {
namespace {

using Axis = FormulaExpr::Axis;

// Tracks whether any of the edits below changed something.
class RecordEditor {
public:
    // Both arguments are held by reference, so the edit and the home sheet's name must outlive the
    // editor. applyTo passes sheet.name, which stays untouched while the editor is in use.
    RecordEditor(const ReferenceEdit& edit, const std::string& home) : edit_(edit), home_(home) {}

    bool changed() const { return changed_; }

    // ReferenceEdit::formulaText hands back the original text when no reference moved, so a plain
    // string comparison is enough to tell a real edit from none.
    void text(std::string& formula) {
        std::string edited = edit_.formulaText(formula, home_);
        if (edited != formula) assign(formula, std::move(edited));
    }
    void text(std::optional<std::string>& formula) {
        if (formula) text(*formula);
    }
    // False when nothing is left of the range.
    bool range(CellRange& range) {
        // When nothing is left, the argument keeps its old value and only the flag is set. The
        // caller must then drop the range or the record holding it, or a stale range stays behind.
        const auto edited = edit_.range(range, home_);
        if (!edited) return changed_ = true, false;
        if (*edited != range) assign(range, *edited);
        return true;
    }
    // False when nothing is left of any range.
    bool ranges(MultiCellRange& ranges) {
        // Survivors are gathered in a separate list, and the original is replaced only if one was
        // dropped or moved, so an untouched record keeps the very object it had.
        std::vector<CellRange> kept;
        bool edited = false;
        for (CellRange range : ranges.ranges()) {
            const CellRange before = range;
            // The loop variable hides the member function of the same name, hence the explicit
            // this.
            if (this->range(range)) kept.push_back(range);
            edited = edited || !(range == before);
        }
        if (kept.size() != ranges.ranges().size() || edited) ranges = MultiCellRange(std::move(kept));
        // A list that was empty on entry also gives false. Callers that want to keep such a record
        // note its emptiness before calling.
        return !ranges.empty();
    }
    std::optional<CellRef> cell(const CellRef& cell) {
        const auto edited = edit_.cell(cell, home_);
        // An empty result compares unequal to the cell, so a deleted cell counts as a change as
        // well as a moved one.
        if (edited != cell) changed_ = true;
        return edited;
    }
    // Column offsets counted from a range's first column, before and after.
    template <typename Record>
    void columnOffsets(std::vector<Record>& records, std::int64_t Record::*offset, const CellRange& before,
                       const CellRange& after) {
        // Each offset is turned into a real cell in the old range, moved like any other cell, and
        // counted again from the new range's first column. The caller must therefore copy the
        // range before editing it. With B1:E10 and offset 2 the cell is in column 4; inserting a
        // column at 3 moves it to 5 while the range still starts at 2, so the offset becomes 3.
        std::erase_if(records, [&](Record& record) {
            const auto moved = cell(CellRef{before.minRow, before.minColumn + record.*offset});
            if (!moved) return true;
            record.*offset = moved->column - after.minColumn;
            return false;
        });
    }
    template <typename List, typename Keep>
    void keepOnly(List& list, Keep&& keep) {
        // Only removals are noticed here. A predicate that also edits its element has to do so
        // through the editor's other methods, or set a flag of its own, for the edit to be
        // reported.
        const std::size_t before = list.size();
        std::erase_if(list, [&](auto& element) { return !keep(element); });
        if (list.size() != before) changed_ = true;
    }

private:
    // Callers compare first and assign only a differing value, which is what keeps the changed
    // flag truthful.
    template <typename T>
    void assign(T& target, T value) {
        target = std::move(value);
        changed_ = true;
    }

    const ReferenceEdit& edit_;
    const std::string& home_;
    bool changed_ = false;
};

// Only a value of the formula kind can hold references; the others are left as they are, without
// being parsed.
void editConditionalValue(RecordEditor& editor, ConditionalValue& value) {
    if (value.kind == ConditionalValue::Kind::formula) editor.text(value.value);
}

// Besides the rule's own formulas, the thresholds of a colour scale, data bar or icon set may be
// formulas, so they go through the same edit.
void editRule(RecordEditor& editor, ConditionalFormattingRule& rule) {
    for (std::string& formula : rule.formulas) editor.text(formula);
    if (rule.colorScale)
        for (ConditionalValue& value : rule.colorScale->values) editConditionalValue(editor, value);
    if (rule.dataBar) {
        editConditionalValue(editor, rule.dataBar->minimum);
        editConditionalValue(editor, rule.dataBar->maximum);
    }
    if (rule.iconSet)
        for (ConditionalValue& value : rule.iconSet->values) editConditionalValue(editor, value);
}

// "Column1", "Column2", ...: the first not taken ignoring case.
std::string freshColumnName(const std::vector<StructuredTableColumn>& columns) {
    // With columns "column1" and "Name" the result is "Column2". The loop ends after at most one
    // try more than there are columns, since the taken names are finite.
    std::unordered_set<std::string> taken;
    for (const StructuredTableColumn& column : columns) taken.insert(text::lowerCased(column.name));
    for (std::int64_t n = 1;; ++n) {
        std::string name = "Column" + std::to_string(n);
        if (!taken.contains(text::lowerCased(name))) return name;
    }
}

// The table's columns after a column edit: kept columns where their cells
// went, new ones (fresh names and ids) in the columns inserted inside it.
void editTableColumns(RecordEditor& editor, StructuredTable& table, const CellRange& before) {
    // Expects table.ref to be edited already, with the old range in `before`. There is one slot
    // per column of the new range. For a table over columns 2 to 4 and one column inserted at 3,
    // the range becomes 2 to 5: the old columns land in slots 0, 2 and 3, and slot 1 stays empty
    // for a new column.
    std::vector<std::optional<StructuredTableColumn>> placed(std::size_t(table.ref.maxColumn - table.ref.minColumn + 1));
    std::int64_t lastID = 0;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        // Ids of columns about to be dropped count too, so a new column does not take over the id
        // of one this edit deletes.
        lastID = std::max(lastID, table.columns[i].id);
        const auto moved = editor.cell(CellRef{before.minRow, before.minColumn + std::int64_t(i)});
        // The bounds check guards the index into the slots, as a table could carry more column
        // records than its range is wide.
        if (moved && moved->column >= table.ref.minColumn && moved->column <= table.ref.maxColumn)
            placed[std::size_t(moved->column - table.ref.minColumn)] = table.columns[i];
    }
    // The kept columns are collected before any is added, so that a fresh name is checked against
    // those to the right of the gap as well.
    std::vector<StructuredTableColumn> columns;
    for (const auto& column : placed)
        if (column) columns.push_back(*column);
    // Slots are filled from left to right. By the time slot i is reached, the first i entries of
    // the list are final, so inserting at i puts the new column in its right place.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i]) continue;
        StructuredTableColumn added;
        added.id = ++lastID;
        // The list already holds the columns added in earlier rounds, so two gaps get two
        // different names.
        added.name = freshColumnName(columns);
        columns.insert(columns.begin() + std::ptrdiff_t(i), added);
    }
    table.columns = std::move(columns);
}

// False when the table is to go: deleted whole, or too short for its header
// and totals rows.
bool editStructuredTable(RecordEditor& editor, StructuredTable& table) {
    // This copy must be taken before the next line overwrites the range; the column records are
    // matched up through the old position.
    const CellRange before = table.ref;
    if (!editor.range(table.ref)) return false;
    // A table of four rows with one header and one totals row needs at least two. Deleting three
    // of its rows leaves one, and the table goes.
    if (table.ref.maxRow - table.ref.minRow + 1 < table.headerRowCount + table.totalsRowCount) return false;
    // A row edit changes neither the width nor the first column, so the column records are rebuilt
    // only when one of these differs.
    if (table.ref.size().second != before.size().second || table.ref.minColumn != before.minColumn)
        editTableColumns(editor, table, before);
    if (table.autoFilter) {
        const CellRange filterBefore = *table.autoFilter;
        if (editor.range(*table.autoFilter)) {
            editor.columnOffsets(table.filterColumns, &FilterColumn::columnOffset, filterBefore, *table.autoFilter);
        } else {
            // Filter columns are offsets into the filter's range and mean nothing once it has
            // gone.
            table.autoFilter.reset();
            table.filterColumns.clear();
        }
    }
    // Losing the sorted range discards the whole sort state, whereas losing one condition's range
    // discards just that condition.
    if (table.autoFilterSortState) {
        if (!editor.range(table.autoFilterSortState->range)) table.autoFilterSortState.reset();
        else editor.keepOnly(table.autoFilterSortState->conditions, [&](SortCondition& c) { return editor.range(c.range); });
    }
    // Runs on the rebuilt column list, so formulas of columns that have been dropped are not
    // parsed for nothing.
    for (StructuredTableColumn& column : table.columns) {
        editor.text(column.calculatedColumnFormula);
        editor.text(column.totalsRowFormula);
    }
    return true;
}

void editFilters(RecordEditor& editor, Sheet& sheet) {
    if (sheet.autoFilter) {
        // The old range is needed after editor.range has overwritten it, to count the filter
        // columns' offsets from both starts.
        const CellRange before = *sheet.autoFilter;
        if (editor.range(*sheet.autoFilter)) {
            editor.columnOffsets(sheet.filterColumns, &FilterColumn::columnOffset, before, *sheet.autoFilter);
        } else {
            sheet.autoFilter.reset();
            sheet.filterColumns.clear();
        }
    }
    if (sheet.sortState) {
        if (!editor.range(sheet.sortState->range)) sheet.sortState.reset();
        else editor.keepOnly(sheet.sortState->conditions, [&](SortCondition& c) { return editor.range(c.range); });
    }
}

// A span of rows or columns, as the rectangle it stands for.
void editSpan(RecordEditor& editor, std::optional<IndexSpan>& span, bool rows) {
    if (!span) return;
    // The other coordinate is fixed at 1, so this works only for a shift along the span's own
    // axis: deleting column 1 would otherwise wipe out a span of rows. applyTo keeps to that by
    // picking the span that matches the edit's axis. Rows 2 to 3 with a row inserted at 2 become 3
    // to 4.
    CellRange area = rows ? CellRange{span->first, 1, span->last, 1, std::nullopt}
                          : CellRange{1, span->first, 1, span->last, std::nullopt};
    if (!editor.range(area)) span.reset();
    else span = rows ? IndexSpan{area.minRow, area.maxRow} : IndexSpan{area.minColumn, area.maxColumn};
}

// --- Drawings following inserted and deleted lines ---------------------------

// A cell range after the shift, moving as `follow` says; none when it goes
// with deleted cells.
std::optional<CellRange> followedRange(const CellRange& range, DrawingFollow follow, const LineShift& shift) {
    // A drawing that stays put is not affected even when the lines beneath it are deleted.
    if (follow == DrawingFollow::stay) return range;
    const Axis axis = shift.rows ? Axis::rows : Axis::columns;
    if (follow == DrawingFollow::moveAndSize) return shiftedRange(range, axis, shift.position, shift.count);
    // Moving with its first line, keeping its size: gone only with every line.
    const std::int64_t first = shift.rows ? range.minRow : range.minColumn;
    const std::int64_t end = shift.rows ? range.maxRow : range.maxColumn;
    const std::int64_t last = shift.position - shift.count - 1;
    std::int64_t by = 0;
    if (shift.count > 0 && first >= shift.position) by = shift.count;
    // A range wholly below or right of the deleted lines moves back by their number: rows 6 to 8
    // become 4 to 6 when rows 3 and 4 are deleted.
    if (shift.count < 0 && first > last) by = shift.count;
    // Both ends must lie among the deleted lines, so rows 3 to 4 go when rows 3 to 5 are deleted,
    // while a range reaching beyond them survives.
    if (shift.count < 0 && first >= shift.position && end <= last) return std::nullopt;
    CellRange out = range;
    (shift.rows ? out.minRow : out.minColumn) += by;
    (shift.rows ? out.maxRow : out.maxColumn) += by;
    const std::int64_t lines = shift.rows ? CellRef::rowLimit : CellRef::columnLimit;
    // An insertion can push a range off the grid. It goes once its first line is past the limit;
    // otherwise only the far edge is cut back.
    if ((shift.rows ? out.minRow : out.minColumn) > lines) return std::nullopt;
    std::int64_t& high = shift.rows ? out.maxRow : out.maxColumn;
    high = std::min(high, lines);
    return out;
}

// A cell anchor (a picture or shape at one cell with its own size) moves
// with its cell; no deletion takes it, as its far edge is its own size.
std::optional<CellRef> followedCell(CellRef cell, DrawingFollow follow, const LineShift& shift) {
    if (follow == DrawingFollow::stay) return cell;
    // Refers into the by-value parameter, so the caller's cell is not altered.
    std::int64_t& line = shift.rows ? cell.row : cell.column;
    if (shift.count > 0 && line >= shift.position) line += shift.count;
    if (shift.count < 0 && line > shift.position - shift.count - 1) line += shift.count;
    if (line > (shift.rows ? CellRef::rowLimit : CellRef::columnLimit)) return std::nullopt;
    return cell;
}

// The editable placement of a picture or shape after the shift, following
// as the file's anchor says (`follow`); none when it goes.
std::optional<SheetImage::Anchor> followedAnchor(const SheetImage::Anchor& anchor, DrawingFollow follow,
                                                 const LineShift& shift) {
    if (const auto* cell = std::get_if<SheetImage::Anchor::Cell>(&anchor.value)) {
        const auto moved = followedCell(cell->cell, follow, shift);
        if (!moved) return std::nullopt;
        // The sizing is carried over as it was; only the cell moves.
        return SheetImage::Anchor::cell(*moved, cell->sizing);
    }
    if (const auto* range = std::get_if<CellRange>(&anchor.value)) {
        const auto moved = followedRange(*range, follow, shift);
        if (!moved) return std::nullopt;
        return SheetImage::Anchor::span(*moved);
    }
    return anchor;  // on the canvas: stays
}

// A picture or shape after the shift, its file's exact anchor and its
// editable one moved alike; false when it goes. Without an exact anchor a
// cell anchor moves with its cell and a range moves and sizes with it.
template <typename Drawing>
bool followPicture(Drawing& drawing, const LineShift& shift) {
    // Both new placements are worked out before either setter runs, so a drawing for which this
    // returns false has not been half moved.
    const auto& exact = drawing.drawingAnchor();
    const bool isCell = std::holds_alternative<SheetImage::Anchor::Cell>(drawing.anchor().value);
    // The exact anchor's own behaviour decides how the editable one follows, which keeps the two
    // in step.
    const DrawingFollow follow = exact ? exact->follow() : isCell ? DrawingFollow::move : DrawingFollow::moveAndSize;
    std::optional<DrawingAnchor> movedExact;
    if (exact) {
        movedExact = exact->shifted(shift);
        if (!movedExact) return false;
    }
    const auto moved = followedAnchor(drawing.anchor(), follow, shift);
    if (!moved && !exact) return false;
    // Kept while the file's anchor keeps it, at the place that anchor gives.
    if (moved && !(*moved == drawing.anchor())) drawing.setAnchor(*moved);
    drawing.setDrawingAnchor(std::move(movedExact));
    return true;
}

// A chart may lack an editable anchor, and then the exact one alone decides. With neither, the
// chart is kept where it is.
bool followChart(Chart& chart, const LineShift& shift) {
    const auto& exact = chart.drawingAnchor();
    std::optional<DrawingAnchor> movedExact;
    if (exact) {
        movedExact = exact->shifted(shift);
        if (!movedExact) return false;
    }
    if (chart.anchor()) {
        const auto moved = followedRange(*chart.anchor(), exact ? exact->follow() : DrawingFollow::moveAndSize, shift);
        if (!moved && !exact) return false;
        if (moved && !(*moved == *chart.anchor())) chart.setAnchor(*moved);
    }
    chart.setDrawingAnchor(std::move(movedExact));
    return true;
}

// The drawings of a sheet follow its inserted and deleted lines: pictures,
// charts and shapes, the snapshots of them a read kept (moved alike, so that
// a writer still sees the drawing it can keep), and the inspectable copy of
// the source drawing; the shift is noted for the kept drawing part's own
// anchors. An object the deletion takes is removed.
bool followLines(Sheet& sheet, const LineShift& shift) {
    bool changed = false;
    const auto follow = [&](auto& list, auto&& one) {
        const std::size_t before = list.size();
        // The follow functions tell only whether a drawing stays, not whether it moved, so the
        // list is compared with a copy taken beforehand. The size test spares that comparison when
        // something was removed.
        const auto copies = list;
        std::erase_if(list, [&](auto& drawing) { return !one(drawing, shift); });
        changed = changed || list.size() != before || !(list == copies);
    };
    // A function template cannot be passed as an argument by its bare name, so a generic lambda
    // stands in and serves images and shapes alike.
    const auto pictures = [](auto& drawing, const LineShift& s) { return followPicture(drawing, s); };
    const auto charts = [](Chart& chart, const LineShift& s) { return followChart(chart, s); };
    follow(sheet.images, pictures);
    follow(sheet.shapes, pictures);
    follow(sheet.charts, charts);
    SheetPreservation& kept = sheet.preserved;
    follow(kept.images, pictures);
    follow(kept.shapes, pictures);
    follow(kept.charts, charts);
    if (sheet.drawingInfo) {
        std::erase_if(sheet.drawingInfo->objects, [&](DrawingInfo::Object& object) {
            // An object without an anchor has no place to lose, so it is kept.
            if (!object.anchor) return false;
            auto moved = object.anchor->shifted(shift);
            // The comma expression records the change and then yields true, which erases the
            // object.
            if (!moved) return changed = true, true;
            if (!(*moved == *object.anchor)) object.anchor = std::move(moved), changed = true;
            return false;
        });
    }
    // Shifts are appended in the order they happen, since each position counts lines in the grid
    // left by the shifts before it. With a kept drawing path the sheet counts as changed even if
    // no drawing moved.
    if (kept.drawingPath) kept.drawingShifts.push_back(shift), changed = true;
    return changed;
}

void editDrawings(RecordEditor& editor, Sheet& sheet) {
    for (Chart& chart : sheet.charts) {
        for (Chart::Series& series : chart.series) {
            editor.text(series.values);
            editor.text(series.categories);
            editor.text(series.nameReference);
        }
    }
    // The data range is edited as formula text, as it may lie on another sheet, while the location
    // is a cell of this sheet. A sparkline whose cell is deleted is removed.
    for (SparklineGroup& group : sheet.sparklines) {
        editor.keepOnly(group.sparklines, [&](SparklineGroup::Sparkline& sparkline) {
            editor.text(sparkline.dataRange);
            const auto location = editor.cell(sparkline.location);
            if (location) sparkline.location = *location;
            return location.has_value();
        });
    }
    // Has to follow the loop above, so that a group goes together with its last sparkline.
    editor.keepOnly(sheet.sparklines, [](const SparklineGroup& group) { return !group.sparklines.empty(); });
}

}  // namespace

// Borrows the formula engine's reference shifting, so that ranges in records move just as the same
// range written in a formula would. Rows 2 to 5 with two rows inserted at 3 become 2 to 7.
std::optional<CellRange> shiftedRange(const CellRange& range, Axis axis, std::int64_t position, std::int64_t count) {
    if (count == 0 || position < 1) return range;
    const FormulaExpr area = FormulaExpr::range(FormulaExpr::ref(range.topLeft()), FormulaExpr::ref(range.bottomRight()));
    const FormulaExpr shifted = area.shiftReferences(count, axis, position);
    if (shifted.isSameNode(area)) return range;
    // A deletion that takes the whole area leaves something other than a range between two
    // references, and that is how its loss is recognised.
    if (shifted.kind() != FormulaExpr::Kind::range || shifted.rangeStart().kind() != FormulaExpr::Kind::ref ||
        shifted.rangeEnd().kind() != FormulaExpr::Kind::ref)
        return std::nullopt;
    // The expression was built from the bare corners, so the sheet qualifier is put back from the
    // original range.
    CellRange out = CellRange::fromCorners(shifted.rangeStart().cell(), shifted.rangeEnd().cell(), range.sheet);
    // Only an insertion can push a range over the grid's edge. One whose start crosses it is gone,
    // and one whose end crosses it is cut off there. A range that already began beyond the limit
    // is left as shifted.
    if (count > 0) {
        const bool rows = axis == Axis::rows;
        const std::int64_t limit = rows ? CellRef::rowLimit : CellRef::columnLimit;
        std::int64_t& low = rows ? out.minRow : out.minColumn;
        std::int64_t& high = rows ? out.maxRow : out.maxColumn;
        const std::int64_t lowBefore = rows ? range.minRow : range.minColumn;
        if (low > limit && lowBefore <= limit) return std::nullopt;
        if (high > limit && lowBefore <= limit) high = limit;
    }
    return out;
}

ReferenceEdit::ReferenceEdit(Kind kind, std::string sheet, std::string to, Axis axis, std::int64_t position,
                             std::int64_t count)
    : kind_(kind), sheet_(std::move(sheet)), to_(std::move(to)), axis_(axis), position_(position), count_(count) {}

// The position is the 1-based line of the edit; a positive count inserts there and a negative one
// deletes from there on. The sheet order serves to find the sheets lying inside a span of sheets.
ReferenceEdit ReferenceEdit::shift(std::string sheet, Axis axis, std::int64_t position, std::int64_t count,
                                   std::vector<std::string> sheetOrder) {
    ReferenceEdit edit(Kind::shift, std::move(sheet), {}, axis, position, count);
    edit.sheetOrder_ = std::move(sheetOrder);
    return edit;
}

ReferenceEdit ReferenceEdit::rename(std::string from, std::string to) {
    // Axis, position and count are fillers here: a rename returns or branches away before they are
    // read.
    return ReferenceEdit(Kind::rename, std::move(from), std::move(to), Axis::rows, 1, 0);
}

bool ReferenceEdit::concerns(std::string_view sheet) const { return formula::canonicallyEqual(sheet, sheet_); }

// A cheap test by sheet names, which may say yes too often but spares the rewriting of formulas
// that cannot be affected. In the order Jan, Feb, Mar with Feb edited, Jan:Mar names one sheet
// before and one after it, so the result is true. Two separate references to Jan and Mar give true
// as well.
bool ReferenceEdit::reaches(const FormulaExpr& expr) const {
    std::unordered_set<std::string> names;
    expr.collectSheetNames(names);
    const auto place = [this](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < sheetOrder_.size(); ++i)
            if (formula::canonicallyEqual(sheetOrder_[i], name)) return i;
        return std::nullopt;
    };
    // For a rename, or a sheet missing from the order, there is no place to compare with and only
    // a direct mention counts.
    const auto edited = kind_ == Kind::shift ? place(sheet_) : std::nullopt;
    bool before = false, after = false;
    for (const std::string& name : names) {
        if (concerns(name)) return true;
        // A span names only its two ends: a sheet between two that are
        // named may lie within it.
        if (const auto i = edited ? place(name) : std::nullopt) (*i < *edited ? before : after) = true;
    }
    return before && after;
}

FormulaExpr ReferenceEdit::formula(const FormulaExpr& expr, const std::optional<std::string>& home) const {
    if (kind_ == Kind::rename) return reaches(expr) ? expr.renameSheetReferences(sheet_, to_) : expr;
    // On the edited sheet, references without a sheet name point to that sheet and must move too.
    // From elsewhere, or with no home given, only those naming the sheet do.
    if (home && concerns(*home)) return expr.shiftReferencesOnSheet(count_, axis_, position_, sheet_, sheetOrder_);
    if (!reaches(expr)) return expr;
    return expr.shiftReferencesNamingSheet(count_, axis_, position_, sheet_, sheetOrder_);
}

std::string ReferenceEdit::formulaText(const std::string& text, const std::optional<std::string>& home) const {
    const FormulaExpr parsed = parseFormula(text, SheetFormat::xlsx);
    // Text the parser cannot make sense of is returned as it came.
    if (parsed.isUnparsed()) return text;
    const FormulaExpr edited = formula(parsed, home);
    // The original text is returned instead of a fresh print, so that spelling and spacing survive
    // when no reference changed. The node identity test comes first because it avoids a deep
    // comparison.
    if (edited.isSameNode(parsed) || edited == parsed) return text;
    // The namespace is needed because the member function of the same name hides the free one.
    return razad::formulaText(edited, SheetFormat::xlsx);
}

std::optional<CellRange> ReferenceEdit::range(const CellRange& range, std::string_view home) const {
    // A range's own sheet name takes precedence; the home sheet counts only for an unqualified
    // range.
    const std::string_view on = range.sheet ? std::string_view(*range.sheet) : home;
    if (kind_ == Kind::rename) {
        if (!range.sheet || !concerns(*range.sheet)) return range;
        CellRange renamed = range;
        renamed.sheet = to_;
        return renamed;
    }
    if (!concerns(on)) return range;
    return shiftedRange(range, axis_, position_, count_);
}

std::optional<CellRef> ReferenceEdit::cell(const CellRef& cell, std::string_view home) const {
    // Treated as a one-cell range, so that cells follow the same rules on deletion and at the
    // grid's edge.
    const auto moved = range(CellRange::ofCell(cell), home);
    if (!moved) return std::nullopt;
    if (!moved->isSingleCell()) return std::nullopt;  // cut off at the grid's edge
    return moved->topLeft();
}

std::string ReferenceEdit::sheetName(const std::string& name) const {
    return kind_ == Kind::rename && concerns(name) ? to_ : name;
}

bool ReferenceEdit::applyTo(Table& table, const std::string& home) const {
    return table.rewriteFormulas([&](const FormulaExpr& expr) -> std::optional<FormulaExpr> {
        // Unqualified references on the edited sheet have to move as well, and the test by sheet
        // names further down would miss them, so every formula is tried here.
        if (kind_ == Kind::shift && concerns(home)) {
            FormulaExpr shifted = formula(expr, home);
            if (shifted.isSameNode(expr) || shifted == expr) return std::nullopt;
            return shifted;
        }
        // Only formulas that reach the sheet are looked at; a rename stores
        // back every one of them.
        if (!reaches(expr)) return std::nullopt;
        FormulaExpr edited = formula(expr, home);
        if (kind_ == Kind::shift && (edited.isSameNode(expr) || edited == expr)) return std::nullopt;
        return edited;
    });
}

// Passing false for `cells` leaves the formulas in the tables alone and edits just the sheet's
// records.
bool ReferenceEdit::applyTo(Sheet& sheet, bool cells) const {
    bool changed = false;
    // The call stands to the left of the || so that every table is processed, even after an
    // earlier one has reported a change.
    if (cells)
        for (Table& table : sheet.tables) changed = applyTo(table, sheet.name) || changed;

    RecordEditor editor(*this, sheet.name);
    editFilters(editor, sheet);
    // A record over no ranges at all is kept as it came; one whose ranges
    // were all deleted goes.
    editor.keepOnly(sheet.dataValidations, [&](DataValidation& validation) {
        editor.text(validation.formula1);
        editor.text(validation.formula2);
        // Must be read before the ranges are edited, as afterwards an emptied list looks the same
        // as one that was empty from the start.
        const bool over = !validation.ranges.empty();
        return editor.ranges(validation.ranges) || !over;
    });
    editor.keepOnly(sheet.conditionalFormatting, [&](ConditionalFormatting& format) {
        for (ConditionalFormattingRule& rule : format.rules) editRule(editor, rule);
        const bool over = !format.ranges.empty();
        return editor.ranges(format.ranges) || !over;
    });
    editor.keepOnly(sheet.structuredTables, [&](StructuredTable& table) { return editStructuredTable(editor, table); });
    editor.keepOnly(sheet.pivotTables, [&](PivotTable& pivot) {
        if (kind_ == Kind::rename || concerns(pivot.cache.sourceSheet)) {
            // The source may lie on another sheet than the pivot table, so the copy is qualified
            // with that sheet's name to have it judged there and not against the home sheet. The
            // original qualifier is restored before comparing, so a rename changes sourceSheet
            // alone.
            CellRange source = pivot.cache.sourceRef;
            source.sheet = pivot.cache.sourceSheet;
            // If the source was deleted altogether, its old range is kept; the pivot table is
            // removed only when its own location goes.
            if (const auto moved = this->range(source, sheet.name)) {
                CellRange unqualified = *moved;
                unqualified.sheet = pivot.cache.sourceRef.sheet;
                if (!(unqualified == pivot.cache.sourceRef)) pivot.cache.sourceRef = unqualified, changed = true;
            }
            const std::string renamed = sheetName(pivot.cache.sourceSheet);
            if (renamed != pivot.cache.sourceSheet) pivot.cache.sourceSheet = renamed, changed = true;
        }
        return editor.range(pivot.location.ref);
    });
    editor.keepOnly(sheet.protectedRanges, [&](ProtectedRange& range) {
        const bool over = !range.ranges.empty();
        return editor.ranges(range.ranges) || !over;
    });
    // Print titles and print area belong to this sheet, so only a shift on it concerns them, and
    // only the titles along the shifted axis.
    if (kind_ == Kind::shift && concerns(sheet.name)) {
        editSpan(editor, axis_ == Axis::rows ? sheet.printTitleRows : sheet.printTitleColumns, axis_ == Axis::rows);
        editor.keepOnly(sheet.printArea, [&](CellRange& range) { return editor.range(range); });
    }
    // The formula is edited with this sheet as its home; the entry stays whatever becomes of its
    // references.
    for (auto& [name, formula] : sheet.definedNames) editor.text(formula);
    if (kind_ == Kind::shift && concerns(sheet.name))
        changed = followLines(sheet, LineShift{axis_ == Axis::rows, position_, count_}) || changed;
    // Done for every kind of edit, unlike the moving of drawings above, because a chart's series
    // may refer to other sheets.
    editDrawings(editor, sheet);
    // Joins the changes made directly, outside the editor, with those the editor noted.
    return changed || editor.changed();
}

}  // namespace razad
