#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/XML/XMLAttributes.h"
#include "SheetXLSX/Reading/StylesPart.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The value of a worksheet cell from its "t" attribute and the text of its
// "v", shared by the whole-sheet and the streaming readers. Pure apart from
// the styles reader's cache (filled beforehand when shared between threads).
namespace sheetxlsx {

struct PlainValueContext {
    const std::vector<razad::CellValue>& sst;
    StylesParser& styles;
    razad::DateEpoch epoch;
    // The part's index of each string of `sst`, ascending, when it holds only
    // those the cells name (SharedStringsRead); null when it holds every one.
    const std::vector<std::int64_t>* sstIndices = nullptr;
};

// A cell's "t" attribute, read once when the cell starts: "s", "inlineStr",
// "str", "e", "b" and "d" have their own kinds; "n", an absent "t" and any
// other text are numbers.
enum class CellKind : std::uint8_t { number, sharedString, inlineString, text, error, boolean, date };
CellKind cellKindOf(std::string_view type) noexcept;

// What the cell readers take from a "c" start tag, in one pass over its
// attributes (valid during the event): the "r" reference text, the kind from
// "t", the format index from "s" (0 when absent or unreadable), and the
// metadata indices "cm" and "vm". Absent attributes are null items, which
// keeps the record small enough to be made without clearing memory per cell.
struct CellAttributes {
    using Item = razad::XMLAttributes::Item;
    const Item* referenceItem = nullptr;
    const Item* cellMetadataItem = nullptr;
    const Item* valueMetadataItem = nullptr;
    CellKind kind = CellKind::number;
    std::int64_t style = 0;

    std::optional<std::string_view> reference() const noexcept { return valueOf(referenceItem); }
    std::optional<std::string_view> cellMetadata() const noexcept { return valueOf(cellMetadataItem); }
    std::optional<std::string_view> valueMetadata() const noexcept { return valueOf(valueMetadataItem); }

private:
    static std::optional<std::string_view> valueOf(const Item* item) noexcept {
        return item ? std::optional(item->second) : std::nullopt;
    }
};
CellAttributes cellAttributes(const razad::XMLAttributes& attributes) noexcept;

// What reading a cell met that its reader reports: a number past the
// largest double, read as the largest; a number cell's text that is no
// number, kept as text; a not-a-number or an infinity ("nan", "-inf"), which
// no cell holds, read as #NUM!; a date cell's text that is no date, kept as
// text.
struct NumberNotes {
    bool pastLargest = false;
    bool keptAsText = false;
    bool notFinite = false;
    bool dateKeptAsText = false;

    bool any() const noexcept { return pastLargest || keptAsText || notFinite || dateKeptAsText; }
};

// By kind: a shared string (its place in `sst` is stored in `sharedIndex`
// when it names one), text, an error, a boolean (true only for "1"), an ISO date
// (parseISOCellValue), or a number, a date or a duration as the cell's
// format says. A number past the largest double is the largest
// (Decimal::parseNearest); a number cell's text that is no number is kept
// as text; "nan" or an infinity is #NUM!; a date cell's text that is no
// date is kept as text; a number under a date or time format that names no
// day of the calendar (below 0, past the calendar) stays the number. Each of
// the four first sets its flag in `notes` when given. None for a
// shared-string index that names no string, an empty number or date, and an
// inline string, which the caller reads from the cell's "is" child.
std::optional<razad::CellValue> plainCellValue(const PlainValueContext& context, CellKind kind, std::string_view vText,
                                               std::int64_t styleIndex, std::int64_t* sharedIndex = nullptr,
                                               NumberNotes* notes = nullptr);

// The place of the shared string a "v" text names among `count` strings, or
// none; with `indices` (the part's index of each string held, ascending),
// among those.
std::optional<std::int64_t> sharedStringIndex(std::string_view vText, std::size_t count,
                                              const std::vector<std::int64_t>* indices = nullptr) noexcept;

// A1 text of one cell ("B12", "$b$12"): letters in either case and digits,
// each after an optional "$". A position past the grid is given as written
// (XFE1 is column 16385: a cell there is dropped by the readers), with the
// letters or digits of a longer text than any position holds saturated;
// none when the text is not of that form or names row 0.
std::optional<razad::CellRef> cellPositionFromA1(std::string_view text);
// The same within row 1,048,576 and column ZZZ (CellRef::fromA1).
std::optional<razad::CellRef> cellRefFromA1(std::string_view text);

}  // namespace sheetxlsx
