/*
 * Names, builds, checks, compares and hashes tables laid over a rectangle of cells. build turns
 * header values into distinct column names through firstFree, then hands them to the constructor,
 * which fills in an absent display name and auto-filter. Neither checks that the columns fit the
 * rectangle: validate does that as a separate call and throws on the first mismatch. sanitizedName
 * and uniqueName do not call each other, so a caller wanting both sanitizes first and makes the
 * result unique after.
 */
#include "RazadUved/Sheet/StructuredTable.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

#include <unicode/uchar.h>

#include <unordered_map>
#include <unordered_set>

namespace razad {
namespace {

// Letters are the Alphabetic property, numbers any scalar with a numeric
// type; a character is judged by its first scalar, so a letter keeps its
// combining marks.
bool isLetter(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }
bool isNumber(char32_t c) { return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

char32_t firstScalar(std::string_view character) { return text::scalars(character).front(); }

// Integers of a file's table may be anything; sums and spans are taken in
// 128 bits so that no count overflows, and printed in decimal.
std::string decimal(__int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    // Negated after the cast to unsigned, since the lowest 128-bit value has no positive signed
    // counterpart.
    unsigned __int128 magnitude = negative ? -(unsigned __int128)value : (unsigned __int128)value;
    std::string digits;
    // Digits come out lowest first, so each goes to the front: 120 grows as 0, 20, 120. Zero would
    // give no digits, hence the early return above.
    for (; magnitude > 0; magnitude /= 10) digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
    return negative ? "-" + digits : digits;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Tries name, name + "2", name + "3", … until the lower-cased candidate is
// not in taken. nextCounter remembers, per exact name, where the last search
// ended: taken only grows, so earlier counters stay taken.
std::string firstFree(const std::string& name, const std::unordered_set<std::string>& taken,
                      std::unordered_map<std::string, std::int64_t>& nextCounter) {
    // A name not looked up before gets 0 here, which means no numbered search has begun for it.
    std::int64_t& counter = nextCounter[name];
    if (counter == 0) {
        if (!taken.contains(text::lowerCased(name))) return name;
        counter = 2;
    }
    while (true) {
        std::string candidate = name + std::to_string(counter);
        // The counter stays on the returned number. With Name given three times, and each result
        // added to taken by the caller, the second call returns Name2 and leaves 2; the third
        // finds Name2 taken and moves on to Name3.
        if (!taken.contains(text::lowerCased(candidate))) return candidate;
        ++counter;
    }
}

}  // namespace

const TableStyleInfo& TableStyleInfo::standard() {
    static const TableStyleInfo style{"TableStyleMedium9", false, false, true, false};
    return style;
}

StructuredTable::StructuredTable(std::string name, CellRange ref, std::vector<StructuredTableColumn> columns,
                                 std::optional<std::string> displayName, std::int64_t headerRowCount,
                                 std::int64_t totalsRowCount, bool totalsRowShown,
                                 std::optional<TableStyleInfo> styleInfo, std::optional<CellRange> autoFilter,
                                 std::vector<FilterColumn> filterColumns, std::optional<std::string> comment,
                                 std::optional<std::string> tableType)
    : name(std::move(name)),
      ref(std::move(ref)),
      headerRowCount(headerRowCount),
      totalsRowCount(totalsRowCount),
      totalsRowShown(totalsRowShown),
      columns(std::move(columns)),
      styleInfo(std::move(styleInfo)),
      autoFilter(std::move(autoFilter)),
      filterColumns(std::move(filterColumns)),
      comment(std::move(comment)),
      tableType(std::move(tableType)) {
    // The parameters hide the fields and name has already been moved from, so the fallback reads
    // this->name. A display name that is present but empty stays empty.
    this->displayName = displayName ? std::move(*displayName) : this->name;
    if (!this->autoFilter && headerRowCount > 0) this->autoFilter = this->ref;
}

std::string StructuredTable::sanitizedName(std::string_view requested) {
    std::string out;
    // Going by grapheme cluster gives one underscore per replaced character, however many scalars
    // it is made of.
    for (std::string_view character : text::graphemeClusters(requested)) {
        const char32_t c = firstScalar(character);
        if (isLetter(c) || isNumber(c) || c == U'_' || c == U'.') out += character;
        else out += '_';
    }
    if (out.empty()) return "Table1";
    if (isNumber(firstScalar(out))) out.insert(out.begin(), '_');
    return out;
}

std::string StructuredTable::uniqueName(std::string_view candidate, const std::vector<std::string>& takenNames) {
    // Nothing is remembered between calls, so a caller naming several tables adds each result to
    // takenNames before asking again. Sales against sales and SALES2 gives Sales3.
    std::unordered_set<std::string> taken;
    for (const auto& name : takenNames) taken.insert(text::lowerCased(name));
    std::unordered_map<std::string, std::int64_t> counters;
    return firstFree(std::string(candidate), taken, counters);
}

StructuredTable StructuredTable::build(std::string name, const CellRange& ref,
                                       const std::vector<std::optional<CellValue>>& headerValues,
                                       std::optional<std::string> displayName, std::int64_t totalsRowCount,
                                       std::optional<TableStyleInfo> style) {
    std::vector<StructuredTableColumn> columns;
    columns.reserve(headerValues.size());
    std::unordered_set<std::string> accepted;
    std::unordered_map<std::string, std::int64_t> counters;
    for (std::size_t k = 1; k <= headerValues.size(); ++k) {
        const auto& value = headerValues[k - 1];
        std::string header = value ? value->displayText() : std::string();
        if (header.empty()) header = "Column" + std::to_string(k);
        // Compared with the names to its left, generated ones included: an empty header followed
        // by the header Column1 gives Column1 and Column12.
        std::string columnName = firstFree(header, accepted, counters);
        accepted.insert(text::lowerCased(columnName));
        columns.push_back({std::int64_t(k), std::move(columnName), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt});
    }
    // The number of headers is not compared with ref's width here; validate reports a difference.
    return StructuredTable(std::move(name), ref, std::move(columns), std::move(displayName), 1, totalsRowCount,
                           false, std::move(style), ref, {}, std::nullopt, std::nullopt);
}

void StructuredTable::validate() const {
    if (name.empty()) throw SheetError::invalidWorkbook("a table needs a name");
    const std::string table = "table " + quoted(name);
    if (columns.empty()) throw SheetError::invalidWorkbook(table + " has no columns");
    // A ref with its columns reversed gives a width of 0 or less, which no column count matches
    // once the empty list is ruled out.
    const __int128 width = __int128(ref.maxColumn) - ref.minColumn + 1;
    if (__int128(columns.size()) != width)
        throw SheetError::invalidWorkbook(table + " covers " + decimal(width) + " column(s) but names " +
                                          std::to_string(columns.size()));
    const __int128 height = __int128(ref.maxRow) - ref.minRow + 1;
    // Equality passes, so a table may have no data rows: rows 1 to 2 with one header and one
    // totals row are accepted, and dataRows then gives nullopt.
    if (height < __int128(headerRowCount) + totalsRowCount)
        throw SheetError::invalidWorkbook(table + " is too short for its header and totals rows");
    std::unordered_set<std::string> seen;
    for (const auto& column : columns) {
        if (column.name.empty()) throw SheetError::invalidWorkbook(table + " has an unnamed column");
        if (!seen.insert(text::lowerCased(column.name)).second)
            throw SheetError::invalidWorkbook(table + " names the column " + quoted(column.name) + " twice");
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> StructuredTable::dataRows() const {
    const __int128 first = __int128(ref.minRow) + headerRowCount;
    const __int128 last = __int128(ref.maxRow) - totalsRowCount;
    // With first not above last, testing the low end of one and the high end of the other is
    // enough for both to fit 64 bits. A1:C10 with one header and one totals row gives 2 and 9.
    if (last < first || first < INT64_MIN || last > INT64_MAX) return std::nullopt;
    return std::pair{std::int64_t(first), std::int64_t(last)};
}

bool StructuredTable::operator==(const StructuredTable& o) const {
    return name == o.name && displayName == o.displayName && ref == o.ref && headerRowCount == o.headerRowCount &&
           totalsRowCount == o.totalsRowCount && totalsRowShown == o.totalsRowShown && columns == o.columns &&
           styleInfo == o.styleInfo && autoFilter == o.autoFilter && filterColumns == o.filterColumns &&
           autoFilterSortState == o.autoFilterSortState && comment == o.comment && tableType == o.tableType &&
           otherAttributes == o.otherAttributes && fragments == o.fragments;
}

}  // namespace razad

namespace h = razad::hashing;

std::size_t std::hash<razad::TableStyleInfo>::operator()(const razad::TableStyleInfo& v) const noexcept {
    return h::all(v.name, v.showsFirstColumn, v.showsLastColumn, v.showsRowStripes, v.showsColumnStripes);
}
std::size_t std::hash<razad::StructuredTableColumn>::operator()(const razad::StructuredTableColumn& v) const noexcept {
    std::optional<std::string_view> function;
    if (v.totalsRowFunction) function = razad::rawValue(*v.totalsRowFunction);
    return h::all(v.id, v.name, v.totalsRowLabel, function, v.totalsRowFormula, v.calculatedColumnFormula);
}
std::size_t std::hash<razad::StructuredTable>::operator()(const razad::StructuredTable& v) const noexcept {
    // The same fields as operator==, so equal tables hash alike; a field added to one belongs in
    // the other. Hashing partPath, relationshipId or sourceID would give equal tables different
    // hashes.
    std::size_t seed = h::all(v.name, v.displayName, v.ref, v.headerRowCount, v.totalsRowCount, v.totalsRowShown,
                              v.columns, v.styleInfo, v.autoFilter, v.filterColumns);
    h::combine(seed, h::all(v.autoFilterSortState, v.comment, v.tableType, v.otherAttributes, v.fragments));
    return seed;
}
