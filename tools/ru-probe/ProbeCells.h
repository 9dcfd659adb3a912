#pragma once

#include "RazadUved/IO/CodecSet.h"

#include <filesystem>
#include <string>

namespace razad::probe {

// The codecs this program reads with: every codec the library has. A new
// format's codec is added here (and linked) and `cells` reads it.
const CodecSet& probeCodecs();

// Every sheet's cells in reading order (sheets in workbook order, then rows,
// then columns), one line each, tab-separated:
//   sheet<TAB>A1<TAB>kind<TAB>value[<TAB>formula]
// kind is text, integer, number, boolean, date, time, duration, formula,
// error or richText; value is the value as text (for a formula its cached
// value, empty when none, then the formula text without "="). Sheet names,
// values and formulas are escaped as the sax lines escape text.
std::string cellLines(const Workbook& workbook);

// The file read through probeCodecs() (format detected, formulas as formulas)
// and its cell lines. Fails with SheetError or the file's read failure.
std::string cellsOfFile(const std::filesystem::path& file);

}  // namespace razad::probe
