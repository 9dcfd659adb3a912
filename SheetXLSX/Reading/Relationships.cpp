/*
 * Reads relationships and content types from XML and adds new relationships to an existing
 * relationships part. The two parsers only take from start tags, filling their lists and maps as
 * elements arrive. mergeRelationships does not go through them: it edits the part as text,
 * inserting before the closing tag, so what was there keeps its bytes and order. New ids are
 * numbered past those found in the text, so they cannot clash with an existing "rIdN".
 */
#include "SheetXLSX/Reading/Relationships.h"

#include "RazadUved/XML/UTF8Text.h"
#include "RazadUved/XML/XMLEscape.h"

#include <string_view>

namespace sheetxlsx {

using razad::Relationship;
using razad::XMLAttributes;

void RelsParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (name != "Relationship" || attributes.empty()) return;
    const auto id = attributes.get("Id");
    const auto type = attributes.get("Type");
    const auto target = attributes.get("Target");
    // All three are required. The target mode is optional and stays none when absent, which
    // cellMetadataRelationship takes as not external.
    if (!id || !type || !target) return;
    std::optional<std::string> mode;
    if (const auto m = attributes.get("TargetMode")) mode = std::string(*m);
    rels.push_back(Relationship{std::string(*id), std::string(*type), std::string(*target), std::move(mode)});
}

void ContentTypesParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (attributes.empty()) return;
    if (name == "Default") {
        const auto extension = attributes.get("Extension");
        const auto type = attributes.get("ContentType");
        if (!extension || !type) return;
        std::string key(*extension);
        // Folds ASCII letters only, so "PNG" and "png" share one entry and a lookup must use lower
        // case. A repeated extension keeps its last type.
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        defaults[key] = std::string(*type);
    } else if (name == "Override") {
        const auto part = attributes.get("PartName");
        const auto type = attributes.get("ContentType");
        if (!part || !type) return;
        std::string_view key = *part;
        // "/xl/workbook.xml" is stored as "xl/workbook.xml", the form part paths have elsewhere.
        // Case is kept.
        if (!key.empty() && key.front() == '/') key.remove_prefix(1);
        overrides[std::string(key)] = std::string(*type);
    }
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One past the highest N of the Id="rIdN" attributes in the text (quotes of
// either kind, white space around "=" allowed), at least 1.
std::int64_t nextRelationshipNumber(std::string_view text) {
    std::int64_t next = 1;
    std::size_t at = 0;
    while ((at = text.find("Id", at)) != std::string_view::npos) {
        // White space must come before "Id", which rules out the "Id" inside a value such as
        // "rId3" or at the end of a longer attribute name.
        const bool standsAlone = at == 0 || isSpace(text[at - 1]);
        std::size_t k = at + 2;
        // Moved on before any check, so each `continue` below resumes past this match and the loop
        // ends.
        at = k;
        if (!standsAlone) continue;
        while (k < text.size() && isSpace(text[k])) ++k;
        if (k >= text.size() || text[k] != '=') continue;
        ++k;
        while (k < text.size() && isSpace(text[k])) ++k;
        if (k >= text.size() || (text[k] != '"' && text[k] != '\'')) continue;
        const char quote = text[k++];
        if (text.substr(k, 3) != "rId") continue;
        k += 3;
        const std::size_t digits = k;
        std::int64_t number = 0;
        bool overflow = false;
        while (k < text.size() && isDigit(text[k])) {
            // Once set, the flag stays set and stops further arithmetic, while the remaining
            // digits are still skipped to reach the quote.
            overflow = overflow || __builtin_mul_overflow(number, 10, &number) ||
                       __builtin_add_overflow(number, text[k] - '0', &number);
            ++k;
        }
        // The quote must follow the digits at once: "rId12a" and "rId" are not counted.
        if (k == digits || k >= text.size() || text[k] != quote) continue;
        // A number too large for 64 bits counts as 0 and so never raises `next`. The test below
        // also keeps number + 1 from overflowing.
        if (overflow) number = 0;
        if (number < INT64_MAX && number + 1 > next) next = number + 1;
    }
    return next;
}

}  // namespace

// Gives none when the existing bytes are not valid UTF-8 or hold no "</Relationships>", as with a
// self-closed root. The ids come back in the order of the additions.
std::optional<MergedRelationships> mergeRelationships(
    const std::vector<std::pair<std::string, std::string>>& additions, const std::optional<razad::Bytes>& existing) {
    std::string text;
    if (existing) {
        text.assign(reinterpret_cast<const char*>(existing->data()), existing->size());
        if (razad::firstInvalidUTF8(existing->data(), existing->size())) return std::nullopt;
    } else {
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "</Relationships>";
    }
    const std::size_t closing = text.rfind("</Relationships>");
    if (closing == std::string::npos) return std::nullopt;
    // Taken once, before anything is added: if the highest id is rId3, two additions become rId4
    // and rId5.
    std::int64_t next = nextRelationshipNumber(text);
    MergedRelationships merged;
    std::string inserted;
    for (const auto& [suffix, target] : additions) {
        const std::string id = "rId" + std::to_string(next++);
        inserted += "<Relationship Id=\"" + id + "\" Type=\"";
        inserted += officeDocumentRelationshipsNamespace;
        // Only the target is escaped; the suffix goes in as given, right after the namespace.
        inserted += suffix + "\" Target=\"" + razad::XML::escapeAttribute(target) + "\"/>";
        merged.ids.push_back(id);
    }
    // `closing` is still right because the new elements were gathered in a separate string.
    text.insert(closing, inserted);
    merged.data.assign(text.begin(), text.end());
    return merged;
}

}  // namespace sheetxlsx
