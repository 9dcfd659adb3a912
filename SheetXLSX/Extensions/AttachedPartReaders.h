#pragma once

#include "SheetXLSX/Package/PackageExtensions.h"

namespace sheetxlsx {

// The package reader's readers of notes, threads and persons, pivots,
// drawings, cell metadata and worksheet extension lists, built from the
// part readers of the Comments, Pivots, Drawings and Extensions folders.
const PackageExtensions& attachedPartReaders();

}  // namespace sheetxlsx
