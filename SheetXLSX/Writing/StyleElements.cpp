/*
 * Renders style models as SpreadsheetML text, one function per element, each building a string and
 * returning it with no shared state. The leaf helpers turn single values into attribute or element
 * text; the colour renderer builds on them, and the font, fill and border renderers embed its
 * output. The differential format at the end combines the others but writes its own font block,
 * because there an unset property and one set to false mean different things. Child order in the
 * output follows statement order, so moving statements changes the XML sequence that readers
 * expect.
 */
#include "SheetXLSX/Writing/StyleElements.h"

#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Model/NumberFormat.h"
#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/XML/XMLEscape.h"

#include <algorithm>
#include <cmath>

namespace sheetxlsx {

using razad::rawValue;

namespace {

// The value goes in as it stands, so the caller must escape free text first, as the font name
// callers do with xmlAttributeValue.
void appendValElement(std::string& out, std::string_view element, std::string_view value) {
    out += '<';
    out += element;
    out += " val=\"";
    out += value;
    out += "\"/>";
}

// Writes false as an explicit "0", which a differential format needs to switch off a property that
// the underlying cell style has on.
void appendFlag(std::string& out, std::string_view element, bool value) {
    appendValElement(out, element, value ? "1" : "0");
}

}  // namespace

std::string tintText(double tint) {
    // The shortest text of 1 is "1", which becomes "1.0"; "-0.25" has a point and "1e-05" an
    // exponent, so both stay unchanged. Appending ".0" after an exponent would give a malformed
    // number, hence the search for either character.
    std::string text = razad::shortestNumberText(tint);
    // Integral values keep one decimal ("1.0"), as a double written by a
    // spreadsheet application does.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> argbText(std::string_view text) {
    const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    // Empty text passes the digit test, since all_of holds for an empty range, and is turned down
    // by the length checks below. For example "3366CC" becomes "FF3366CC", fully opaque, while
    // "FFF" gives none.
    if (!hex) return std::nullopt;
    if (text.size() == 8) return std::string(text);
    if (text.size() == 6) return "FF" + std::string(text);
    return std::nullopt;
}

std::string colorXMLElement(std::string_view element, const std::optional<razad::Color>& color) {
    if (!color) return {};
    std::string out = "<";
    out += element;
    switch (color->form()) {
    case razad::Color::Form::rgb:
        // Text that argbText refuses still yields an element with one colour attribute, so the raw
        // text never reaches the output.
        if (const auto argb = argbText(color->rgbText())) {
            out += " rgb=\"" + *argb + "\"";
        } else {
            out += " auto=\"1\"";
        }
        break;
    case razad::Color::Form::theme:
        out += " theme=\"" + std::to_string(color->index()) + "\"";
        // The finite check keeps "nan" or "inf" out of the attribute, where they would not read as
        // a plain decimal number.
        if (color->tint() != 0 && std::isfinite(color->tint())) out += " tint=\"" + tintText(color->tint()) + "\"";
        break;
    case razad::Color::Form::indexed:
        out += " indexed=\"" + std::to_string(color->index()) + "\"";
        break;
    case razad::Color::Form::automatic:
        out += " auto=\"1\"";
        break;
    }
    out += "/>";
    return out;
}

// Bold, italic and strikethrough are written only when on, since leaving the element out already
// means off in a full font; compare the differential font in dxfElementXML. The font name is free
// text and so is escaped, while the enumerated values and numbers need no escaping.
std::string fontPropertiesXML(const razad::Font& font, std::string_view element, std::string_view nameElement) {
    std::string out = "<";
    out += element;
    out += '>';
    if (font.bold) out += "<b val=\"1\"/>";
    if (font.italic) out += "<i val=\"1\"/>";
    if (font.strikethrough) out += "<strike val=\"1\"/>";
    if (font.underline) appendValElement(out, "u", rawValue(*font.underline));
    if (font.verticalAlignment) appendValElement(out, "vertAlign", rawValue(*font.verticalAlignment));
    if (font.size) appendValElement(out, "sz", razad::XML::number(*font.size));
    out += colorXMLElement("color", font.color);
    if (font.name) appendValElement(out, nameElement, xmlAttributeValue(*font.name));
    if (font.family) appendValElement(out, "family", std::to_string(*font.family));
    if (font.charset) appendValElement(out, "charset", std::to_string(*font.charset));
    if (font.scheme) appendValElement(out, "scheme", rawValue(*font.scheme));
    out += "</";
    out += element;
    out += '>';
    return out;
}

std::string fillContentXML(const razad::Fill& fill) {
    if (const auto* pattern = fill.patternFill()) {
        std::string out = "<patternFill";
        // The pattern "none" is expressed by leaving the attribute out, so a fill with no pattern
        // and no colours comes out as a bare <patternFill/>.
        if (pattern->patternType != razad::PatternFill::PatternType::none) {
            out += " patternType=\"";
            out += rawValue(pattern->patternType);
            out += '"';
        }
        if (!pattern->foregroundColor && !pattern->backgroundColor) return out + "/>";
        out += '>';
        out += colorXMLElement("fgColor", pattern->foregroundColor);
        out += colorXMLElement("bgColor", pattern->backgroundColor);
        out += "</patternFill>";
        return out;
    }
    // A fill that is not a pattern must hold a gradient here, as the pointer is dereferenced
    // without a check.
    const auto& gradient = *fill.gradientFill();
    std::string out = "<gradientFill";
    if (gradient.kind == razad::GradientFill::Kind::path) out += " type=\"path\"";
    const std::pair<const char*, double> edges[] = {{"degree", gradient.degree}, {"left", gradient.left},
                                                    {"right", gradient.right},   {"top", gradient.top},
                                                    {"bottom", gradient.bottom}};
    // Zero is the schema default for all five attributes, so only other values are written. A
    // linear gradient at 90 degrees with no offsets gets just degree="90".
    for (const auto& [name, value] : edges) {
        if (value != 0) out += std::string(" ") + name + "=\"" + razad::XML::number(value) + "\"";
    }
    if (gradient.stops.empty()) return out + "/>";
    out += '>';
    for (const auto& stop : gradient.stops) {
        out += "<stop position=\"" + razad::XML::number(stop.position) + "\">";
        out += colorXMLElement("color", stop.color);
        out += "</stop>";
    }
    out += "</gradientFill>";
    return out;
}

std::string borderElementXML(const razad::Border& border) {
    std::string out = "<border";
    if (border.diagonalUp) out += " diagonalUp=\"1\"";
    if (border.diagonalDown) out += " diagonalDown=\"1\"";
    // Outline is true by default in the schema, so it is the false value that has to be written,
    // the reverse of the two diagonal flags above.
    if (!border.outline) out += " outline=\"0\"";
    out += '>';
    const std::pair<const char*, const razad::Side*> sides[] = {{"left", &border.left},
                                                                {"right", &border.right},
                                                                {"top", &border.top},
                                                                {"bottom", &border.bottom},
                                                                {"diagonal", &border.diagonal}};
    for (const auto& [name, side] : sides) {
        // A side without a line style still gets its empty element, which keeps all five children
        // present and in order; a colour set on such a side is dropped.
        if (!side->style) {
            out += std::string("<") + name + "/>";
            continue;
        }
        out += std::string("<") + name + " style=\"" + std::string(rawValue(*side->style)) + "\">";
        out += colorXMLElement("color", side->color);
        out += std::string("</") + name + ">";
    }
    out += "</border>";
    return out;
}

std::string alignmentElementXML(const razad::Alignment& alignment) {
    std::string out = "<alignment";
    if (alignment.horizontal) out += " horizontal=\"" + std::string(rawValue(*alignment.horizontal)) + "\"";
    if (alignment.vertical) out += " vertical=\"" + std::string(rawValue(*alignment.vertical)) + "\"";
    if (alignment.wrapsText) out += " wrapText=\"1\"";
    if (alignment.shrinksToFit) out += " shrinkToFit=\"1\"";
    // Indent and rotation count as unset at 0, so an alignment with nothing set renders as an
    // empty element rather than as no text.
    if (alignment.indent != 0) out += " indent=\"" + std::to_string(alignment.indent) + "\"";
    if (alignment.textRotation != 0) out += " textRotation=\"" + std::to_string(alignment.textRotation) + "\"";
    out += "/>";
    return out;
}

std::string protectionElementXML(const razad::Protection& protection) {
    // Both attributes are written whatever their values, so the result doesn't lean on a reader's
    // defaults, where locked is true.
    std::string out = "<protection locked=\"";
    out += protection.locked ? "1" : "0";
    out += "\" hidden=\"";
    out += protection.hidden ? "1" : "0";
    out += "\"/>";
    return out;
}

std::string dxfElementXML(const razad::DifferentialStyle& style) {
    std::string out = "<dxf>";
    // A font that is present but has nothing set produces no <font> element at all.
    if (style.font && !style.font->isEmpty()) {
        const auto& font = *style.font;
        out += "<font>";
        // These flags are optional booleans: the condition tests whether the flag is set and the
        // dereference gives its value. Bold set to false therefore gives <b val="0"/>, and bold
        // left unset gives nothing.
        if (font.bold) appendFlag(out, "b", *font.bold);
        if (font.italic) appendFlag(out, "i", *font.italic);
        if (font.strikethrough) appendFlag(out, "strike", *font.strikethrough);
        if (font.underline) appendValElement(out, "u", rawValue(*font.underline));
        if (font.verticalAlignment) appendValElement(out, "vertAlign", rawValue(*font.verticalAlignment));
        if (font.size) appendValElement(out, "sz", razad::XML::number(*font.size));
        out += colorXMLElement("color", font.color);
        if (font.name) appendValElement(out, "name", xmlAttributeValue(*font.name));
        out += "</font>";
    }
    if (style.numberFormat) {
        const auto builtin = razad::NumberFormat::builtinID(*style.numberFormat);
        // The format code travels inside the element, so every custom code can carry the same id
        // without an entry in a number format table. The built-in code "0.00" is written with its
        // own id, 2.
        out += "<numFmt numFmtId=\"" + std::to_string(builtin.value_or(razad::NumberFormat::firstCustomID)) +
               "\" formatCode=\"" + xmlAttributeValue(*style.numberFormat) + "\"/>";
    }
    // From here the parts follow the schema sequence: fill, alignment, border, protection. The
    // fill and font bring their own wrapper tags, while the other three renderers return whole
    // elements.
    if (style.fill) out += "<fill>" + fillContentXML(*style.fill) + "</fill>";
    if (style.alignment) out += alignmentElementXML(*style.alignment);
    if (style.border) out += borderElementXML(*style.border);
    if (style.protection) out += protectionElementXML(*style.protection);
    out += "</dxf>";
    return out;
}

}  // namespace sheetxlsx
