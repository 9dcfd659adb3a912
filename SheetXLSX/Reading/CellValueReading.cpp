#include "SheetXLSX/Reading/CellValueReading.h"

#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/Decimal.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/SharedStrings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace sheetxlsx {

using razad::CellValue;
using razad::Decimal;

namespace {

// A date, time or duration read from `serial` keeps that serial when its
// fields (whole milliseconds; no 29 February 1900) do not give it back bit
// for bit, so that a copy writes the number the file held.
CellValue keepingExactSerial(const razad::DateEpoch& epoch, CellValue value, double serial) {
    const auto back = razad::serialOfCellValue(epoch, value);
    if (back && std::bit_cast<std::uint64_t>(*back) == std::bit_cast<std::uint64_t>(serial)) return value;
    return value.keepingSerial(serial);
}

// The number itself, as a cell without a date format holds it: a whole
// number, else the decimal the text names (every text the decimal grammar
// takes is a complete double too); one past the largest double (producers
// write DBL_MAX rounded up) is the largest, and the caller is told. Other
// double texts ("inf") are what a double makes of them, an infinity being
// #NUM!.
std::optional<CellValue> plainNumber(std::string_view text, NumberNotes* notes) {
    if (const auto integer = parseInteger(text)) return CellValue::integer(*integer);
    bool beyond = false;
    if (const auto decimal = Decimal::parseNearest(text, beyond); decimal && !decimal->isNaN()) {
        if (beyond && notes) notes->pastLargest = true;
        return CellValue::number(*decimal);
    }
    const auto x = parseDouble(text);
    if (!x) return std::nullopt;
    if (!std::isfinite(*x) && notes) notes->notFinite = true;
    return CellValue::fromDouble(*x);
}

// A date cell's value: the date, time or duration its text names; a text
// that names none ("2024-02-30", "notadate") keeps what it says, as text,
// and the caller is told.
std::optional<CellValue> dateValue(std::string_view vText, NumberNotes* notes) {
    if (auto value = razad::parseISOCellValue(vText)) return value;
    if (trimmedCellText(vText, true).empty()) return std::nullopt;
    if (notes) notes->dateKeptAsText = true;
    return textValue(std::string(vText));
}

// Under a date, time or elapsed-time format a number is the day serial the
// format shows, while the calendar holds it: a serial below 0 or past
// 9999-12-31 names no day of the file's calendar (Excel shows "###",
// LibreOffice the number or a day of its own making), and an elapsed time
// past what milliseconds count names no duration. Those stay the number the
// file wrote, which a copy writes back and the format shows as "###".
std::optional<CellValue> temporalValue(const PlainValueContext& context, StylesParser::NumericKind kind, double x) {
    if (kind == StylesParser::NumericKind::duration) {
        const auto duration = razad::durationFromSerial(x);
        if (!duration) return std::nullopt;
        return keepingExactSerial(context.epoch, CellValue::duration(*duration), x);
    }
    if (!razad::serialInCalendar(context.epoch, x)) return std::nullopt;
    auto value = razad::dateTimeFromSerial(context.epoch, x);
    if (!value) return std::nullopt;
    // The 1904 system's day 0 is 1 January 1904: a format that shows a
    // day shows it, one of hours alone a time.
    if (kind == StylesParser::NumericKind::date && !context.epoch.isSystem1900() &&
        value->kind() == CellValue::Kind::time) {
        value = CellValue::date(razad::CivilDateTime{context.epoch.origin, *value->timeValue()});
    }
    return keepingExactSerial(context.epoch, std::move(*value), x);
}

std::optional<CellValue> numericValue(const PlainValueContext& context, std::string_view vText,
                                      std::int64_t styleIndex, NumberNotes* notes) {
    const std::string_view text = trimmedCellText(vText, true);
    if (text.empty()) return std::nullopt;
    const auto kind = context.styles.numericKind(styleIndex);
    if (kind != StylesParser::NumericKind::plain) {
        if (const auto x = parseDouble(text)) {
            if (auto value = temporalValue(context, kind, *x)) return value;
        }
    }
    if (auto number = plainNumber(text, notes)) return number;
    // A number cell whose text is no number ("0x1p3", "12 kg") keeps what
    // it says, as text, and the caller is told.
    if (notes) notes->keptAsText = true;
    return textValue(std::string(vText));
}

}  // namespace

CellKind cellKindOf(std::string_view type) noexcept {
    if (type.size() == 1) {
        switch (type[0]) {
        case 's': return CellKind::sharedString;
        case 'e': return CellKind::error;
        case 'b': return CellKind::boolean;
        case 'd': return CellKind::date;
        default: return CellKind::number;
        }
    }
    if (type == "str") return CellKind::text;
    if (type == "inlineStr") return CellKind::inlineString;
    return CellKind::number;
}

CellAttributes cellAttributes(const razad::XMLAttributes& attributes) noexcept {
    CellAttributes read;
    for (const auto& item : attributes) {
        const std::string_view name = item.first;
        if (name.size() == 1) {
            switch (name[0]) {
            case 'r': read.referenceItem = &item; break;
            case 't': read.kind = cellKindOf(item.second); break;
            case 's': read.style = parseInteger(item.second).value_or(0); break;
            default: break;
            }
        } else if (name == "cm") {
            read.cellMetadataItem = &item;
        } else if (name == "vm") {
            read.valueMetadataItem = &item;
        }
    }
    return read;
}

std::optional<CellValue> plainCellValue(const PlainValueContext& context, CellKind kind, std::string_view vText,
                                        std::int64_t styleIndex, std::int64_t* sharedIndex, NumberNotes* notes) {
    switch (kind) {
    case CellKind::sharedString: {
        const auto index = sharedStringIndex(vText, context.sst.size(), context.sstIndices);
        if (!index) return std::nullopt;
        if (sharedIndex) *sharedIndex = *index;
        return context.sst[static_cast<std::size_t>(*index)];
    }
    case CellKind::number: return numericValue(context, vText, styleIndex, notes);
    case CellKind::inlineString: return std::nullopt;
    case CellKind::text: return textValue(std::string(vText));
    case CellKind::error: return CellValue::error(std::string(vText));
    case CellKind::boolean: return CellValue::boolean(trimmedCellText(vText, false) == "1");
    case CellKind::date: return dateValue(vText, notes);
    }
    return std::nullopt;
}

std::optional<std::int64_t> sharedStringIndex(std::string_view vText, std::size_t count,
                                              const std::vector<std::int64_t>* indices) noexcept {
    const auto index = parseInteger(trimmedCellText(vText, false));
    if (!index || *index < 0) return std::nullopt;
    if (indices) {
        const auto found = std::lower_bound(indices->begin(), indices->end(), *index);
        if (found == indices->end() || *found != *index) return std::nullopt;
        const auto place = static_cast<std::int64_t>(found - indices->begin());
        return place < static_cast<std::int64_t>(count) ? std::optional(place) : std::nullopt;
    }
    if (*index >= static_cast<std::int64_t>(count)) return std::nullopt;
    return index;
}

std::optional<razad::CellRef> cellRefFromA1(std::string_view text) {
    const auto position = cellPositionFromA1(text);
    if (!position || position->row > razad::maxSheetRow || position->column > razad::maxLetterColumn) return std::nullopt;
    return position;
}

std::optional<razad::CellRef> cellPositionFromA1(std::string_view text) {
    // Past these the value stays put: far beyond the grid, and no step overflows.
    constexpr std::int64_t columnCeiling = (INT64_MAX - 26) / 26;
    constexpr std::int64_t rowCeiling = (INT64_MAX - 9) / 10;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    const std::size_t lettersFrom = i;
    std::int64_t column = 0;
    for (; i < text.size(); ++i) {
        const char lower = static_cast<char>(text[i] | 0x20);
        if (lower < 'a' || lower > 'z') break;
        column = std::min(columnCeiling, column * 26 + (lower - 'a' + 1));
    }
    if (i == lettersFrom) return std::nullopt;
    if (i < text.size() && text[i] == '$') ++i;
    const std::size_t digitsFrom = i;
    std::int64_t row = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) row = std::min(rowCeiling, row * 10 + (text[i] - '0'));
    if (i == digitsFrom || i != text.size() || row < 1) return std::nullopt;
    return razad::CellRef{row, column};
}

}  // namespace sheetxlsx
