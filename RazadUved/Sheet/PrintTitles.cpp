// The print titles and the print area as the reference text of the sheet's
// defined names "_xlnm.Print_Titles" and "_xlnm.Print_Area".
#include "RazadUved/Sheet/Sheet.h"

#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/ReferenceText.h"

namespace razad {
namespace {

// The comma depends on `out` being non-empty, so the parts must not be empty. The callers' parts
// are not, as each starts with a sheet qualifier.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ",";
        out += part;
    }
    return out;
}

// The bounds of each non-empty piece between commas, any sheet qualifier
// removed (the sheet it names is not checked); none for a piece that does
// not read.
std::vector<std::optional<RangeBounds>> pieceBounds(std::string_view text) {
    std::vector<std::optional<RangeBounds>> out;
    for (std::string_view piece : text::splitKeepingEmpty(text, ',')) {
        if (piece.empty()) continue;
        // A piece that does not read still adds an empty entry, which both callers skip, so one
        // bad piece does not discard the others.
        if (const auto qualified = splitSheetQualifier(piece)) out.push_back(CellRange::parseBody(qualified->rest));
        else out.push_back(CellRange::parseBody(piece));
    }
    return out;
}

}  // namespace

std::optional<std::string> Sheet::printTitlesText() const {
    // The qualifier already ends in the first dollar sign. Rows 1 to 2 and columns 1 to 3 give
    // $1:$2 and $A:$C, each behind the sheet name, rows first.
    const std::string sheet = quotedSheetName(name) + "!$";
    std::vector<std::string> parts;
    if (printTitleRows)
        parts.push_back(sheet + std::to_string(printTitleRows->first) + ":$" + std::to_string(printTitleRows->last));
    if (printTitleColumns)
        parts.push_back(sheet + columnLetters(printTitleColumns->first) + ":$" +
                        columnLetters(printTitleColumns->last));
    if (parts.empty()) return std::nullopt;
    return joined(parts);
}

void Sheet::setPrintTitles(std::optional<std::string_view> text) {
    // Both titles are cleared before anything is read, so a null text, or one with no usable
    // piece, leaves the sheet without print titles.
    printTitleRows.reset();
    printTitleColumns.reset();
    if (!text) return;
    for (const auto& bounds : pieceBounds(*text)) {
        if (!bounds) continue;
        // The missing bound tells the two kinds apart: $1:$2 has rows but no column, $A:$C columns
        // but no row. A piece with both, such as $A$1:$C$2, matches neither branch and is ignored.
        // When several pieces of one kind are usable, the last one wins.
        if (!bounds->minColumn && bounds->minRow && bounds->maxRow) {
            if (*bounds->maxRow >= *bounds->minRow) printTitleRows = IndexSpan{*bounds->minRow, *bounds->maxRow};
        } else if (bounds->minColumn && !bounds->minRow && bounds->maxColumn) {
            if (*bounds->maxColumn >= *bounds->minColumn)
                printTitleColumns = IndexSpan{*bounds->minColumn, *bounds->maxColumn};
        }
    }
}

std::optional<std::string> Sheet::printAreaText() const {
    if (printArea.empty()) return std::nullopt;
    const std::string sheet = quotedSheetName(name) + "!";
    std::vector<std::string> parts;
    for (const CellRange& range : printArea) parts.push_back(sheet + range.absoluteText());
    return joined(parts);
}

// Replaces the whole area: the old ranges go first, then each usable piece adds one range in the
// order of the text.
void Sheet::setPrintArea(std::optional<std::string_view> text) {
    printArea.clear();
    if (!text || text->empty()) return;
    for (const auto& bounds : pieceBounds(*text)) {
        // All four bounds are needed for a range, so whole rows or columns such as $1:$2 are
        // passed over here, unlike in setPrintTitles.
        if (!bounds || !bounds->minRow || !bounds->minColumn || !bounds->maxRow || !bounds->maxColumn) continue;
        // Reversed pieces are dropped rather than swapped round.
        if (*bounds->maxRow < *bounds->minRow || *bounds->maxColumn < *bounds->minColumn) continue;
        printArea.push_back({*bounds->minRow, *bounds->minColumn, *bounds->maxRow, *bounds->maxColumn, std::nullopt});
    }
}

}  // namespace razad
