/*
 * Supplies the hash functions that let the sheet records serve as keys in unordered containers,
 * together with a small table of paper dimensions. Each record's equality is the defaulted one
 * over its fields, and each hash here feeds those same fields to the shared hashing helpers, so
 * equal records get equal hashes. A field added to a record should be added to its hash too:
 * leaving it out stays correct, but records differing only there would collide.
 */
#include "RazadUved/Sheet/SheetRecords.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

// Code 9 gives {21.0, 29.7}, for example. Other codes are simply absent, so look them up with
// find; at would throw on them. Being a function-local static, the table is ready even for a
// caller that runs during static initialisation.
const std::map<std::int64_t, std::pair<double, double>>& knownPaperSizes() {
    // Letter, legal, A3, A4, A5, B4 and B5 (JIS).
    static const std::map<std::int64_t, std::pair<double, double>> sizes{
        {1, {21.59, 27.94}}, {5, {21.59, 35.56}}, {8, {29.7, 42.0}}, {9, {21.0, 29.7}},
        {11, {14.8, 21.0}},  {12, {25.0, 35.3}},  {13, {17.6, 25.0}},
    };
    return sizes;
}

}  // namespace razad

namespace h = razad::hashing;
using razad::rawValue;

std::size_t std::hash<razad::RowDimension>::operator()(const razad::RowDimension& v) const noexcept {
    return h::all(v.height, v.hidden, v.outlineLevel, v.collapsed, v.thickTop, v.thickBottom, v.style);
}
std::size_t std::hash<razad::ColumnDimension>::operator()(const razad::ColumnDimension& v) const noexcept {
    return h::all(v.width, v.hidden, v.outlineLevel, v.collapsed, v.bestFit, v.style);
}
std::size_t std::hash<razad::SheetProperties>::operator()(const razad::SheetProperties& v) const noexcept {
    return h::all(v.tabColor, v.summaryBelow, v.summaryRight, v.fitsToPage, v.codeName, v.filterMode);
}
std::size_t std::hash<razad::SheetView>::operator()(const razad::SheetView& v) const noexcept {
    std::size_t seed = h::all(v.showsGridLines, v.zoomScale, v.tabSelected, v.activeCell, v.selectedRanges,
                              v.showsRowColumnHeaders, v.showsZeros, v.rightToLeft, v.topLeftCell, rawValue(v.kind));
    // An absent split adds nothing to the seed. That is sound, because unequal views may share a
    // hash but equal ones must not differ.
    if (v.split) {
        h::combine(seed, h::all(v.split->horizontal, v.split->vertical, v.split->topLeftCell,
                                rawValue(v.split->activePane)));
    }
    for (const auto& selection : v.paneSelections)
        h::combine(seed, h::all(rawValue(selection.pane), selection.activeCell, selection.selectedRanges));
    return seed;
}
std::size_t std::hash<razad::SheetFormatProperties>::operator()(const razad::SheetFormatProperties& v) const noexcept {
    return h::all(v.baseColumnWidth, v.defaultColumnWidth, v.defaultRowHeight, v.customHeight, v.zeroHeight);
}
std::size_t std::hash<razad::PageMargins>::operator()(const razad::PageMargins& v) const noexcept {
    return h::all(v.left, v.right, v.top, v.bottom, v.header, v.footer);
}
std::size_t std::hash<razad::PageSetup>::operator()(const razad::PageSetup& v) const noexcept {
    // The enum is hashed through its text, and the optional wrapper keeps a missing orientation
    // apart from one that is present as "default".
    std::optional<std::string_view> orientation;
    if (v.orientation) orientation = rawValue(*v.orientation);
    return h::all(orientation, v.paperSize, v.fitToWidth, v.fitToHeight, v.scale, v.firstPageNumber,
                  v.usesFirstPageNumber);
}
std::size_t std::hash<razad::HeaderFooter>::operator()(const razad::HeaderFooter& v) const noexcept {
    return h::all(v.oddHeader, v.oddFooter, v.evenHeader, v.evenFooter, v.firstHeader, v.firstFooter,
                  v.differentOddEven, v.differentFirst, v.scaleWithDoc, v.alignWithMargins);
}
std::size_t std::hash<razad::PrintOptions>::operator()(const razad::PrintOptions& v) const noexcept {
    return h::all(v.horizontalCentered, v.verticalCentered, v.headings, v.gridLines);
}
