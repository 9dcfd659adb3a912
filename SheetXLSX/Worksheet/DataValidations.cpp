/*
 * Turns a list of validation rules into the worksheet's dataValidations element. Each rule becomes
 * one start tag built by appending attributes to a string, closed at once or followed by its
 * formulas. Values that are absent, false or of kind none leave no attribute behind.
 */
#include "SheetXLSX/Worksheet/DataValidations.h"

#include "SheetXLSX/Worksheet/ElementText.h"

#include "RazadUved/Model/RawEnum.h"

namespace sheetxlsx {

namespace {

// The value goes out unescaped, so rawValue must give names that need no escaping.
template <typename E>
void appendRaw(std::string& out, std::string_view name, const std::optional<E>& value) {
    if (value) element::raw(out, name, razad::rawValue(*value));
}

void appendFormula(std::string& out, std::string_view name, const std::optional<std::string>& formula) {
    if (formula) element::child(out, name, *formula);
}

std::string validationXML(const razad::DataValidation& v) {
    namespace e = element;
    std::string out = "<dataValidation";
    // The kind is a plain enum, so it is wrapped in an optional to fit appendRaw.
    if (v.kind != razad::DataValidation::Kind::none) appendRaw(out, "type", std::optional(v.kind));
    appendRaw(out, "errorStyle", v.errorStyle);
    e::text(out, "imeMode", v.imeMode);
    appendRaw(out, "operator", v.op);
    e::flag(out, "allowBlank", v.allowsBlank);
    // The format's attribute works against its name: showDropDown="1" hides the arrow, so the
    // hiding flag is passed on without negation.
    e::flag(out, "showDropDown", v.hidesDropDown);
    e::flag(out, "showInputMessage", v.showsInputMessage);
    e::flag(out, "showErrorMessage", v.showsErrorMessage);
    e::text(out, "errorTitle", v.errorTitle);
    e::text(out, "error", v.error);
    e::text(out, "promptTitle", v.promptTitle);
    e::text(out, "prompt", v.prompt);
    e::raw(out, "sqref", v.ranges.description());
    if (!v.formula1 && !v.formula2) return out + "/>";
    out += '>';
    // The schema fixes this order, formula1 before formula2.
    appendFormula(out, "formula1", v.formula1);
    appendFormula(out, "formula2", v.formula2);
    out += "</dataValidation>";
    return out;
}

}  // namespace

std::string dataValidationsXML(const std::vector<razad::DataValidation>& validations) {
    std::string out = "<dataValidations count=\"" + std::to_string(validations.size()) + "\">";
    for (const auto& validation : validations) out += validationXML(validation);
    out += "</dataValidations>";
    return out;
}

}  // namespace sheetxlsx
