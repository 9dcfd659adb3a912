/*
 * Writes filter columns and a sort state as the XML text that goes inside an autoFilter element.
 * The columns are sorted by offset; for each, kindsOf lists the kinds of criterion it sets, and
 * appendKind writes the first of them. The sort state follows the columns, as the schema's element
 * order requires. Everything is appended to one string, and the input records are left unchanged.
 */
#include "SheetXLSX/Worksheet/AutoFilter.h"

#include "SheetXLSX/Worksheet/ElementText.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include "RazadUved/Model/RawEnum.h"

#include <algorithm>

namespace sheetxlsx {

namespace {

namespace e = element;

enum class FilterKind { values, custom, top10, dynamic, color, icon };

// The order of these tests is the order of preference, since the caller writes the front entry. A
// column with the value "A" and a rank gives values, top10: the value list is written and the rank
// is lost. An empty result means the column has no criterion.
std::vector<FilterKind> kindsOf(const razad::FilterColumn& c) {
    std::vector<FilterKind> kinds;
    // Values, blanks and date groups count as one kind because they share the filters element and
    // can be written together.
    if (!c.values.empty() || c.includesBlanks || !c.dateGroups.empty()) kinds.push_back(FilterKind::values);
    if (!c.conditions.empty()) kinds.push_back(FilterKind::custom);
    if (c.rank) kinds.push_back(FilterKind::top10);
    if (c.dynamicFilter) kinds.push_back(FilterKind::dynamic);
    if (c.colorFilter) kinds.push_back(FilterKind::color);
    if (c.iconFilter) kinds.push_back(FilterKind::icon);
    return kinds;
}

void appendValues(std::string& out, const razad::FilterColumn& c) {
    out += "<filters";
    e::flag(out, "blank", c.includesBlanks);
    e::text(out, "calendarType", c.calendarType);
    // A filter on blanks alone has no children, so the element is closed at once with its
    // attributes.
    if (c.values.empty() && c.dateGroups.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& value : c.values) {
        out += "<filter";
        e::text(out, "val", value);
        out += "/>";
    }
    for (const auto& g : c.dateGroups) {
        out += "<dateGroupItem";
        e::integer(out, "year", g.year);
        e::integer(out, "month", g.month);
        e::integer(out, "day", g.day);
        e::integer(out, "hour", g.hour);
        e::integer(out, "minute", g.minute);
        e::integer(out, "second", g.second);
        e::raw(out, "dateTimeGrouping", razad::rawValue(g.grouping));
        out += "/>";
    }
    out += "</filters>";
}

// The kind must be one that kindsOf returned for this same column: the rank, dynamic, colour and
// icon cases dereference their optional without testing it.
void appendKind(std::string& out, FilterKind kind, const razad::FilterColumn& c) {
    switch (kind) {
        case FilterKind::values:
            appendValues(out, c);
            break;
        case FilterKind::custom:
            out += "<customFilters";
            e::flag(out, "and", c.matchesAllConditions);
            out += '>';
            for (const auto& condition : c.conditions) {
                out += "<customFilter";
                e::raw(out, "operator", razad::rawValue(condition.comparison));
                e::text(out, "val", condition.value);
                out += "/>";
            }
            out += "</customFilters>";
            break;
        case FilterKind::top10:
            out += "<top10";
            // The format takes a missing top attribute as true, so only the bottom case has to be
            // written.
            if (!c.rank->top) e::raw(out, "top", "0");
            e::flag(out, "percent", c.rank->percent);
            e::number(out, "val", c.rank->count);
            e::number(out, "filterVal", c.rank->boundary);
            out += "/>";
            break;
        case FilterKind::dynamic: {
            const auto& d = *c.dynamicFilter;
            out += "<dynamicFilter";
            e::raw(out, "type", razad::rawValue(d.kind));
            e::number(out, "val", d.value);
            e::number(out, "maxVal", d.maxValue);
            e::text(out, "valIso", d.valueISO);
            e::text(out, "maxValIso", d.maxValueISO);
            out += "/>";
            break;
        }
        case FilterKind::color:
            out += "<colorFilter";
            e::integer(out, "dxfId", c.colorFilter->differentialStyleID);
            // A missing cellColor means the cell's fill, so the attribute is written only for a
            // filter on the font colour.
            if (!c.colorFilter->byCellColor) e::raw(out, "cellColor", "0");
            out += "/>";
            break;
        case FilterKind::icon:
            out += "<iconFilter";
            e::text(out, "iconSet", c.iconFilter->iconSet);
            e::integer(out, "iconId", c.iconFilter->iconID);
            out += "/>";
            break;
    }
}

}  // namespace

std::string autoFilterXML(const std::vector<razad::FilterColumn>& columns,
                          const std::optional<razad::SortState>& sortState, const std::string& sheetName,
                          WarningSink* warnings) {
    // Sorts pointers, which leaves the caller's vector as it is and copies no column. The sort is
    // stable: columns with equal offsets keep their given order.
    std::vector<const razad::FilterColumn*> ordered;
    for (const auto& column : columns) ordered.push_back(&column);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->columnOffset < b->columnOffset; });
    std::string out;
    for (const auto* column : ordered) {
        const auto kinds = kindsOf(*column);
        // The sink only decides whether the loss is reported; without one the further kinds are
        // dropped silently. A column at offset 3 with values and a rank is reported as column 3
        // with 2 kinds of filter.
        if (kinds.size() >= 2 && warnings) {
            warnings->add(WarningSink::Kind::degraded, WarningSink::Subject::formatting, sheetName,
                          "auto-filter column " + std::to_string(column->columnOffset) + " sets " +
                              std::to_string(kinds.size()) +
                              " kinds of filter; a column filters one way, so only the first was written");
        }
        out += "<filterColumn";
        e::integer(out, "colId", column->columnOffset);
        e::flag(out, "hiddenButton", column->buttonHidden);
        // A missing showButton means shown, so only the hidden case is written.
        if (!column->buttonShown) e::raw(out, "showButton", "0");
        // A column without a criterion is still written, because its button settings would be lost
        // otherwise.
        if (kinds.empty()) {
            out += "/>";
            continue;
        }
        out += '>';
        appendKind(out, kinds.front(), *column);
        out += "</filterColumn>";
    }
    // Independent of the columns: a sort state alone still gives output.
    if (sortState) {
        out += "<sortState";
        e::raw(out, "ref", sortState->range.description());
        e::flag(out, "caseSensitive", sortState->caseSensitive);
        e::flag(out, "columnSort", sortState->byColumn);
        if (sortState->conditions.empty()) {
            out += "/>";
        } else {
            out += '>';
            // Conditions keep their list order, which is the precedence of the sort keys.
            for (const auto& condition : sortState->conditions) {
                out += "<sortCondition";
                e::flag(out, "descending", condition.descending);
                e::raw(out, "ref", condition.range.description());
                out += "/>";
            }
            out += "</sortState>";
        }
    }
    return out;
}

}  // namespace sheetxlsx
