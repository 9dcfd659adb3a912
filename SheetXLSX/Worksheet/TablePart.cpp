/*
 * Builds the XML text of one table part. tablePartXML first sorts out the source's extra
 * attributes, because the root tag must declare their prefixes, then writes the modelled
 * attributes, the extra ones and last the children. The helpers each return finished text, and
 * mergeChildElementsInOrder joins those children with the table's kept fragments under tableOrder.
 * Attributes with an unknown namespace and filter disagreements are reported through the
 * WarningSink rather than stopping the write.
 */
#include "SheetXLSX/Worksheet/TablePart.h"

#include "SheetXLSX/Worksheet/AutoFilter.h"
#include "SheetXLSX/Worksheet/ElementText.h"
#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include "RazadUved/Model/RawEnum.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace sheetxlsx {

namespace {

namespace e = element;

// The schema defines the children of a table as a sequence, so this order is binding. sortState
// and extLst are not generated by tablePartXML; they are listed so that kept fragments with those
// names have a place.
constexpr std::array<std::string_view, 5> tableOrder{"autoFilter", "sortState", "tableColumns", "tableStyleInfo",
                                                     "extLst"};

// Namespaces that tables written by other programs declare for their
// revision and compatibility attributes.
const std::map<std::string_view, std::string_view>& wellKnownNamespaces() {
    // Only a fallback: bind in keptAttributes looks at the source's own declarations first. The
    // views point at string literals, so they stay valid as long as the map does.
    static const std::map<std::string_view, std::string_view> namespaces{
        {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
        {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
        {"x14", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"},
        {"x14ac", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"},
        {"x15", "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"},
        {"xr", "http://schemas.microsoft.com/office/spreadsheetml/2014/revision"},
        {"xr2", "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2"},
        {"xr3", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision3"},
    };
    return namespaces;
}

// Splits on XML white space without yielding empty words. For "xr  xr3" the first pass takes "xr"
// and moves to 3, the second finds a separator at once and adds nothing, and the third takes
// "xr3". The min turns "not found" into the text's end, so the last word needs no special case.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The kept attributes that can be written, with the declarations their
// prefixes need; what cannot is counted.
struct KeptAttributes {
    std::map<std::string, std::string> declarations;  // "xmlns:xr" -> uri
    std::map<std::string, std::string> attributes;
    // Full attribute names, such as "foo:bar", which tablePartXML lists in its warning.
    std::vector<std::string> unbound;
};

KeptAttributes keptAttributes(const std::map<std::string, std::string>& other) {
    // Names that tablePartXML handles itself. Letting one through could put the same attribute on
    // the root twice, which is not well-formed XML. A name stays out even when tablePartXML omits
    // it for having its default value.
    static const std::set<std::string_view> modelled{
        "id",      "name",     "displayName", "ref", "headerRowCount", "totalsRowCount", "totalsRowShown",
        "comment", "tableType"};
    KeptAttributes kept;
    // Tells whether the prefix can be declared and, if so, records the declaration as a side
    // effect, so the root declares only prefixes that were asked for. A second call for the same
    // prefix finds the first result.
    auto bind = [&](const std::string& prefix) -> bool {
        const std::string name = "xmlns:" + prefix;
        if (kept.declarations.contains(name)) return true;
        // An empty uri counts as no declaration, since XML 1.0 namespaces do not allow a prefix to
        // be bound to nothing; the well-known list is tried next.
        if (const auto it = other.find(name); it != other.end() && !it->second.empty()) {
            kept.declarations[name] = it->second;
            return true;
        }
        if (const auto it = wellKnownNamespaces().find(prefix); it != wellKnownNamespaces().end()) {
            kept.declarations[name] = std::string(it->second);
            return true;
        }
        return false;
    };
    for (const auto& [name, value] : other) {
        // Source declarations are not copied as attributes: the root writes its own default
        // namespace and bind adds the prefixed ones. Names skipped here do not count as unbound,
        // so they cause no warning.
        if (name == "xmlns" || name.starts_with("xmlns:") || !isQualifiedName(name) || modelled.contains(name)) {
            continue;
        }
        const auto colon = name.find(':');
        // The xml prefix is bound by the XML standard itself and needs no declaration. The bind
        // call stands last so that it runs only for other prefixes.
        if (colon != std::string::npos && name.substr(0, colon) != "xml" && !bind(name.substr(0, colon))) {
            kept.unbound.push_back(name);
            continue;
        }
        if (name == "mc:Ignorable") {
            // Every prefix it names must be declared too; unknown ones go.
            std::string prefixes;
            for (const auto& prefix : words(value)) {
                if (bind(prefix)) prefixes += (prefixes.empty() ? "" : " ") + prefix;
            }
            // With "xr foo" and no namespace known for foo, the value becomes "xr". If no prefix
            // is left, the attribute is omitted instead of written empty.
            if (!prefixes.empty()) kept.attributes[name] = prefixes;
            continue;
        }
        kept.attributes[name] = value;
    }
    return kept;
}

std::string columnsXML(const std::vector<razad::StructuredTableColumn>& columns) {
    std::string out = "<tableColumns count=\"" + std::to_string(columns.size()) + "\">";
    for (const auto& c : columns) {
        out += "<tableColumn";
        e::integer(out, "id", c.id);
        e::text(out, "name", razad::OOXMLEscape::encode(c.name));
        e::text(out, "totalsRowLabel", c.totalsRowLabel);
        if (c.totalsRowFunction) e::raw(out, "totalsRowFunction", razad::rawValue(*c.totalsRowFunction));
        // The children are collected first because they decide how the start tag ends: "/>"
        // without any, else ">" and a closing tag. The calculated column formula comes before the
        // totals formula, as the schema asks.
        std::string children;
        if (c.calculatedColumnFormula) e::child(children, "calculatedColumnFormula", *c.calculatedColumnFormula);
        if (c.totalsRowFormula) e::child(children, "totalsRowFormula", *c.totalsRowFormula);
        out += children.empty() ? "/>" : ">" + children + "</tableColumn>";
    }
    return out + "</tableColumns>";
}

std::string styleInfoXML(const razad::TableStyleInfo& style) {
    std::string out = "<tableStyleInfo";
    e::text(out, "name", style.name);
    e::bit(out, "showFirstColumn", style.showsFirstColumn);
    e::bit(out, "showLastColumn", style.showsLastColumn);
    e::bit(out, "showRowStripes", style.showsRowStripes);
    e::bit(out, "showColumnStripes", style.showsColumnStripes);
    return out + "/>";
}

// Requires table.autoFilter to be set, as it is dereferenced below; tablePartXML checks that
// before calling. A null owned means the table's filter stands alone. The merge works on copies,
// so the table itself stays unchanged.
std::string filterXML(const razad::StructuredTable& table, const std::string& sheetName, const SheetFilter* owned,
                      WarningSink& warnings) {
    std::vector<razad::FilterColumn> columns = table.filterColumns;
    std::optional<razad::SortState> sortState = table.autoFilterSortState;
    if (owned) {
        for (const auto& column : owned->columns) {
            // Columns are matched by offset. If the table filters offsets 0 and 2 and the sheet 2
            // and 3, then 3 is appended, while 2 keeps the table's criterion and warns only if the
            // two differ.
            const auto same = std::find_if(columns.begin(), columns.end(), [&](const razad::FilterColumn& c) {
                return c.columnOffset == column.columnOffset;
            });
            if (same == columns.end()) {
                columns.push_back(column);
            } else if (!(*same == column)) {
                warnings.add(WarningSink::Kind::degraded, WarningSink::Subject::formatting, sheetName,
                             "the sheet and table filters disagree on column " + std::to_string(column.columnOffset) +
                                 "; the table criterion was kept");
            }
        }
        // Here the sheet wins, unlike with the criteria above. A sheet filter without a sort state
        // leaves the table's in place.
        if (owned->sortState) sortState = owned->sortState;
    }
    const std::string children = autoFilterXML(columns, sortState, sheetName, &warnings);
    const std::string start = "<autoFilter ref=\"" + table.autoFilter->description() + "\"";
    return children.empty() ? start + "/>" : start + ">" + children + "</autoFilter>";
}

}  // namespace

// The id is the caller's choice; writeSheet passes the one from its plan and compares the same one
// with the filter's owner.
std::string tablePartXML(const razad::StructuredTable& table, std::int64_t id, const std::string& sheetName,
                         const SheetFilter* ownedSheetFilter, WarningSink& warnings) {
    const auto kept = keptAttributes(table.otherAttributes);
    if (!kept.unbound.empty()) {
        std::string names;
        for (const auto& name : kept.unbound) names += (names.empty() ? "" : ", ") + name;
        warnings.add(WarningSink::Kind::dropped, WarningSink::Subject::tables, sheetName,
                     "table " + table.name + ": attribute(s) " + names + " not written: their namespace is not known");
    }
    std::string out = "<table xmlns=\"" + std::string(spreadsheetNamespace) + "\"";
    for (const auto& [name, uri] : kept.declarations) e::text(out, name, uri);
    e::integer(out, "id", id);
    e::text(out, "name", table.name);
    e::text(out, "displayName", table.displayName);
    e::raw(out, "ref", table.ref.description());
    // Attributes equal to the schema's default are left out: one header row and no totals row. A
    // table without a header therefore gets headerRowCount="0".
    if (table.headerRowCount != 1) e::integer(out, "headerRowCount", table.headerRowCount);
    if (table.totalsRowCount != 0) e::integer(out, "totalsRowCount", table.totalsRowCount);
    // The schema's default is true, so only false needs writing, and only while there is no totals
    // row.
    if (table.totalsRowCount == 0 && !table.totalsRowShown) e::raw(out, "totalsRowShown", "0");
    e::text(out, "comment", table.comment);
    e::text(out, "tableType", table.tableType);
    for (const auto& [name, value] : kept.attributes) e::text(out, name, value);
    out += '>';

    std::vector<GeneratedChild> children;
    // Without a table filter the element is omitted, and an owned sheet filter is then not
    // consulted.
    if (table.autoFilter) children.emplace_back("autoFilter", filterXML(table, sheetName, ownedSheetFilter, warnings));
    children.emplace_back("tableColumns", columnsXML(table.columns));
    if (table.styleInfo) children.emplace_back("tableStyleInfo", styleInfoXML(*table.styleInfo));
    out += mergeChildElementsInOrder(children, table.fragments, tableOrder);
    return out + "</table>";
}

}  // namespace sheetxlsx
