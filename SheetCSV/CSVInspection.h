#pragma once

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/Inspection.h"

namespace razad {

// The quick inspection of delimited text: no decoding, no parsing. The rows
// are the line feeds in the raw bytes, plus one when the text is not empty
// and does not end in a line feed (quotes are not honoured, and carriage
// returns alone do not count). One sheet "Sheet1", one part of the input's
// size. Never fails on any bytes.
WorkbookSummary inspectDelimitedText(ByteView bytes);
// The same over a source, read in windows of 1 MiB; its read failures are thrown.
WorkbookSummary inspectDelimitedText(const ByteSource& source);

}  // namespace razad
