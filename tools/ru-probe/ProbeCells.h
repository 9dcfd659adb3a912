#pragma once

#include <filesystem>
#include <string>

namespace razad::probe {

// Every cell with a value of an xlsx or xlsm file, as lines of tab-separated
// fields, sheet by sheet in workbook order and row by row:
//   SHEET<TAB>REF<TAB>KIND<TAB>TEXT
// KIND is number, text, bool, date, time, duration, error or formula; a
// number is its shortest round-trip text, a date or time its ISO form, a
// duration its seconds, a formula "=" and its text followed by a tab and the
// cached value's KIND and TEXT ("-" and "-" without one). Sheet names and
// texts are escaped as the sax lines escape text. `streamed` reads through
// the streaming reader (no phonetic text, shared-formula followers give their
// cached values) instead of reading the whole workbook. The input is probed
// first as `inspect` does; another format fails with the library's "no codec"
// sentence. Fails with SheetError.
std::string cellsText(const std::filesystem::path& file, bool streamed);

}  // namespace razad::probe
