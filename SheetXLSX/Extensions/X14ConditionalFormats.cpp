/*
 * Carries the x14 options of data bars and icon sets between a worksheet's extension list and the
 * model's conditional formatting rules. On reading, applyConditionalExtensions runs
 * X14ConditionalParser over one fragment, which gathers the extensions by id, and then merges them
 * into the rules that name those ids. On writing, ruleXML makes the x14 half of a rule,
 * extensionXML wraps such texts into the worksheet's ext, and x14RuleReferenceXML makes the link
 * placed in the main-part rule. The two halves find each other by id alone, so the same id must go
 * into both.
 */
#include "SheetXLSX/Extensions/X14ConditionalFormats.h"

#include "SheetXLSX/Extensions/ExtensionLists.h"
#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/Container/RandomUuid.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/XMLEscape.h"

#include <set>

namespace sheetxlsx {

using razad::ConditionalValue;
using razad::DataBar;

namespace X14ConditionalParts {

// Both sides must hold the same feature, or nothing is copied. The six options are replaced as a
// whole, so one the extension leaves unset also clears the rule's value. The bar's lengths, limits
// and main colour stay as the main part gave them.
void merge(const Extension& extension, razad::ConditionalFormattingRule& rule) {
    if (rule.dataBar && extension.dataBar) {
        const DataBar& source = *extension.dataBar;
        rule.dataBar->negativeColor = source.negativeColor;
        rule.dataBar->axisColor = source.axisColor;
        rule.dataBar->axisPosition = source.axisPosition;
        rule.dataBar->direction = source.direction;
        rule.dataBar->gradient = source.gradient;
        rule.dataBar->borderColor = source.borderColor;
    }
    if (rule.iconSet && extension.icons && extension.custom) rule.iconSet->customIcons = *extension.icons;
}

namespace {

// Writes one threshold. The max and min kinds become autoMax and autoMin and carry no value, even
// when the model holds one; another kind with the value 33 gets an xm:f child holding 33. The gte
// flag is written for icon sets alone, and just when the comparison is strict, because its default
// is true.
void appendValue(std::string& out, const ConditionalValue& value, bool inIconSet) {
    std::string_view type = razad::rawValue(value.kind);
    const bool automatic = value.kind == ConditionalValue::Kind::max || value.kind == ConditionalValue::Kind::min;
    if (value.kind == ConditionalValue::Kind::max) type = "autoMax";
    if (value.kind == ConditionalValue::Kind::min) type = "autoMin";
    out += "<x14:cfvo type=\"";
    out += type;
    out += '"';
    if (inIconSet && !value.greaterThanOrEqual) out += " gte=\"0\"";
    if (automatic || !value.value) {
        out += "/>";
        return;
    }
    out += "><xm:f>";
    out += razad::XML::escape(*value.value);
    out += "</xm:f></x14:cfvo>";
}

}  // namespace

// The id must be the one the main-part rule names through x14RuleReferenceXML. Attributes at their
// defaults are left out, so their absence carries meaning.
std::string ruleXML(const razad::ConditionalFormattingRule& rule, std::string_view id) {
    std::string out = "<x14:cfRule type=\"";
    out += razad::rawValue(rule.kind);
    out += '"';
    out += razad::XML::attribute("id", std::string(id));
    out += '>';
    if (rule.dataBar) {
        const DataBar& bar = *rule.dataBar;
        out += "<x14:dataBar";
        out += razad::XML::integerAttribute("minLength", bar.minLength);
        out += razad::XML::integerAttribute("maxLength", bar.maxLength);
        if (bar.axisPosition) out += " axisPosition=\"" + std::string(razad::rawValue(*bar.axisPosition)) + "\"";
        if (bar.direction) out += " direction=\"" + std::string(razad::rawValue(*bar.direction)) + "\"";
        if (!bar.gradient) out += " gradient=\"0\"";
        // These two flags go with the colour elements further down: border announces a border
        // colour, and the other says that negative bars have a fill of their own.
        if (bar.borderColor) out += " border=\"1\"";
        if (bar.negativeColor) out += " negativeBarColorSameAsPositive=\"0\"";
        out += '>';
        // Both limits are written as the same element, so position alone tells them apart: minimum
        // first, then maximum. The schema also wants them before the colours, and the colours in
        // this order.
        appendValue(out, bar.minimum, false);
        appendValue(out, bar.maximum, false);
        out += colorXMLElement("x14:borderColor", bar.borderColor);
        out += colorXMLElement("x14:negativeFillColor", bar.negativeColor);
        out += colorXMLElement("x14:axisColor", bar.axisColor);
        out += "</x14:dataBar>";
    }
    // An icon set without custom icons gets no x14 element here; the custom icons are what this
    // half adds to the rule.
    if (rule.iconSet && rule.iconSet->customIcons) {
        const razad::IconSet& set = *rule.iconSet;
        out += "<x14:iconSet";
        out += razad::XML::attribute("iconSet", set.name);
        out += " custom=\"1\"";
        if (!set.showsValue) out += " showValue=\"0\"";
        if (!set.percent) out += " percent=\"0\"";
        if (set.reverse) out += " reverse=\"1\"";
        out += '>';
        // The schema places the thresholds before the icons, and icons belong to thresholds by
        // position, so both lists keep their order.
        for (const auto& value : set.values) appendValue(out, value, true);
        for (const auto& icon : *set.customIcons) {
            out += "<x14:cfIcon";
            out += razad::XML::attribute("iconSet", icon.setName);
            out += " iconId=\"" + std::to_string(icon.index) + "\"/>";
        }
        out += "</x14:iconSet>";
    }
    out += "</x14:cfRule>";
    return out;
}

// The rule texts go in as finished XML, while the sqref is plain text and gets escaped. The xm
// prefix is declared on the formatting element because the xm:f elements from ruleXML and the
// xm:sqref below depend on it.
std::string extensionXML(const std::vector<Group>& groups) {
    std::string out = x14ExtensionStartTag(conditionalFormattingExtensionURI) + "<x14:conditionalFormattings>";
    for (const auto& [sqref, rules] : groups) {
        out += "<x14:conditionalFormatting xmlns:xm=\"";
        out += xmNamespace;
        out += "\">";
        out += rules;
        out += "<xm:sqref>";
        out += razad::XML::escape(sqref);
        out += "</xm:sqref></x14:conditionalFormatting>";
    }
    out += "</x14:conditionalFormattings></ext>";
    return out;
}

}  // namespace X14ConditionalParts

std::string bracedUUIDString() { return "{" + razad::makeUpperUuidText() + "}"; }

// The id is inserted without escaping, so it must hold no XML special characters; the braces, hex
// digits and hyphens of a braced UUID are fine.
std::string x14RuleReferenceXML(std::string_view id) {
    std::string out = "<extLst>" + x14ExtensionStartTag(ruleReferenceExtensionURI) + "<x14:id>";
    out += id;
    out += "</x14:id></ext></extLst>";
    return out;
}

void X14ConditionalParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    if (name == "conditionalFormattings") {
        inFormattings_ = true;
    } else if (name == "cfRule") {
        // Rules outside conditionalFormattings leave current_ empty, which makes the branches
        // below skip their children too.
        if (!inFormattings_) return;
        X14ConditionalParts::Extension extension;
        if (auto type = attributes.get("type")) extension.kind = std::string(*type);
        current_ = std::move(extension);
        currentID_.reset();
        if (auto id = attributes.get("id")) currentID_ = std::string(*id);
        // Counted at the start tag, whether or not the rule has an id; the end tag then drops the
        // rule.
        if (current_->kind != "dataBar" && current_->kind != "iconSet") ++unmodelled;
    } else if (name == "dataBar") {
        if (!current_) return;
        // The colour and the two limits are placeholders the constructor needs; merge does not
        // read them.
        DataBar bar(razad::Color::automatic(), ConditionalValue::min(), ConditionalValue::max(), std::nullopt,
                    std::nullopt, true);
        if (auto position = attributes.get("axisPosition")) bar.axisPosition = razad::fromRawValue<DataBar::AxisPosition>(*position);
        if (auto direction = attributes.get("direction")) bar.direction = razad::fromRawValue<DataBar::Direction>(*direction);
        bar.gradient = isNotFalseAttribute(attributes.get("gradient"));
        current_->dataBar = std::move(bar);
    } else if (name == "negativeFillColor" || name == "axisColor" || name == "borderColor") {
        // These colours belong to a data bar, so one that comes before a dataBar element in the
        // rule is ignored.
        if (!current_ || !current_->dataBar) return;
        DataBar& bar = *current_->dataBar;
        auto color = colorFromAttributes(attributes);
        if (name == "negativeFillColor") bar.negativeColor = std::move(color);
        else if (name == "axisColor") bar.axisColor = std::move(color);
        else bar.borderColor = std::move(color);
    } else if (name == "iconSet") {
        if (!current_) return;
        inIconSet_ = true;
        current_->custom = isTrueAttribute(attributes.get("custom"));
        current_->icons.emplace();
    } else if (name == "cfIcon") {
        if (!inIconSet_ || !current_ || !current_->icons) return;
        const auto set = attributes.get("iconSet");
        const auto id = parseInteger(attributes.get("iconId"));
        if (set && id) current_->icons->push_back({std::string(*set), *id});
    }
}

void X14ConditionalParser::endElement(std::string_view name) {
    if (name == "iconSet") {
        inIconSet_ = false;
    } else if (name == "cfRule") {
        // A data bar or icon set without an id could not be matched to a main-part rule, so it is
        // neither stored nor counted.
        if (current_ && currentID_ && (current_->kind == "dataBar" || current_->kind == "iconSet")) {
            byID[*currentID_] = std::move(*current_);
        }
        current_.reset();
        currentID_.reset();
    } else if (name == "conditionalFormattings") {
        inFormattings_ = false;
    }
}

std::int64_t applyConditionalExtensions(const std::vector<razad::XMLFragment>& fragments,
                                        std::vector<razad::ConditionalFormatting>& formats) {
    const razad::XMLFragment* list = nullptr;
    for (const auto& fragment : fragments) {
        if (fragment.element == "extLst" && fragment.xml.find(conditionalFormattingExtensionURI) != std::string::npos) {
            list = &fragment;
            break;
        }
    }
    if (!list) return 0;
    X14ConditionalParser parser;
    try {
        razad::SAXDriver::parse(wrapExtensionFragment(list->xml), "extLst", parser);
    } catch (const razad::SheetError&) {
        // Merging starts after the whole list has parsed, so a fault here leaves the formats
        // untouched.
        return 0;
    }
    // A set, because several rules may name one id and that extension must count as taken once.
    std::set<std::string> taken;
    for (auto& format : formats) {
        for (auto& rule : format.rules) {
            if (!rule.extensionID) continue;
            const auto found = parser.byID.find(*rule.extensionID);
            if (found == parser.byID.end()) continue;
            X14ConditionalParts::merge(found->second, rule);
            taken.insert(found->first);
        }
    }
    // With three stored ids, two of them taken, and one rule of another kind, this gives 3 - 2 + 1
    // = 2. The taken ids come from byID, so the subtraction cannot go below zero.
    return std::int64_t(parser.byID.size() - taken.size()) + parser.unmodelled;
}

}  // namespace sheetxlsx
