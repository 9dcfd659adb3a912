/*
 * Carries out edits that concern a whole workbook: its list of sheets, the rows and columns of one
 * sheet, pivot and structured tables, and named styles. Where a method looks a sheet up by name, a
 * missing one ends the call with nothing changed. Renames go through followRename, row and column
 * edits through shift; both run after or around a change inside `sheets` and carry it into defined
 * names, label ranges and the consolidation by means of a ReferenceEdit. The active sheet is kept
 * as a raw index that is clamped when read.
 */
#include "RazadUved/Sheet/Workbook.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/IO/PreservationSummary.h"
#include "RazadUved/Sheet/Precondition.h"
#include "RazadUved/Sheet/SheetReferences.h"

#include <algorithm>

namespace razad {

Workbook::Workbook() : Workbook(std::vector<Sheet>{Sheet("Sheet1")}) {}

Workbook::Workbook(std::vector<Sheet> sheets) : sheets(std::move(sheets)) {}

// --- The active sheet ----------------------------------------------------------

std::int64_t Workbook::activeSheetIndex() const {
    // Without sheets the clamp would give -1. Otherwise an index past the end reads as the last
    // sheet: with 3 sheets, a stored 7 gives 2.
    if (sheets.empty()) return 0;
    return std::min(activeIndex_, sheets.size() - 1);
}

// An index that names a sheet which is not visible is ignored and the earlier choice stays. One
// past the end is stored as it is, since activeSheetIndex() clamps it on reading.
void Workbook::setActiveSheetIndex(std::int64_t index) {
    if (index < 0) {
        activeIndex_ = 0;
        return;
    }
    if (index < sheets.size() && sheets[index].state != SheetState::visible) return;
    activeIndex_ = index;
}

// Goes through storeSheet, so a sheet that comes back under another name has its references
// followed.
void Workbook::setActiveSheet(Sheet sheet) { storeSheet(activeSheetIndex(), std::move(sheet)); }

// --- Sheets by name ------------------------------------------------------------

std::int64_t Workbook::addSheet(std::string name, std::optional<std::int64_t> position) {
    // No position means the end; others are clamped, so with 3 sheets -4 inserts at 0 and 9
    // appends at 3.
    const std::int64_t at = std::clamp<std::int64_t>(position.value_or(sheets.size()), 0, sheets.size());
    sheets.insert(Sheet(std::move(name)), at);
    return at;
}

Sheet Workbook::removeSheet(std::int64_t position) { return sheets.remove(position); }

bool Workbook::removeSheet(std::string_view name) {
    const auto at = sheets.index(name);
    if (!at) return false;
    sheets.remove(*at);
    return true;
}

std::optional<std::int64_t> Workbook::duplicateSheet(std::string_view name, std::optional<std::string> newName) {
    const Sheet* original = sheets.named(name);
    if (!original) return std::nullopt;
    // Copied before the append, which may move the sheets that `original` points into.
    Sheet copy = *original;
    copy.name = newName ? std::move(*newName) : std::string(name) + " Copy";
    copy.preserved = SheetPreservation{};
    copy.state = SheetState::visible;
    sheets.append(std::move(copy));
    return sheets.size() - 1;
}

// The position counts in the list without the moving sheet: of A, B, C, D, moving A to 2 leaves B,
// C, D and then gives B, C, A, D.
void Workbook::moveSheet(std::string_view name, std::int64_t position) {
    const auto at = sheets.index(name);
    if (!at) return;
    std::vector<Sheet> order(sheets.begin(), sheets.end());
    Sheet moving = std::move(order[std::size_t(*at)]);
    order.erase(order.begin() + *at);
    const std::int64_t to = std::clamp<std::int64_t>(position, 0, std::int64_t(order.size()));
    order.insert(order.begin() + to, std::move(moving));
    sheets = Sheets(std::move(order));
}

std::optional<std::string> Workbook::renameSheet(std::string_view name, std::string newName) {
    const auto at = sheets.index(name);
    if (!at) return std::nullopt;
    // A copy, not a reference: the modify below overwrites this name, and followRename needs both
    // the old and the new one.
    const std::string former = sheets[*at].name;
    sheets.modify(*at, [&](Sheet& sheet) { sheet.name = std::move(newName); });
    // The new name is read back from the sheet, because `newName` has been moved from.
    followRename(former, sheets[*at].name);
    return sheets[*at].name;
}

void Workbook::storeSheet(std::int64_t position, Sheet sheet) {
    const std::string former = sheets[position].name;
    sheets.set(position, std::move(sheet));
    followRename(former, sheets[position].name);
}

// Must run after the sheet has its final name. Names that are canonically equal need no edit. The
// ranges are dereferenced untested, so this relies on a rename edit giving a range for each one,
// unlike a shift, which may drop some.
void Workbook::followRename(const std::string& former, const std::string& final) {
    if (formula::canonicallyEqual(former, final)) return;
    const ReferenceEdit edit = ReferenceEdit::rename(former, final);
    for (auto& [name, formula] : definedNames) formula = edit.formulaText(formula, std::nullopt);
    for (LabelRange& label : labelRanges) {
        label.labels = *edit.range(label.labels, {});
        label.data = *edit.range(label.data, {});
    }
    if (consolidation) {
        for (CellRange& source : consolidation->sources) source = *edit.range(source, {});
        consolidation->targetSheet = edit.sheetName(consolidation->targetSheet);
    }
}

// --- Rows and columns ------------------------------------------------------------

void Workbook::shift(std::string_view sheet, Table::Axis axis, std::int64_t position, std::int64_t count) {
    const auto at = sheets.index(sheet);
    if (!at) return;
    std::vector<std::string> order;
    order.reserve(std::size_t(sheets.size()));
    for (const Sheet& each : sheets) order.push_back(each.name);
    // The edited sheet goes first, so a shift refused there comes before other sheets, names or
    // ranges are touched. It also needs `order` before the edit below takes it over.
    sheets.modify(*at, [&](Sheet& edited) { edited.shift(axis, position, count, order); });
    if (count == 0 || position < 1) return;

    const std::string name = sheets[*at].name;
    const ReferenceEdit edit = ReferenceEdit::shift(name, axis, position, count, std::move(order));
    for (std::int64_t i = 0; i < sheets.size(); ++i) {
        if (i == *at) continue;
        Sheet other = sheets[i];  // shares its cells: only what changes is copied
        if (edit.applyTo(other, true)) sheets.set(i, std::move(other));
    }
    for (auto& [definedName, formula] : definedNames) formula = edit.formulaText(formula, std::nullopt);
    // Both ranges are worked out before either is stored, so an entry moves as a pair, or goes as
    // a pair when the shift leaves nothing of one of them.
    std::erase_if(labelRanges, [&](LabelRange& label) {
        const auto labels = edit.range(label.labels, {});
        const auto data = edit.range(label.data, {});
        if (!labels || !data) return true;
        label.labels = *labels;
        label.data = *data;
        return false;
    });
    if (consolidation) {
        std::erase_if(consolidation->sources, [&](CellRange& source) {
            const auto moved = edit.range(source, {});
            if (moved) source = *moved;
            return !moved;
        });
        // The target keeps its old cell when the edit yields none, and the consolidation stays
        // even if its last source was erased.
        if (const auto target = edit.cell(consolidation->target, consolidation->targetSheet))
            consolidation->target = *target;
    }
}

void Workbook::insertRows(std::string_view sheet, std::int64_t position, std::int64_t count) {
    shift(sheet, Table::Axis::rows, position, count);
}

// A deletion is a shift by a negative count: position 5 and count 2 become -2, which removes rows
// 5 and 6 and brings row 7 to 5.
void Workbook::deleteRows(std::string_view sheet, std::int64_t position, std::int64_t count) {
    shift(sheet, Table::Axis::rows, position, precondition::negated(count));
}

void Workbook::insertColumns(std::string_view sheet, std::int64_t position, std::int64_t count) {
    shift(sheet, Table::Axis::columns, position, count);
}

void Workbook::deleteColumns(std::string_view sheet, std::int64_t position, std::int64_t count) {
    shift(sheet, Table::Axis::columns, position, precondition::negated(count));
}

// --- Tables ------------------------------------------------------------------------

bool Workbook::addPivotTable(std::string pivotName, std::string_view targetSheet, CellRef topLeft,
                             const CellRange& sourceRange, std::string_view sourceSheet,
                             const std::vector<std::string>& rowFields, const std::vector<std::string>& columnFields,
                             const std::vector<PivotTable::DataFieldRequest>& valueFields,
                             const std::vector<std::string>& filterFields) {
    const auto target = sheets.index(targetSheet);
    const Sheet* source = sheets.named(sourceSheet);
    if (!target || !source) return false;
    precondition::requirePositive(sourceRange.minRow, "the source's first row");
    precondition::requirePositive(sourceRange.minColumn, "the source's first column");
    // Coming after the check that the first column is positive, the subtraction cannot overflow. A
    // source of no width passes: columns 3 to 2 give 0 headers, columns 3 to 5 give 3.
    if (sourceRange.maxColumn < sourceRange.minColumn - 1)
        precondition::fail("the source's last column comes before its first");

    // The header row costs the cells stored in it, not its width.
    std::vector<std::optional<CellValue>> headers(std::size_t(sourceRange.maxColumn - sourceRange.minColumn + 1));
    if (!headers.empty()) {
        const Table& table = source->primaryTable();
        const CellRange headerRow{sourceRange.minRow, sourceRange.minColumn, sourceRange.minRow, sourceRange.maxColumn,
                                  std::nullopt};
        // Columns without a stored cell keep an empty header. The slot counts from the source's
        // first column: column 5 of a source starting at 3 fills slot 2.
        for (const CellRef& ref : table.storedRefs(headerRow))
            headers[std::size_t(ref.column - sourceRange.minColumn)] = table.cells().at(ref).value();
    }
    // Works on a copy, so a refused pivot table leaves the workbook as it was, and the source can
    // be the target sheet itself.
    Sheet edited = sheets[*target];
    if (!edited.addPivotTable(std::move(pivotName), sourceRange, source->name, headers, topLeft.row, topLeft.column,
                              rowFields, columnFields, valueFields, filterFields))
        return false;
    sheets.set(*target, std::move(edited));
    return true;
}

std::optional<std::string> Workbook::addStructuredTable(std::string_view sheet, std::string_view name,
                                                        const CellRange& range, std::optional<TableStyleInfo> style) {
    const auto at = sheets.index(sheet);
    if (!at) return std::nullopt;
    // Table names on the other sheets, handed over because the edited sheet can see only its own.
    std::vector<std::string> elsewhere;
    for (std::int64_t i = 0; i < sheets.size(); ++i)
        if (i != *at)
            for (const StructuredTable& table : sheets[i].structuredTables) elsewhere.push_back(table.name);
    return sheets.modify(*at, [&](Sheet& edited) {
        return edited.addStructuredTable(name, range, std::move(style), elsewhere);
    });
}

// --- Styles ------------------------------------------------------------------------

void Workbook::setNamedStyle(NamedStyle style) {
    // A style of the same name is replaced where it stands, so the order of the list holds; a new
    // one goes to the end.
    const auto it = std::find_if(namedStyles.begin(), namedStyles.end(),
                                 [&](const NamedStyle& named) { return named.name == style.name; });
    if (it != namedStyles.end()) *it = std::move(style);
    else namedStyles.push_back(std::move(style));
}

// Returns a copy: changes to it reach the workbook only through setNamedStyle.
std::optional<NamedStyle> Workbook::namedStyle(std::string_view name) const {
    for (const NamedStyle& style : namedStyles)
        if (style.name == name) return style;
    return std::nullopt;
}

Workbook::Workbook(const Workbook&) = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(const Workbook&) = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

PreservationSummary Workbook::preservationSummary() const {
    return PreservationSummary::of(preserved, sheets, theme.has_value());
}

// Compares the stored active index, not the clamped one: with 2 sheets, 1 and 5 both read as sheet
// 1 yet make the workbooks unequal. A new member must be added here by hand to count in the
// comparison.
bool Workbook::operator==(const Workbook& o) const {
    return sheets == o.sheets && metadata == o.metadata && customProperties == o.customProperties &&
           epoch == o.epoch && definedNames == o.definedNames && calculationSettings == o.calculationSettings &&
           labelRanges == o.labelRanges && consolidation == o.consolidation &&
           unmodelledODFFeatures == o.unmodelledODFFeatures && indexedColors == o.indexedColors &&
           theme == o.theme && codeName == o.codeName && protection == o.protection &&
           namedStyles == o.namedStyles && differentialStyles == o.differentialStyles &&
           formulaCells == o.formulaCells && preserved == o.preserved && externalLinks == o.externalLinks &&
           sourceInfo == o.sourceInfo && readWarnings == o.readWarnings && activeIndex_ == o.activeIndex_;
}

}  // namespace razad
