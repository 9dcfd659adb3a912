#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/XML/SAXHandler.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sheetxlsx {

// A relationships part ("_rels/.rels", "xl/_rels/workbook.xml.rels", ...):
// every Relationship element with Id, Type and Target, in document order,
// values as written. Elements missing one of the three are skipped.
class RelsParser final : public razad::SAXHandler {
public:
    std::vector<razad::Relationship> rels;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view) override {}
};

// "[Content_Types].xml": extension defaults (keys lower-cased) and part-name
// overrides (keys without one leading "/"); a later entry replaces an earlier one.
class ContentTypesParser final : public razad::SAXHandler {
public:
    std::map<std::string, std::string> defaults;
    std::map<std::string, std::string> overrides;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view) override {}
};

// A relationships part with new relationships added before its closing tag,
// every other byte kept. Each new relationship is (type suffix, target); its
// type is the officeDocument relationships namespace plus the suffix, its id
// "rIdN" from one past the highest rIdN already present. Result: the part's
// bytes and the ids given, in order; none when the existing part has no
// closing "</Relationships>" or is not UTF-8 (its ids could not be kept
// apart from the new ones). With no existing part a new one is made.
struct MergedRelationships {
    razad::Bytes data;
    std::vector<std::string> ids;
};
std::optional<MergedRelationships> mergeRelationships(
    const std::vector<std::pair<std::string, std::string>>& additions, const std::optional<razad::Bytes>& existing);

inline constexpr std::string_view officeDocumentRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace sheetxlsx
