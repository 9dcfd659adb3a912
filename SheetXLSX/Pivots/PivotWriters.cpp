/*
 * Writes the XML of pivot table and pivot cache definitions. Each writer fills the root's
 * attributes first, fixed and modelled ones before kept ones, then builds its modelled children as
 * strings and lets mergeChildElementsInOrder fit the kept fragments between them. Names and
 * letters match what the two parsers read, and an attribute may be left out only where its absence
 * reads back as the same value. pivotTableRejection is the check that planning makes before a
 * table gets a part. The cache id and the records relationship id come from the caller, not from
 * the model.
 */
#include "SheetXLSX/Pivots/PivotWriters.h"

#include "SheetXLSX/Writing/PartAssembly.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/RootAttributes.h"
#include "RazadUved/XML/XMLEscape.h"

#include <set>
#include <utility>
#include <vector>

namespace sheetxlsx {
namespace {

using razad::XML::attribute;
using razad::XML::flagAttribute;
using razad::XML::integerAttribute;

constexpr std::string_view mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view relationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The position in this list decides the place of a child in the output, so the entries must keep
// the schema's order. extLst has to stay last because names not listed share its position.
const std::vector<std::string_view> tableOrder{
    "location",   "pivotFields",        "rowFields",       "rowItems",        "colFields",
    "colItems",   "pageFields",         "dataFields",      "formats",         "conditionalFormats",
    "chartFormats", "pivotHierarchies", "pivotTableStyleInfo", "filters",     "rowHierarchiesUsage",
    "colHierarchiesUsage", "extLst"};
const std::vector<std::string_view> cacheOrder{"cacheSource",       "cacheFields", "cacheHierarchies", "kpis",
                                               "tupleCache",        "calculatedItems", "calculatedMembers",
                                               "dimensions",        "measureGroups",   "maps",  "extLst"};

std::string count(std::size_t n) { return " count=\"" + std::to_string(n) + "\""; }

// Kept attributes in ascending order of name, less the declarations of the
// prefixes the writer declares itself.
void addKept(razad::RootAttributes& root, const razad::AttributeMap& kept, const std::set<std::string>& declared) {
    for (const auto& [name, value] : kept) {
        // rfind from position 0 is a prefix test, and \"xmlns:\" has six characters: xmlns:r gives
        // r. With r declared by the writer that entry is skipped, while xmlns:x14 goes through; a
        // second declaration of r would make the root malformed.
        if (name.rfind("xmlns:", 0) == 0 && declared.count(name.substr(6))) continue;
        root.add(name, value);
    }
}

// `written` names the attributes the caller puts on the same element itself. Skipping them here
// prevents a repeated attribute, which XML does not allow.
std::string keptAttributes(const razad::AttributeMap& kept, const std::set<std::string>& written) {
    std::string out;
    for (const auto& [name, value] : kept) {
        if (!written.count(name)) out += attribute(name, value);
    }
    return out;
}

// The element letters are the ones PivotCacheParser switches on. The kind decides which value is
// read, so each dereference happens only under its own kind. A d item whose text was no date was
// stored as text and therefore comes out as an s element.
std::string itemXML(const razad::PivotItem& item) {
    using Kind = razad::PivotItem::Kind;
    switch (item.kind()) {
    case Kind::text: return "<s" + attribute("v", item.textValue()) + "/>";
    case Kind::number: return "<n v=\"" + razad::XML::number(*item.numberValue()) + "\"/>";
    case Kind::boolean: return std::string("<b v=\"") + (*item.boolValue() ? "1" : "0") + "\"/>";
    case Kind::date: return "<d v=\"" + item.dateValue()->iso8601Text() + "\"/>";
    case Kind::error: return "<e" + attribute("v", item.errorValue()) + "/>";
    case Kind::missing: return "<m/>";
    }
    return {};
}

}  // namespace

std::string pivotTableDefinitionXML(const razad::PivotTable& table, std::int64_t cacheId) {
    razad::RootAttributes root("pivotTableDefinition", {{"", std::string(mainNamespace)}});
    root.add("name", table.name);
    // The id comes from the caller, not from table.cache, because planning may have replaced the
    // source's id.
    root.add("cacheId", std::to_string(cacheId));
    for (const char* name : {"applyNumberFormats", "applyBorderFormats", "applyFontFormats", "applyPatternFormats",
                             "applyAlignmentFormats"}) {
        root.add(name, "0");
    }
    root.add("applyWidthHeightFormats", "1");
    root.add("dataCaption", table.dataCaption);
    root.add("updatedVersion", "8");
    root.add("minRefreshableVersion", "3");
    root.add("createdVersion", "8");
    root.add("itemPrintTitles", "1");
    root.add("useAutoFormatting", "1");
    root.add("indent", "0");
    root.add("outline", "1");
    root.add("outlineData", "1");
    root.add("multipleFieldFilters", "0");
    // Written only when off, since the parser takes an absent attribute as on.
    if (!table.showsRowGrandTotals) root.add("rowGrandTotals", "0");
    if (!table.showsColumnGrandTotals) root.add("colGrandTotals", "0");
    // The empty set lets each kept prefix declaration through: this root declares only the default
    // namespace, and kept attributes or fragments may use those prefixes.
    addKept(root, table.otherAttributes, {});

    // Pairs of element name and XML; the name is used only to find the position, so it must match
    // the element that the XML opens with.
    std::vector<std::pair<std::string, std::string>> children;
    const razad::PivotLocation& location = table.location;
    children.emplace_back("location", "<location ref=\"" + location.ref.description() + "\" firstHeaderRow=\"" +
                                          std::to_string(location.firstHeaderRow) + "\" firstDataRow=\"" +
                                          std::to_string(location.firstDataRow) + "\" firstDataCol=\"" +
                                          std::to_string(location.firstDataColumn) + "\"" +
                                          integerAttribute("rowPageCount", location.rowPageCount) +
                                          integerAttribute("colPageCount", location.columnPageCount) + "/>");
    std::string fields = "<pivotFields" + count(table.fields.size());
    // The element is written even with no fields, unlike the row, column, page and data lists
    // below, which are left out when empty.
    if (table.fields.empty()) {
        fields += "/>";
    } else {
        fields += ">";
        for (const auto& field : table.fields) {
            fields += "<pivotField" + attribute("name", field.name);
            if (field.axis) fields += " axis=\"" + std::string(razad::rawValue(*field.axis)) + "\"";
            fields += flagAttribute("dataField", field.isDataField);
            // Written either way: a reader of an absent showAll takes the schema's default, true.
            fields += field.showsAll ? " showAll=\"1\"" : " showAll=\"0\"";
            // Like the grand totals, this reads back as true when absent, so only false needs
            // writing.
            if (!field.defaultSubtotal) fields += " defaultSubtotal=\"0\"";
            fields += keptAttributes(field.otherAttributes, {"name", "axis", "dataField", "showAll", "defaultSubtotal"});
            std::vector<razad::PivotFieldItem> items = field.items;
            // A field without items still gets an items element: one default subtotal item is
            // added to the local copy, giving count 1, and the table itself is not changed.
            if (items.empty()) items.push_back(razad::PivotFieldItem::defaultSubtotalItem());
            fields += "><items" + count(items.size()) + ">";
            for (const auto& item : items) {
                fields += "<item" + integerAttribute("x", item.index) + attribute("t", item.itemType) +
                          flagAttribute("h", item.hidden) + "/>";
            }
            fields += "</items></pivotField>";
        }
        fields += "</pivotFields>";
    }
    children.emplace_back("pivotFields", std::move(fields));
    // Row and column fields differ only in element name. An empty list adds no child; indexes 0
    // and 2 for rowFields give count 2 and two field elements with x 0 and x 2, in that order.
    auto axisFields = [&](const char* element, const std::vector<std::int64_t>& indexes) {
        if (indexes.empty()) return;
        std::string xml = std::string("<") + element + count(indexes.size()) + ">";
        for (auto index : indexes) xml += "<field x=\"" + std::to_string(index) + "\"/>";
        children.emplace_back(element, xml + "</" + element + ">");
    };
    axisFields("rowFields", table.rowFields);
    axisFields("colFields", table.columnFields);
    if (!table.pageFields.empty()) {
        std::string xml = "<pageFields" + count(table.pageFields.size()) + ">";
        for (const auto& page : table.pageFields) {
            xml += "<pageField fld=\"" + std::to_string(page.field) + "\"" + integerAttribute("item", page.item) +
                   attribute("name", page.name) + " hier=\"-1\"/>";
        }
        children.emplace_back("pageFields", xml + "</pageFields>");
    }
    if (!table.dataFields.empty()) {
        std::string xml = "<dataFields" + count(table.dataFields.size()) + ">";
        for (const auto& data : table.dataFields) {
            xml += "<dataField" + attribute("name", data.name) + " fld=\"" + std::to_string(data.field) + "\"";
            // Sum is left implicit; for the other functions the raw value is written, the same
            // text that the parser turns back into a function.
            if (data.function != razad::PivotDataField::Function::sum) {
                xml += " subtotal=\"" + std::string(razad::rawValue(data.function)) + "\"";
            }
            xml += attribute("showDataAs", data.showDataAs) + integerAttribute("baseField", data.baseField) +
                   integerAttribute("baseItem", data.baseItem) + integerAttribute("numFmtId", data.numberFormatID) +
                   "/>";
        }
        children.emplace_back("dataFields", xml + "</dataFields>");
    }
    if (table.styleInfo) {
        const auto& style = *table.styleInfo;
        // Unlike flags that are written in one state only, these five are spelled out as 1 or 0
        // either way.
        auto flag = [](const char* name, bool value) { return std::string(" ") + name + "=\"" + (value ? "1" : "0") + "\""; };
        children.emplace_back("pivotTableStyleInfo",
                              "<pivotTableStyleInfo" + attribute("name", style.name) +
                                  flag("showRowHeaders", style.showsRowHeaders) +
                                  flag("showColHeaders", style.showsColumnHeaders) +
                                  flag("showRowStripes", style.showsRowStripes) +
                                  flag("showColStripes", style.showsColumnStripes) +
                                  flag("showLastColumn", style.showsLastColumn) + "/>");
    }
    // Kept fragments fall into place here. A kept rowItems has position 3 in tableOrder, so it
    // lands between the generated rowFields at 2 and colFields at 4.
    return root.openTag() + mergeChildElementsInOrder(children, table.fragments, tableOrder) +
           "</pivotTableDefinition>";
}

std::string pivotCacheDefinitionXML(const razad::PivotCache& cache,
                                    const std::optional<std::string>& recordsRelationshipId) {
    // The prefix r is declared here because the r:id attribute added next needs it.
    razad::RootAttributes root("pivotCacheDefinition",
                               {{"", std::string(mainNamespace)}, {"r", std::string(relationshipsNamespace)}});
    root.add("r:id", recordsRelationshipId);
    root.add("refreshedBy", cache.refreshedBy.value_or("Gridwell"));
    root.add("recordCount", std::to_string(cache.recordCount.value_or(0)));
    root.add("createdVersion", "8");
    root.add("refreshedVersion", "8");
    root.add("minRefreshableVersion", "3");
    if (cache.refreshesOnLoad) root.add("refreshOnLoad", "1");
    // Without a relationship id there is no records part to point to, so the root says that no
    // data is saved with the cache.
    if (!recordsRelationshipId) root.add("saveData", "0");
    // A kept xmlns:r is dropped since the root has already declared r; other prefixes stay for the
    // fragments.
    addKept(root, cache.otherAttributes, {"r"});

    std::vector<std::pair<std::string, std::string>> children;
    std::string source = "<cacheSource type=\"worksheet\"><worksheetSource";
    // A source is written by name or by range, not both: when a name is set, sourceRef is left out
    // even if the part that was read had one.
    if (cache.sourceName) source += attribute("name", cache.sourceName);
    else source += " ref=\"" + cache.sourceRef.description() + "\"";
    source += attribute("sheet", cache.sourceSheet) + "/></cacheSource>";
    children.emplace_back("cacheSource", std::move(source));
    std::string fields = "<cacheFields" + count(cache.fields.size());
    if (cache.fields.empty()) {
        fields += "/>";
    } else {
        fields += ">";
        for (const auto& field : cache.fields) {
            fields += "<cacheField" + attribute("name", field.name) + " numFmtId=\"" +
                      std::to_string(field.numberFormatID.value_or(0)) + "\"" +
                      keptAttributes(field.otherAttributes, {"name", "numFmtId"}) + "><sharedItems";
            // A field with neither items nor kept attributes gets these two flags. If either is
            // present, the kept attributes are written as they were read, with nothing added.
            if (field.sharedItemAttributes.empty() && field.sharedItems.empty()) {
                fields += " containsSemiMixedTypes=\"0\" containsString=\"0\"";
            } else {
                // The count is filtered out because the real number of items is written below;
                // both together would repeat the attribute.
                fields += keptAttributes(field.sharedItemAttributes, {"count"});
            }
            if (field.sharedItems.empty()) {
                // No count is written for an empty list, though kept attributes may still describe
                // values that are not listed.
                fields += "/>";
            } else {
                fields += count(field.sharedItems.size()) + ">";
                for (const auto& item : field.sharedItems) fields += itemXML(item);
                fields += "</sharedItems>";
            }
            // A field's fragments follow sharedItems in the order they were read. They are not
            // sorted, unlike the root's children.
            for (const auto& fragment : field.fragments) fields += fragment.xml;
            fields += "</cacheField>";
        }
        fields += "</cacheFields>";
    }
    children.emplace_back("cacheFields", std::move(fields));
    // A kept calculatedItems has position 5 in cacheOrder and so follows cacheFields at 1, while
    // an unlisted name goes to position 10 with extLst.
    return root.openTag() + mergeChildElementsInOrder(children, cache.fragments, cacheOrder) +
           "</pivotCacheDefinition>";
}

// Returns the warning text for a table that fails validation, or none if it passes. Exceptions
// other than SheetError are not caught.
std::optional<std::string> pivotTableRejection(const razad::PivotTable& table) {
    try {
        table.validate();
    } catch (const razad::SheetError& error) {
        return "pivot table not written: " + error.detail();
    }
    return std::nullopt;
}

}  // namespace sheetxlsx
