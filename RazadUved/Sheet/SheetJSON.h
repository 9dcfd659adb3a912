#pragma once

#include "RazadUved/Sheet/CanvasGeometry.h"
#include "RazadUved/Sheet/SheetRecords.h"

#include <string>
#include <string_view>

// The JSON forms of the sheet records that have one. A point is
// {"x":…,"y":…}, a rectangle {"origin":{…},"width":…,"height":…}, a sheet
// state the bare string of its raw value ("veryHidden").
//
// Encoding refuses a NaN or infinite number, which JSON cannot hold
// (SheetError, invalidWorkbook). Decoding reads standard JSON text (RFC 8259,
// UTF-8), requires every key of the record, ignores other keys and fails with
// SheetError (malformedPart, the record's name as path) on anything else:
// malformed text, a missing key, a value of the wrong type, an unknown state.
// Nesting deeper than 64 levels is refused rather than followed.
namespace razad {

std::string jsonText(const CanvasPoint& point);
std::string jsonText(const CanvasRect& rect);
std::string jsonText(SheetState state);

CanvasPoint decodeCanvasPoint(std::string_view json);
CanvasRect decodeCanvasRect(std::string_view json);
SheetState decodeSheetState(std::string_view json);

}  // namespace razad
