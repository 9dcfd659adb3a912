/*
 * Turns A1 cell and range texts into numeric, 1-based rows and columns and back, and does the
 * rectangle arithmetic on them. A range text goes through splitSheetQualifier, then
 * CellRange::parseBody, which cuts it at the colon and hands each piece to splitA1Text;
 * fromReference accepts the bounds when all four are there and in order. CellRef::fromA1 reads a
 * single cell on its own path, with a row limit. The rectangle operations return new values, apart
 * from moveBy. MultiCellRange keeps such ranges in a hash set, so its text output is sorted first
 * to come out the same each time.
 */
#include "RazadUved/Model/CellAddress.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

#include <algorithm>

namespace razad {
namespace {

bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives nullopt on overflow, so that offsetBy can refuse a move instead of wrapping round.
std::optional<std::int64_t> add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// Clamps where add refuses. A sum can pass the top only when b is positive and the bottom only
// when b is negative, so the sign of b picks the limit.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
    return out;
}

}  // namespace

std::string columnLetters(std::int64_t column) {
    std::string out;
    // n − 1 on INT64_MIN is unreachable: only positive numbers enter the loop.
    while (column > 0) {
        // The letters are a base-26 count without a zero, hence the "− 1" both here and in the
        // division. For 28, 27 % 26 = 1 gives B and 27 / 26 = 1 leaves 1, which gives A in front:
        // "AB". For 26, 25 gives Z and 25 / 26 = 0 ends the loop; without the "− 1" Z would have
        // no number of its own.
        out.insert(out.begin(), char('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return out;
}

std::vector<std::string> columnLetters(std::int64_t first, std::int64_t last) {
    std::vector<std::string> out;
    first = std::max<std::int64_t>(first, 1);
    for (std::int64_t c = first; c <= last; ++c) {
        out.push_back(columnLetters(c));
        // Leaves before ++c would overflow; c <= last cannot end the loop when last is INT64_MAX.
        if (c == INT64_MAX) break;
    }
    return out;
}

// Inverse of columnLetters for up to three letters: "AB" gives 1 * 26 + 2 = 28, "XFD" gives 16384.
// Columns past columnLimit are accepted too, up to ZZZ.
std::optional<std::int64_t> CellRef::columnIndex(std::string_view letters) {
    const std::string upper = text::upperCased(letters);
    if (upper.empty() || upper.size() > 3) return std::nullopt;
    std::int64_t value = 0;
    for (char c : upper) {
        if (!isUpperLetter(c)) return std::nullopt;
        value = value * 26 + (c - 'A' + 1);
    }
    return value;
}

std::optional<CellRef> CellRef::fromA1(std::string_view input) {
    const std::string upper = text::upperCased(input);
    if (upper.empty()) return std::nullopt;
    int letters = 0;
    std::int64_t column = 0, row = 0;
    bool sawDigit = false;
    for (char c : upper) {
        // A '$' is skipped wherever it stands, so "$b$12" and "B12" read alike. A letter after a
        // digit matches neither branch below and fails the whole text.
        if (c == '$') continue;
        if (isUpperLetter(c) && !sawDigit) {
            if (++letters > 3) return std::nullopt;
            column = column * 26 + (c - 'A' + 1);
        } else if (isDigit(c)) {
            row = row * 10 + (c - '0');
            sawDigit = true;
            // Tested after each digit, so row stays small enough that a long run of digits cannot
            // overflow it. Leading zeros do no harm: "B012" is row 12.
            if (row > maxSheetRow) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // A text without letters or without digits leaves its number at 0 and is refused here, as is
    // "B0".
    if (column < 1 || row < 1) return std::nullopt;
    return CellRef{row, column};
}

std::string CellRef::a1Text() const { return columnLetters(column) + std::to_string(row); }

// Checks the form and leaves the numbers alone: letters first, then digits, with '$' allowed until
// the first digit. "A" and "7" pass with one part missing, and an empty text or a lone "$" passes
// with both missing, so callers must test what they got.
std::optional<A1Parts> splitA1Text(std::string_view input) {
    const std::string upper = text::upperCased(input);
    std::string letters, digits;
    for (char c : upper) {
        if (c == '$') {
            if (!digits.empty()) return std::nullopt;
        } else if (isUpperLetter(c)) {
            if (!digits.empty() || letters.size() == 3) return std::nullopt;
            letters.push_back(c);
        } else if (isDigit(c)) {
            // Ten digits at most, which is what lets parseBody add them up in 64 bits without an
            // overflow check.
            if (digits.size() == 10) return std::nullopt;
            digits.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    A1Parts parts;
    if (!letters.empty()) parts.letters = letters;
    if (!digits.empty()) parts.digits = digits;
    return parts;
}

std::optional<SheetQualifier> splitSheetQualifier(std::string_view text) {
    if (!text.empty() && text.front() == '\'') {
        std::string name;
        std::size_t i = 1;
        while (i < text.size()) {
            // Inside quotes a doubled quote stands for one, and a single quote ends the name and
            // must be followed by '!'. In "'It''s'!A1" the pair after "It" adds one quote and
            // skips two characters; the next quote has '!' behind it, so the rest is "A1". A text
            // that ends before such a quote is refused.
            if (text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    name.push_back('\'');
                    i += 2;
                    continue;
                }
                if (i + 1 < text.size() && text[i + 1] == '!')
                    return SheetQualifier{name, std::string(text.substr(i + 2))};
                return std::nullopt;
            }
            name.push_back(text[i]);
            ++i;
        }
        return std::nullopt;
    }
    // An unquoted name ends at the first '!' and may not be empty or hold a space; a name with
    // spaces needs the quoted form.
    const std::size_t bang = text.find('!');
    if (bang == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(0, bang);
    if (name.empty() || name.find(' ') != std::string_view::npos) return std::nullopt;
    return SheetQualifier{std::string(name), std::string(text.substr(bang + 1))};
}

std::optional<RangeBounds> CellRange::parseBody(std::string_view text) {
    const auto pieces = text::splitKeepingEmpty(text, ':');
    if (pieces.size() > 2) return std::nullopt;
    std::vector<A1Parts> parts;
    for (auto piece : pieces) {
        auto split = splitA1Text(piece);
        if (!split) return std::nullopt;
        parts.push_back(*split);
    }
    // Bit 1 stands for letters and bit 2 for digits: "A1" is 3, "A" is 1, "7" is 2. Both ends must
    // have the same kind, so "A1:B" (3 and 1) fails, and so does "A1:", whose second piece is 0.
    // The reads of second.letters and second.digits further down depend on this check.
    auto kind = [](const A1Parts& p) { return (p.letters ? 1 : 0) | (p.digits ? 2 : 0); };
    if (kind(parts[0]) == 0) return std::nullopt;
    if (parts.size() == 2 && kind(parts[0]) != kind(parts[1])) return std::nullopt;
    const A1Parts& first = parts[0];
    // A single piece serves as both ends, so "B2" reads as B2:B2.
    const A1Parts& second = parts.size() == 2 ? parts[1] : parts[0];
    RangeBounds bounds;
    auto rowOf = [](const std::string& digits) {
        std::int64_t value = 0;  // at most ten digits: no overflow
        for (char c : digits) value = value * 10 + (c - '0');
        return value;
    };
    if (first.letters) {
        bounds.minColumn = CellRef::columnIndex(*first.letters);
        bounds.maxColumn = CellRef::columnIndex(*second.letters);
    }
    if (first.digits) {
        bounds.minRow = rowOf(*first.digits);
        bounds.maxRow = rowOf(*second.digits);
        // Rows are refused here only when 0; the sheet's row limit is not applied, unlike in
        // CellRef::fromA1.
        if (*bounds.minRow == 0 || *bounds.maxRow == 0) return std::nullopt;
    }
    return bounds;
}

std::optional<CellRange> CellRange::fromReference(std::string_view text) {
    std::optional<std::string> sheet;
    std::string body(text);
    // Without a valid qualifier the whole text goes to parseBody, where a leftover '!' or space is
    // no A1 character. "My Sheet!A1" is therefore refused, while "'My Sheet'!A1" reads.
    if (auto qualifier = splitSheetQualifier(text)) {
        sheet = qualifier->sheet;
        body = qualifier->rest;
    }
    auto bounds = parseBody(body);
    if (!bounds || !bounds->minColumn || !bounds->minRow || !bounds->maxColumn || !bounds->maxRow)
        return std::nullopt;
    // Reversed corners such as "D4:B2" are refused, not swapped; fromCorners is the way to build a
    // range from corners in either order.
    if (*bounds->maxRow < *bounds->minRow || *bounds->maxColumn < *bounds->minColumn) return std::nullopt;
    return CellRange{*bounds->minRow, *bounds->minColumn, *bounds->maxRow, *bounds->maxColumn, sheet};
}

CellRange CellRange::fromCorners(CellRef a, CellRef b, std::optional<std::string> sheet) {
    return CellRange{std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row),
                     std::max(a.column, b.column), std::move(sheet)};
}

CellRange CellRange::ofCell(CellRef cell) { return CellRange{cell.row, cell.column, cell.row, cell.column, std::nullopt}; }

std::string CellRange::description() const {
    std::string out = CellRef{minRow, minColumn}.a1Text();
    if (!isSingleCell()) out += ":" + CellRef{maxRow, maxColumn}.a1Text();
    return out;
}

// Doubles each quote in the name, which splitSheetQualifier undoes on reading. Without a sheet the
// plain description comes back, with no quotes or '!'.
std::string CellRange::qualifiedText() const {
    if (!sheet) return description();
    std::string out = "'";
    for (char c : *sheet) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'!" + description();
}

std::string CellRange::absoluteText() const {
    std::string out = "$" + columnLetters(minColumn) + "$" + std::to_string(minRow);
    if (!isSingleCell()) out += ":$" + columnLetters(maxColumn) + "$" + std::to_string(maxRow);
    return out;
}

// Both edges belong to the range. The sheet plays no part here, nor in the range overload or
// isDisjoint; callers who care about it use sheetConflicts.
bool CellRange::contains(std::int64_t row, std::int64_t column) const {
    return minRow <= row && row <= maxRow && minColumn <= column && column <= maxColumn;
}

bool CellRange::containsA1(std::string_view text) const {
    auto ref = CellRef::fromA1(text);
    return ref && contains(ref->row, ref->column);
}

bool CellRange::contains(const CellRange& o) const {
    return minRow <= o.minRow && o.maxRow <= maxRow && minColumn <= o.minColumn && o.maxColumn <= maxColumn;
}

// Two rectangles are apart as soon as one ends before the other begins, in columns or in rows.
bool CellRange::isDisjoint(const CellRange& o) const {
    return maxColumn < o.minColumn || o.maxColumn < minColumn || maxRow < o.minRow || o.maxRow < minRow;
}

// Not symmetric: a sheet on the other range must be matched by the same sheet here, while another
// range without a sheet fits any. Sheet1!A1 accepts A1, but A1 does not accept Sheet1!A1.
// unionWith and intersection rely on this and keep this range's sheet.
bool CellRange::sheetConflicts(const CellRange& o) const { return o.sheet && (!sheet || *sheet != *o.sheet); }

// The smallest rectangle around both, including cells that were in neither: A1 and C3 give A1:C3.
std::optional<CellRange> CellRange::unionWith(const CellRange& o) const {
    if (sheetConflicts(o)) return std::nullopt;
    return CellRange{std::min(minRow, o.minRow), std::min(minColumn, o.minColumn), std::max(maxRow, o.maxRow),
                     std::max(maxColumn, o.maxColumn), sheet};
}

std::optional<CellRange> CellRange::intersection(const CellRange& o) const {
    // With disjoint ranges ruled out, the larger minimum cannot pass the smaller maximum: A1:C3
    // and B2:D4 give B2:C3.
    if (sheetConflicts(o) || isDisjoint(o)) return std::nullopt;
    return CellRange{std::max(minRow, o.minRow), std::max(minColumn, o.minColumn), std::min(maxRow, o.maxRow),
                     std::min(maxColumn, o.maxColumn), sheet};
}

std::optional<CellRange> CellRange::offsetBy(std::int64_t rows, std::int64_t columns) const {
    auto r0 = add(minRow, rows), r1 = add(maxRow, rows), c0 = add(minColumn, columns), c1 = add(maxColumn, columns);
    // Only the minimum corner is held to 1, since the maximum moves by the same amount. C3:D4
    // moved by -2, -2 gives A1:B2; by -3 rows it would start at row 0 and is refused. There is no
    // upper limit other than overflow.
    if (!r0 || !r1 || !c0 || !c1 || *r0 < 1 || *c0 < 1) return std::nullopt;
    return CellRange{*r0, *c0, *r1, *c1, sheet};
}

bool CellRange::moveBy(std::int64_t rows, std::int64_t columns) {
    auto moved = offsetBy(rows, columns);
    if (!moved) return false;
    *this = std::move(*moved);
    return true;
}

CellRange CellRange::expanded(std::int64_t right, std::int64_t down, std::int64_t left, std::int64_t up) const {
    CellRange out = *this;
    out.maxColumn = saturatingAdd(maxColumn, right);
    out.maxRow = saturatingAdd(maxRow, down);
    // -INT64_MIN does not exist in 64 bits, so the largest positive value stands in for it. The
    // left and top edges stop at 1: B2 widened by 5 to the left starts at column A.
    out.minColumn = std::max<std::int64_t>(1, saturatingAdd(minColumn, left == INT64_MIN ? INT64_MAX : -left));
    out.minRow = std::max<std::int64_t>(1, saturatingAdd(minRow, up == INT64_MIN ? INT64_MAX : -up));
    return out;
}

std::optional<CellRange> CellRange::inset(std::int64_t right, std::int64_t down, std::int64_t left, std::int64_t up) const {
    std::int64_t c1, r1, c0, r0;
    if (__builtin_sub_overflow(maxColumn, right, &c1) || __builtin_sub_overflow(maxRow, down, &r1) ||
        __builtin_add_overflow(minColumn, left, &c0) || __builtin_add_overflow(minRow, up, &r0))
        return std::nullopt;
    // Edges that would cross give nullopt: B2:D4 inset by 1 on each side is C3, while by 2 the
    // columns would run from 4 to 2.
    if (c1 < c0 || r1 < r0) return std::nullopt;
    return CellRange{r0, c0, r1, c1, sheet};
}

std::vector<std::vector<CellRef>> CellRange::rowsOfRefs() const {
    std::vector<std::vector<CellRef>> out;
    for (std::int64_t r = minRow; r <= maxRow; ++r) {
        std::vector<CellRef> row;
        for (std::int64_t c = minColumn; c <= maxColumn; ++c) row.push_back({r, c});
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<std::vector<CellRef>> CellRange::columnsOfRefs() const {
    std::vector<std::vector<CellRef>> out;
    for (std::int64_t c = minColumn; c <= maxColumn; ++c) {
        std::vector<CellRef> column;
        for (std::int64_t r = minRow; r <= maxRow; ++r) column.push_back({r, c});
        out.push_back(std::move(column));
    }
    return out;
}

// Row by row, left to right within a row, as rowsOfRefs lists them.
std::vector<CellRef> CellRange::allRefs() const {
    std::vector<CellRef> out;
    for (auto& row : rowsOfRefs()) out.insert(out.end(), row.begin(), row.end());
    return out;
}

namespace {

// The cells of one row (or one column) of the range; none for a range whose
// maximum is below its minimum.
std::vector<CellRef> rowRefs(const CellRange& r, std::int64_t row) {
    std::vector<CellRef> out;
    // The loop tests the columns alone, so without this a range with its rows reversed would still
    // return a row of cells.
    if (r.maxRow < r.minRow) return out;
    for (std::int64_t c = r.minColumn; c <= r.maxColumn; ++c) out.push_back({row, c});
    return out;
}

std::vector<CellRef> columnRefs(const CellRange& r, std::int64_t column) {
    std::vector<CellRef> out;
    // The same guard for the other axis, since the loop here tests the rows alone.
    if (r.maxColumn < r.minColumn) return out;
    for (std::int64_t row = r.minRow; row <= r.maxRow; ++row) out.push_back({row, column});
    return out;
}

}  // namespace

std::vector<CellRef> CellRange::topRowRefs() const { return rowRefs(*this, minRow); }
std::vector<CellRef> CellRange::bottomRowRefs() const { return rowRefs(*this, maxRow); }
std::vector<CellRef> CellRange::leftColumnRefs() const { return columnRefs(*this, minColumn); }
std::vector<CellRef> CellRange::rightColumnRefs() const { return columnRefs(*this, maxColumn); }

// Goes straight into the set: equal ranges collapse, but a range lying inside another stays a
// member, which insert would not have added.
MultiCellRange::MultiCellRange(std::vector<CellRange> ranges) : ranges_(ranges.begin(), ranges.end()) {}

std::optional<MultiCellRange> MultiCellRange::parseRanges(std::string_view sqref) {
    MultiCellRange out;
    for (auto piece : text::splitKeepingEmpty(sqref, ' ')) {
        // Repeated, leading or trailing spaces leave empty pieces, which are passed over instead
        // of failing the text.
        if (piece.empty()) continue;
        auto range = CellRange::fromReference(piece);
        if (!range) return std::nullopt;
        // Bypasses insert on purpose of membership: "A1:B2 A1" keeps both ranges, so a text that
        // is read and written back does not lose the covered one.
        out.ranges_.insert(std::move(*range));
    }
    return out;
}

void MultiCellRange::insert(const CellRange& range) {
    for (const auto& member : ranges_)
        if (member.contains(range)) return;
    ranges_.insert(range);
}

// Text that does not read as a range is ignored, and the caller gets no sign of it.
void MultiCellRange::insertA1(std::string_view text) {
    if (auto range = CellRange::fromReference(text)) insert(*range);
}

// Removes a member equal in bounds and sheet. It does not cut cells out of a larger member:
// removing A1 from a set holding A1:B2 returns false.
bool MultiCellRange::remove(const CellRange& range) { return ranges_.erase(range) > 0; }

bool MultiCellRange::removeA1(std::string_view text) {
    auto range = CellRange::fromReference(text);
    return range && remove(*range);
}

bool MultiCellRange::contains(std::int64_t row, std::int64_t column) const {
    return std::any_of(ranges_.begin(), ranges_.end(), [&](const CellRange& r) { return r.contains(row, column); });
}

bool MultiCellRange::containsA1(std::string_view text) const {
    auto ref = CellRef::fromA1(text);
    return ref && contains(ref->row, ref->column);
}

std::vector<CellRange> MultiCellRange::sortedRanges() const {
    std::vector<std::pair<std::string, CellRange>> keyed;
    // The description is built once for each range, not at every comparison. It settles ties as
    // text, so with the same top left cell "A1:A10" comes before "A1:A2".
    for (const auto& r : ranges_) keyed.emplace_back(r.description(), r);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.minRow != b.second.minRow) return a.second.minRow < b.second.minRow;
        if (a.second.minColumn != b.second.minColumn) return a.second.minColumn < b.second.minColumn;
        return a.first < b.first;
    });
    std::vector<CellRange> out;
    for (auto& entry : keyed) out.push_back(std::move(entry.second));
    return out;
}

// Leaves out the sheets, as CellRange::description does, so reading the text back gives ranges
// without a sheet.
std::string MultiCellRange::description() const {
    std::string out;
    for (const auto& r : sortedRanges()) {
        if (!out.empty()) out.push_back(' ');
        out += r.description();
    }
    return out;
}

}  // namespace razad

std::size_t std::hash<razad::CellRef>::operator()(const razad::CellRef& ref) const noexcept {
    return razad::hashing::all(ref.row, ref.column);
}

std::size_t std::hash<razad::RangeBounds>::operator()(const razad::RangeBounds& b) const noexcept {
    return razad::hashing::all(b.minColumn, b.minRow, b.maxColumn, b.maxRow);
}

std::size_t std::hash<razad::CellRange>::operator()(const razad::CellRange& r) const noexcept {
    // The sheet is hashed because equality compares it; A1 and Sheet1!A1 are separate members of a
    // set.
    return razad::hashing::all(r.minRow, r.minColumn, r.maxRow, r.maxColumn, r.sheet);
}

std::size_t std::hash<razad::MultiCellRange>::operator()(const razad::MultiCellRange& set) const noexcept {
    // Order-independent: the set has no order.
    std::size_t sum = 0;
    for (const auto& r : set.ranges()) sum += std::hash<razad::CellRange>{}(r);
    return sum;
}
