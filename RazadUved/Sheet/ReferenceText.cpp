#include "RazadUved/Sheet/ReferenceText.h"

#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Precondition.h"

#include <unicode/uchar.h>

namespace razad {
namespace {

bool isNumeric(char32_t c) { return u_getNumericValue(UChar32(c)) != U_NO_NUMERIC_VALUE; }

std::optional<std::string> absolutePart(std::string_view piece) {
    const auto parts = splitA1Text(piece);
    if (!parts || (!parts->letters && !parts->digits)) return std::nullopt;
    std::string out;
    if (parts->letters) out += "$" + *parts->letters;
    if (parts->digits) out += "$" + *parts->digits;
    return out;
}

}  // namespace

std::string referenceSheetName(std::string_view name) {
    const bool bare = !name.empty() && !sheetNameNeedsQuotes(name) && !isNumeric(text::scalars(name).front()) &&
                      !CellRef::fromA1(name) && !splitA1Text(name);
    return bare ? std::string(name) : quotedSheetName(name);
}

std::string quotedSheetName(std::string_view name) {
    std::string out = "'";
    for (char c : name) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

std::string a1Text(std::int64_t row, std::int64_t column) { return CellRef{row, column}.a1Text(); }

std::string absoluteText(const CellRef& ref) {
    return "$" + columnLetters(ref.column) + "$" + std::to_string(ref.row);
}

std::optional<std::string> absoluteReferenceText(std::string_view text) {
    const auto pieces = text::splitKeepingEmpty(text, ':');
    if (pieces.size() > 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto part = absolutePart(pieces[i]);
        if (!part) return std::nullopt;
        if (i > 0) out += ":";
        out += *part;
    }
    return out;
}

CellRef offset(const CellRef& ref, std::int64_t rows, std::int64_t columns) {
    return {precondition::add(ref.row, rows, "the moved row"),
            precondition::add(ref.column, columns, "the moved column")};
}

std::string columnLetters(const CellRef& ref) { return columnLetters(ref.column); }

std::string columnLettersRequiringPositive(std::int64_t column) {
    precondition::requirePositive(column, "column");
    return columnLetters(column);
}

std::optional<std::string> columnLettersIfValid(std::int64_t column) {
    if (column < 1 || column > maxLetterColumn) return std::nullopt;
    return columnLetters(column);
}

std::optional<std::vector<std::string>> columnLettersFromTo(std::string_view first, std::string_view last) {
    const auto from = CellRef::columnIndex(first);
    const auto to = CellRef::columnIndex(last);
    if (!from || !to) return std::nullopt;
    return columnLetters(*from, *to);
}

}  // namespace razad
