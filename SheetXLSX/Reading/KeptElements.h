#pragma once

#include "RazadUved/IO/XMLFragment.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace sheetxlsx {

// The children of a part's root element in schema order: where the writer
// places what it generates and what a read kept (mergeChildElementsInOrder),
// and, for the style sheet, the only children it writes.
inline constexpr std::array<std::string_view, 39> worksheetChildOrder{
    "sheetPr",          "dimension",        "sheetViews",      "sheetFormatPr",   "cols",
    "sheetData",        "sheetCalcPr",      "sheetProtection", "protectedRanges", "scenarios",
    "autoFilter",       "sortState",        "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr",       "conditionalFormatting", "dataValidations", "hyperlinks",  "printOptions",
    "pageMargins",      "pageSetup",        "headerFooter",    "rowBreaks",       "colBreaks",
    "customProperties", "cellWatches",      "ignoredErrors",   "smartTags",       "drawing",
    "legacyDrawing",    "legacyDrawingHF",  "drawingHF",       "picture",         "oleObjects",
    "controls",         "webPublishItems",  "tableParts",      "extLst"};
inline constexpr std::array<std::string_view, 21> workbookChildOrder{
    "fileVersion",  "fileSharing",        "workbookPr",   "AlternateContent", "revisionPtr",
    "workbookProtection", "bookViews",    "sheets",       "functionGroups",   "externalReferences",
    "definedNames", "calcPr",             "oleSize",      "customWorkbookViews", "pivotCaches",
    "smartTagPr",   "smartTagTypes",      "webPublishing", "fileRecoveryPr",  "webPublishObjects",
    "extLst"};
inline constexpr std::array<std::string_view, 11> styleSheetChildOrder{
    "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
    "tableStyles", "colors", "extLst"};

// The name a kept child is placed by in a child order: its name without its
// prefix ("x14:conditionalFormattings" is placed as "conditionalFormattings").
std::string_view placedName(std::string_view name);

// Keeps a child element a part reader does not model, in document order.
// Children whose name `childOrder` does not know are all placed together, in
// the order read, and so are children of one name, so one that follows
// another of them joins its text rather than being kept on its own: a part of
// millions of such elements costs their bytes, not a record each (some 80
// bytes for a four-byte `<a/>`). A name in `keptApart` is kept an element at
// a time: its first element is read on its own.
void keepElement(std::vector<razad::XMLFragment>& kept, std::string_view name, std::string_view xml,
                 std::span<const std::string_view> childOrder, std::span<const std::string_view> keptApart);

}  // namespace sheetxlsx
