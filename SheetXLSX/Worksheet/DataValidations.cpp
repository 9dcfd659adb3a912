#include "SheetXLSX/Worksheet/DataValidations.h"

#include "RazadUved/XML/XMLEscape.h"

namespace sheetxlsx {

namespace {

template <typename E>
void appendRaw(std::string& out, std::string_view name, const std::optional<E>& value) {
    if (!value) return;
    out += ' ';
    out += name;
    out += "=\"";
    out += razad::rawValue(*value);
    out += '"';
}

void appendFormula(std::string& out, std::string_view name, const std::optional<std::string>& formula) {
    if (!formula) return;
    out += '<';
    out += name;
    out += '>';
    out += razad::XML::escape(*formula);
    out += "</";
    out += name;
    out += '>';
}

std::string validationXML(const razad::DataValidation& v) {
    using razad::XML::attribute;
    using razad::XML::flagAttribute;
    std::string out = "<dataValidation";
    if (v.kind != razad::DataValidation::Kind::none) appendRaw(out, "type", std::optional(v.kind));
    appendRaw(out, "errorStyle", v.errorStyle);
    out += attribute("imeMode", v.imeMode);
    appendRaw(out, "operator", v.op);
    out += flagAttribute("allowBlank", v.allowsBlank);
    out += flagAttribute("showDropDown", v.hidesDropDown);
    out += flagAttribute("showInputMessage", v.showsInputMessage);
    out += flagAttribute("showErrorMessage", v.showsErrorMessage);
    out += attribute("errorTitle", v.errorTitle);
    out += attribute("error", v.error);
    out += attribute("promptTitle", v.promptTitle);
    out += attribute("prompt", v.prompt);
    out += attribute("sqref", v.ranges.description());
    if (!v.formula1 && !v.formula2) return out + "/>";
    out += '>';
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
