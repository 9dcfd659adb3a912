/*
 * Builds the core and custom property elements of a package as strings. The core element is
 * written in a fixed sequence, with absent optional texts left out and both dates given a value
 * even when unknown. The custom element gives each property a running id and one typed child
 * chosen by the kind of its value. Dates in both go through internetDateText, so they share one
 * UTC form.
 */
#include "SheetXLSX/Worksheet/DocumentPropertyParts.h"

#include "SheetXLSX/Worksheet/ElementText.h"

#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/XML/XMLEscape.h"

#include <cstdio>
#include <limits>

namespace sheetxlsx {

namespace {

constexpr razad::Instant unknownDate{1'767'225'600, 0};  // 2026-01-01T00:00:00Z

void appendElement(std::string& out, std::string_view name, std::string_view text) { element::child(out, name, text); }

void appendOptional(std::string& out, std::string_view name, const std::optional<std::string>& text) {
    if (text) appendElement(out, name, *text);
}

// Both bounds are inclusive: 2147483647 still fits, 2147483648 does not.
bool fits32Bits(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// Conversion in the UTC zone is what makes the trailing Z true. Fields are padded with zeros, so
// the year 33 gives "0033", and a fraction of a second is dropped, not rounded.
std::string internetDateText(razad::Instant instant) {
    const auto when = razad::CivilDateTime::fromInstant(instant, razad::utcTimeZone());
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(when.date.year), static_cast<long long>(when.date.month),
                  static_cast<long long>(when.date.day), static_cast<long long>(when.time.hour),
                  static_cast<long long>(when.time.minute), static_cast<long long>(when.time.second));
    return buffer;
}

std::string corePropertiesXML(const razad::DocumentProperties& p) {
    // The creation date is settled first, because the modification date falls back to the settled
    // value and not to the optional one.
    const razad::Instant created = p.created.value_or(unknownDate);
    const razad::Instant modified = p.modified.value_or(created);
    std::string out =
        "<cp:coreProperties"
        " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:dcterms=\"http://purl.org/dc/terms/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    appendOptional(out, "dc:title", p.title);
    appendOptional(out, "dc:subject", p.subject);
    // The creator is not optional, so its element is written even when the text is empty.
    appendElement(out, "dc:creator", p.creator);
    appendOptional(out, "dc:description", p.description);
    appendOptional(out, "dc:identifier", p.identifier);
    appendOptional(out, "dc:language", p.language);
    // These two are put together by hand because they carry an xsi:type attribute, which
    // appendElement cannot write. Both prefixes used here must stay declared on the root element.
    out += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + internetDateText(created) + "</dcterms:created>";
    out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + internetDateText(modified) + "</dcterms:modified>";
    appendOptional(out, "cp:lastModifiedBy", p.lastModifiedBy);
    appendOptional(out, "cp:category", p.category);
    appendOptional(out, "cp:contentStatus", p.contentStatus);
    appendOptional(out, "cp:version", p.version);
    appendOptional(out, "cp:revision", p.revision);
    appendOptional(out, "cp:keywords", p.keywords);
    if (p.lastPrinted) appendElement(out, "cp:lastPrinted", internetDateText(*p.lastPrinted));
    out += "</cp:coreProperties>";
    return out;
}

std::string customPropertiesXML(const razad::CustomDocumentProperties& properties) {
    using Kind = razad::CustomDocumentProperty::Value::Kind;
    std::string out =
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\""
        " xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
    // Ids 0 and 1 are reserved in property sets, so the first property gets 2, the next 3, and so
    // on.
    std::int64_t pid = 2;
    for (const auto& property : properties) {
        // The start tag stays open after the name, since a link still adds an attribute to it.
        // Each case below must therefore write the closing '>' itself; a new kind without a case
        // would leave the XML malformed.
        out += "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" + std::to_string(pid++) + "\"" +
               " name=\"" + xmlAttributeValue(property.name) + "\"";
        const auto& value = property.value;
        switch (value.kind()) {
            case Kind::text:
                out += "><vt:lpwstr>" + xmlText(*value.get<0>()) + "</vt:lpwstr>";
                break;
            case Kind::integer: {
                // The index given to get has to match the kind of the case, because the result is
                // dereferenced without a check.
                const std::int64_t number = *value.get<1>();
                const char* type = fits32Bits(number) ? "vt:i4" : "vt:i8";
                out += std::string("><") + type + ">" + std::to_string(number) + "</" + type + ">";
                break;
            }
            case Kind::number:
                out += "><vt:r8>" + razad::XML::number(*value.get<2>()) + "</vt:r8>";
                break;
            case Kind::boolean:
                out += "><vt:bool>";
                out += *value.get<3>() ? "1" : "0";
                out += "</vt:bool>";
                break;
            case Kind::date:
                out += "><vt:filetime>" + internetDateText(*value.get<4>()) + "</vt:filetime>";
                break;
            case Kind::link:
                // A link keeps its target in the attribute and has an empty text as its value.
                out += " linkTarget=\"" + xmlAttributeValue(*value.get<5>()) + "\"" + "><vt:lpwstr/>";
                break;
        }
        out += "</property>";
    }
    out += "</Properties>";
    return out;
}

}  // namespace sheetxlsx
