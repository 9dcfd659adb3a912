#pragma once

#include "RazadUved/IO/PreservationStore.h"

#include <optional>
#include <string>
#include <vector>

namespace razad {
class Sheet;
class Table;
}  // namespace razad

namespace sheetxlsx {

class StyleRegistry;

// The worksheet's settings elements, each rendered from the sheet's records.
// An element that has nothing to say gives the empty text; sheetPr,
// sheetViews, sheetFormatPr and pageMargins are always written. Pure apart
// from the column styles interned in the registry.
namespace SheetSettings {

std::string sheetPropertiesXML(const razad::Sheet& sheet);
// The view with its frozen panes and selection; tabSelected when the sheet is active.
std::string sheetViewsXML(const razad::Sheet& sheet, bool isActiveSheet);
std::string sheetFormatXML(const razad::Sheet& sheet);
// One col per run of neighbouring columns whose non-default records read the
// same, up to column XFD.
std::string columnsXML(const razad::Table& table, StyleRegistry& styles);
std::string sheetProtectionXML(const razad::Sheet& sheet);
std::string protectedRangesXML(const razad::Sheet& sheet);
std::string scenariosXML(const razad::Sheet& sheet);
std::string mergeCellsXML(const razad::Table& table);
std::string printOptionsXML(const razad::Sheet& sheet);
std::string pageMarginsXML(const razad::Sheet& sheet);
// The kept printer-settings id is written only while `relationships` (the
// kept ones left after pruning) still holds it.
std::string pageSetupXML(const razad::Sheet& sheet, const std::optional<std::string>& keptRelationshipId,
                         const std::vector<razad::Relationship>& relationships);
std::string headerFooterXML(const razad::Sheet& sheet);
// rowBreaks and colBreaks, sorted; max is the last column (16383) for row
// breaks and the last row (1048575) for column breaks, counted from 0.
std::string rowBreaksXML(const razad::Sheet& sheet);
std::string columnBreaksXML(const razad::Sheet& sheet);

}  // namespace SheetSettings

}  // namespace sheetxlsx
