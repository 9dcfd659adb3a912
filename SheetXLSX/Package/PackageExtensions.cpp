/*
 * Hands out the default set of part readers that attachedPartReaders() supplies.
 */
#include "SheetXLSX/Package/PackageExtensions.h"

#include "SheetXLSX/Extensions/AttachedPartReaders.h"

namespace sheetxlsx {

const PackageExtensions& PackageExtensions::standard() {
    return attachedPartReaders();
}

}  // namespace sheetxlsx
