#pragma once

#include "RazadUved/Model/Alignment.h"
#include "RazadUved/Model/Border.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Fill.h"
#include "RazadUved/Model/Font.h"

#include <optional>
#include <string>
#include <string_view>

// The element renderers of styles that every xlsx writer shares: colours,
// fonts (also run properties of rich text), fills, borders, alignment,
// protection and differential formats. Pure; text that came from a file is
// escaped, so the output is well-formed whatever the model holds.
namespace sheetxlsx {

// <element rgb=".."/>, <element theme="N" tint=".."/>, <element indexed="N"/>,
// <element auto="1"/>; empty text for no colour. A tint of 0, or one that is
// not a finite number, is left out. An rgb text that is not ARGB hex (see
// argbText) is written as auto: readers refuse a whole file over one.
std::string colorXMLElement(std::string_view element, const std::optional<razad::Color>& color);
// Eight hex digits as they stand, six with "FF" in front; none for anything else.
std::optional<std::string> argbText(std::string_view text);
// The shortest text that reads back as the tint: "-0.25", "1.0", "1e-05".
std::string tintText(double tint);

// <element> with the set properties in schema order, the font name under
// `nameElement` ("name" in the styles part, "rFont" in rich-text runs).
std::string fontPropertiesXML(const razad::Font& font, std::string_view element, std::string_view nameElement);
// The <patternFill> or <gradientFill> element of a fill.
std::string fillContentXML(const razad::Fill& fill);
// A whole <border> element.
std::string borderElementXML(const razad::Border& border);
// <alignment .../> with the attributes that differ from the default.
std::string alignmentElementXML(const razad::Alignment& alignment);
// <protection locked="1|0" hidden="1|0"/>.
std::string protectionElementXML(const razad::Protection& protection);
// A whole <dxf> element; a custom format code gets numFmtId 164.
std::string dxfElementXML(const razad::DifferentialStyle& style);

}  // namespace sheetxlsx
