#include "SheetXLSX/Writing/PartAssembly.h"

#include "SheetXLSX/Reading/KeptElements.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace sheetxlsx {

namespace {

bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }

bool isNameByte(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Byte-level NCName: enough to keep a hand-made name from breaking the tag.
bool isNCName(std::string_view name) {
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return isNameByte(static_cast<unsigned char>(c)); });
}

// A namespace name a parser accepts without complaint: a non-empty URI
// reference with no spaces, controls or characters URIs never hold.
bool isNamespaceURI(std::string_view value) {
    if (value.empty()) return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || std::string_view("<>\"{}|\\^`").find(c) != std::string_view::npos;
    });
}

std::string_view prefixOf(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

}  // namespace

bool isQualifiedName(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return isNCName(name);
    return isNCName(name.substr(0, colon)) && isNCName(name.substr(colon + 1));
}

namespace {

// ` name="value"`, the value escaped.
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += xmlAttributeValue(value);
    out += '"';
}

}  // namespace

std::string attributesXML(const std::map<std::string, std::string>& attributes) {
    std::string out;
    for (const auto& [name, value] : attributes) {
        if (isQualifiedName(name)) appendAttribute(out, name, value);
    }
    return out;
}

std::string mergeChildElementsInOrder(const std::vector<GeneratedChild>& generated,
                                      const std::vector<razad::XMLFragment>& kept,
                                      std::span<const std::string_view> order) {
    std::unordered_map<std::string_view, std::size_t> positions;
    for (std::size_t i = 0; i < order.size(); ++i) positions[order[i]] = i;
    const std::size_t last = order.empty() ? 0 : order.size() - 1;
    const auto placeOf = [&](std::string_view name) {
        const auto found = positions.find(placedName(name));
        return found == positions.end() ? last : found->second;
    };

    struct Entry {
        std::size_t place;
        std::size_t sequence;
        const std::string* xml;
    };
    std::vector<Entry> entries;
    entries.reserve(generated.size() + kept.size());
    std::size_t total = 0;
    for (const auto& [name, xml] : generated) {
        entries.push_back({placeOf(name), entries.size(), &xml});
        total += xml.size();
    }
    for (const auto& fragment : kept) {
        entries.push_back({placeOf(fragment.element), entries.size(), &fragment.xml});
        total += fragment.xml.size();
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.place != b.place ? a.place < b.place : a.sequence < b.sequence;
    });
    std::string out;
    out.reserve(total);
    for (const auto& entry : entries) out += *entry.xml;
    return out;
}

namespace {

// The writer writes transitional parts and relationships only: a strict
// file's namespaces become their transitional twins, and its conformance
// mark goes, so that a copy is one or the other throughout.
constexpr std::pair<std::string_view, std::string_view> strictNamespaces[] = {
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"http://purl.oclc.org/ooxml/officeDocument/sharedTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes"},
    {"http://purl.oclc.org/ooxml/drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
     "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
    {"http://purl.oclc.org/ooxml/drawingml/chart", "http://schemas.openxmlformats.org/drawingml/2006/chart"},
};

// A kept declaration of a strict namespace as its transitional twin; none
// for a strict namespace without one (its prefix is then undeclared).
std::optional<std::string_view> transitionalNamespace(std::string_view uri) {
    if (!uri.starts_with("http://purl.oclc.org/ooxml/")) return uri;
    for (const auto& [strict, transitional] : strictNamespaces)
        if (uri == strict) return transitional;
    return std::nullopt;
}

// A relationship type of a strict file as its transitional twin: the
// relationships of parts kept verbatim come from the file, and a copy is
// transitional throughout. The two property parts are the only types whose
// names differ between the forms.
std::string transitionalRelationshipType(const std::string& type) {
    constexpr std::string_view strict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
    if (!type.starts_with(strict)) return type;
    std::string name = type.substr(strict.size());
    if (name == "extendedProperties") name = "extended-properties";
    else if (name == "customProperties") name = "custom-properties";
    return "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + name;
}

}  // namespace

std::string rootAttributesXML(const std::map<std::string, std::string>& kept,
                              const std::map<std::string, std::string>& generated) {
    // What a file or a caller hands over is checked before it is written: an
    // attribute that is no qualified name, a namespace declaration that is no
    // usable URI (a kept one then gives way to the generated one) and an
    // attribute whose prefix ends up undeclared would each make the part fail
    // to parse.
    const auto usable = [](const std::string& name, const std::string& value) {
        if (!isQualifiedName(name)) return false;
        if (name == "xmlns" || name.starts_with("xmlns:")) {
            return isNamespaceURI(value) && name != "xmlns:xml" && name != "xmlns:xmlns";
        }
        return true;
    };
    std::map<std::string_view, std::string_view> chosen;
    for (const auto& [name, value] : kept) {
        if (!usable(name, value) || (name == "conformance" && value == "strict")) continue;
        if (name == "xmlns" || name.starts_with("xmlns:")) {
            if (const auto uri = transitionalNamespace(value)) chosen.emplace(name, *uri);
        } else {
            chosen.emplace(name, value);
        }
    }
    for (const auto& [name, value] : generated) {
        if (usable(name, value)) chosen.emplace(name, value);
    }
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (const auto& [name, value] : chosen) {
        const std::string_view prefix = prefixOf(name);
        const bool declared = prefix.empty() || prefix == "xmlns" || prefix == "xml" ||
                              chosen.contains("xmlns:" + std::string(prefix));
        if (declared) attributes.emplace_back(name, value);
    }
    std::sort(attributes.begin(), attributes.end(),
              [](const auto& a, const auto& b) { return rootAttributeOrder(a.first, b.first); });
    std::string out;
    for (const auto& [name, value] : attributes) appendAttribute(out, name, value);
    return out;
}

std::string relationshipXML(const razad::Relationship& relationship) {
    std::string out = "<Relationship Id=\"" + xmlAttributeValue(relationship.id) + "\" Type=\"" +
                      xmlAttributeValue(transitionalRelationshipType(relationship.type)) + "\" Target=\"" +
                      xmlAttributeValue(relationship.target) + "\"";
    if (relationship.targetMode) out += " TargetMode=\"" + xmlAttributeValue(*relationship.targetMode) + "\"";
    out += "/>";
    return out;
}

std::string relationshipsPartXML(const std::vector<razad::Relationship>& relationships) {
    std::string out = "<Relationships xmlns=\"";
    out += packageRelationshipsNamespace;
    out += "\">";
    for (const auto& relationship : relationships) out += relationshipXML(relationship);
    out += "</Relationships>";
    return out;
}

std::string relationshipTarget(std::string_view path, std::string_view folder) {
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
        return std::string(path.substr(folder.size() + 1));
    }
    return "/" + std::string(path);
}

std::vector<razad::Relationship> removingRelationshipTypes(const std::vector<razad::Relationship>& relationships,
                                                           std::span<const std::string_view> suffixes) {
    std::vector<razad::Relationship> out;
    for (const auto& relationship : relationships) {
        const bool dropped = std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view suffix) {
            return std::string_view(relationship.type).ends_with(suffix);
        });
        if (!dropped) out.push_back(relationship);
    }
    return out;
}

std::vector<razad::XMLFragment> removingCalcPrFragments(const std::vector<razad::XMLFragment>& fragments) {
    std::vector<razad::XMLFragment> out;
    for (const auto& fragment : fragments) {
        if (fragment.element != "calcPr") out.push_back(fragment);
    }
    return out;
}

}  // namespace sheetxlsx
