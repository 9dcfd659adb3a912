/*
 * Writes each conditional format as a conditionalFormatting element and gathers extra rule text
 * for the x14 extension. Rules are first numbered by priority across all formats, then written
 * format by format. On the way each rule's style is turned into a number in the style registry,
 * which can add or edit entries there, so the styles must be written out after this has run. Rules
 * that the plain elements cannot hold in full get an id that links the plain rule to its extension
 * rule.
 */
#include "SheetXLSX/Worksheet/ConditionalFormats.h"

#include "SheetXLSX/Worksheet/ElementText.h"
#include "SheetXLSX/Extensions/X14ConditionalFormats.h"
#include "SheetXLSX/Writing/StyleElements.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include "RazadUved/Model/RawEnum.h"

#include <algorithm>

namespace sheetxlsx {

namespace {

namespace e = element;
using Rule = razad::ConditionalFormattingRule;

// A missing gte means "greater than or equal", so only the strict comparison is written, and only
// for icon sets; colour scales and data bars pass false.
void appendValue(std::string& out, const razad::ConditionalValue& value, bool inIconSet) {
    out += "<cfvo";
    e::raw(out, "type", razad::rawValue(value.kind));
    e::text(out, "val", value.value);
    if (inIconSet && !value.greaterThanOrEqual) e::raw(out, "gte", "0");
    out += "/>";
}

// Finds the number of the rule's differential style, or none for a missing or empty style. With 5
// entries, a source of 7 or -1 is out of range and the registry picks the number. A source of 2
// whose entry differs from the style, and which is not in shared, is overwritten and stays 2.
std::optional<std::int64_t> dxfID(const Rule& rule, StyleRegistry& styles, const std::set<std::int64_t>& shared) {
    if (!rule.style || rule.style->isEmpty()) return std::nullopt;
    const auto& source = rule.sourceStyleID;
    // Signed, so that it compares correctly with a source id that may be negative.
    const auto count = std::int64_t(styles.differentialStyles().size());
    if (!source || *source < 0 || *source >= count) return styles.differentialStyleID(*rule.style, source);
    // An id in shared is never edited in place, since that would change the look of whatever else
    // refers to the entry. An entry equal to the style needs no edit.
    if (styles.differentialStyles()[std::size_t(*source)] == *rule.style || shared.contains(*source)) {
        return styles.differentialStyleID(*rule.style, source);
    }
    // The rule's own source entry was edited: edit it in place, so that the
    // styles part keeps its numbering.
    styles.replaceDifferentialStyle(*source, *rule.style);
    return source;
}

std::string ruleXML(const Rule& rule, std::int64_t priority, std::optional<std::int64_t> dxf,
                    const std::optional<std::string>& x14ID) {
    // The three average attributes are written for rules of this kind only, whatever the fields of
    // other rules hold. A missing aboveAverage means true, so just the false case appears.
    const bool average = rule.kind == Rule::Kind::aboveAverage;
    std::string out = "<cfRule";
    e::raw(out, "type", razad::rawValue(rule.kind));
    e::integer(out, "dxfId", dxf);
    e::integer(out, "priority", priority);
    if (rule.ruleOperator) e::raw(out, "operator", razad::rawValue(*rule.ruleOperator));
    e::text(out, "text", rule.text);
    if (rule.timePeriod) e::raw(out, "timePeriod", razad::rawValue(*rule.timePeriod));
    e::integer(out, "rank", rule.rank);
    e::flag(out, "bottom", rule.bottom);
    e::flag(out, "percent", rule.percent);
    if (average && !rule.aboveAverage) e::raw(out, "aboveAverage", "0");
    if (average && rule.equalAverage) e::raw(out, "equalAverage", "1");
    if (average) e::integer(out, "stdDev", rule.standardDeviation);
    e::flag(out, "stopIfTrue", rule.stopIfTrue);

    // Children are gathered apart from the start tag, so that a rule without any can be closed as
    // an empty element. Formulas come first and the extension reference last, as the schema's
    // order demands.
    std::string children;
    for (const auto& formula : rule.formulas) e::child(children, "formula", formula);
    if (const auto& scale = rule.colorScale) {
        children += "<colorScale>";
        for (const auto& value : scale->values) appendValue(children, value, false);
        for (const auto& color : scale->colors) children += colorXMLElement("color", color);
        children += "</colorScale>";
    }
    if (const auto& bar = rule.dataBar) {
        children += "<dataBar";
        e::integer(children, "minLength", bar->minLength);
        e::integer(children, "maxLength", bar->maxLength);
        // Missing showValue, and percent for icon sets below, mean true, so these are written only
        // when switched off.
        if (!bar->showsValue) e::raw(children, "showValue", "0");
        children += '>';
        appendValue(children, bar->minimum, false);
        appendValue(children, bar->maximum, false);
        children += colorXMLElement("color", bar->color);
        children += "</dataBar>";
    }
    if (const auto& icons = rule.iconSet) {
        children += "<iconSet";
        e::text(children, "iconSet", icons->name);
        if (!icons->showsValue) e::raw(children, "showValue", "0");
        if (!icons->percent) e::raw(children, "percent", "0");
        e::flag(children, "reverse", icons->reverse);
        children += '>';
        for (const auto& value : icons->values) appendValue(children, value, true);
        children += "</iconSet>";
    }
    // The id here must be the one given to the extension rule, or a reader cannot join the two
    // halves.
    if (x14ID) children += x14RuleReferenceXML(*x14ID);
    if (children.empty()) return out + "/>";
    return out + ">" + children + "</cfRule>";
}

// True for a data bar that reports a need of its own or an icon set with custom icons; other rules
// fit the plain element.
bool needsExtension(const Rule& rule) {
    return (rule.dataBar && rule.dataBar->needsExtension()) || (rule.iconSet && rule.iconSet->customIcons);
}

}  // namespace

std::vector<std::string> conditionalFormattingXML(const std::vector<razad::ConditionalFormatting>& formats,
                                                  StyleRegistry& styles, const std::set<std::int64_t>& sharedDxfIDs,
                                                  const std::string& /*sheetName*/, WarningSink& /*warnings*/,
                                                  std::vector<std::pair<std::string, std::string>>& x14Groups) {
    struct Position {
        std::size_t format, rule;
    };
    // Positions of all rules of all formats in one list, because priorities rank rules across the
    // whole sheet and not within one format.
    std::vector<Position> order;
    for (std::size_t f = 0; f < formats.size(); ++f) {
        for (std::size_t r = 0; r < formats[f].rules.size(); ++r) order.push_back({f, r});
    }
    // Stable, so rules with equal priorities keep their document order.
    std::stable_sort(order.begin(), order.end(), [&](const Position& a, const Position& b) {
        return formats[a.format].rules[a.rule].priority < formats[b.format].rules[b.rule].priority;
    });
    std::vector<std::vector<std::int64_t>> priorities(formats.size());
    for (std::size_t f = 0; f < formats.size(); ++f) priorities[f].resize(formats[f].rules.size());
    // Replaces the given priorities by 1, 2, 3 and so on, without gaps or repeats. If format 0 has
    // priorities 5 and 2 and format 1 has 2, the sorted order is format 0 rule 1, format 1 rule 0,
    // format 0 rule 0, which gives {3, 1} and {2}.
    for (std::size_t p = 0; p < order.size(); ++p) priorities[order[p].format][order[p].rule] = std::int64_t(p) + 1;

    std::vector<std::string> out;
    for (std::size_t f = 0; f < formats.size(); ++f) {
        const auto& format = formats[f];
        const std::string sqref = format.ranges.description();
        std::string text = "<conditionalFormatting";
        e::raw(text, "sqref", sqref);
        e::flag(text, "pivot", format.pivot);
        text += '>';
        std::string x14;
        for (std::size_t r = 0; r < format.rules.size(); ++r) {
            const auto& rule = format.rules[r];
            // Ids are fresh on every write; nothing ties them to the source's.
            const auto id = needsExtension(rule) ? std::optional(bracedUUIDString()) : std::nullopt;
            text += ruleXML(rule, priorities[f][r], dxfID(rule, styles, sharedDxfIDs), id);
            // The extension text gets the same id as the plain rule just written.
            if (id) x14 += X14ConditionalParts::ruleXML(rule, *id);
        }
        out.push_back(text + "</conditionalFormatting>");
        // One group per format, paired with the ranges it covers; formats whose rules all fit the
        // plain element add none.
        if (!x14.empty()) x14Groups.emplace_back(sqref, std::move(x14));
    }
    return out;
}

}  // namespace sheetxlsx
