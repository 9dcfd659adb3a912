/*
 * Collects document properties from the SAX events of three "docProps" parts. The core and app
 * parsers share one scheme: a start tag clears the buffer, characters fill it, and the end tag
 * files the text under the element's name. The custom parser needs more state, because a
 * property's name sits on the outer element and its value in a child, so it stores the pair only
 * when "property" closes. Dates from the core and custom parts go through parseInternetDateTime.
 * Results gather in the public members, to be read after the parse.
 */
#include "SheetXLSX/Reading/PropertiesParts.h"

#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/UnicodeText.h"
#include "SheetXLSX/Reading/AttributeReading.h"

#include <array>

namespace sheetxlsx {

using razad::CustomDocumentProperty;
using razad::Instant;
using razad::XMLAttributes;

namespace {

// `count` ASCII digits at `at`, or none.
std::optional<std::int64_t> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // Checked first, so the loop cannot read past the end. Signs and spaces are refused like any
    // other non-digit.
    if (at + count > text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::string trimmed(std::string_view text) { return std::string(razad::text::trimmedWhitespace(text)); }

}  // namespace

// Works by fixed positions, so the text must carry no surrounding white space; callers trim it
// first where needed.
std::optional<Instant> parseInternetDateTime(std::string_view text, bool fractionalSeconds) {
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const auto date = razad::CivilDate::make(*year, *month, *day);
    // A leap second written as 60 is refused.
    if (!date || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    std::size_t at = 19;
    std::int64_t nanosecond = 0;
    if (fractionalSeconds) {
        if (at >= text.size() || text[at] != '.') return std::nullopt;
        ++at;
        const std::size_t first = at;
        // Nanoseconds that the first fraction digit is worth, a tenth as much for each next one:
        // ".123" adds 100,000,000, 20,000,000 and 3,000,000. After nine digits the scale is 0, so
        // further digits are consumed but add nothing, which truncates rather than rounds.
        std::int64_t scale = 100'000'000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            nanosecond += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) return std::nullopt;
    }
    std::int64_t offset = 0;
    // All that is left must be the zone, so trailing text fails, and so does a fraction when none
    // was asked for.
    const std::string_view zone = text.substr(at);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto h = digitsAt(zone, 1, 2), m = digitsAt(zone, 4, 2);
        if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
        offset = (*h * 3600 + *m * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: "2024-01-02T03:04:05+01:00" is day 19,724, so
    // 1,704,153,600 + 11,045 - 3,600 = 1,704,161,045.
    const std::int64_t seconds = date->daysSince1970() * 86'400 + *hour * 3600 + *minute * 60 + *second - offset;
    return Instant{seconds, nanosecond};
}

void CorePropertiesParser::endElement(std::string_view name) {
    // Maps element names to members, so another optional text needs only a row and a new array
    // size.
    static constexpr std::array<std::pair<std::string_view, std::optional<std::string> razad::DocumentProperties::*>,
                                11>
        texts{{{"lastModifiedBy", &razad::DocumentProperties::lastModifiedBy},
               {"title", &razad::DocumentProperties::title},
               {"subject", &razad::DocumentProperties::subject},
               {"description", &razad::DocumentProperties::description},
               {"keywords", &razad::DocumentProperties::keywords},
               {"category", &razad::DocumentProperties::category},
               {"contentStatus", &razad::DocumentProperties::contentStatus},
               {"identifier", &razad::DocumentProperties::identifier},
               {"language", &razad::DocumentProperties::language},
               {"version", &razad::DocumentProperties::version},
               {"revision", &razad::DocumentProperties::revision}}};
    static constexpr std::array<std::pair<std::string_view, std::optional<Instant> razad::DocumentProperties::*>, 3>
        dates{{{"created", &razad::DocumentProperties::created},
               {"modified", &razad::DocumentProperties::modified},
               {"lastPrinted", &razad::DocumentProperties::lastPrinted}}};
    if (name == "creator") {
        props.creator = buf_;
        return;
    }
    for (const auto& [word, field] : texts) {
        // An element present but empty stores "", not none.
        if (word == name) return void(props.*field = buf_);
    }
    for (const auto& [word, field] : dates) {
        // A date that does not parse sets the field to none, even if an earlier element had filled
        // it.
        if (word == name) return void(props.*field = parseInternetDateTime(trimmed(buf_), false));
    }
}

void AppPropertiesParser::endElement(std::string_view name) {
    if (name == "Application") {
        application = trimmed(buf_);
    } else if (name == "AppVersion") {
        version = trimmed(buf_);
    }
}

void CustomPropertiesParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (name == "property") {
        const auto text = [](std::optional<std::string_view> v) {
            return v ? std::optional<std::string>(*v) : std::nullopt;
        };
        name_ = text(attributes.get("name"));
        linkTarget_ = text(attributes.get("linkTarget"));
        // Until a child starts, characters are ignored, which keeps the white space before the
        // value out of the buffer.
        valueElement_.reset();
        buf_.clear();
    } else if (name_) {
        // Each child started replaces the one before, so with nested or repeated children the last
        // one started gives both type and text.
        valueElement_ = std::string(name);
        buf_.clear();
    }
}

void CustomPropertiesParser::characters(std::string_view text) {
    // Still collects after the child has closed; the white space this picks up before the end of
    // "property" is trimmed there.
    if (valueElement_) buf_.append(text);
}

namespace {

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words) {
        if (w == word) return true;
    }
    return false;
}

// The text is moved only in a return, so it is still whole for the fallback at the end when a
// number or date does not parse.
CustomDocumentProperty::Value typedValue(std::string_view element, std::string text) {
    using Value = CustomDocumentProperty::Value;
    if (isOneOf(element, {"i1", "i2", "i4", "i8", "int", "ui1", "ui2", "ui4", "ui8", "uint"})) {
        if (const auto n = parseInteger(text)) return Value::integer(*n);
    } else if (isOneOf(element, {"r4", "r8", "decimal"})) {
        if (const auto x = parseDouble(text)) return Value::number(*x);
    } else if (element == "bool") {
        std::string lowered = razad::text::lowerCased(text);
        // No fallback here: "1" and "true" in any case give true, all other text gives false.
        return Value::boolean(text == "1" || lowered == "true");
    } else if (element == "filetime" || element == "date") {
        // Two attempts, because the parser either demands a fraction or forbids it.
        if (const auto d = parseInternetDateTime(text, true)) return Value::date(*d);
        if (const auto d = parseInternetDateTime(text, false)) return Value::date(*d);
    } else {
        return Value::text(std::move(text));
    }
    return Value::text(std::move(text));
}

}  // namespace

void CustomPropertiesParser::endElement(std::string_view name) {
    // A child's end leaves its name and text in place for the enclosing property.
    if (name != "property") return;
    if (name_ && !name_->empty()) {
        // A non-empty link target wins over a value. A property with neither, or without a name,
        // is not stored.
        if (linkTarget_ && !linkTarget_->empty()) {
            properties.set(*name_, CustomDocumentProperty::Value::link(*linkTarget_));
        } else if (valueElement_) {
            properties.set(*name_, typedValue(*valueElement_, trimmed(buf_)));
        }
    }
    // With the name cleared, startElement ignores elements that stand outside a property.
    name_.reset();
    linkTarget_.reset();
    valueElement_.reset();
}

}  // namespace sheetxlsx
