// The worksheet's layout records: properties, views, formats, columns,
// merges, hyperlinks, printing, headers and footers, page breaks, and the
// raw fragments of the children the model does not hold.
#include "SheetXLSX/Reading/SheetParser.h"

#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/KeptElements.h"

#include <algorithm>
#include <cmath>

namespace sheetxlsx {

using razad::CellRange;
using razad::CellRef;
using razad::XMLAttributes;

namespace {

// An attribute that is present but empty gives an empty string, not none.
std::optional<std::string> text(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Absent: none; "1" or "true": true; anything else: false.
std::optional<bool> optionalFlag(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    return isTrueAttribute(value);
}

std::optional<CellRange> rangeOf(std::optional<std::string_view> value) {
    return value ? CellRange::fromA1(*value) : std::nullopt;
}

// Testing the far corner is enough, as the near one can't lie beyond it. A range that is partly
// inside the grid counts as past it too.
bool reachesPastGrid(const CellRange& range) {
    return range.maxRow > CellRef::rowLimit || range.maxColumn > CellRef::columnLimit;
}

// The order is shared with the fields array in layoutEnd, which is indexed by a name's position
// here; change the two together.
constexpr std::array<std::string_view, 6> headerFooterParts{"oddHeader",   "oddFooter",   "evenHeader",
                                                            "evenFooter",  "firstHeader", "firstFooter"};

}  // namespace

// Receives the raw XML of a worksheet child and decides whether to keep it. For the feature blocks
// that depends on flags set while their elements were read; other children except tableParts go to
// keepElement.
void SheetParser::capturedFragment(std::string_view name, std::string_view xml) {
    if (name == "autoFilter") {
        // The filter itself is in the model already; the raw form is added only when an extension
        // list holds more than the model does.
        if (xml.find("<extLst") != std::string_view::npos) {
            sheet.hasUnmodelledFilters = true;
            sheet.preserved.fragments.push_back(razad::XMLFragment{std::string(name), std::string(xml)});
        }
    } else if (name == "conditionalFormatting") {
        if (unmodelledConditional_) {
            sheet.hasUnmodelledConditionalFormats = true;
            sheet.preserved.fragments.push_back(razad::XMLFragment{std::string(name), std::string(xml)});
        }
    } else if (name == "dataValidations") {
        if (unmodelledValidation_) {
            sheet.hasUnmodelledValidations = true;
            // The validations read so far are also in the raw block, so they are dropped to avoid
            // holding them twice. Conditional formats need no such step, as featureEnd does not
            // add a marked block.
            sheet.dataValidations.clear();
            sheet.preserved.fragments.push_back(razad::XMLFragment{std::string(name), std::string(xml)});
        }
    } else if (name == "tableParts") {
        // Table parts are not kept raw. This branch and the next take one level off depth_, while
        // the three feature blocks above leave it alone, so a new branch has to choose between the
        // two.
        --depth_;
    } else {
        --depth_;
        // The first extension list is read for the sheet's extensions.
        static constexpr std::array<std::string_view, 1> apart{"extLst"};
        keepElement(sheet.preserved.fragments, name, xml, worksheetChildOrder, apart);
    }
}

void SheetParser::reserveForDimension(const CellRange& range) {
    // A declared dimension is only a hint: room is reserved for at most as
    // many cells as the part's bytes could hold, so a false one costs little.
    const auto [rows, columns] = range.size();
    std::int64_t cells = 0;
    // A product too large for 64 bits reserves nothing; the table can still grow as cells arrive.
    if (__builtin_mul_overflow(rows, columns, &cells)) return;
    constexpr std::int64_t bytesPerCellAtLeast = 16;
    constexpr std::int64_t reserveCap = 4'000'000;
    // The smallest of three limits wins. For a part of 16,000 bytes that declares the full grid,
    // these are 17,179,869,184 cells, 1,000 by size and the cap of 4,000,000, so 1,000 are
    // reserved. The cap takes effect from 64,000,000 bytes on.
    cells = std::min({cells, partSize / bytesPerCellAtLeast, reserveCap});
    if (cells > 0) table().reserveCapacity(static_cast<std::size_t>(cells));
}

// Handles the opening tags of the layout records, mostly by overwriting the sheet's fields from
// attributes. True means the element belongs here, even when its content is ignored; false lets
// the caller try elsewhere.
bool SheetParser::layoutStart(std::string_view name, const XMLAttributes& a) {
    auto& properties = sheet.properties;
    if (name == "sheetPr") {
        properties.codeName = text(a.get("codeName"));
        properties.filterMode = optionalFlag(a.get("filterMode"));
    } else if (name == "outlinePr") {
        // Summaries lie below and to the right unless the file says otherwise, so these flags are
        // tested for not being false.
        properties.summaryBelow = isNotFalseAttribute(a.get("summaryBelow"));
        properties.summaryRight = isNotFalseAttribute(a.get("summaryRight"));
    } else if (name == "pageSetUpPr") {
        properties.fitsToPage = optionalFlag(a.get("fitToPage"));
    } else if (name == "tabColor") {
        properties.tabColor = colorFromAttributes(a);
    } else if (name == "dimension") {
        sheet.declaredDimension = rangeOf(a.get("ref"));
        if (sheet.declaredDimension) reserveForDimension(*sheet.declaredDimension);
    } else if (name == "sheetView") {
        auto& view = sheet.view;
        view.showsGridLines = isNotFalseAttribute(a.get("showGridLines"));
        // A missing zoom means 100 percent.
        view.zoomScale = parseInteger(a.get("zoomScale")).value_or(100);
        view.tabSelected = isTrueAttribute(a.get("tabSelected"));
        view.showsRowColumnHeaders = isNotFalseAttribute(a.get("showRowColHeaders"));
        view.showsZeros = isNotFalseAttribute(a.get("showZeros"));
        view.rightToLeft = isTrueAttribute(a.get("rightToLeft"));
        const auto topLeft = a.get("topLeftCell");
        view.topLeftCell = topLeft ? cellRefFromA1(*topLeft) : std::nullopt;
        view.kind = token<razad::SheetView::Kind>(a.get("view")).value_or(razad::SheetView::Kind::normal);
    } else if (name == "selection") {
        readSelection(a);
    } else if (name == "pane") {
        // Frozen panes and free splits are stored differently: the first by a cell, the second by
        // distances in readSplit. A pane without a state counts as split.
        const auto state = a.get("state");
        const auto topLeft = a.get("topLeftCell");
        if ((state == std::optional<std::string_view>("frozen") || state == std::optional<std::string_view>("frozenSplit")) &&
            topLeft) {
            sheet.setFreezePanes(cellRefFromA1(*topLeft));
        } else if (!state || *state == "split") {
            readSplit(a);
        }
    } else if (name == "sheetFormatPr") {
        // Built anew and assigned as a whole, so attributes that are missing get the fallbacks
        // here and not values from an earlier element.
        razad::SheetFormatProperties format;
        format.baseColumnWidth = parseInteger(a.get("baseColWidth")).value_or(8);
        format.defaultColumnWidth = parseDouble(a.get("defaultColWidth"));
        format.defaultRowHeight = parseDouble(a.get("defaultRowHeight")).value_or(15.0);
        format.customHeight = isTrueAttribute(a.get("customHeight"));
        format.zeroHeight = isTrueAttribute(a.get("zeroHeight"));
        sheet.sheetFormat = format;
    } else if (name == "col") {
        readColumn(a);
    } else if (name == "mergeCell") {
        // Listed only: the cells a merge covers keep the values and styles
        // the file gives them (producers keep what lay there before the
        // merge, and show it again after an unmerge), so the copy does too.
        if (auto range = rangeOf(a.get("ref"))) {
            // The merge is stored in this sheet's own table, so a sheet name in the reference is
            // removed.
            range->sheet.reset();
            if (reachesPastGrid(*range)) dropPastGrid("merge " + range->description());
            else table().merges.push_back(std::move(*range));
        }
    } else if (name == "hyperlink") {
        readHyperlink(a);
    } else if (name == "printOptions") {
        sheet.printOptions = razad::PrintOptions{
            isTrueAttribute(a.get("horizontalCentered")), isTrueAttribute(a.get("verticalCentered")),
            isTrueAttribute(a.get("headings")), isTrueAttribute(a.get("gridLines"))};
    } else if (name == "pageMargins") {
        // Each margin falls back on its own: an element that gives only left keeps that value and
        // takes 0.75 for right and 1.0 for top.
        const auto number = [&](const char* n, double fallback) { return parseDouble(a.get(n)).value_or(fallback); };
        sheet.pageMargins = razad::PageMargins{number("left", 0.75),  number("right", 0.75), number("top", 1.0),
                                               number("bottom", 1.0), number("header", 0.5),  number("footer", 0.5)};
    } else if (name == "pageSetup") {
        readPageSetup(a);
    } else if (name == "headerFooter") {
        auto& hf = sheet.headerFooter;
        hf.differentOddEven = isTrueAttribute(a.get("differentOddEven"));
        hf.differentFirst = isTrueAttribute(a.get("differentFirst"));
        hf.scaleWithDoc = isNotFalseAttribute(a.get("scaleWithDoc"));
        hf.alignWithMargins = isNotFalseAttribute(a.get("alignWithMargins"));
    } else if (tokenIndex(name, headerFooterParts) != headerFooterParts.size()) {
        // Remembers which of the six texts is open; layoutEnd uses the name to find the field that
        // the gathered text goes to.
        headerFooterPart_ = std::string(name);
        headerFooterText_.clear();
    } else if (name == "rowBreaks" || name == "colBreaks") {
        breakAxis_ = std::string(name);
    } else if (name == "brk") {
        const auto id = parseInteger(a.get("id"));
        // A break needs a positive position and an open list to say whether it is for rows or
        // columns. Others are skipped, yet reported as taken.
        if (!id || *id < 1 || !breakAxis_) return true;
        (*breakAxis_ == "rowBreaks" ? sheet.rowBreaks : sheet.columnBreaks).push_back(*id);
    } else {
        return false;
    }
    return true;
}

bool SheetParser::layoutEnd(std::string_view name) {
    // Only the end of the part that was opened stores the text; the end of an element nested in it
    // falls through to the other tests.
    if (headerFooterPart_ && name == *headerFooterPart_) {
        auto& hf = sheet.headerFooter;
        // In the order of headerFooterParts: evenHeader has index 2 there and so reaches the third
        // pointer. The index stays inside the array because layoutStart sets headerFooterPart_
        // only to a listed name.
        std::optional<std::string>* fields[] = {&hf.oddHeader,  &hf.oddFooter,   &hf.evenHeader,
                                                &hf.evenFooter, &hf.firstHeader, &hf.firstFooter};
        *fields[tokenIndex(name, headerFooterParts)] = std::move(headerFooterText_);
        headerFooterText_.clear();
        headerFooterPart_.reset();
    } else if (name == "rowBreaks" || name == "colBreaks") {
        // Without an open list, a later brk is ignored and not added to the wrong axis.
        breakAxis_.reset();
    } else {
        return false;
    }
    return true;
}

void SheetParser::readColumn(const XMLAttributes& a) {
    const auto min = parseInteger(a.get("min"));
    const auto max = parseInteger(a.get("max"));
    // Only the grid's own columns are recorded: a span beyond 16384 or
    // reversed describes nothing a sheet has, and would cost memory per column.
    if (!min || !max || *min < 1 || *max < *min || *min > CellRef::columnLimit) return;
    razad::ColumnDimension dimension;
    dimension.width = parseDouble(a.get("width"));
    dimension.hidden = isTrueAttribute(a.get("hidden"));
    dimension.outlineLevel = parseInteger(a.get("outlineLevel")).value_or(0);
    dimension.collapsed = isTrueAttribute(a.get("collapsed"));
    dimension.bestFit = isTrueAttribute(a.get("bestFit"));
    // Style 0 and negative numbers leave the column without a style of its own.
    if (const auto s = parseInteger(a.get("style")); s && *s >= 1) dimension.style = styles_.cellStyle(*s);
    // One dimension is assigned to the whole span, cut at the last column: min 5 and max 20000
    // cover columns 5 to 16384.
    table().columnDimensions.assign(*min, std::min(*max, CellRef::columnLimit), dimension);
}

void SheetParser::readSplit(const XMLAttributes& a) {
    razad::SheetView::Split split;
    split.horizontal = parseDouble(a.get("xSplit")).value_or(0);
    split.vertical = parseDouble(a.get("ySplit")).value_or(0);
    // A split at no distance, or at one no window has, splits nothing.
    const auto splits = [](double at) { return at > 0 && std::isfinite(at); };
    // One usable distance is enough for a split. The other is then set to 0, so an xSplit of 1200
    // with a negative ySplit becomes a split at 1200 and 0, and no infinite or negative distance
    // is stored.
    if (!splits(split.horizontal) && !splits(split.vertical)) return;
    if (!splits(split.horizontal)) split.horizontal = 0;
    if (!splits(split.vertical)) split.vertical = 0;
    if (const auto topLeft = a.get("topLeftCell")) split.topLeftCell = cellRefFromA1(*topLeft);
    split.activePane = token<razad::SheetView::Pane>(a.get("activePane")).value_or(razad::SheetView::Pane::topLeft);
    sheet.view.split = split;
}

// Depends on the pane having been read first, since view.split decides where a selection goes; in
// a worksheet the pane element precedes the selections.
void SheetParser::readSelection(const XMLAttributes& a) {
    auto& view = sheet.view;
    // A selection that names no pane belongs to the top left one, the same fallback that readSplit
    // uses for the active pane. The two must agree for an unnamed selection to reach the sheet.
    const auto pane = token<razad::SheetView::Pane>(a.get("pane")).value_or(razad::SheetView::Pane::topLeft);
    // The other panes of a split keep their own selections; without a split
    // (or with frozen panes, whose other selections the writer makes afresh)
    // the selection read last is the sheet's.
    if (view.split && pane != view.split->activePane) {
        view.paneSelections.push_back({pane, std::string(a.get("activeCell").value_or("")),
                                       std::string(a.get("sqref").value_or(""))});
        return;
    }
    // Each value is replaced only if the attribute is present, so a selection without sqref leaves
    // the ranges as they were.
    if (const auto active = a.get("activeCell")) view.activeCell = std::string(*active);
    if (const auto sqref = a.get("sqref")) view.selectedRanges = std::string(*sqref);
}

void SheetParser::readHyperlink(const XMLAttributes& a) {
    const auto range = rangeOf(a.get("ref"));
    if (!range) return;
    if (reachesPastGrid(*range)) return dropPastGrid("link " + range->description());
    // The link is stored on one cell: for B2:D4 that is B2, or the top left cell of the merge that
    // covers B2. This relies on the merges being listed already, and mergeCells does come before
    // hyperlinks in a worksheet.
    CellRef target = range->topLeft();
    if (const auto merged = table().merge(target.row, target.column)) target = merged->topLeft();
    std::optional<razad::Hyperlink> link;
    const auto tooltip = text(a.get("tooltip"));
    const auto display = text(a.get("display"));
    const auto id = relationshipIdAttribute(a);
    const auto related = id ? hyperlinkRels_.find(*id) : hyperlinkRels_.end();
    // The target comes from the first source that has one: the relationship, then a location
    // inside the workbook, then the display text. An id with no known relationship falls through
    // to the other two, and a link with none of the three is dropped.
    if (related != hyperlinkRels_.end()) {
        // A place inside the target (a URL fragment, a cell of another
        // workbook) is written apart from the address.
        link = razad::Hyperlink{related->second, tooltip, display, false, text(a.get("location"))};
    } else if (const auto location = a.get("location")) {
        link = razad::Hyperlink{std::string(*location), tooltip, display, true, std::nullopt};
    } else if (display) {
        link = razad::Hyperlink{*display, tooltip, display, false, std::nullopt};
    }
    if (!link) return;
    auto stored = table().cell(target.row, target.column);
    // A link on an empty position makes a cell: it counts against the budget.
    if (!stored && !takeAllowance()) return stopAtCellLimit();
    // The stored cell is taken over and written back with the link added, so its value and style
    // survive.
    razad::Cell cell = stored ? std::move(*stored) : razad::Cell();
    cell.setHyperlink(std::move(link));
    table().setCell(std::move(cell), target);
}

void SheetParser::readPageSetup(const XMLAttributes& a) {
    razad::PageSetup setup;
    setup.orientation = token<razad::PageSetup::Orientation>(a.get("orientation"));
    // Numbers that are absent stay none, so the model can tell an unset scale or paper size from a
    // given one.
    setup.paperSize = parseInteger(a.get("paperSize"));
    setup.fitToWidth = parseInteger(a.get("fitToWidth"));
    setup.fitToHeight = parseInteger(a.get("fitToHeight"));
    setup.scale = parseInteger(a.get("scale"));
    setup.firstPageNumber = parseInteger(a.get("firstPageNumber"));
    if (const auto uses = a.get("useFirstPageNumber")) setup.usesFirstPageNumber = *uses == "1";
    sheet.pageSetup = setup;
    // The id is only carried along in the preserved data; the relationship is not looked up here.
    sheet.preserved.pageSetupRelationshipId = text(relationshipIdAttribute(a));
}

}  // namespace sheetxlsx
