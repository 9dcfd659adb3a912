/*
 * Renders a workbook's document properties as two XML elements, one for the core properties and
 * one for the custom ones. Both builders append to a single string in a fixed order, pass text
 * through the escapers of WriterSupport and turn dates into text with one shared UTC formatter.
 * Nothing is kept between calls and no clock is read, so equal properties give equal text.
 */
#include "SheetXLSX/Writing/WorksheetStandIn/DocumentPropertyParts.h"

#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/XML/XMLEscape.h"

#include <cstdio>

namespace sheetxlsx {

namespace {

// An absent text writes nothing, while a present but empty one still writes an empty element, so
// the two stay distinct in the output. The name goes in unescaped and must already be a valid
// element name, as the literals passed below are.
void appendElement(std::string& out, std::string_view name, const std::optional<std::string>& text) {
    if (!text) return;
    out += "<" + std::string(name) + ">" + xmlText(*text) + "</" + std::string(name) + ">";
}

}  // namespace

// The instant is split into calendar fields in UTC, which is what makes the closing Z true. Any
// fraction of a second is not printed.
std::string internetDateText(razad::Instant instant) {
    const auto when = razad::CivilDateTime::fromInstant(instant, razad::utcTimeZone());
    char buffer[64];
    // The casts make the arguments match %lld whatever integer type the fields have; a mismatch in
    // a variadic call is undefined behaviour. Zero padding keeps the width fixed, so month 3
    // becomes "03".
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(when.date.year), static_cast<long long>(when.date.month),
                  static_cast<long long>(when.date.day), static_cast<long long>(when.time.hour),
                  static_cast<long long>(when.time.minute), static_cast<long long>(when.time.second));
    return buffer;
}

std::string corePropertiesXML(const razad::DocumentProperties& p) {
    // 2026-01-01T00:00:00Z stands in for an unknown creation date, so that
    // saving the same workbook twice gives the same bytes.
    const razad::Instant fixed{1767225600, 0};
    const razad::Instant created = p.created.value_or(fixed);
    // A missing modification date repeats the creation date, so a workbook with neither gets the
    // fixed instant in both elements.
    const razad::Instant modified = p.modified.value_or(created);
    std::string out =
        "<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    appendElement(out, "dc:title", p.title);
    appendElement(out, "dc:subject", p.subject);
    // Unlike its optional neighbours the creator is written unconditionally, so an empty text
    // still gives an element.
    out += "<dc:creator>" + xmlText(p.creator) + "</dc:creator>";
    appendElement(out, "dc:description", p.description);
    appendElement(out, "dc:identifier", p.identifier);
    appendElement(out, "dc:language", p.language);
    out += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + internetDateText(created) + "</dcterms:created>";
    out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + internetDateText(modified) + "</dcterms:modified>";
    appendElement(out, "cp:lastModifiedBy", p.lastModifiedBy);
    appendElement(out, "cp:category", p.category);
    appendElement(out, "cp:contentStatus", p.contentStatus);
    appendElement(out, "cp:version", p.version);
    appendElement(out, "cp:revision", p.revision);
    appendElement(out, "cp:keywords", p.keywords);
    if (p.lastPrinted) out += "<cp:lastPrinted>" + internetDateText(*p.lastPrinted) + "</cp:lastPrinted>";
    out += "</cp:coreProperties>";
    return out;
}

std::string customPropertiesXML(const razad::CustomDocumentProperties& properties) {
    std::string out =
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
    // Ids 0 and 1 are reserved in a property set, so numbering starts at 2 and follows list order:
    // three properties get 2, 3 and 4.
    std::int64_t pid = 2;
    for (const auto& property : properties) {
        // The start tag stays open here because a link still has to add an attribute to it; each
        // case below therefore begins by finishing the tag.
        out += "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" + std::to_string(pid++) +
               "\" name=\"" + xmlAttributeValue(property.name) + "\"";
        using Kind = razad::CustomDocumentProperty::Value::Kind;
        const auto& value = property.value;
        // The index given to get must belong to the kind of its case, since the result is
        // dereferenced without a test.
        switch (value.kind()) {
        case Kind::text: out += "><vt:lpwstr>" + xmlText(*value.get<0>()) + "</vt:lpwstr>"; break;
        case Kind::integer: out += "><vt:i4>" + std::to_string(*value.get<1>()) + "</vt:i4>"; break;
        case Kind::number: out += "><vt:r8>" + razad::XML::number(*value.get<2>()) + "</vt:r8>"; break;
        case Kind::boolean: out += std::string("><vt:bool>") + (*value.get<3>() ? "1" : "0") + "</vt:bool>"; break;
        case Kind::date: out += "><vt:filetime>" + internetDateText(*value.get<4>()) + "</vt:filetime>"; break;
        // A link carries its target in the attribute, and the value element is left empty.
        case Kind::link: out += " linkTarget=\"" + xmlAttributeValue(*value.get<5>()) + "\"><vt:lpwstr/>"; break;
        }
        out += "</property>";
    }
    out += "</Properties>";
    return out;
}

}  // namespace sheetxlsx
