#include "SheetXLSX/Package/PackageExtensions.h"

namespace sheetxlsx {

const PackageExtensions& PackageExtensions::standard() {
    // No reader of these parts is in this build yet: they travel as kept parts.
    static const PackageExtensions none;
    return none;
}

}  // namespace sheetxlsx
