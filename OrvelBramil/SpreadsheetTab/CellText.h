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

// The text a value shows, which is also what a copy and the agent get:
// integers in full (they are exact), other numbers as readableNumberText,
// TRUE/FALSE, dates and times in ISO form, a formula's cached result or else
// its display text, the runs of rich text joined.
QString cellDisplayText(const razad::CellValue& value);

// A number as a person reads it: rounded to 15 significant digits, without
// trailing zeros; plain ("4.2", "0.0001", "1000000000000000") while that adds
// at most 20 zeros and invents no whole digits the rounding dropped, else
// "1.15292150460685E+18", "1E-25". Zero of either sign is "0". Never depends
// on the process locale. Files keep the exact number; this is only its text.
QString readableNumberText(double value);

// The display cache's key of a cell: "sheet:row:column", the sheet counted
// from 0, row and column from 1 (B3 of the first sheet is "0:3:2").
QString displayCacheKey(std::int64_t sheet, std::int64_t row, std::int64_t column);

}  // namespace orvel
