// The worksheet's feature blocks: the auto-filter and its sort state,
// protection, protected ranges, scenarios, conditional formats and data
// validations; what the model cannot hold of a block keeps the block raw.
#include "SheetXLSX/Reading/SheetParser.h"

#include "RazadUved/Model/UnicodeText.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/FilterReading.h"

namespace sheetxlsx {

using razad::CellRef;
using razad::Color;
using razad::ConditionalFormattingRule;
using razad::ConditionalValue;
using razad::MultiCellRange;
using razad::XMLAttributes;

namespace {

// startValidation checks attribute names against this list, and one outside it keeps the whole
// dataValidations block raw. Add a name here only once DataValidation holds its value, or the
// value is lost without a trace.
constexpr std::array<std::string_view, 13> knownValidationAttributes{
    "type",          "errorStyle", "imeMode", "operator",    "allowBlank", "showDropDown", "showInputMessage",
    "showErrorMessage", "errorTitle", "error", "promptTitle", "prompt",    "sqref"};

// Keeps a missing attribute (none) apart from one that is present but empty (an empty string).
std::optional<std::string> text(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// None stands both for a missing attribute and for text that parseRanges refuses; a caller that
// must tell the two apart has to look at the attribute itself.
std::optional<MultiCellRange> rangesOf(std::optional<std::string_view> value) {
    return value ? MultiCellRange::parseRanges(*value) : std::nullopt;
}

// The starting point for a bar in ruleChild, and the whole bar in endRule when a dataBar rule had
// no dataBar element: black, from the lowest to the highest value.
razad::DataBar defaultDataBar() {
    return razad::DataBar(Color::rgb("FF000000"), ConditionalValue::min(), ConditionalValue::max(), std::nullopt,
                          std::nullopt, true);
}

}  // namespace

void SheetParser::readProtection(const XMLAttributes& a) {
    // Two readings of a lock, which differ when the attribute is absent: forbids takes absence as
    // allowed, forbidsUnlessZero takes it as locked.
    const auto forbids = [&](const char* n) { return isTrueAttribute(a.get(n)); };
    const auto forbidsUnlessZero = [&](const char* n) { return isNotFalseAttribute(a.get(n)); };
    // The constructor takes what is allowed while the attributes say what is locked, hence the
    // negation of each argument but the first. A formatCells of 0 passes true (allowed); without
    // the attribute false is passed. The arguments go by position, so their order must stay that
    // of the constructor.
    razad::SheetProtection p(isTrueAttribute(a.get("sheet")), !forbids("selectLockedCells"),
                             !forbids("selectUnlockedCells"), !forbidsUnlessZero("formatCells"),
                             !forbidsUnlessZero("formatColumns"), !forbidsUnlessZero("formatRows"),
                             !forbidsUnlessZero("insertColumns"), !forbidsUnlessZero("insertRows"),
                             !forbidsUnlessZero("insertHyperlinks"), !forbidsUnlessZero("deleteColumns"),
                             !forbidsUnlessZero("deleteRows"), !forbidsUnlessZero("sort"),
                             !forbidsUnlessZero("autoFilter"), !forbidsUnlessZero("pivotTables"), !forbids("objects"),
                             !forbids("scenarios"));
    // The password hash and its parameters are carried over as written; nothing is computed or
    // compared here.
    p.passwordHash = text(a.get("password"));
    p.algorithmName = text(a.get("algorithmName"));
    p.saltedHash = text(a.get("hashValue"));
    p.saltValue = text(a.get("saltValue"));
    p.spinCount = parseInteger(a.get("spinCount"));
    sheet.protection = std::move(p);
}

void SheetParser::readProtectedRange(const XMLAttributes& a) {
    const auto ranges = rangesOf(a.get("sqref"));
    // A protected range without readable cells protects nothing the model could place, so the
    // element is dropped; a missing name, in contrast, just becomes empty.
    if (!ranges) return;
    razad::ProtectedRange range(std::string(a.get("name").value_or("")), *ranges, text(a.get("securityDescriptor")));
    range.passwordHash = text(a.get("password"));
    range.algorithmName = text(a.get("algorithmName"));
    range.saltedHash = text(a.get("hashValue"));
    range.saltValue = text(a.get("saltValue"));
    range.spinCount = parseInteger(a.get("spinCount"));
    sheet.protectedRanges.push_back(std::move(range));
}

void SheetParser::startConditionalFormatting(const XMLAttributes& a) {
    // The flag is cleared per block, so one block that must stay raw does not affect the next. It
    // outlives the end of the block, because capturedFragment reads it to decide about the raw
    // XML.
    unmodelledConditional_ = false;
    const auto sqref = a.get("sqref");
    const auto ranges = rangesOf(sqref);
    if (!sqref) unmodelledConditional_ = true;
    razad::ConditionalFormatting block;
    block.ranges = ranges.value_or(MultiCellRange());
    block.pivot = isTrueAttribute(a.get("pivot"));
    conditional_ = std::move(block);
}

void SheetParser::startRule(const XMLAttributes& a) {
    const auto kind = token<ConditionalFormattingRule::Kind>(a.get("type"));
    // A rule of an unknown kind marks the block as one to keep raw. cfRule_ is left unset, so the
    // children of this rule do not reach ruleChild and its end does not reach endRule.
    if (!kind) {
        unmodelledConditional_ = true;
        return;
    }
    // A rule without a readable priority gets 1.
    ConditionalFormattingRule rule(*kind, parseInteger(a.get("priority")).value_or(1), isTrueAttribute(a.get("stopIfTrue")));
    rule.ruleOperator = token<ConditionalFormattingRule::Operator>(a.get("operator"));
    rule.text = text(a.get("text"));
    if (const auto period = a.get("timePeriod")) {
        rule.timePeriod = token<ConditionalFormattingRule::TimePeriod>(period);
        if (!rule.timePeriod) sheet.hasUnmodelledConditionalFormats = true;
    }
    rule.rank = parseInteger(a.get("rank"));
    rule.bottom = isTrueAttribute(a.get("bottom"));
    rule.percent = isTrueAttribute(a.get("percent"));
    rule.aboveAverage = isNotFalseAttribute(a.get("aboveAverage"));
    rule.equalAverage = isTrueAttribute(a.get("equalAverage"));
    rule.standardDeviation = parseInteger(a.get("stdDev"));
    // The number from the file is kept even when it points outside the list: with three
    // differential styles, a dxfId of 5 leaves sourceStyleID at 5 and the style an empty one.
    if (const auto dxfId = parseInteger(a.get("dxfId"))) {
        rule.sourceStyleID = dxfId;
        const bool known = *dxfId >= 0 && *dxfId < static_cast<std::int64_t>(styles_.dxfs.size());
        rule.style = known ? styles_.dxfs[static_cast<std::size_t>(*dxfId)] : razad::DifferentialStyle();
    }
    cfRule_ = std::move(rule);
    // endRule copies from these lists without emptying them, so they have to be cleared here, or a
    // rule would inherit the thresholds and colors of the one before.
    cfValues_.clear();
    cfColors_.clear();
    cfIconSet_.reset();
    cfDataBar_.reset();
}

// Takes one element inside an open cfRule. The cfvo and color elements go into shared lists
// whichever parent holds them, and endRule hands them to the rule by its kind. False lets
// featureStart try its other names.
bool SheetParser::ruleChild(std::string_view name, const XMLAttributes& a) {
    // Inside the rule's extension list only the id is modelled. An ext is passed over as its
    // wrapper, and any other element marks the block to be kept raw. Returning true for each of
    // them stops extension elements from being read as ordinary ones.
    if (inCfExtension_) {
        if (name == "id") {
            cfExtensionField_ = true;
            cfExtensionText_.clear();
        } else if (name != "ext") {
            unmodelledConditional_ = true;
        }
        return true;
    }
    if (name == "cfvo") {
        // A threshold without a known type counts as a number, and the gte flag is off only when
        // the file says so.
        cfValues_.push_back(ConditionalValue{
            token<ConditionalValue::Kind>(a.get("type")).value_or(ConditionalValue::Kind::num), text(a.get("val")),
            isNotFalseAttribute(a.get("gte"))});
    } else if (name == "color") {
        if (auto color = colorFromAttributes(a)) cfColors_.push_back(std::move(*color));
    } else if (name == "colorScale") {
    } else if (name == "dataBar") {
        razad::DataBar bar = defaultDataBar();
        bar.minLength = parseInteger(a.get("minLength"));
        bar.maxLength = parseInteger(a.get("maxLength"));
        bar.showsValue = isNotFalseAttribute(a.get("showValue"));
        cfDataBar_ = std::move(bar);
    } else if (name == "iconSet") {
        cfIconSet_ = razad::IconSet(std::string(a.get("iconSet").value_or("3TrafficLights1")), {},
                                    isNotFalseAttribute(a.get("showValue")), isNotFalseAttribute(a.get("percent")),
                                    isTrueAttribute(a.get("reverse")));
    } else if (name == "formula") {
        cfFormula_ = true;
        cfFormulaText_.clear();
    } else if (name == "extLst") {
        inCfExtension_ = true;
    } else {
        return false;
    }
    return true;
}

// Completes the rule once its children are known. The icon set, bar or color scale can't be
// finished earlier, because its thresholds and colors arrive as separate elements after the
// opening tag. Needs cfRule_ and conditional_ to be set; startRule runs only inside a block, which
// ensures both.
void SheetParser::endRule() {
    ConditionalFormattingRule& rule = *cfRule_;
    using Kind = ConditionalFormattingRule::Kind;
    if (rule.kind == Kind::iconSet) {
        razad::IconSet set = cfIconSet_ ? std::move(*cfIconSet_) : razad::IconSet("3TrafficLights1", {}, true, true, false);
        set.values = cfValues_;
        rule.iconSet = std::move(set);
    } else if (rule.kind == Kind::dataBar) {
        razad::DataBar bar = cfDataBar_ ? std::move(*cfDataBar_) : defaultDataBar();
        // The first two thresholds are the bar's ends and the first color its fill. With a single
        // cfvo, that one becomes the minimum and the maximum falls back to the highest value.
        bar.minimum = cfValues_.size() > 0 ? cfValues_[0] : ConditionalValue::min();
        bar.maximum = cfValues_.size() > 1 ? cfValues_[1] : ConditionalValue::max();
        bar.color = cfColors_.empty() ? Color::rgb("FF000000") : cfColors_.front();
        rule.dataBar = std::move(bar);
    } else if (rule.kind == Kind::colorScale) {
        rule.colorScale = razad::ColorScale{cfValues_, cfColors_};
    }
    conditional_->rules.push_back(std::move(rule));
    cfRule_.reset();
}

void SheetParser::startValidation(const XMLAttributes& a) {
    const auto ranges = rangesOf(a.get("sqref"));
    // Without readable ranges there is no place for the rule, so the block is kept raw.
    // validation_ is not set, and the formulas of this element are then not taken.
    if (!ranges) {
        unmodelledValidation_ = true;
        return;
    }
    // An unlisted attribute marks the whole list as one to keep raw, yet reading goes on;
    // capturedFragment later discards the validations read in favor of the raw block.
    for (const auto& [key, value] : a) {
        if (tokenIndex(key, knownValidationAttributes) == knownValidationAttributes.size()) unmodelledValidation_ = true;
    }
    razad::DataValidation v;
    v.kind = token<razad::DataValidation::Kind>(a.get("type")).value_or(razad::DataValidation::Kind::none);
    v.ranges = *ranges;
    v.op = token<razad::DataValidation::Operator>(a.get("operator"));
    v.errorStyle = token<razad::DataValidation::ErrorStyle>(a.get("errorStyle"));
    v.allowsBlank = isTrueAttribute(a.get("allowBlank"));
    // The file's showDropDown means the reverse of its name: true hides the arrow in the cell.
    v.hidesDropDown = isTrueAttribute(a.get("showDropDown"));
    v.showsInputMessage = isTrueAttribute(a.get("showInputMessage"));
    v.showsErrorMessage = isTrueAttribute(a.get("showErrorMessage"));
    v.errorTitle = text(a.get("errorTitle"));
    v.error = text(a.get("error"));
    v.promptTitle = text(a.get("promptTitle"));
    v.prompt = text(a.get("prompt"));
    v.imeMode = text(a.get("imeMode"));
    validation_ = std::move(v);
}

// Dispatches an opening tag; true means it was taken, even if its content was ignored. Open
// constructs are asked before the general names, since names such as formula, color and extLst
// mean something only inside their parent.
bool SheetParser::featureStart(std::string_view name, const XMLAttributes& a) {
    if (cfRule_ && ruleChild(name, a)) return true;
    // With no rule open, an extension list belongs to the block itself or to a rule that was not
    // modelled, and nothing here can hold it.
    if (conditional_ && !cfRule_ && name == "extLst") {
        unmodelledConditional_ = true;
        return true;
    }
    if (filterColumn_ && readFilterColumnChild(*filterColumn_, name, a)) return true;
    if (name == "autoFilter") {
        sheet.autoFilter = a.get("ref") ? razad::CellRange::fromA1(*a.get("ref")) : std::nullopt;
    } else if (name == "filterColumn") {
        filterColumn_ = filterColumnFromAttributes(a);
    } else if (name == "sortState") {
        // The flag is raised only for a sort state that could be read. Otherwise the conditions
        // below it are skipped and not added to an earlier state.
        if (auto state = sortStateFromAttributes(a)) {
            inSortState_ = true;
            sheet.sortState = std::move(state);
        }
    } else if (name == "sortCondition") {
        if (!inSortState_ || !sheet.sortState) return true;
        if (auto condition = sortConditionFromAttributes(a)) sheet.sortState->conditions.push_back(*condition);
    } else if (name == "sheetProtection") {
        readProtection(a);
    } else if (name == "protectedRange") {
        readProtectedRange(a);
    } else if (name == "scenarios") {
        sheet.scenarios.current = parseInteger(a.get("current"));
        sheet.scenarios.shown = parseInteger(a.get("show"));
        sheet.scenarios.ranges = rangesOf(a.get("sqref"));
    } else if (name == "scenario") {
        razad::Scenario s;
        s.name = std::string(a.get("name").value_or(""));
        s.locked = isTrueAttribute(a.get("locked"));
        s.hidden = isTrueAttribute(a.get("hidden"));
        s.user = text(a.get("user"));
        s.comment = text(a.get("comment"));
        scenario_ = std::move(s);
    } else if (name == "inputCells") {
        const auto r = a.get("r");
        const auto ref = r ? cellRefFromA1(*r) : std::nullopt;
        // An input cell outside a scenario or without a readable reference is skipped, but still
        // reported as taken.
        if (!scenario_ || !ref) return true;
        scenario_->cells.push_back(razad::Scenario::InputCell{*ref, std::string(a.get("val").value_or("")),
                                                              isTrueAttribute(a.get("deleted")),
                                                              isTrueAttribute(a.get("undone")),
                                                              parseInteger(a.get("numFmtId"))});
    } else if (name == "conditionalFormatting") {
        // Only a block at this depth is opened; an element of the same name nested deeper is taken
        // without starting one.
        if (depth_ == 2) startConditionalFormatting(a);
    } else if (name == "cfRule") {
        if (conditional_) startRule(a);
    } else if (name == "dataValidations") {
        // One flag covers the whole list, unlike conditional formats, so it is cleared at the list
        // and not at each validation.
        if (depth_ == 2) unmodelledValidation_ = false;
    } else if (name == "dataValidation") {
        startValidation(a);
    } else if ((name == "formula1" || name == "formula2") && validation_) {
        // Set only while validation_ holds a value, which is what lets featureEnd write the
        // formula without testing validation_ again.
        validationFormula_ = name == "formula1" ? 1 : 2;
        validationFormulaText_.clear();
    } else {
        return false;
    }
    return true;
}

// Appends, since the text of one element may arrive in several pieces. False leaves text outside
// these fields to the caller.
bool SheetParser::featureText(std::string_view text) {
    if (cfFormula_) {
        cfFormulaText_.append(text);
    } else if (cfExtensionField_) {
        cfExtensionText_.append(text);
    } else if (validationFormula_) {
        validationFormulaText_.append(text);
    } else {
        return false;
    }
    return true;
}

bool SheetParser::featureEnd(std::string_view name) {
    // While the extension list is open, ends are handled here alone, so an inner end tag can't
    // close a rule or block by its name.
    if (inCfExtension_ && cfRule_) {
        if (name == "id" && cfExtensionField_) {
            cfRule_->extensionID = std::string(razad::text::trimmedWhitespace(cfExtensionText_));
            cfExtensionField_ = false;
        } else if (name == "extLst") {
            inCfExtension_ = false;
            // An extension list that gave no id holds something the model has no place for, so the
            // block is kept raw.
            if (!cfRule_->extensionID) unmodelledConditional_ = true;
        }
        return true;
    }
    if (name == "filterColumn") {
        if (filterColumn_) sheet.filterColumns.push_back(std::move(*filterColumn_));
        filterColumn_.reset();
    } else if (name == "sortState") {
        inSortState_ = false;
    } else if (name == "scenario") {
        if (scenario_) sheet.scenarios.append(std::move(*scenario_));
        scenario_.reset();
    } else if (name == "formula" && cfFormula_) {
        if (cfRule_) cfRule_->formulas.push_back(std::move(cfFormulaText_));
        // A moved-from string has an unspecified value, so it is emptied before the next formula
        // is appended to it.
        cfFormulaText_.clear();
        cfFormula_ = false;
    } else if (name == "cfRule") {
        if (cfRule_) endRule();
    } else if (name == "conditionalFormatting") {
        // A marked block is not added, because capturedFragment keeps its raw XML; adding both
        // would hold the same rules twice.
        if (conditional_ && !unmodelledConditional_) sheet.conditionalFormatting.push_back(std::move(*conditional_));
        conditional_.reset();
    } else if ((name == "formula1" || name == "formula2") && validationFormula_) {
        (*validationFormula_ == 1 ? validation_->formula1 : validation_->formula2) = std::move(validationFormulaText_);
        validationFormulaText_.clear();
        validationFormula_.reset();
    } else if (name == "dataValidation") {
        // Validations join the sheet one at a time, before it is known whether a later one forces
        // the list to stay raw.
        if (validation_) sheet.dataValidations.push_back(std::move(*validation_));
        validation_.reset();
    } else {
        return false;
    }
    return true;
}

}  // namespace sheetxlsx
