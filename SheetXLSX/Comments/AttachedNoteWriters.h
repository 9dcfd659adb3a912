#pragma once

#include "SheetXLSX/Writing/NotePlans.h"

namespace sheetxlsx {

// The note planning's writers (threaded comments with their placeholders,
// the legacy drawing check, the persons part), from this folder.
const WorkbookWriter::NoteWriters& attachedNoteWriters();

}  // namespace sheetxlsx
