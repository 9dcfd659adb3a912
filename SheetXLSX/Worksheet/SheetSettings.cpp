/*
 * Turns a sheet's model records into the XML text of the worksheet's settings elements, one string
 * per element, for the caller to place in the worksheet. The public functions do not call one
 * another and share no state, except that the column writer takes style indexes from the registry
 * it is given. Each builds its text from left to right: the attribute helpers append to a start
 * tag that is still open, so attributes must be added before the closing bracket and children
 * after it. Children go out in the sequence the schema sets, so the order of the appends matters.
 */
#include "SheetXLSX/Worksheet/SheetSettings.h"

#include "SheetXLSX/Worksheet/ElementText.h"
#include "SheetXLSX/Worksheet/KeptParts.h"
#include "SheetXLSX/Writing/StyleElements.h"
#include "SheetXLSX/Writing/StyleRegistry.h"

#include "RazadUved/Model/RawEnum.h"
#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <set>

namespace sheetxlsx::SheetSettings {

namespace e = element;

// The children must stay in this order, tabColor, outlinePr, pageSetUpPr, because the schema
// defines them as a sequence.
std::string sheetPropertiesXML(const razad::Sheet& sheet) {
    const auto& p = sheet.properties;
    std::string out = "<sheetPr";
    e::text(out, "codeName", p.codeName);
    // filterMode has three states: unset leaves the attribute out, while a stored false is still
    // handed on to be written.
    if (p.filterMode) e::bit(out, "filterMode", *p.filterMode);
    out += '>';
    out += colorXMLElement("tabColor", p.tabColor);
    out += "<outlinePr";
    e::bit(out, "summaryBelow", p.summaryBelow);
    e::bit(out, "summaryRight", p.summaryRight);
    out += "/>";
    if (p.fitsToPage) {
        out += "<pageSetUpPr";
        e::bit(out, "fitToPage", *p.fitsToPage);
        out += "/>";
    }
    return out + "</sheetPr>";
}

namespace {

// Appends one selection element to the view. A null pane leaves the pane attribute out, and an
// empty cell or range text leaves its own attribute out instead of writing an empty one.
void appendSelection(std::string& out, std::string_view activeCell, std::string_view ranges, const char* pane) {
    out += "<selection";
    if (pane) e::raw(out, "pane", pane);
    if (!activeCell.empty()) e::text(out, "activeCell", activeCell);
    if (!ranges.empty()) e::text(out, "sqref", ranges);
    out += "/>";
}

// The pane's name, or none for the top-left pane, which a selection names by leaving it out.
const char* paneName(razad::SheetView::Pane pane) {
    // The result is a bare pointer, so the text rawValue gives must be zero-terminated and must
    // outlive this call.
    return pane == razad::SheetView::Pane::topLeft ? nullptr : razad::rawValue(pane).data();
}

// Writes a pane divided by a movable split bar. The view's split must be set, which sheetViewsXML
// checks before calling. The view's own active cell and ranges belong to the active pane, while
// paneSelections supplies the other panes, so an entry there for the active pane would give it a
// second selection.
void appendSplit(std::string& out, const razad::SheetView& view) {
    const auto& split = *view.split;
    out += "<pane";
    if (split.horizontal > 0) e::number(out, "xSplit", split.horizontal);
    if (split.vertical > 0) e::number(out, "ySplit", split.vertical);
    if (split.topLeftCell) e::raw(out, "topLeftCell", split.topLeftCell->a1Text());
    if (const char* active = paneName(split.activePane)) e::raw(out, "activePane", active);
    // No state attribute is written, so the pane takes the schema's default state, split, and not
    // frozen.
    out += "/>";
    for (const auto& selection : view.paneSelections)
        appendSelection(out, selection.activeCell, selection.selectedRanges, paneName(selection.pane));
    appendSelection(out, view.activeCell, view.selectedRanges, paneName(split.activePane));
}

}  // namespace

std::string sheetViewsXML(const razad::Sheet& sheet, bool isActiveSheet) {
    const auto& v = sheet.view;
    std::string out = "<sheetViews><sheetView workbookViewId=\"0\"";
    // Grid lines, headings and zeros are shown by default in the format, so these attributes are
    // written only to turn them off.
    if (!v.showsGridLines) e::raw(out, "showGridLines", "0");
    if (v.zoomScale != 100) e::integer(out, "zoomScale", v.zoomScale);
    // A sheet can be selected without being the active one, which is how several tabs form a
    // group.
    e::flag(out, "tabSelected", isActiveSheet || v.tabSelected);
    if (!v.showsRowColumnHeaders) e::raw(out, "showRowColHeaders", "0");
    if (!v.showsZeros) e::raw(out, "showZeros", "0");
    e::flag(out, "rightToLeft", v.rightToLeft);
    if (v.topLeftCell) e::raw(out, "topLeftCell", v.topLeftCell->a1Text());
    if (v.kind != razad::SheetView::Kind::normal) e::raw(out, "view", razad::rawValue(v.kind));
    out += '>';
    // Frozen panes win over a split: when a sheet has both, only the frozen pane is written.
    if (const auto& frozen = sheet.freezePanes()) {
        // The frozen reference is the first cell that scrolls, counted from 1, and the split
        // attributes count the columns and rows before it. C3 gives xSplit 2, ySplit 2 and the
        // active pane bottomRight; B1 gives xSplit 1 alone and topRight; A2 gives ySplit 1 alone
        // and bottomLeft.
        const bool splitsColumns = frozen->column >= 2;
        const bool splitsRows = frozen->row >= 2;
        const char* active = !splitsColumns ? "bottomLeft" : !splitsRows ? "topRight" : "bottomRight";
        out += "<pane";
        if (splitsColumns) e::integer(out, "xSplit", frozen->column - 1);
        if (splitsRows) e::integer(out, "ySplit", frozen->row - 1);
        e::raw(out, "topLeftCell", frozen->a1Text());
        e::raw(out, "activePane", active);
        out += " state=\"frozen\"/>";
        // Freezing both ways makes two more panes beside the active one, and each gets a bare
        // selection. Freezing one way leaves only the top-left pane besides the active one, so
        // nothing is added.
        if (splitsColumns && splitsRows) out += "<selection pane=\"topRight\"/><selection pane=\"bottomLeft\"/>";
        appendSelection(out, v.activeCell, v.selectedRanges, active);
    } else if (v.split) {
        appendSplit(out, v);
    } else {
        appendSelection(out, v.activeCell, v.selectedRanges, nullptr);
    }
    return out + "</sheetView></sheetViews>";
}

std::string sheetFormatXML(const razad::Sheet& sheet) {
    const auto& f = sheet.sheetFormat;
    std::string out = "<sheetFormatPr";
    e::integer(out, "baseColWidth", f.baseColumnWidth);
    e::number(out, "defaultColWidth", f.defaultColumnWidth);
    e::number(out, "defaultRowHeight", f.defaultRowHeight);
    e::flag(out, "customHeight", f.customHeight);
    e::flag(out, "zeroHeight", f.zeroHeight);
    return out + "/>";
}

// Gathers neighbouring spans into runs by comparing their finished attribute text, so records that
// differ only in something not written here still join. Styles are looked up in the registry along
// the way, so the styles must be written out after this call.
std::string columnsXML(const razad::Table& table, StyleRegistry& styles) {
    std::string out;
    // The run being gathered: its columns and its attributes. Neighbouring
    // columns whose attributes read the same are one element, however many
    // there are, so a record over the whole row of columns stays one record.
    std::int64_t runFirst = 0, runLast = -1;
    std::string runAttributes;
    // Writes the gathered run. The starting range, 0 to -1, counts as empty, so the first call
    // writes nothing.
    auto endRun = [&] {
        if (runLast < runFirst) return;
        out += "<col";
        e::integer(out, "min", runFirst);
        e::integer(out, "max", runLast);
        out += runAttributes;
        out += "/>";
    };
    for (const auto& [first, span] : table.columnDimensions.spans()) {  // ascending, none default
        // Only the grid's columns: no file holds a record past XFD.
        if (span.first > razad::CellRef::columnLimit) break;
        const razad::ColumnDimension& d = span.record;
        std::string attributes;
        // customWidth goes with a stored width only, marking it as set and not the sheet's
        // default.
        if (d.width) {
            e::number(attributes, "width", d.width);
            attributes += " customWidth=\"1\"";
        }
        e::flag(attributes, "hidden", d.hidden);
        e::flag(attributes, "bestFit", d.bestFit);
        if (d.outlineLevel > 0) e::integer(attributes, "outlineLevel", d.outlineLevel);
        if (d.style) e::integer(attributes, "style", styles.cellFormatIndex(*d.style));
        e::flag(attributes, "collapsed", d.collapsed);
        // A span may begin inside the grid and end beyond it; its end is cut to the last column.
        const std::int64_t last = std::min(span.last, razad::CellRef::columnLimit);
        // A run grows only when the span starts right after it and reads the same. Columns 2 to 3
        // and 4 to 6 with equal attributes become min 2, max 6; if the second span began at 5, the
        // gap at column 4 would keep them apart.
        if (span.first == runLast + 1 && attributes == runAttributes) {
            runLast = last;
            continue;
        }
        endRun();
        runFirst = span.first;
        runLast = last;
        runAttributes = std::move(attributes);
    }
    // The loop writes a run only when the next one begins, so the last run is still waiting here.
    endRun();
    // The schema wants at least one col inside cols, so the wrapper is added only when there is
    // one.
    return out.empty() ? out : "<cols>" + out + "</cols>";
}

// Writes the protection record with its hash, salt and spin count as stored; nothing is hashed
// here.
std::string sheetProtectionXML(const razad::Sheet& sheet) {
    const auto& p = sheet.protection;
    if (p.isDefault()) return {};
    std::string out = "<sheetProtection";
    e::text(out, "algorithmName", p.algorithmName);
    e::text(out, "hashValue", p.saltedHash);
    e::text(out, "saltValue", p.saltValue);
    e::integer(out, "spinCount", p.spinCount);
    e::text(out, "password", p.passwordHash);
    e::flag(out, "sheet", p.enabled);
    // The file names what is locked; the model names what is allowed.
    e::flag(out, "objects", !p.allowsEditingObjects);
    e::flag(out, "scenarios", !p.allowsEditingScenarios);
    // These actions are locked by default in the format, so only an allowed one needs an
    // attribute, with the value 0. The same holds for sort, autoFilter and pivotTables below.
    // Objects, scenarios and the two selection attributes default to unlocked, so they are passed
    // the negated permission instead.
    const std::pair<const char*, bool> unlocked[] = {
        {"formatCells", p.allowsFormattingCells},   {"formatColumns", p.allowsFormattingColumns},
        {"formatRows", p.allowsFormattingRows},     {"insertColumns", p.allowsInsertingColumns},
        {"insertRows", p.allowsInsertingRows},      {"insertHyperlinks", p.allowsInsertingHyperlinks},
        {"deleteColumns", p.allowsDeletingColumns}, {"deleteRows", p.allowsDeletingRows}};
    for (const auto& [name, allowed] : unlocked) {
        if (allowed) e::raw(out, name, "0");
    }
    e::flag(out, "selectLockedCells", !p.allowsSelectingLockedCells);
    if (p.allowsSorting) e::raw(out, "sort", "0");
    if (p.allowsFiltering) e::raw(out, "autoFilter", "0");
    if (p.allowsPivotTables) e::raw(out, "pivotTables", "0");
    e::flag(out, "selectUnlockedCells", !p.allowsSelectingUnlockedCells);
    return out + "/>";
}

std::string protectedRangesXML(const razad::Sheet& sheet) {
    if (sheet.protectedRanges.empty()) return {};
    std::string out = "<protectedRanges>";
    for (const auto& r : sheet.protectedRanges) {
        out += "<protectedRange";
        e::text(out, "password", r.passwordHash);
        e::text(out, "algorithmName", r.algorithmName);
        e::text(out, "hashValue", r.saltedHash);
        e::text(out, "saltValue", r.saltValue);
        e::integer(out, "spinCount", r.spinCount);
        // All the areas of one record share a single sqref, so one element covers them under one
        // name and password.
        e::raw(out, "sqref", r.ranges.description());
        e::text(out, "name", r.name);
        e::text(out, "securityDescriptor", r.securityDescriptor);
        out += "/>";
    }
    return out + "</protectedRanges>";
}

std::string scenariosXML(const razad::Sheet& sheet) {
    const auto& list = sheet.scenarios;
    if (list.empty()) return {};
    std::string out = "<scenarios";
    // current and show are positions in the list, so the scenarios below must be written in list
    // order.
    e::integer(out, "current", list.current);
    e::integer(out, "show", list.shown);
    e::raw(out, "sqref", list.effectiveRanges().description());
    out += '>';
    for (const auto& scenario : list) {
        out += "<scenario";
        e::text(out, "name", scenario.name);
        e::flag(out, "locked", scenario.locked);
        e::flag(out, "hidden", scenario.hidden);
        // The count must agree with the inputCells written below, one for each cell in the vector.
        e::integer(out, "count", std::int64_t(scenario.cells.size()));
        e::text(out, "user", scenario.user);
        e::text(out, "comment", scenario.comment);
        out += '>';
        for (const auto& cell : scenario.cells) {
            out += "<inputCells";
            e::raw(out, "r", cell.ref.a1Text());
            e::flag(out, "deleted", cell.deleted);
            e::flag(out, "undone", cell.undone);
            e::text(out, "val", cell.value);
            e::integer(out, "numFmtId", cell.numberFormatID);
            out += "/>";
        }
        out += "</scenario>";
    }
    return out + "</scenarios>";
}

std::string mergeCellsXML(const razad::Table& table) {
    if (table.merges.empty()) return {};
    std::string out = "<mergeCells count=\"" + std::to_string(table.merges.size()) + "\">";
    // The namespace is spelled out because this function has the same name and would hide the
    // outer one. The count above comes from the merges themselves, so it relies on getting back
    // one text per merge.
    for (const auto& merge : sheetxlsx::mergeCellsXML(table.merges)) out += merge;
    return out + "</mergeCells>";
}

std::string printOptionsXML(const razad::Sheet& sheet) {
    const auto& p = sheet.printOptions;
    if (p == razad::PrintOptions()) return {};
    std::string out = "<printOptions";
    e::flag(out, "horizontalCentered", p.horizontalCentered);
    e::flag(out, "verticalCentered", p.verticalCentered);
    e::flag(out, "headings", p.headings);
    e::flag(out, "gridLines", p.gridLines);
    return out + "/>";
}

// The schema requires all six margins once the element is present, so none is left out for having
// a default value.
std::string pageMarginsXML(const razad::Sheet& sheet) {
    const auto& m = sheet.pageMargins;
    std::string out = "<pageMargins";
    e::number(out, "left", m.left);
    e::number(out, "right", m.right);
    e::number(out, "top", m.top);
    e::number(out, "bottom", m.bottom);
    e::number(out, "header", m.header);
    e::number(out, "footer", m.footer);
    return out + "/>";
}

std::string pageSetupXML(const razad::Sheet& sheet, const std::optional<std::string>& keptRelationshipId,
                         const std::vector<razad::Relationship>& relationships) {
    const auto& p = sheet.pageSetup;
    const auto id =
        keptRelationshipId ? KeptParts::keptRelationshipID(*keptRelationshipId, relationships) : std::nullopt;
    // A relationship id that is still valid is reason enough for the element, even when all other
    // settings are default; without it the link to the printer settings would be lost.
    if (p == razad::PageSetup() && !id) return {};
    std::string out = "<pageSetup";
    if (p.orientation) e::raw(out, "orientation", razad::rawValue(*p.orientation));
    e::integer(out, "paperSize", p.paperSize);
    e::integer(out, "scale", p.scale);
    e::integer(out, "fitToWidth", p.fitToWidth);
    e::integer(out, "fitToHeight", p.fitToHeight);
    e::integer(out, "firstPageNumber", p.firstPageNumber);
    if (p.usesFirstPageNumber) e::bit(out, "useFirstPageNumber", *p.usesFirstPageNumber);
    // The r prefix must be declared on an enclosing element, which is up to the caller that places
    // this text.
    e::text(out, "r:id", id);
    return out + "/>";
}

std::string headerFooterXML(const razad::Sheet& sheet) {
    const auto& h = sheet.headerFooter;
    if (h.isDefault()) return {};
    std::string out = "<headerFooter";
    e::flag(out, "differentOddEven", h.differentOddEven);
    e::flag(out, "differentFirst", h.differentFirst);
    if (!h.scaleWithDoc) e::raw(out, "scaleWithDoc", "0");
    if (!h.alignWithMargins) e::raw(out, "alignWithMargins", "0");
    out += '>';
    // The table holds pointers to the optional texts, so nothing is copied. Its order is the order
    // the schema sets for these children.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"oddHeader", &h.oddHeader},   {"oddFooter", &h.oddFooter},     {"evenHeader", &h.evenHeader},
        {"evenFooter", &h.evenFooter}, {"firstHeader", &h.firstHeader}, {"firstFooter", &h.firstFooter}};
    for (const auto& [name, text] : texts) {
        // Only an unset text is skipped; one that is set but empty is still passed on.
        if (*text) e::child(out, name, **text);
    }
    return out + "</headerFooter>";
}

namespace {

// Takes the breaks by value so that sorting leaves the sheet's own list alone. One count serves
// both attributes, since every break is counted as manual; duplicates are not removed before
// counting.
std::string breaksXML(const char* element, std::vector<std::int64_t> breaks, std::int64_t max) {
    if (breaks.empty()) return {};
    std::sort(breaks.begin(), breaks.end());
    const std::string count = std::to_string(breaks.size());
    std::string out = std::string("<") + element + " count=\"" + count + "\" manualBreakCount=\"" + count + "\">";
    for (const auto& brk : pageBreaksXML(breaks, max)) out += brk;
    return out + "</" + element + ">";
}

}  // namespace

std::string rowBreaksXML(const razad::Sheet& sheet) { return breaksXML("rowBreaks", sheet.rowBreaks, 16383); }
std::string columnBreaksXML(const razad::Sheet& sheet) { return breaksXML("colBreaks", sheet.columnBreaks, 1048575); }

}  // namespace sheetxlsx::SheetSettings
