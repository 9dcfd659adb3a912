#pragma once

#include "RazadUved/Model/CellValue.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace orvel {

// What a typed text stores, tried in order on the text trimmed of white space
// and line breaks: nothing for an empty text (the value goes); a formula for
// "=" followed by more (parsed in the xlsx dialect, kept as written when it
// does not parse); an integer for an optional sign and ASCII digits that fit
// 64 bits; a decimal for any other number in the "C" locale's form; TRUE or
// FALSE in any letter case; else the trimmed text. A lone "=" is text.
std::optional<razad::CellValue> parseCellInput(const QString& text);

// The text a value shows: numbers in full (whole ones below 1e15 without a
// fraction), TRUE/FALSE, dates and times in ISO form, a formula's cached
// result or else its display text, the runs of rich text joined.
QString cellDisplayText(const razad::CellValue& value);

// The display cache's key of a cell: "sheet:row:column", the sheet counted
// from 0, row and column from 1 (B3 of the first sheet is "0:3:2").
QString displayCacheKey(std::int64_t sheet, std::int64_t row, std::int64_t column);

}  // namespace orvel
