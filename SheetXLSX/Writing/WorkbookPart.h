#pragma once

#include "SheetXLSX/Reading/KeptElements.h"
#include "SheetXLSX/Writing/PartPlans.h"

#include "RazadUved/Features/Protection.h"
#include "RazadUved/Features/WorkbookRecords.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/CivilDate.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {
class Sheet;
}

// The two parts that describe the workbook as a whole: xl/workbook.xml and
// its relationships part. Both are rendered after every plan is made, so
// every id they name is fixed; neither can fail.
namespace sheetxlsx::WorkbookWriter {

// What the workbook part is made of: the workbook's own records, the plans,
// and what a kept xlsx or xlsm source left (empty otherwise).
struct WorkbookPartInputs {
    std::vector<const razad::Sheet*> sheets;
    std::vector<SheetPlan> sheetPlans;
    std::map<std::size_t, std::vector<TablePlan>> tablePlans;
    std::vector<CachePlan> cachePlans;
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
    std::optional<std::string> codeName;
    razad::WorkbookProtection protection;
    std::map<std::string, std::string> definedNames;
    razad::CalculationSettings calculation;
    std::int64_t activeSheetIndex = 0;
    std::map<std::string, std::string> keptRootAttributes;
    std::map<std::string, std::string> keptWorkbookPrAttributes;
    std::map<std::string, std::string> keptCalcPrAttributes;
    std::vector<razad::XMLFragment> keptFragments;
};

// The whole text of xl/workbook.xml, the declaration included.
std::string workbookPartXML(const WorkbookPartInputs& inputs);

// What the workbook relationships part lists besides the sheets and caches.
struct WorkbookRelationshipsInputs {
    std::vector<SheetPlan> sheetPlans;
    // The kept relationship type of each sheet written back raw, by position.
    std::map<std::size_t, std::string> rawSheetTypes;
    std::optional<std::string> newThemeID;  // only when a new theme part is made
    std::string themePath = "xl/theme/theme1.xml";
    std::string stylesID;
    std::optional<std::string> sharedStringsID;
    std::vector<CachePlan> cachePlans;
    // Kept relationships written back: each already filtered to those whose
    // part is still kept or whose mode is External.
    std::vector<razad::Relationship> keptRelationships;
    std::optional<std::string> personsID;  // with the persons part
};

// The whole text of xl/_rels/workbook.xml.rels, the declaration included.
std::string workbookRelationshipsXML(const WorkbookRelationshipsInputs& inputs);

// The text as a sheet-local name holds it: unchanged when it names a sheet
// ("!") or is no range; else the quoted sheet name and "!" in front.
std::string sheetScopedNameText(const std::string& text, std::string_view sheetName);
// The id of the one planned table whose own filter range is the sheet's; none
// when no table or several match.
std::optional<std::int64_t> tableOwningAutoFilter(const razad::Sheet& sheet, const std::vector<TablePlan>& plans);
// <definedName name="..."[ localSheetId=".."][ hidden="1"]>text</definedName>.
std::string definedNameXML(const std::string& name, const std::string& text, std::optional<std::size_t> localSheetId,
                           bool hidden);

}  // namespace sheetxlsx::WorkbookWriter
