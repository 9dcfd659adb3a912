#pragma once

#include "RazadUved/Features/ConditionalFormatting.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The Excel 2010 half of data bars and icon sets (x14:cfRule in the worksheet
// extension list, tied to a main-part rule by its id): read into the model's
// rules and written again from them.
namespace sheetxlsx {

namespace X14ConditionalParts {

// The x14 half of one rule.
struct Extension {
    // Only negativeColor, axisColor, axisPosition, direction, gradient and borderColor are used.
    std::optional<razad::DataBar> dataBar;
    std::optional<std::vector<razad::IconSet::Icon>> icons;
    bool custom = false;
    std::string kind;  // the x14 rule's type, "" when absent
};

// The rule's data bar takes the extension's x14 options; its icon set takes
// the custom icons when the extension says custom="1".
void merge(const Extension& extension, razad::ConditionalFormattingRule& rule);

// <x14:cfRule type=".." id=".."> with the x14 data bar and custom icon set.
std::string ruleXML(const razad::ConditionalFormattingRule& rule, std::string_view id);

// One (sqref text, x14 rule texts) per conditional format with extended rules.
using Group = std::pair<std::string, std::string>;
// The worksheet <ext> holding one x14:conditionalFormatting per group.
std::string extensionXML(const std::vector<Group>& groups);

}  // namespace X14ConditionalParts

// A new random UUID, upper-case, between braces.
std::string bracedUUIDString();
// The extLst that ends a main-part cfRule and names its x14 half.
std::string x14RuleReferenceXML(std::string_view id);

// Reads a wrapped extLst fragment. Local names only; never fails itself.
class X14ConditionalParser final : public razad::SAXHandler {
public:
    // Data-bar and icon-set rules that carry an id, by id (a later one wins).
    std::map<std::string, X14ConditionalParts::Extension> byID;
    // x14 rules of other kinds, which the model cannot take.
    std::int64_t unmodelled = 0;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view name) override;

private:
    bool inFormattings_ = false;
    std::optional<X14ConditionalParts::Extension> current_;
    std::optional<std::string> currentID_;
    bool inIconSet_ = false;
};

// The reading step of a worksheet: parses the first kept extLst holding the
// x14 conditional formats, merges each extension into the rules naming its
// id and returns how many x14 formats no rule took (unmatched ids plus rules
// of other kinds); 0 when there is none or it does not parse.
std::int64_t applyConditionalExtensions(const std::vector<razad::XMLFragment>& fragments,
                                        std::vector<razad::ConditionalFormatting>& formats);

}  // namespace sheetxlsx
