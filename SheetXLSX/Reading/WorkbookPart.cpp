/*
 * Reads the workbook part and external link parts from SAX events into plain members, and matches
 * the listed sheets with the parts they name. WorkbookXMLParser reads most elements from their
 * attributes at once; a defined name instead stays open from its start to its end event while its
 * text is gathered. Root children outside the known set are captured as raw XML. sheetParts runs
 * on the finished sheet list, whose order it keeps, and throws when two sheets lead to one part.
 */
#include "SheetXLSX/Reading/WorkbookPart.h"

#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/KeptElements.h"
#include "SheetXLSX/Reading/PartPaths.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/XMLEscape.h"

#include <array>
#include <unordered_map>

namespace sheetxlsx {

using razad::XMLAttributes;

namespace {

constexpr std::array<std::string_view, 7> modelledChildren{
    "workbookPr", "workbookProtection", "bookViews", "sheets", "definedNames", "calcPr", "pivotCaches"};

std::optional<std::string> text(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Accepts "1" and any casing of "true", such as "TRUE"; a missing value or another text is false.
// Only ASCII letters are lowered, so the locale has no influence.
bool isOneOrTrueIgnoringCase(std::optional<std::string_view> value) {
    if (!value) return false;
    std::string lowered(*value);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered == "1" || lowered == "true";
}

}  // namespace

void WorkbookXMLParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    ++depth_;
    // Only direct children of the root are captured. An unknown element deeper down falls through
    // the branches below and is ignored.
    if (depth_ == 2 && tokenIndex(name, modelledChildren) == modelledChildren.size()) {
        captureElement(false);
        return;
    }
    if (name == "workbookPr") {
        date1904 = isOneOrTrueIgnoringCase(attributes.get("date1904"));
        codeName = text(attributes.get("codeName"));
        // Cleared so that a second workbookPr replaces the first as a whole and does not mix with
        // it. The two attributes with members of their own are left out of the map, which keeps
        // each value in one place.
        workbookPrAttributes.clear();
        for (const auto& [key, value] : attributes) {
            if (key != "date1904" && key != "codeName") workbookPrAttributes[std::string(key)] = std::string(value);
        }
    } else if (name == "workbookProtection") {
        // Starts from a fresh value, so no field of an earlier element survives.
        protection = razad::WorkbookProtection();
        protection.locksStructure = isTrueAttribute(attributes.get("lockStructure"));
        protection.locksWindows = isTrueAttribute(attributes.get("lockWindows"));
        protection.locksRevision = isTrueAttribute(attributes.get("lockRevision"));
        protection.passwordHash = text(attributes.get("workbookPassword"));
        protection.revisionsPasswordHash = text(attributes.get("revisionsPassword"));
        protection.algorithmName = text(attributes.get("workbookAlgorithmName"));
        protection.saltedHash = text(attributes.get("workbookHashValue"));
        protection.saltValue = text(attributes.get("workbookSaltValue"));
        protection.spinCount = parseInteger(attributes.get("workbookSpinCount"));
    } else if (name == "pivotCache") {
        const auto cacheId = parseInteger(attributes.get("cacheId"));
        // A cache without a readable id is left out of the list; one without a relationship id is
        // kept with "".
        if (!cacheId) return;
        pivotCaches.emplace_back(*cacheId, std::string(relationshipIdAttribute(attributes).value_or("")));
    } else if (name == "workbookView") {
        // With several views the last one sets the tab; a missing or unreadable number gives 0.
        activeTab = parseInteger(attributes.get("activeTab").value_or("0")).value_or(0);
    } else if (name == "calcPr") {
        calcPrAttributes = attributes.toMap();
    } else if (name == "sheet") {
        SheetInfo info;
        info.name = razad::OOXMLEscape::decode(attributes.get("name").value_or(""));
        info.rId = std::string(relationshipIdAttribute(attributes, true).value_or(""));
        info.sheetId = parseInteger(attributes.get("sheetId"));
        // A missing or unknown state counts as visible.
        info.state = token<razad::SheetState>(attributes.get("state")).value_or(razad::SheetState::visible);
        // Added even when its id or relationship is missing, so that positions in the list stay
        // those of the document.
        sheets.push_back(std::move(info));
    } else if (name == "definedName") {
        // Without a name attribute this stays empty, and both characters and endElement then skip
        // the element.
        currentName_.reset();
        if (const auto written = attributes.get("name")) currentName_ = razad::OOXMLEscape::decode(*written);
        currentLocal_ = parseInteger(attributes.get("localSheetId"));
        nameText_.clear();
        // A sheet's filter range is written back as a hidden name of its own,
        // so that name's hidden flag is not lost.
        const bool filterRange = currentLocal_ && currentName_ == "_xlnm._FilterDatabase";
        std::vector<std::string> unkept;
        for (const auto& [key, value] : attributes) {
            // Producers write the defaults out ("hidden=\"false\""): only a set flag or a text counts.
            const bool saysNothing = value.empty() || value == "0" || value == "false";
            const bool kept = key == "name" || key == "localSheetId" || (filterRange && key == "hidden");
            // For a name "Rate" with hidden="1" and comment="", only "hidden" is noted: the empty
            // comment says nothing. For a sheet's own filter range the same hidden="1" is not
            // noted.
            if (!kept && !saysNothing) unkept.emplace_back(key);
        }
        if (currentName_ && !unkept.empty()) namesWithUnkeptAttributes.emplace_back(*currentName_, std::move(unkept));
    }
}

void WorkbookXMLParser::characters(std::string_view text) {
    if (currentName_) nameText_.append(text);
}

void WorkbookXMLParser::endElement(std::string_view name) {
    --depth_;
    if (name != "definedName" || !currentName_) return;
    // The two scopes are stored apart, so one name can exist in both: localSheetId="2" goes to
    // localNames[2], no localSheetId to definedNames. Within one scope a repeated name replaces
    // the earlier text.
    if (currentLocal_) {
        localNames[*currentLocal_][*currentName_] = nameText_;
    } else {
        definedNames[*currentName_] = nameText_;
    }
    // Closes the name, so that text between elements is not gathered.
    currentName_.reset();
}

void WorkbookXMLParser::capturedFragment(std::string_view name, std::string_view xml) {
    // Takes back the count from startElement; a captured element has no endElement call of its own
    // here.
    --depth_;
    // The first of these is read on its own: the links, the extensions.
    static constexpr std::array<std::string_view, 2> apart{"externalReferences", "extLst"};
    keepElement(fragments, name, xml, workbookChildOrder, apart);
}

void ExternalLinkParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (name == "externalBook") {
        const auto id = relationshipIdAttribute(attributes);
        // The latest externalBook decides: one without a relationship id clears an id read before.
        bookRelID = id ? std::optional<std::string>(*id) : std::nullopt;
    } else if (name == "sheetName") {
        if (const auto value = attributes.get("val")) sheetNames.emplace_back(*value);
    }
}

std::vector<std::optional<SheetPart>> sheetParts(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                                                 const std::vector<razad::Relationship>& rels, std::string_view base,
                                                 const std::string& workbookPath) {
    // By id, the first of a repeated id as relationshipWithID finds it: a
    // list of thousands of sheets is looked up without a walk per sheet.
    std::unordered_map<std::string_view, const razad::Relationship*> byID;
    // The map holds views and pointers into rels, so rels must stay unchanged while it is in use.
    for (const razad::Relationship& relationship : rels) byID.emplace(relationship.id, &relationship);
    std::unordered_map<std::string, const std::string*> namedBy;  // part path -> the first sheet naming it
    std::vector<std::optional<SheetPart>> parts;
    parts.reserve(sheets.size());
    for (const auto& info : sheets) {
        const auto found = byID.find(info.rId);
        if (found == byID.end()) {
            // An empty entry keeps the result in step with sheets: parts[i] always answers for
            // sheets[i].
            parts.emplace_back();
            continue;
        }
        std::string path = resolvePartPath(found->second->target, base);
        // A target that names no part at all is a missing part, said where it is read.
        const auto [first, added] = path.empty() ? std::pair(namedBy.end(), true) : namedBy.emplace(path, &info.name);
        // An empty path counts as added, so the end iterator paired with it is not dereferenced
        // below. If rId1 and rId2 both resolve to xl/worksheets/sheet1.xml, the second sheet fails
        // to insert, and first points at the earlier sheet's name for the message.
        if (!added) {
            throw razad::SheetError::malformedPart(workbookPath, "sheets \"" + *first->second + "\" and \"" + info.name +
                                                                      "\" name the same part " + path +
                                                                      ": every sheet needs a part of its own");
        }
        // The map made its own copy of path as a key, so it can be moved from here.
        parts.push_back(SheetPart{*found->second, std::move(path)});
    }
    return parts;
}

}  // namespace sheetxlsx
