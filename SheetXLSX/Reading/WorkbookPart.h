#pragma once

#include "RazadUved/Features/Protection.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Sheet/SheetRecords.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sheetxlsx {

// The workbook part into plain values: the sheet list, the date system, the
// code name, the active tab, the defined names, the protection, the
// calculation properties and the pivot cache list. Every other child of the
// root is kept whole as a fragment, in document order.
class WorkbookXMLParser final : public razad::SAXHandler {
public:
    struct SheetInfo {
        std::string name;
        std::string rId;  // "" when none was found
        std::optional<std::int64_t> sheetId;
        razad::SheetState state = razad::SheetState::visible;
        bool operator==(const SheetInfo&) const = default;
    };

    std::vector<SheetInfo> sheets;
    bool date1904 = false;
    std::optional<std::string> codeName;
    std::map<std::string, std::string> workbookPrAttributes;  // but date1904 and codeName
    std::int64_t activeTab = 0;
    std::map<std::string, std::string> definedNames;  // names without a sheet scope
    razad::WorkbookProtection protection;
    std::map<std::string, std::string> calcPrAttributes;
    std::vector<std::pair<std::int64_t, std::string>> pivotCaches;  // (cacheId, rId) in order
    std::map<std::int64_t, std::map<std::string, std::string>> localNames;  // by localSheetId
    std::vector<razad::XMLFragment> fragments;
    // Defined names that carry attributes the model does not hold, set to
    // something other than false or empty ("hidden", "comment", "function",
    // ...): (name, attribute names), in document order.
    std::vector<std::pair<std::string, std::vector<std::string>>> namesWithUnkeptAttributes;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;
    void capturedFragment(std::string_view name, std::string_view xml) override;

private:
    std::int64_t depth_ = 0;
    std::optional<std::string> currentName_;
    std::optional<std::int64_t> currentLocal_;
    std::string nameText_;
};

// The part each sheet of `sheets` names through the workbook part's
// relationships `rels` (targets seen from `base`, the workbook part's
// folder), in list order: the relationship and the part's path, none for a
// sheet whose relationship is missing. Refuses, with
// SheetError::malformedPart of `workbookPath`, a list in which two sheets
// name one part: every sheet is a part of its own, and one part read for
// each of thousands of sheets would multiply the reading by their number.
struct SheetPart {
    razad::Relationship relationship;
    std::string path;
};
std::vector<std::optional<SheetPart>> sheetParts(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                                                 const std::vector<razad::Relationship>& rels, std::string_view base,
                                                 const std::string& workbookPath);

// An external link part: the linked book's sheet names and the relationship
// id of the linked book itself.
class ExternalLinkParser final : public razad::SAXHandler {
public:
    std::vector<std::string> sheetNames;
    std::optional<std::string> bookRelID;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view) override {}
};

}  // namespace sheetxlsx
