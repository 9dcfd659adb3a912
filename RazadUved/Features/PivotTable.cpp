/*
 * Reads, hashes and checks the pivot table values. Each PivotItem accessor hands back its payload
 * only when the variant holds that case, so callers can ask without testing the kind first. The
 * hash functors build on each other: a table's hash takes in its cache, whose fields take in their
 * shared items through PivotItem::hash(). Construction checks nothing; validate() is a separate
 * step that throws on the first broken rule, so a table should be filled in completely before it
 * is called.
 */
#include "RazadUved/Features/PivotTable.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/IO/SheetError.h"

namespace razad {

// Indexed by the enumerator's position, so the array must keep the order of Function, and the
// argument must be one of its eleven enumerators: average is 2 and gives "Average".
std::string_view PivotDataField::caption(Function function) {
    static constexpr std::array<std::string_view, 11> captions{
        "Sum", "Count", "Average", "Max", "Min", "Product", "Count Numbers", "StdDev", "StdDevp", "Var", "Varp"};
    return captions[static_cast<std::size_t>(function)];
}

// Alternatives are told apart by position, because text and error are both std::string and
// std::get by type would not compile. Index 0 is text, so an error item gives nullopt here.
std::optional<std::string> PivotItem::textValue() const {
    if (payload_.index() == 0) return std::get<0>(payload_);
    return std::nullopt;
}
std::optional<double> PivotItem::numberValue() const {
    if (payload_.index() == 1) return std::get<1>(payload_);
    return std::nullopt;
}
std::optional<bool> PivotItem::boolValue() const {
    if (payload_.index() == 2) return std::get<2>(payload_);
    return std::nullopt;
}
std::optional<CivilDateTime> PivotItem::dateValue() const {
    if (payload_.index() == 3) return std::get<3>(payload_);
    return std::nullopt;
}
// Index 4 is the error code; the same string held as text (index 0) is not returned.
std::optional<std::string> PivotItem::errorValue() const {
    if (payload_.index() == 4) return std::get<4>(payload_);
    return std::nullopt;
}

// Seeding with the variant index keeps kinds apart: text "x" and error "x" compare unequal and
// start from different seeds.
std::size_t PivotItem::hash() const noexcept {
    std::size_t seed = payload_.index();
    switch (payload_.index()) {
    case 0: hashing::combine(seed, hashing::of(std::get<0>(payload_))); break;
    case 1: hashing::combine(seed, hashing::of(std::get<1>(payload_))); break;
    case 2: hashing::combine(seed, hashing::of(std::get<2>(payload_))); break;
    case 3: hashing::combine(seed, hashing::of(std::get<3>(payload_))); break;
    case 4: hashing::combine(seed, hashing::of(std::get<4>(payload_))); break;
    // A missing item has no payload, so its hash is the bare index, 5.
    default: break;
    }
    return seed;
}

// The parameters share the members' names; inside the initialisers each std::move takes the
// parameter. otherAttributes, fragments, partPath and relationshipId start empty and are assigned
// afterwards.
PivotTable::PivotTable(std::string name, PivotLocation location, std::vector<PivotField> fields, PivotCache cache,
                       std::vector<std::int64_t> rowFields, std::vector<std::int64_t> columnFields,
                       std::vector<PivotPageField> pageFields, std::vector<PivotDataField> dataFields,
                       std::string dataCaption, bool showsRowGrandTotals, bool showsColumnGrandTotals,
                       std::optional<PivotStyleInfo> styleInfo)
    : name(std::move(name)),
      location(std::move(location)),
      fields(std::move(fields)),
      rowFields(std::move(rowFields)),
      columnFields(std::move(columnFields)),
      pageFields(std::move(pageFields)),
      dataFields(std::move(dataFields)),
      dataCaption(std::move(dataCaption)),
      showsRowGrandTotals(showsRowGrandTotals),
      showsColumnGrandTotals(showsColumnGrandTotals),
      styleInfo(std::move(styleInfo)),
      cache(std::move(cache)) {}

void PivotTable::validate() const {
    if (name.empty()) throw SheetError::invalidWorkbook("a pivot table needs a name");
    const std::string subject = "pivot table \"" + name + "\" ";
    // Signed, so that a negative index such as valuesFieldIndex compares as negative and not as a
    // huge unsigned number.
    const auto cacheFields = static_cast<std::int64_t>(cache.fields.size());
    if (cacheFields == 0) throw SheetError::invalidWorkbook(subject + "has no source fields");
    // Table and cache fields share positions. Once the sizes agree, one bounds test serves both
    // lists: with 4 fields, 0 to 3 pass and 4 fails.
    if (static_cast<std::int64_t>(fields.size()) != cacheFields)
        throw SheetError::invalidWorkbook(subject + "has " + std::to_string(fields.size()) +
                                          " field(s) but its cache has " + std::to_string(cacheFields));
    const auto inCache = [&](std::int64_t index) { return index >= 0 && index < cacheFields; };
    // Only the row and column lists may hold valuesFieldIndex (-2); any other negative index, such
    // as -1, is refused.
    for (const auto* axis : {&rowFields, &columnFields})
        for (std::int64_t index : *axis)
            if (index != valuesFieldIndex && !inCache(index))
                throw SheetError::invalidWorkbook(subject + "places a field (" + std::to_string(index) +
                                                  ") it does not have");
    // Data fields, like the page fields below, must name a real cache field, so -2 fails here.
    for (const auto& data : dataFields)
        if (!inCache(data.field))
            throw SheetError::invalidWorkbook(subject + "summarises a field (" + std::to_string(data.field) +
                                              ") it does not have");
    for (const auto& page : pageFields)
        if (!inCache(page.field))
            throw SheetError::invalidWorkbook(subject + "filters on a field (" + std::to_string(page.field) +
                                              ") it does not have");
    // Page fields alone are not enough: a table with only filters is refused too.
    if (rowFields.empty() && columnFields.empty() && dataFields.empty())
        throw SheetError::invalidWorkbook(subject + "places no fields at all");
}

}  // namespace razad

using razad::hashing::all;

// Like the other functors here, it may combine only members that equality compares; otherwise
// equal values could hash differently and be lost in unordered containers.
std::size_t std::hash<razad::PivotLocation>::operator()(const razad::PivotLocation& v) const noexcept {
    return all(v.ref, v.firstHeaderRow, v.firstDataRow, v.firstDataColumn, v.rowPageCount, v.columnPageCount);
}
std::size_t std::hash<razad::PivotFieldItem>::operator()(const razad::PivotFieldItem& v) const noexcept {
    return all(v.index, v.itemType, v.hidden);
}
std::size_t std::hash<razad::PivotField>::operator()(const razad::PivotField& v) const noexcept {
    return all(v.name, v.axis, v.isDataField, v.showsAll, v.defaultSubtotal, v.items, v.otherAttributes);
}
std::size_t std::hash<razad::PivotDataField>::operator()(const razad::PivotDataField& v) const noexcept {
    return all(v.name, v.field, v.function, v.numberFormatID, v.showDataAs, v.baseField, v.baseItem);
}
std::size_t std::hash<razad::PivotPageField>::operator()(const razad::PivotPageField& v) const noexcept {
    return all(v.field, v.item, v.name);
}
std::size_t std::hash<razad::PivotStyleInfo>::operator()(const razad::PivotStyleInfo& v) const noexcept {
    return all(v.name, v.showsRowHeaders, v.showsColumnHeaders, v.showsRowStripes, v.showsColumnStripes,
                  v.showsLastColumn);
}
// Leaves out otherAttributes and fragments, which equality does compare. Fields that differ only
// there share a hash and are told apart by operator==.
std::size_t std::hash<razad::PivotCacheField>::operator()(const razad::PivotCacheField& v) const noexcept {
    return all(v.name, v.numberFormatID, v.sharedItems, v.sharedItemAttributes);
}
// Hashes the bytes and not the shared pointer, since two separately held copies with the same
// content are equal. No records gives 0.
std::size_t std::hash<razad::PivotRecordsXML>::operator()(const razad::PivotRecordsXML& v) const noexcept {
    return v ? razad::hashing::of(*v) : 0;
}
// Takes in the paths, relationship id and cache id as well, as equality does, so the same source
// data stored under another part path counts as a different cache.
std::size_t std::hash<razad::PivotCache>::operator()(const razad::PivotCache& v) const noexcept {
    return all(v.sourceRef, v.sourceSheet, v.sourceName, v.fields, v.refreshesOnLoad, v.recordCount, v.refreshedBy,
                  v.otherAttributes, v.fragments, v.definitionPath, v.recordsPath, v.relationshipId, v.cacheId,
                  v.recordsXML);
}
std::size_t std::hash<razad::PivotTable>::operator()(const razad::PivotTable& v) const noexcept {
    return all(v.name, v.location, v.fields, v.rowFields, v.columnFields, v.pageFields, v.dataFields, v.dataCaption,
                  v.showsRowGrandTotals, v.showsColumnGrandTotals, v.styleInfo, v.cache, v.otherAttributes,
                  v.fragments, v.partPath, v.relationshipId);
}
