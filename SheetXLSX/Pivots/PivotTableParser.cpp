/*
 * Builds a PivotTable from the SAX events of one table definition part. The root creates the table
 * from placeholder defaults, and the elements below it overwrite or extend them; a pivotField is
 * collected in field_ until its end tag, and two flags tell which axis a field index belongs to.
 * Top-level children outside the modelled list are captured as raw XML. readPivotTablePart runs
 * the parser, then joins the table to its cache through the cache id, so the caches have to be
 * read first.
 */
#include "SheetXLSX/Pivots/PivotTableParser.h"

#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"

#include <array>

namespace sheetxlsx {
namespace {

using razad::PivotDataField;
using razad::PivotField;

// Keeps an absent attribute apart from an empty one: none against an empty string.
std::optional<std::string> textAttribute(const razad::XMLAttributes& attributes, std::string_view name) {
    const auto value = attributes.get(name);
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

// Cell A1 with header row 1, data row 2, data column 1 and no page counts. The same numbers serve
// as fallbacks when a location element lacks these attributes.
razad::PivotLocation defaultLocation() {
    return {razad::CellRange{1, 1, 1, 1, std::nullopt}, 1, 2, 1, std::nullopt, std::nullopt};
}

// Decides at depth 2 what is parsed and what is captured. A top-level child missing from this list
// is captured before the branches of startElement see its name, so a new branch for such a child
// needs an entry here as well.
bool isModelledChild(std::string_view name) {
    static constexpr std::array<std::string_view, 7> names{"location",   "pivotFields", "rowFields",
                                                           "colFields",  "pageFields",  "dataFields",
                                                           "pivotTableStyleInfo"};
    for (auto known : names) {
        if (known == name) return true;
    }
    return false;
}

razad::ConversionWarning droppedTable(const std::string& sheet, std::string message) {
    return {razad::ConversionWarning::Kind::dropped, razad::ConversionWarning::Subject::objects, sheet, std::nullopt,
            std::move(message), std::nullopt};
}

}  // namespace

// Used in three places: as the starting state of PivotCacheParser, inside the placeholder table,
// and as the cache that stays when a table's cache id finds no match.
razad::PivotCache placeholderPivotCache() {
    return razad::PivotCache(razad::CellRange{1, 1, 1, 1, std::nullopt}, "", {}, std::nullopt, true, std::nullopt);
}

razad::PivotTable placeholderPivotTable() {
    return razad::PivotTable("PivotTable", defaultLocation(), {}, placeholderPivotCache(), {}, {}, {}, {}, "Values",
                             true, true, std::nullopt);
}

void PivotTableParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    // Counted before use, so the root is at depth 1 and its children at depth 2.
    ++depth_;
    if (depth_ == 1) {
        cacheId = parseInteger(attributes.get("cacheId"));
        // Created here and not in the constructor, so that a part in which no root starts leaves
        // the table unset, which readPivotTablePart checks.
        table = placeholderPivotTable();
        if (auto value = attributes.get("name")) table->name = std::string(*value);
        if (auto value = attributes.get("dataCaption")) table->dataCaption = std::string(*value);
        // Grand totals are on unless switched off, so an absent attribute reads as true. The
        // writer relies on this and writes them only when they are off.
        table->showsRowGrandTotals = isNotFalseAttribute(attributes.get("rowGrandTotals"));
        table->showsColumnGrandTotals = isNotFalseAttribute(attributes.get("colGrandTotals"));
        for (const auto& [key, value] : attributes) {
            if (key == "name" || key == "cacheId" || key == "dataCaption" || key == "rowGrandTotals" ||
                key == "colGrandTotals" || key == "xmlns") {
                continue;
            }
            // Prefixed declarations stay: kept attributes and fragments may use them.
            table->otherAttributes[std::string(key)] = std::string(value);
        }
        return;
    }
    if (depth_ == 2 && !isModelledChild(name)) {
        // Stored now because capturedFragment ignores the name it is handed. The qualified name is
        // preferred where a driver is present.
        capturedName_ = driver ? std::string(driver->currentQualifiedName()) : std::string(name);
        captureElement(false);
        return;
    }
    if (name == "location") {
        const auto ref = attributes.get("ref");
        const auto range = ref ? razad::CellRange::fromA1(*ref) : std::nullopt;
        // Without a readable ref the whole element is passed over and the default location stays,
        // so a range is not mixed with offsets from elsewhere.
        if (!range || !table) return;
        razad::PivotLocation location = defaultLocation();
        location.ref = *range;
        location.firstHeaderRow = parseInteger(attributes.get("firstHeaderRow")).value_or(1);
        location.firstDataRow = parseInteger(attributes.get("firstDataRow")).value_or(2);
        location.firstDataColumn = parseInteger(attributes.get("firstDataCol")).value_or(1);
        location.rowPageCount = parseInteger(attributes.get("rowPageCount"));
        location.columnPageCount = parseInteger(attributes.get("colPageCount"));
        table->location = location;
    } else if (name == "pivotField") {
        std::optional<PivotField::Axis> axis;
        // A text that matches no axis leaves the field without one.
        if (auto text = attributes.get("axis")) axis = razad::fromRawValue<PivotField::Axis>(*text);
        PivotField field(textAttribute(attributes, "name"), axis, isTrueAttribute(attributes.get("dataField")),
                         isTrueAttribute(attributes.get("showAll")),
                         isNotFalseAttribute(attributes.get("defaultSubtotal")), {});
        for (const auto& [key, value] : attributes) {
            if (key == "name" || key == "axis" || key == "dataField" || key == "showAll" || key == "defaultSubtotal") {
                continue;
            }
            // Only attributes that have no member of their own get here, so the writer can add
            // them after its own without repeating a name.
            field.otherAttributes[std::string(key)] = std::string(value);
        }
        field_ = std::move(field);
    } else if (name == "item") {
        // Items count only while a pivotField is open; they are held in field_ until endElement
        // moves the field into the table.
        if (field_) {
            field_->items.push_back({parseInteger(attributes.get("x")), textAttribute(attributes, "t"),
                                     isTrueAttribute(attributes.get("h"))});
        }
    } else if (name == "rowFields") {
        inRowFields_ = true;
    } else if (name == "colFields") {
        inColFields_ = true;
    } else if (name == "field") {
        const auto x = parseInteger(attributes.get("x"));
        if (!x || !table) return;
        // rowFields and colFields both contain field elements, so the flag set by the enclosing
        // element picks the list. The index is stored as read, without a check against the number
        // of fields.
        if (inRowFields_) table->rowFields.push_back(*x);
        else if (inColFields_) table->columnFields.push_back(*x);
    } else if (name == "pageField") {
        const auto field = parseInteger(attributes.get("fld"));
        // A page field that names no field index has nothing to refer to and is skipped; dataField
        // below follows the same rule.
        if (!field || !table) return;
        table->pageFields.push_back({*field, parseInteger(attributes.get("item")), textAttribute(attributes, "name")});
    } else if (name == "dataField") {
        const auto field = parseInteger(attributes.get("fld"));
        if (!field || !table) return;
        PivotDataField data;
        data.name = textAttribute(attributes, "name");
        data.field = *field;
        if (auto subtotal = attributes.get("subtotal")) {
            // An unknown function name falls back to sum. With no subtotal attribute at all, the
            // default of PivotDataField stays.
            data.function = razad::fromRawValue<PivotDataField::Function>(*subtotal).value_or(PivotDataField::Function::sum);
        }
        data.numberFormatID = parseInteger(attributes.get("numFmtId"));
        data.showDataAs = textAttribute(attributes, "showDataAs");
        data.baseField = parseInteger(attributes.get("baseField"));
        data.baseItem = parseInteger(attributes.get("baseItem"));
        table->dataFields.push_back(std::move(data));
    } else if (name == "pivotTableStyleInfo") {
        if (!table) return;
        table->styleInfo = razad::PivotStyleInfo{textAttribute(attributes, "name"),
                                                 isTrueAttribute(attributes.get("showRowHeaders")),
                                                 isTrueAttribute(attributes.get("showColHeaders")),
                                                 isTrueAttribute(attributes.get("showRowStripes")),
                                                 isTrueAttribute(attributes.get("showColStripes")),
                                                 isTrueAttribute(attributes.get("showLastColumn"))};
    }
}

void PivotTableParser::endElement(std::string_view name) {
    --depth_;
    if (name == "pivotField") {
        // Fields are added in document order, which matters because row, column, page and data
        // fields refer to them by index.
        if (field_ && table) table->fields.push_back(std::move(*field_));
        // The moved-from optional is still set; the reset keeps a later item element from being
        // added to a finished field.
        field_.reset();
    } else if (name == "rowFields") {
        inRowFields_ = false;
    } else if (name == "colFields") {
        inColFields_ = false;
    }
}

void PivotTableParser::capturedFragment(std::string_view, std::string_view xml) {
    // Takes back the count that startElement made for the captured element: depth_ goes from 2 to
    // 1, so the next sibling is again seen at depth 2.
    --depth_;
    if (table) table->fragments.push_back({capturedName_, std::string(xml)});
}

PivotTableRead readPivotTablePart(razad::ByteView part, const std::string& partPath, const std::string& relationshipId,
                                  const std::map<std::int64_t, razad::PivotCache>& caches,
                                  const std::string& sheetName) {
    PivotTableParser parser;
    // A table filled in part before the error is discarded with the parser; exceptions other than
    // SheetError pass through.
    try {
        razad::SAXDriver::parse(part, partPath, parser);
    } catch (const razad::SheetError&) {
        return {std::nullopt, droppedTable(sheetName, partPath + " could not be parsed; the pivot table it describes was skipped")};
    }
    if (!parser.table) {
        return {std::nullopt, droppedTable(sheetName, partPath + " holds no pivot table definition; it was skipped")};
    }
    razad::PivotTable table = std::move(*parser.table);
    table.partPath = partPath;
    table.relationshipId = relationshipId;
    if (parser.cacheId) {
        const auto cache = caches.find(*parser.cacheId);
        // The map is const, so the cache is copied: tables that name the same cache id each own a
        // separate one. An id missing from the map leaves the placeholder cache.
        if (cache != caches.end()) table.cache = cache->second;
    }
    return {std::move(table), std::nullopt};
}

}  // namespace sheetxlsx
