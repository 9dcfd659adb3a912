#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// Cell addresses in A1 notation: one cell, a rectangle, raw range bounds and
// sets of ranges in the space-separated sqref form. Plain values; the text
// readers never throw: text that does not read gives nullopt.
namespace razad {

// The largest row a sheet has; the A1 reader refuses rows beyond it.
inline constexpr std::int64_t maxSheetRow = 1'048'576;
// ZZZ: columns are bounded only by the three-letter form.
inline constexpr std::int64_t maxLetterColumn = 18'278;

// "A" for 1, "ZZZ" for 18278, "AAAA" for 18279; empty for 0 or less.
std::string columnLetters(std::int64_t column);
// Letters of every column from first to last; empty when last < first.
// A first below 1 starts at 1.
std::vector<std::string> columnLetters(std::int64_t first, std::int64_t last);

// The letters and the digits of an A1 text ("$A$1" gives A and 1), each
// nullopt when missing; nullopt as a whole for anything else.
struct A1Parts {
    std::optional<std::string> letters;
    std::optional<std::string> digits;
    bool operator==(const A1Parts&) const = default;
};
std::optional<A1Parts> splitA1Text(std::string_view text);

struct CellRef {
    std::int64_t row = 0;     // 1-based
    std::int64_t column = 0;  // 1-based

    // The grid of the file formats: 1,048,576 rows, 16,384 columns (XFD).
    static constexpr std::int64_t rowLimit = maxSheetRow;
    static constexpr std::int64_t columnLimit = 16'384;

    // 1..3 letters A-Z in either case; nullopt otherwise.
    static std::optional<std::int64_t> columnIndex(std::string_view letters);
    // "B12", "$b$12", "B012"; nullopt for anything beyond row 1,048,576 or ZZZ.
    static std::optional<CellRef> fromA1(std::string_view text);

    // Letters then row ("C7"); no "$", no checks.
    std::string a1Text() const;
    std::string description() const { return a1Text(); }

    bool operator==(const CellRef&) const = default;
    // Row first, then column: B1 < A2.
    auto operator<=>(const CellRef& other) const = default;
};

// Range text as read: either pair may be missing (A:C names columns only,
// 1:3 rows only); stored unordered.
struct RangeBounds {
    std::optional<std::int64_t> minColumn;
    std::optional<std::int64_t> minRow;
    std::optional<std::int64_t> maxColumn;
    std::optional<std::int64_t> maxRow;
    bool operator==(const RangeBounds&) const = default;
};

struct SheetQualifier {
    std::string sheet;
    std::string rest;
    bool operator==(const SheetQualifier&) const = default;
};
// "'It''s'!A1" gives It's and A1; "Sheet1!A1" gives Sheet1 and A1;
// nullopt when the text has no (valid) qualifier.
std::optional<SheetQualifier> splitSheetQualifier(std::string_view text);

struct CellRange {
    std::int64_t minRow = 1;
    std::int64_t minColumn = 1;
    std::int64_t maxRow = 1;
    std::int64_t maxColumn = 1;
    std::optional<std::string> sheet{};

    // Corners in any order.
    static CellRange fromCorners(CellRef a, CellRef b, std::optional<std::string> sheet = std::nullopt);
    static CellRange ofCell(CellRef cell);
    // Text without sheet; nullopt for 3+ pieces, mixed kinds, row 0.
    static std::optional<RangeBounds> parseBody(std::string_view text);
    // "Sheet1!B2:D4", "'My Sheet'!$B$2"; refuses whole rows/columns and reversed corners.
    static std::optional<CellRange> fromReference(std::string_view text);
    static std::optional<CellRange> fromA1(std::string_view text) { return fromReference(text); }

    std::string description() const;    // "B2:D4", "B2"; never the sheet
    std::string qualifiedText() const;  // "'Bob''s'!C3"; always quoted
    std::string absoluteText() const;   // "$B$2:$D$4"

    bool isSingleCell() const { return minRow == maxRow && minColumn == maxColumn; }
    CellRef topLeft() const { return {minRow, minColumn}; }
    CellRef bottomRight() const { return {maxRow, maxColumn}; }
    std::pair<std::int64_t, std::int64_t> size() const { return {maxRow - minRow + 1, maxColumn - minColumn + 1}; }

    bool contains(std::int64_t row, std::int64_t column) const;
    bool containsA1(std::string_view text) const;
    bool contains(const CellRange& other) const;
    bool isInside(const CellRange& other) const { return other.contains(*this); }
    bool isDisjoint(const CellRange& other) const;
    bool strictlyContains(const CellRange& other) const { return contains(other) && *this != other; }
    bool isStrictlyInside(const CellRange& other) const { return isInside(other) && *this != other; }

    bool sheetConflicts(const CellRange& other) const;
    std::optional<CellRange> unionWith(const CellRange& other) const;
    std::optional<CellRange> intersection(const CellRange& other) const;

    // nullopt when the result would start above row 1 or left of column 1,
    // or when a bound would overflow.
    std::optional<CellRange> offsetBy(std::int64_t rows, std::int64_t columns) const;
    // In place; a move that offsetBy refuses leaves the range unchanged and returns false.
    bool moveBy(std::int64_t rows, std::int64_t columns);
    CellRange expanded(std::int64_t right, std::int64_t down, std::int64_t left, std::int64_t up) const;
    std::optional<CellRange> inset(std::int64_t right, std::int64_t down, std::int64_t left, std::int64_t up) const;

    // Empty lists for a range whose maximum is below its minimum.
    std::vector<std::vector<CellRef>> rowsOfRefs() const;
    std::vector<std::vector<CellRef>> columnsOfRefs() const;
    std::vector<CellRef> allRefs() const;
    std::vector<CellRef> topRowRefs() const;
    std::vector<CellRef> bottomRowRefs() const;
    std::vector<CellRef> leftColumnRefs() const;
    std::vector<CellRef> rightColumnRefs() const;

    bool operator==(const CellRange&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::CellRef> {
    std::size_t operator()(const razad::CellRef& ref) const noexcept;
};
template <>
struct std::hash<razad::RangeBounds> {
    std::size_t operator()(const razad::RangeBounds& bounds) const noexcept;
};
template <>
struct std::hash<razad::CellRange> {
    std::size_t operator()(const razad::CellRange& range) const noexcept;
};

namespace razad {

// A set of ranges (no order, no duplicates), read and written in sqref form.
class MultiCellRange {
public:
    MultiCellRange() = default;
    explicit MultiCellRange(std::vector<CellRange> ranges);

    // Space-separated range texts; nullopt when any piece fails. "" gives an empty set.
    static std::optional<MultiCellRange> parseRanges(std::string_view sqref);

    const std::unordered_set<CellRange>& ranges() const { return ranges_; }
    bool empty() const { return ranges_.empty(); }

    // Adds the range unless a member already contains it (sheets not compared);
    // members the new range covers stay.
    void insert(const CellRange& range);
    void insertA1(std::string_view text);
    bool remove(const CellRange& range);
    bool removeA1(std::string_view text);

    bool contains(std::int64_t row, std::int64_t column) const;
    bool containsA1(std::string_view text) const;

    // By minRow, then minColumn, then description text.
    std::vector<CellRange> sortedRanges() const;
    std::string description() const;

    bool operator==(const MultiCellRange&) const = default;

private:
    std::unordered_set<CellRange> ranges_;
};

}  // namespace razad

template <>
struct std::hash<razad::MultiCellRange> {
    std::size_t operator()(const razad::MultiCellRange& set) const noexcept;
};
