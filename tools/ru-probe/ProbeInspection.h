#pragma once

#include "RazadUved/IO/Inspection.h"

#include <filesystem>
#include <string>

namespace razad::probe {

// The inspection of a file through probeCodecs(): an unopenable input fails
// with its sentence, one nothing recognises with "unrecognized format", a
// format whose codec this program does not link with the library's "no
// codec" sentence. Fails with SheetError.
WorkbookSummary inspectFile(const std::filesystem::path& file, const InspectOptions& options);

// The summary as lines of tab-separated fields, stable for comparing readers:
//   format<TAB>xlsx
//   application<TAB>Microsoft Excel      ("-" when the file names none)
//   version<TAB>16.0300                  ("-" when the file names none)
//   partCount<TAB>12
//   expandedBytes<TAB>34567
//   sheet<TAB>name<TAB>grid|other<TAB>declaredRange<TAB>declaredCellCount<TAB>countedCellCount<TAB>rowCount<TAB>tableCount<TAB>partBytes
// one sheet line per sheet in workbook order, "-" for an absent field, the
// name escaped as the sax lines escape text.
std::string inspectionText(const WorkbookSummary& summary);

}  // namespace razad::probe
