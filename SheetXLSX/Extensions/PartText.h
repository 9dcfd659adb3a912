#pragma once

// The attribute readings and colour writing the attached-part code shares
// with the rest of the codec.
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Writing/StyleElements.h"

