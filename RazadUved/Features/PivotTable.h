#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/RawEnum.h"
#include "RazadUved/Model/SharedValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Pivot tables and their caches as the pivotTableDefinition,
// pivotCacheDefinition and pivotCacheRecords parts state them. Field indices
// are 0-based positions in the cache's field list (the same as in the table's
// `fields`); item indices are 0-based positions in a cache field's shared
// items. What the parts carry beyond the modelled fields is kept verbatim in
// otherAttributes, fragments and recordsXML for the writer to put back.
// Plain values; only validate() fails.
namespace razad {

using AttributeMap = std::map<std::string, std::string>;

// Where a pivot table sits; the three offsets are relative to the top-left of `ref`.
struct PivotLocation {
    CellRange ref;
    std::int64_t firstHeaderRow = 0;
    std::int64_t firstDataRow = 0;
    std::int64_t firstDataColumn = 0;
    std::optional<std::int64_t> rowPageCount;
    std::optional<std::int64_t> columnPageCount;
    bool operator==(const PivotLocation&) const = default;
};

struct PivotFieldItem {
    std::optional<std::int64_t> index;    // x: the shared item shown
    std::optional<std::string> itemType;  // t, verbatim
    bool hidden = false;                  // h

    // No index, type "default", not hidden.
    static PivotFieldItem defaultSubtotalItem() { return {std::nullopt, "default", false}; }
    bool operator==(const PivotFieldItem&) const = default;
};

struct PivotField {
    enum class Axis { row, column, page, values };

    std::optional<std::string> name;
    std::optional<Axis> axis;  // none: on no axis
    bool isDataField = false;
    bool showsAll = false;
    bool defaultSubtotal = true;
    std::vector<PivotFieldItem> items;
    AttributeMap otherAttributes;

    PivotField(std::optional<std::string> name, std::optional<Axis> axis, bool isDataField, bool showsAll,
               bool defaultSubtotal, std::vector<PivotFieldItem> items)
        : name(std::move(name)),
          axis(axis),
          isDataField(isDataField),
          showsAll(showsAll),
          defaultSubtotal(defaultSubtotal),
          items(std::move(items)) {}
    bool operator==(const PivotField&) const = default;
};

struct PivotDataField {
    enum class Function { sum, count, average, max, min, product, countNums, stdDev, stdDevp, var, varp };

    std::optional<std::string> name;  // the caption, "Sum / Amount"
    std::int64_t field = 0;
    Function function = Function::sum;
    std::optional<std::int64_t> numberFormatID;
    std::optional<std::string> showDataAs;  // verbatim
    std::optional<std::int64_t> baseField;
    std::optional<std::int64_t> baseItem;

    // "Sum", "Count", ..., "Count Numbers", "StdDevp".
    static std::string_view caption(Function function);
    bool operator==(const PivotDataField&) const = default;
};

struct PivotPageField {
    std::int64_t field = 0;
    std::optional<std::int64_t> item;  // the selected item
    std::optional<std::string> name;
    bool operator==(const PivotPageField&) const = default;
};

struct PivotStyleInfo {
    std::optional<std::string> name;
    bool showsRowHeaders = false;
    bool showsColumnHeaders = false;
    bool showsRowStripes = false;
    bool showsColumnStripes = false;
    bool showsLastColumn = false;

    // "PivotStyleLight16" with row and column headers and the last column shown, no stripes.
    static PivotStyleInfo standard() { return {"PivotStyleLight16", true, true, false, false, true}; }
    bool operator==(const PivotStyleInfo&) const = default;
};

// One value of a cache field's shared items (elements s, n, b, d, e, m).
// Numbers compare numerically: 0 equals -0 and hashes alike, a NaN equals nothing.
class PivotItem {
public:
    enum class Kind { text, number, boolean, date, error, missing };

    static PivotItem text(std::string value) { return PivotItem(Payload(std::in_place_index<0>, std::move(value))); }
    static PivotItem number(double value) { return PivotItem(Payload(std::in_place_index<1>, value)); }
    static PivotItem boolean(bool value) { return PivotItem(Payload(std::in_place_index<2>, value)); }
    static PivotItem date(CivilDateTime value) { return PivotItem(Payload(std::in_place_index<3>, value)); }
    static PivotItem error(std::string code) { return PivotItem(Payload(std::in_place_index<4>, std::move(code))); }
    static PivotItem missing() { return PivotItem(Payload(std::in_place_index<5>)); }

    Kind kind() const { return Kind(payload_.index()); }
    // The payload of its own case, else nullopt.
    std::optional<std::string> textValue() const;
    std::optional<double> numberValue() const;
    std::optional<bool> boolValue() const;
    std::optional<CivilDateTime> dateValue() const;
    std::optional<std::string> errorValue() const;

    bool operator==(const PivotItem& other) const { return payload_ == other.payload_; }
    std::size_t hash() const noexcept;

private:
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    using Payload = std::variant<std::string, double, bool, CivilDateTime, std::string, Missing>;
    explicit PivotItem(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

struct PivotCacheField {
    std::string name;
    std::optional<std::int64_t> numberFormatID;
    std::vector<PivotItem> sharedItems;
    AttributeMap sharedItemAttributes;
    // The field's own unmodelled attributes and children (databaseField,
    // formula, fieldGroup, ...): a grouped or calculated field's records
    // depend on them, so they travel with the field.
    AttributeMap otherAttributes;
    std::vector<XMLFragment> fragments;

    PivotCacheField(std::string name, std::optional<std::int64_t> numberFormatID, std::vector<PivotItem> sharedItems)
        : name(std::move(name)), numberFormatID(numberFormatID), sharedItems(std::move(sharedItems)) {}
    bool operator==(const PivotCacheField&) const = default;
};

// The records part of a pivot cache exactly as read, held once however many
// copies of the cache there are: every pivot table on a cache holds one, and
// a cache of millions of records may serve hundreds of pivot tables. Reads
// as std::optional<Bytes> reads; equal by content.
class PivotRecordsXML {
public:
    PivotRecordsXML() = default;
    PivotRecordsXML(std::nullopt_t) noexcept {}
    PivotRecordsXML(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
    PivotRecordsXML(std::optional<Bytes> bytes) {
        if (bytes) bytes_ = std::make_shared<const Bytes>(std::move(*bytes));
    }

    bool has_value() const noexcept { return bytes_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const Bytes& operator*() const noexcept { return *bytes_; }
    const Bytes* operator->() const noexcept { return bytes_.get(); }

    friend bool operator==(const PivotRecordsXML& a, const PivotRecordsXML& b) {
        return a.bytes_ == b.bytes_ || (a.bytes_ && b.bytes_ && *a.bytes_ == *b.bytes_);
    }

private:
    std::shared_ptr<const Bytes> bytes_;
};

// What the definition part holds: the fields, their shared items and what
// the part carries beyond them are held once however many pivot tables stand
// on the cache (each holds a copy of it), as the records are.
struct PivotCache {
    CellRange sourceRef;
    std::string sourceSheet;
    std::optional<std::string> sourceName;  // a defined name or table used as the source
    SharedValue<std::vector<PivotCacheField>> fields;
    bool refreshesOnLoad = false;
    std::optional<std::int64_t> recordCount;
    std::optional<std::string> refreshedBy;
    SharedValue<AttributeMap> otherAttributes;
    SharedValue<std::vector<XMLFragment>> fragments;
    std::optional<std::string> definitionPath;
    std::optional<std::string> recordsPath;
    std::optional<std::string> relationshipId;
    std::optional<std::int64_t> cacheId;
    PivotRecordsXML recordsXML;  // the records part exactly as read

    PivotCache(CellRange sourceRef, std::string sourceSheet, std::vector<PivotCacheField> fields,
               std::optional<std::string> sourceName = std::nullopt, bool refreshesOnLoad = false,
               std::optional<std::int64_t> recordCount = std::nullopt)
        : sourceRef(std::move(sourceRef)),
          sourceSheet(std::move(sourceSheet)),
          sourceName(std::move(sourceName)),
          fields(std::move(fields)),
          refreshesOnLoad(refreshesOnLoad),
          recordCount(recordCount) {}
    bool operator==(const PivotCache&) const = default;
};

struct PivotTable {
    // Stands for the "Values" pseudo-field among the row or column fields.
    static constexpr std::int64_t valuesFieldIndex = -2;

    std::string name;
    PivotLocation location;
    std::vector<PivotField> fields;
    std::vector<std::int64_t> rowFields;
    std::vector<std::int64_t> columnFields;
    std::vector<PivotPageField> pageFields;
    std::vector<PivotDataField> dataFields;
    std::string dataCaption;
    bool showsRowGrandTotals = true;
    bool showsColumnGrandTotals = true;
    std::optional<PivotStyleInfo> styleInfo;
    PivotCache cache;
    AttributeMap otherAttributes;
    std::vector<XMLFragment> fragments;
    std::optional<std::string> partPath;
    std::optional<std::string> relationshipId;

    PivotTable(std::string name, PivotLocation location, std::vector<PivotField> fields, PivotCache cache,
               std::vector<std::int64_t> rowFields, std::vector<std::int64_t> columnFields,
               std::vector<PivotPageField> pageFields, std::vector<PivotDataField> dataFields, std::string dataCaption,
               bool showsRowGrandTotals, bool showsColumnGrandTotals, std::optional<PivotStyleInfo> styleInfo);

    // Throws SheetError::invalidWorkbook with the first failing check's
    // sentence ("pivot table "Sales" places a field (5) it does not have").
    // Looks only at the name and the field indices against the cache.
    void validate() const;

    // A new pivot table laid out over a source range whose first row holds
    // the headers: one value per source column, nullopt where a cell has
    // none. Names that match no header are dropped; nullopt when there is no
    // header or one reads as empty text. Reads no data rows: the cache has
    // no items and is marked to be rebuilt when the file is opened.
    using DataFieldRequest = std::pair<std::string, PivotDataField::Function>;
    static std::optional<PivotTable> build(const CellRange& sourceRange, std::string sourceSheet,
                                           const std::vector<std::optional<CellValue>>& headerValues, std::string name,
                                           std::int64_t anchorRow, std::int64_t anchorColumn,
                                           const std::vector<std::string>& rowFieldNames,
                                           const std::vector<std::string>& columnFieldNames,
                                           const std::vector<DataFieldRequest>& dataFields,
                                           const std::vector<std::string>& pageFieldNames);

    bool operator==(const PivotTable&) const = default;
};

template <>
struct EnumNames<PivotField::Axis> {
    static constexpr std::array<std::string_view, 4> values{"axisRow", "axisCol", "axisPage", "axisValues"};
};
template <>
struct EnumNames<PivotDataField::Function> {
    static constexpr std::array<std::string_view, 11> values{"sum",     "count",     "average", "max",
                                                             "min",     "product",   "countNums", "stdDev",
                                                             "stdDevp", "var",       "varp"};
};

}  // namespace razad

template <>
struct std::hash<razad::PivotItem> {
    std::size_t operator()(const razad::PivotItem& item) const noexcept { return item.hash(); }
};
template <>
struct std::hash<razad::PivotLocation> {
    std::size_t operator()(const razad::PivotLocation& v) const noexcept;
};
template <>
struct std::hash<razad::PivotFieldItem> {
    std::size_t operator()(const razad::PivotFieldItem& v) const noexcept;
};
template <>
struct std::hash<razad::PivotField> {
    std::size_t operator()(const razad::PivotField& v) const noexcept;
};
template <>
struct std::hash<razad::PivotDataField> {
    std::size_t operator()(const razad::PivotDataField& v) const noexcept;
};
template <>
struct std::hash<razad::PivotPageField> {
    std::size_t operator()(const razad::PivotPageField& v) const noexcept;
};
template <>
struct std::hash<razad::PivotStyleInfo> {
    std::size_t operator()(const razad::PivotStyleInfo& v) const noexcept;
};
template <>
struct std::hash<razad::PivotCacheField> {
    std::size_t operator()(const razad::PivotCacheField& v) const noexcept;
};
template <>
struct std::hash<razad::PivotRecordsXML> {
    std::size_t operator()(const razad::PivotRecordsXML& v) const noexcept;
};
template <>
struct std::hash<razad::PivotCache> {
    std::size_t operator()(const razad::PivotCache& v) const noexcept;
};
template <>
struct std::hash<razad::PivotTable> {
    std::size_t operator()(const razad::PivotTable& v) const noexcept;
};
