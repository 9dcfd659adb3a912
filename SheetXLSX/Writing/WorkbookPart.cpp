/*
 * Renders the workbook part and its relationships part from sheets, plans and settings prepared by
 * the caller. The workbook's children are generated one by one, with kept attributes as the
 * starting point where there are some, and then merged with kept fragments in a fixed child order.
 * The relationships are built separately from sheet and pivot cache plans. The r:id values in the
 * first result resolve through the second, so both calls need the same plan ids.
 */
#include "SheetXLSX/Writing/WorkbookPart.h"

#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Sheet/ReferenceText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/XML/XMLEscape.h"

namespace sheetxlsx::WorkbookWriter {

namespace {

std::string emptyElement(std::string_view name, const std::map<std::string, std::string>& attributes) {
    return "<" + std::string(name) + attributesXML(attributes) + "/>";
}

std::string protectionXML(const razad::WorkbookProtection& protection) {
    using razad::XML::flagAttribute;
    using razad::XML::integerAttribute;
    // An absent value writes no attribute, while a present but empty one writes an empty
    // attribute.
    const auto text = [](std::string_view name, const std::optional<std::string>& value) -> std::string {
        if (!value) return {};
        return " " + std::string(name) + "=\"" + xmlAttributeValue(*value) + "\"";
    };
    return "<workbookProtection" + text("workbookPassword", protection.passwordHash) +
           text("revisionsPassword", protection.revisionsPasswordHash) +
           text("workbookAlgorithmName", protection.algorithmName) +
           text("workbookHashValue", protection.saltedHash) + text("workbookSaltValue", protection.saltValue) +
           integerAttribute("workbookSpinCount", protection.spinCount) +
           flagAttribute("lockStructure", protection.locksStructure) +
           flagAttribute("lockWindows", protection.locksWindows) +
           flagAttribute("lockRevision", protection.locksRevision) + "/>";
}

// A text with both column and row bounds is a range. One bounded by columns alone or rows alone
// counts only with a colon, so "A:C" can pass while a lone number is not taken for a row.
bool isRange(std::string_view text) {
    const auto bounds = razad::CellRange::parseBody(text);
    if (!bounds) return false;
    const bool columns = bounds->minColumn && bounds->maxColumn;
    const bool rows = bounds->minRow && bounds->maxRow;
    if (columns && rows) return true;
    return text.find(':') != std::string_view::npos && (columns || rows);
}

}  // namespace

// Text that already contains "!" or is not a plain range, such as a formula, comes back unchanged.
// On a sheet called Data, "A1:B2" becomes the quoted sheet name followed by "!A1:B2".
std::string sheetScopedNameText(const std::string& text, std::string_view sheetName) {
    if (text.find('!') != std::string::npos || !isRange(text)) return text;
    return razad::quotedSheetName(sheetName) + "!" + text;
}

// Gives a table's id only when exactly one table has a filter equal to the sheet's. If tables 3
// and 7 both match, the result is empty, and the caller then treats the filter as the sheet's own.
std::optional<std::int64_t> tableOwningAutoFilter(const razad::Sheet& sheet, const std::vector<TablePlan>& plans) {
    if (!sheet.autoFilter) return std::nullopt;
    std::optional<std::int64_t> owner;
    for (const auto& plan : plans) {
        if (plan.table.autoFilter != sheet.autoFilter) continue;
        if (owner) return std::nullopt;
        owner = plan.id;
    }
    return owner;
}

// localSheetId is the sheet's zero-based position in the workbook, not its sheetId. Without it the
// name applies to the whole workbook.
std::string definedNameXML(const std::string& name, const std::string& text, std::optional<std::size_t> localSheetId,
                           bool hidden) {
    std::string out = "<definedName name=\"" + xstringAttributeValue(name) + "\"";
    if (localSheetId) out += " localSheetId=\"" + std::to_string(*localSheetId) + "\"";
    if (hidden) out += " hidden=\"1\"";
    out += ">" + xmlText(text) + "</definedName>";
    return out;
}

std::string workbookPartXML(const WorkbookPartInputs& inputs) {
    std::vector<GeneratedChild> children;

    auto workbookPr = inputs.keptWorkbookPrAttributes;
    // The epoch decides date1904 whatever the kept attributes say, since a stale flag would shift
    // every date serial by 1462 days.
    if (inputs.epoch == razad::DateEpoch::system1904()) {
        workbookPr["date1904"] = "1";
    } else {
        workbookPr.erase("date1904");
    }
    // Without a code name in the inputs, a kept codeName attribute stays.
    if (inputs.codeName) workbookPr["codeName"] = *inputs.codeName;
    children.emplace_back("workbookPr", emptyElement("workbookPr", workbookPr));

    if (!inputs.protection.isDefault()) children.emplace_back("workbookProtection", protectionXML(inputs.protection));

    children.emplace_back("bookViews", "<bookViews><workbookView activeTab=\"" +
                                           std::to_string(inputs.activeSheetIndex) + "\"/></bookViews>");

    std::string sheets = "<sheets>";
    // Sheets and plans are paired by position, and the loop ends with the shorter list.
    for (std::size_t i = 0; i < inputs.sheets.size() && i < inputs.sheetPlans.size(); ++i) {
        const auto& sheet = *inputs.sheets[i];
        const auto& plan = inputs.sheetPlans[i];
        sheets += "<sheet name=\"" + xstringAttributeValue(sheet.name) + "\" sheetId=\"" + std::to_string(plan.sheetId) +
                  "\"";
        if (sheet.state != razad::SheetState::visible) {
            sheets += " state=\"" + std::string(razad::rawValue(sheet.state)) + "\"";
        }
        sheets += " r:id=\"" + xmlAttributeValue(plan.rId) + "\"/>";
    }
    sheets += "</sheets>";
    children.emplace_back("sheets", std::move(sheets));

    std::string names;
    // Workbook names are written as given; only the sheet names below get a sheet prefix.
    for (const auto& [name, text] : inputs.definedNames) names += definedNameXML(name, text, std::nullopt, false);
    for (std::size_t i = 0; i < inputs.sheets.size(); ++i) {
        const auto& sheet = *inputs.sheets[i];
        // Works on a copy, so the derived entries can replace stored names without changing the
        // sheet. A stored print name survives when the sheet yields no text for it.
        auto local = sheet.definedNames;
        if (const auto titles = sheet.printTitlesText()) local["_xlnm.Print_Titles"] = *titles;
        if (const auto area = sheet.printAreaText()) local["_xlnm.Print_Area"] = *area;
        const auto plans = inputs.tablePlans.find(i);
        const bool tableOwnsFilter =
            plans != inputs.tablePlans.end() && tableOwningAutoFilter(sheet, plans->second).has_value();
        // A filter that belongs to one table gets no _FilterDatabase name generated for the sheet.
        if (sheet.autoFilter && !tableOwnsFilter) {
            local["_xlnm._FilterDatabase"] = razad::quotedSheetName(sheet.name) + "!" + sheet.autoFilter->absoluteText();
        }
        for (const auto& [name, text] : local) {
            names += definedNameXML(name, sheetScopedNameText(text, sheet.name), i, name == "_xlnm._FilterDatabase");
        }
    }
    if (!names.empty()) children.emplace_back("definedNames", "<definedNames>" + names + "</definedNames>");

    auto calcPr = inputs.keptCalcPrAttributes;
    // Fills in a calcId only when none was kept.
    calcPr.try_emplace("calcId", "124519");
    // Overrides any kept value, so that the application recalculates all formulas when it opens
    // the file.
    calcPr["fullCalcOnLoad"] = "1";
    const auto& settings = inputs.calculation;
    // For the next four settings the model wins over the kept attributes: an unset one erases the
    // kept value and so returns to the format's default.
    if (settings.iterationEnabled) {
        calcPr["iterate"] = "1";
    } else {
        calcPr.erase("iterate");
    }
    if (settings.iterationSteps) {
        calcPr["iterateCount"] = std::to_string(*settings.iterationSteps);
    } else {
        calcPr.erase("iterateCount");
    }
    if (settings.iterationMaximumDifference) {
        calcPr["iterateDelta"] = razad::XML::number(*settings.iterationMaximumDifference);
    } else {
        calcPr.erase("iterateDelta");
    }
    // The attribute has the opposite sense and defaults to true, so only precision as shown needs
    // writing, as "0".
    if (settings.precisionAsShown) {
        calcPr["fullPrecision"] = "0";
    } else {
        calcPr.erase("fullPrecision");
    }
    // Unlike the settings above, an absent mode leaves a kept calcMode in place.
    if (settings.calcMode) calcPr["calcMode"] = std::string(razad::rawValue(*settings.calcMode));
    children.emplace_back("calcPr", emptyElement("calcPr", calcPr));

    if (!inputs.cachePlans.empty()) {
        std::string caches = "<pivotCaches>";
        for (const auto& plan : inputs.cachePlans) {
            caches += "<pivotCache cacheId=\"" + std::to_string(plan.cacheId) + "\" r:id=\"" +
                      xmlAttributeValue(plan.relationshipId) + "\"/>";
        }
        caches += "</pivotCaches>";
        children.emplace_back("pivotCaches", std::move(caches));
    }

    std::string out(xmlDeclaration);
    out += "<workbook";
    out += rootAttributesXML(inputs.keptRootAttributes, {{"xmlns", std::string(spreadsheetNamespace)},
                                                        {"xmlns:r", std::string(officeRelationships)}});
    out += '>';
    // The calcPr child is already generated above from the kept attributes, hence the kept
    // fragments go through removingCalcPrFragments before the merge.
    out += mergeChildElementsInOrder(children, removingCalcPrFragments(inputs.keptFragments), workbookChildOrder);
    out += "</workbook>";
    return out;
}

// Each sheet and cache entry carries the id that the workbook part writes as r:id. An optional id
// that is absent leaves out its entry.
std::string workbookRelationshipsXML(const WorkbookRelationshipsInputs& inputs) {
    const std::string r(officeRelationships);
    std::vector<razad::Relationship> relationships;
    for (std::size_t i = 0; i < inputs.sheetPlans.size(); ++i) {
        // A sheet index listed in rawSheetTypes uses the type given there, and the others are
        // plain worksheets.
        const auto raw = inputs.rawSheetTypes.find(i);
        relationships.push_back({inputs.sheetPlans[i].rId,
                                 raw != inputs.rawSheetTypes.end() ? raw->second : r + "/worksheet",
                                 relationshipTarget(inputs.sheetPlans[i].path, "xl"), std::nullopt});
    }
    if (inputs.newThemeID) {
        relationships.push_back({*inputs.newThemeID, r + "/theme", relationshipTarget(inputs.themePath, "xl"), {}});
    }
    relationships.push_back({inputs.stylesID, r + "/styles", "styles.xml", std::nullopt});
    if (inputs.sharedStringsID) {
        relationships.push_back({*inputs.sharedStringsID, r + "/sharedStrings", "sharedStrings.xml", std::nullopt});
    }
    for (const auto& plan : inputs.cachePlans) {
        relationships.push_back(
            {plan.relationshipId, r + "/pivotCacheDefinition", relationshipTarget(plan.definitionPath, "xl"), {}});
    }
    // Kept relationships go in with their ids unchanged, so the generated ids must differ from
    // them.
    for (const auto& kept : inputs.keptRelationships) relationships.push_back(kept);
    if (inputs.personsID) {
        relationships.push_back({*inputs.personsID, "http://schemas.microsoft.com/office/2017/10/relationships/person",
                                 "persons/person.xml", std::nullopt});
    }
    return std::string(xmlDeclaration) + relationshipsPartXML(relationships);
}

}  // namespace sheetxlsx::WorkbookWriter
