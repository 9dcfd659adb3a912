/*
 * Builds one StructuredTable from the SAX events of a table part. The root element creates the
 * table from its attributes; later elements add to it and are dropped when the root gave none. A
 * table column or filter column is opened by its start event, filled by its children and moved
 * into the table by its end event, so those events must come in document order. depth_ counts the
 * open elements and tells root, root children and deeper elements apart. Root children outside the
 * known set are captured as raw XML and come back through capturedFragment.
 */
#include "SheetXLSX/Reading/TablePart.h"

#include "RazadUved/XML/XMLEscape.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/FilterReading.h"

#include <array>

namespace sheetxlsx {

using razad::CellRange;
using razad::StructuredTable;
using razad::StructuredTableColumn;
using razad::XMLAttributes;

namespace {

// Attributes that startRoot reads into fields of the table; the rest land in otherAttributes.
constexpr std::array<std::string_view, 9> tableAttributeNames{
    "id", "name", "displayName", "ref", "headerRowCount", "totalsRowCount", "totalsRowShown", "comment", "tableType"};
constexpr std::array<std::string_view, 3> tableChildNames{"autoFilter", "tableColumns", "tableStyleInfo"};

// Copies the viewed text into a string of its own. A present but empty attribute stays "",
// distinct from a missing one.
std::optional<std::string> text(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

void TablePartParser::startRoot(const XMLAttributes& attributes) {
    const auto ref = attributes.get("ref");
    const auto range = ref ? CellRange::fromA1(*ref) : std::nullopt;
    if (attributes.empty() || !range) return;
    // The two names stand in for each other: with only name="T1" both are "T1", and with neither
    // attribute both are "Table".
    const std::string displayName(attributes.get("displayName").value_or(attributes.get("name").value_or("Table")));
    const std::string name(attributes.get("name").value_or(displayName));
    const std::int64_t headerRows = parseInteger(attributes.get("headerRowCount")).value_or(1);
    StructuredTable built(name, *range, {}, displayName, headerRows,
                          parseInteger(attributes.get("totalsRowCount")).value_or(0),
                          isTrueAttribute(attributes.get("totalsRowShown")), std::nullopt,
                          headerRows > 0 ? std::optional<CellRange>(*range) : std::nullopt, {},
                          text(attributes.get("comment")), text(attributes.get("tableType")));
    for (const auto& [key, value] : attributes) {
        // tokenIndex gives the array's size for a name it does not find. A key such as "xmlns:xr"
        // is not in the list either, hence the prefix test.
        if (tokenIndex(key, tableAttributeNames) == tableAttributeNames.size() && !key.starts_with("xmlns")) {
            built.otherAttributes[std::string(key)] = std::string(value);
        }
    }
    built.sourceID = parseInteger(attributes.get("id"));
    // Assigned last, so table stays empty when the root is refused above, and the other handlers
    // test it before they write.
    table = std::move(built);
}

void TablePartParser::startColumn(const XMLAttributes& attributes) {
    StructuredTableColumn column;
    column.id = parseInteger(attributes.get("id")).value_or(0);
    column.name = razad::OOXMLEscape::decode(attributes.get("name").value_or(""));
    column.totalsRowLabel = text(attributes.get("totalsRowLabel"));
    const auto function = attributes.get("totalsRowFunction");
    column.totalsRowFunction = token<StructuredTableColumn::TotalsRowFunction>(function);
    // The text "none" is a plain absence of a function, so it is not reported as unknown. The
    // report uses column.name, which must therefore be set before this step.
    if (function && *function != "none" && !column.totalsRowFunction) {
        unknownTotalsRowFunctions.emplace_back(column.name, std::string(*function));
    }
    // Held open until the end of tableColumn, because the formulas arrive later as child elements.
    column_ = std::move(column);
}

void TablePartParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    ++depth_;
    // The root is known by its depth alone; its name is not checked.
    if (depth_ == 1) return startRoot(attributes);
    if (depth_ == 2 && tokenIndex(name, tableChildNames) == tableChildNames.size()) {
        captureElement(false);
        return;
    }
    if (name == "autoFilter") {
        if (!table) return;
        const auto ref = attributes.get("ref");
        // A missing or unreadable ref clears the range that startRoot may have left here.
        table->autoFilter = ref ? CellRange::fromA1(*ref) : std::nullopt;
    } else if (name == "sortState") {
        // Depth 3 is a child of a root child, as in table, autoFilter, sortState. The same name at
        // another depth is ignored, and its conditions must stand one level deeper, at 4.
        if (depth_ != 3 || !table) return;
        if (auto state = sortStateFromAttributes(attributes)) table->autoFilterSortState = std::move(state);
    } else if (name == "sortCondition") {
        if (depth_ != 4 || !table || !table->autoFilterSortState) return;
        if (auto condition = sortConditionFromAttributes(attributes)) {
            table->autoFilterSortState->conditions.push_back(*condition);
        }
    } else if (name == "filterColumn") {
        // While a filter column is open, the next branch offers it each element name that the
        // branches above did not take.
        filterColumn_ = filterColumnFromAttributes(attributes);
    } else if (filterColumn_ && readFilterColumnChild(*filterColumn_, name, attributes)) {
        return;
    } else if (name == "tableColumn") {
        startColumn(attributes);
    } else if (name == "calculatedColumnFormula" || name == "totalsRowFormula") {
        inFormula_ = std::string(name);
        formulaText_.clear();
    } else if (name == "tableStyleInfo") {
        if (!table) return;
        table->styleInfo = razad::TableStyleInfo{
            text(attributes.get("name")), isTrueAttribute(attributes.get("showFirstColumn")),
            isTrueAttribute(attributes.get("showLastColumn")), isTrueAttribute(attributes.get("showRowStripes")),
            isTrueAttribute(attributes.get("showColumnStripes"))};
    }
}

void TablePartParser::characters(std::string_view text) {
    // SAX text can arrive in several pieces, so it is appended; text outside a formula is ignored.
    if (inFormula_) formulaText_.append(text);
}

void TablePartParser::endElement(std::string_view name) {
    --depth_;
    if (name == "calculatedColumnFormula" || name == "totalsRowFormula") {
        // A formula outside a tableColumn is dropped. An empty formula element stores "", not an
        // absent formula.
        if (column_) {
            (name == "calculatedColumnFormula" ? column_->calculatedColumnFormula : column_->totalsRowFormula) =
                formulaText_;
        }
        inFormula_.reset();
    } else if (name == "tableColumn") {
        if (column_ && table) table->columns.push_back(std::move(*column_));
        // Reset even when there was no table to take the column, so that later formulas cannot
        // attach to it.
        column_.reset();
    } else if (name == "filterColumn") {
        if (filterColumn_ && table) table->filterColumns.push_back(std::move(*filterColumn_));
        filterColumn_.reset();
    }
}

void TablePartParser::capturedFragment(std::string_view name, std::string_view xml) {
    // Undoes the count made in startElement, since a captured element is closed here and not in
    // endElement.
    --depth_;
    if (table) table->fragments.push_back(razad::XMLFragment{std::string(name), std::string(xml)});
}

}  // namespace sheetxlsx
