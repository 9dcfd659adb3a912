// The sheet's feature operations: structured and pivot tables, conditional
// formats, pictures placed at cells, and the notes and threads of its cells.
#include "RazadUved/Sheet/Sheet.h"

#include "RazadUved/Features/Units.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>
#include <climits>

namespace razad {
namespace {

// The annotation of every stored cell that has one, by row, then column.
template <typename Annotation, typename Read>
std::vector<std::pair<CellRef, Annotation>> annotations(const Table& table, Read read) {
    // Gathers one kind of annotation from the cells the table stores. Cells without extras are
    // skipped before read is called, and read returns an optional by value, so moving out of it
    // leaves the cell's own annotation in place.
    std::vector<std::pair<CellRef, Annotation>> out;
    for (const auto& [ref, cell] : table.cells()) {
        if (!cell.extras()) continue;
        if (auto annotation = read(*cell.extras())) out.emplace_back(ref, std::move(*annotation));
    }
    // Only the refs are compared, so an annotation type needs no ordering of its own.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace

// --- Structured tables ---------------------------------------------------------

std::string Sheet::addStructuredTable(std::string_view requested, const CellRange& range,
                                      std::optional<TableStyleInfo> style,
                                      const std::vector<std::string>& namesTakenElsewhere) {
    // The checks on the range come before anything is built, so structuredTables is touched only
    // by the last step. The name that goes into the list may differ from the requested one, and
    // callers should use the returned one.
    precondition::requirePositive(range.minRow, "the table's first row");
    if (range.maxColumn < range.minColumn) precondition::fail("the table's last column comes before its first");
    // The subtraction runs in 128 bits because the count itself can pass 64: columns 0 to
    // INT64_MAX make 2^63 columns, one more than INT64_MAX. Columns 2 to 5 give 4.
    const __int128 width = __int128(range.maxColumn) - range.minColumn + 1;
    if (width > INT64_MAX) precondition::fail("the table is wider than a grid can be");

    // The new name has to be free both among the caller's names and among this sheet's own tables,
    // so the two lists are joined first. The requested name is sanitized before the uniqueness
    // step, since sanitizing afterwards could bring a clash back.
    std::vector<std::string> taken = namesTakenElsewhere;
    for (const StructuredTable& table : structuredTables) taken.push_back(table.name);
    std::string name = StructuredTable::uniqueName(StructuredTable::sanitizedName(requested), taken);

    // The header row costs the cells stored in it, not its width.
    std::vector<std::optional<CellValue>> headers(static_cast<std::size_t>(width));
    const Table& table = primaryTable();
    const CellRange headerRow{range.minRow, range.minColumn, range.minRow, range.maxColumn, std::nullopt};
    // Each stored header cell goes to its offset from the first column: in a table over columns 3
    // to 6, the cell in column 5 fills slot 2. Columns with no stored cell keep nullopt.
    for (const CellRef& ref : table.storedRefs(headerRow))
        headers[static_cast<std::size_t>(ref.column - range.minColumn)] = table.cells().at(ref).value();

    structuredTables.push_back(StructuredTable::build(name, range, headers, std::nullopt, 0, std::move(style)));
    return name;
}

std::string Sheet::addStructuredTable(std::string_view name, std::string_view reference,
                                      std::optional<TableStyleInfo> style,
                                      const std::vector<std::string>& namesTakenElsewhere) {
    return addStructuredTable(name, precondition::parsedRange(reference), std::move(style), namesTakenElsewhere);
}

// Where tables overlap, the one added first wins. The result is a copy, so changing it does not
// change the sheet's table.
std::optional<StructuredTable> Sheet::structuredTable(std::int64_t row, std::int64_t column) const {
    for (const StructuredTable& table : structuredTables)
        if (table.ref.contains(row, column)) return table;
    return std::nullopt;
}

// --- Pivot tables ----------------------------------------------------------------

bool Sheet::addPivotTable(std::string name, const CellRange& sourceRange, std::string sourceSheet,
                          const std::vector<std::optional<CellValue>>& headerValues, std::int64_t anchorRow,
                          std::int64_t anchorColumn, const std::vector<std::string>& rowFieldNames,
                          const std::vector<std::string>& columnFieldNames,
                          const std::vector<PivotTable::DataFieldRequest>& dataFields,
                          const std::vector<std::string>& pageFieldNames) {
    std::optional<PivotTable> table =
        PivotTable::build(sourceRange, std::move(sourceSheet), headerValues, std::move(name), anchorRow, anchorColumn,
                          rowFieldNames, columnFieldNames, dataFields, pageFieldNames);
    // A refusal by build and a SheetError from validate both come back as false, with pivotTables
    // unchanged. Exceptions of other types pass through to the caller.
    if (!table) return false;
    try {
        table->validate();
    } catch (const SheetError&) {
        return false;
    }
    pivotTables.push_back(std::move(*table));
    return true;
}

// --- Conditional formats -----------------------------------------------------------

void Sheet::addConditionalFormat(ConditionalFormattingRule rule, const MultiCellRange& ranges) {
    // With no ranges there is no cell to name, so the rule keeps the text formula it came with.
    if (!ranges.empty()) {
        // The text formula names the first range in plain string order of the
        // A1 texts (A10 sorts before A2), the order the writer's sqref uses.
        const CellRange* first = nullptr;
        std::string firstText;
        for (const CellRange& range : ranges.ranges()) {
            std::string text = range.description();
            if (!first || text < firstText) {
                first = &range;
                firstText = std::move(text);
            }
        }
        rule.textFormula(first->topLeft().a1Text());
    }
    // A priority of 1 is taken as a request for the next free number, while another priority is
    // kept as given. With existing priorities 2 and 5 the rule gets 6; on a sheet without rules it
    // stays 1.
    if (rule.priority == 1) {
        std::int64_t highest = 0;
        bool any = false;
        for (const ConditionalFormatting& entry : conditionalFormatting)
            for (const ConditionalFormattingRule& existing : entry.rules) {
                // The flag makes the first priority seen replace the starting 0, so negative ones
                // count too: if -3 is the only one, the new rule gets -2.
                highest = any ? std::max(highest, existing.priority) : existing.priority;
                any = true;
            }
        // No priority follows the largest: the rule then shares it.
        rule.priority = highest == INT64_MAX ? highest : highest + 1;
    }
    // A rule joins the first entry with equal ranges, behind that entry's rules. The return must
    // follow at once, because the rule has been moved away and a second match would store an
    // emptied one.
    for (ConditionalFormatting& entry : conditionalFormatting) {
        if (entry.ranges == ranges) {
            entry.rules.push_back(std::move(rule));
            return;
        }
    }
    conditionalFormatting.push_back({ranges, {std::move(rule)}, false});
}

void Sheet::addConditionalFormat(ConditionalFormattingRule rule, std::string_view reference) {
    const auto ranges = MultiCellRange::parseRanges(reference);
    // The dereference below relies on this call not returning when the text does not parse.
    if (!ranges) precondition::unparsed("the ranges", reference);
    addConditionalFormat(std::move(rule), *ranges);
}

std::vector<ConditionalFormattingRule> Sheet::conditionalFormattingRules(std::int64_t row,
                                                                         std::int64_t column) const {
    std::vector<ConditionalFormattingRule> out;
    for (const ConditionalFormatting& entry : conditionalFormatting)
        if (entry.ranges.contains(row, column)) out.insert(out.end(), entry.rules.begin(), entry.rules.end());
    // The lowest number comes first. Stability matters for shared priorities, which stay in the
    // order of their entries: 3, 1, 3 becomes 1, 3, 3 with the earlier 3 still ahead.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.priority < b.priority; });
    return out;
}

// --- Pictures ------------------------------------------------------------------------

void Sheet::addImage(SheetImage image, std::int64_t row, std::int64_t column, const ImagePlacement& placement) {
    // Both coordinates are checked before the column width or row height can be changed.
    precondition::requirePositive(row, "row");
    precondition::requirePositive(column, "column");
    // Fitting the cell is the default, and it also serves ResizeCellToFit: that placement first
    // gives the cell the picture's pixel size, then fits the picture to it.
    SheetImage::Sizing sizing = SheetImage::Sizing::fitCell();
    if (const auto* scaled = std::get_if<ImagePlacement::Scaled>(&placement.value)) sizing = {*scaled};
    else if (std::holds_alternative<ImagePlacement::Original>(placement.value)) sizing = SheetImage::Sizing::original();
    else if (std::holds_alternative<ImagePlacement::ResizeCellToFit>(placement.value)) {
        // This resizes the entire column and row, not just the one cell. The pixel size must be
        // read here, before the image is moved into the list.
        setColumnWidth(CellPixels::columnWidth(double(image.pixelWidth())), column);
        setRowHeight(CellPixels::rowHeight(double(image.pixelHeight())), row);
    }
    image.setAnchor(SheetImage::Anchor::cell({row, column}, sizing));
    images.push_back(std::move(image));
}

void Sheet::addImage(SheetImage image, std::string_view reference, const ImagePlacement& placement) {
    const CellRef cell = precondition::parsedCell(reference);
    addImage(std::move(image), cell.row, cell.column, placement);
}

void Sheet::addImage(SheetImage image, const CellRange& spanning) {
    // The anchor alone carries the range; unlike the placement at one cell, this leaves column
    // widths and row heights alone.
    image.setAnchor(SheetImage::Anchor::span(spanning));
    images.push_back(std::move(image));
}

void Sheet::addImage(SheetImage image, std::string_view spanningReference) {
    addImage(std::move(image), precondition::parsedRange(spanningReference));
}

// --- Notes and threads -----------------------------------------------------------------

std::vector<std::pair<CellRef, CellNote>> Sheet::cellNotes() const {
    // The lambda's return type is deduced as a plain value, so it hands out a copy of the note and
    // the stored cell stays untouched.
    return annotations<CellNote>(primaryTable(), [](const CellExtras& extras) { return extras.note; });
}

std::vector<std::pair<CellRef, CommentThread>> Sheet::cellThreads() const {
    return annotations<CommentThread>(primaryTable(), [](const CellExtras& extras) { return extras.thread; });
}

}  // namespace razad
