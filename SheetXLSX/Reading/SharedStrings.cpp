#include "SheetXLSX/Reading/SharedStrings.h"

#include "SheetXLSX/Reading/AttributeReading.h"

#include "RazadUved/XML/XMLEscape.h"

namespace sheetxlsx {

using razad::CellValue;
using razad::Font;
using razad::PhoneticText;
using razad::TextRun;
using razad::XMLAttributes;

void FontAttributes::apply(std::string_view name, const XMLAttributes& attributes) {
    touched = true;
    const auto val = attributes.get("val");
    if (name == "b") {
        font.bold = isNotFalseAttribute(val);
    } else if (name == "i") {
        font.italic = isNotFalseAttribute(val);
    } else if (name == "strike") {
        font.strikethrough = isNotFalseAttribute(val);
    } else if (name == "u") {
        if (val && *val == "none") {
            font.underline.reset();
        } else {
            font.underline = token<Font::Underline>(val.value_or("single")).value_or(Font::Underline::single);
        }
    } else if (name == "sz") {
        font.size = parseDouble(val);
    } else if (name == "name" || name == "rFont") {
        font.name = val ? std::optional<std::string>(*val) : std::nullopt;
    } else if (name == "family") {
        font.family = parseInteger(val);
    } else if (name == "scheme") {
        font.scheme = token<Font::Scheme>(val);
    } else if (name == "vertAlign") {
        font.verticalAlignment = token<Font::VerticalAlignment>(val);
    } else if (name == "charset") {
        font.charset = parseInteger(val);
    } else if (name == "color") {
        font.color = colorFromAttributes(attributes);
    }
}

bool PhoneticCollector::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (name == "rPh") {
        inRPh = true;
        runText.clear();
        runStart = parseInteger(attributes.get("sb")).value_or(0);
        runEnd = parseInteger(attributes.get("eb")).value_or(runStart);
        return true;
    }
    if (name == "phoneticPr") {
        hasProperties = true;
        fontID = parseInteger(attributes.get("fontId"));
        // The schema spells the kana kind "Hiragana"; the lower-case form
        // other writers use is read too.
        const auto type = attributes.get("type");
        if (type && *type == "Hiragana") {
            kind = PhoneticText::Kind::hiragana;
        } else if (const auto k = token<PhoneticText::Kind>(type)) {
            kind = *k;
        }
        if (const auto a = token<PhoneticText::Alignment>(attributes.get("alignment"))) alignment = *a;
        return true;
    }
    return false;
}

razad::SheetError tooManyRuns(std::string part) {
    return razad::SheetError::malformedPart(std::move(part), "a string holds more than " +
                                                                 std::to_string(maxRunsPerString) + " runs");
}

razad::SheetError runInsideRun(std::string part) {
    return razad::SheetError::malformedPart(std::move(part), "a run holds another run");
}

bool PhoneticCollector::endRun() {
    inRPh = false;
    if (runs.size() >= maxRunsPerString) return false;
    razad::OOXMLEscape::decodeInPlace(runText);
    const std::int64_t start = std::max<std::int64_t>(runStart, 0);
    runs.push_back(PhoneticText::Run{runText, start, std::max(runEnd, start)});
    return true;
}

std::optional<PhoneticText> PhoneticCollector::phoneticText(const std::vector<Font>& fonts) const {
    if (runs.empty() && !hasProperties) return std::nullopt;
    PhoneticText text;
    text.runs = runs;
    text.kind = kind;
    text.alignment = alignment;
    if (fontID && *fontID != 0 && *fontID > 0 && *fontID < static_cast<std::int64_t>(fonts.size())) {
        text.font = fonts[static_cast<std::size_t>(*fontID)];
    }
    return text;
}

CellValue textValue(std::string text) {
    razad::OOXMLEscape::decodeInPlace(text);
    return CellValue::text(std::move(text));
}

TextRun textRun(std::string text, std::optional<Font> font) {
    razad::OOXMLEscape::decodeInPlace(text);
    return TextRun{std::move(text), std::move(font), std::nullopt};
}

CellValue valueOfRuns(std::vector<TextRun> runs) {
    for (const TextRun& run : runs) {
        if (run.font) return CellValue::richText(std::move(runs));
    }
    std::string joined;
    for (const TextRun& run : runs) joined += run.text;
    return CellValue::text(std::move(joined));
}

void SharedStringsParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (inSI_ && phonetic_.startElement(name, attributes)) return;
    if (name == "si") {
        inSI_ = true;
        runs_.clear();
        plain_.clear();
        hasRuns_ = false;
        phonetic_ = PhoneticCollector();
    } else if (name == "r") {
        if (inR_) return fail(runInsideRun("shared strings"));
        inR_ = true;
        current_.clear();
        runFont_.reset();
        hasRuns_ = true;
    } else if (name == "rPr") {
        inRPr_ = true;
        fontParser_ = FontAttributes();
    } else if (name == "t" && inSI_) {
        inT_ = true;
    } else if (inRPr_) {
        fontParser_.apply(name, attributes);
    }
}

void SharedStringsParser::characters(std::string_view text) {
    if (!inT_) return;
    if (phonetic_.inRPh) {
        phonetic_.runText.append(text);
    } else if (inR_) {
        current_.append(text);
    } else {
        plain_.append(text);
    }
}

void SharedStringsParser::endElement(std::string_view name) {
    if (name == "t") {
        inT_ = false;
    } else if (name == "rPh") {
        if (!phonetic_.endRun()) fail(tooManyRuns("shared strings"));
    } else if (name == "rPr") {
        inRPr_ = false;
        runFont_ = fontParser_.font;
    } else if (name == "r") {
        if (runs_.size() >= maxRunsPerString) return fail(tooManyRuns("shared strings"));
        runs_.push_back(textRun(std::move(current_), std::move(runFont_)));
        current_.clear();
        runFont_.reset();
        inR_ = false;
    } else if (name == "si") {
        const auto index = static_cast<std::int64_t>(strings.size());
        strings.push_back(hasRuns_ ? valueOfRuns(std::move(runs_)) : textValue(std::move(plain_)));
        runs_.clear();
        plain_.clear();
        if (!phonetic_.runs.empty() || phonetic_.hasProperties) collectors[index] = phonetic_;
        inSI_ = false;
    }
}

std::vector<std::optional<PhoneticText>> SharedStringsParser::phonetics(const std::vector<Font>& fonts) const {
    // Empty when no string has phonetic data (readers look up past the end as
    // none): most tables have none, and 200,000 plain strings would otherwise
    // build as many large empty entries.
    if (collectors.empty()) return {};
    std::vector<std::optional<PhoneticText>> result(strings.size());
    for (const auto& [index, collector] : collectors) {
        if (index >= 0 && index < static_cast<std::int64_t>(result.size())) {
            result[static_cast<std::size_t>(index)] = collector.phoneticText(fonts);
        }
    }
    return result;
}

}  // namespace sheetxlsx
