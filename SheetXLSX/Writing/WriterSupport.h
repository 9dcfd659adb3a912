#pragma once

#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small shared pieces of the xlsx writers: the declaration every generated
// part starts with, text made safe for XML whatever its source, the queries
// over a sheet's kept fragments, snippet renderers and the order of root
// attributes. Pure functions.
namespace sheetxlsx {

// The XML declaration and one line feed (56 bytes) that begin every generated part.
inline constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Text from a file or a caller as XML element text or attribute value: invalid
// UTF-8 becomes U+FFFD and the non-characters U+FFFE and U+FFFF are dropped
// (no XML document may hold them), then the markup characters are escaped and
// control characters dropped as XML::escape and XML::escapeAttribute do.
std::string xmlText(std::string_view text);
std::string xmlAttributeValue(std::string_view text);

bool hasKeptAutoFilter(const std::vector<razad::XMLFragment>& fragments);
bool hasKeptDataValidations(const std::vector<razad::XMLFragment>& fragments);
bool hasKeptConditionalFormatting(const std::vector<razad::XMLFragment>& fragments);
// The first kept "extLst", or none.
const razad::XMLFragment* keptExtensionList(const std::vector<razad::XMLFragment>& fragments);

// One <mergeCell ref="A1:B2"/> per range ("A1" for a single cell).
std::vector<std::string> mergeCellsXML(const std::vector<razad::CellRange>& ranges);
// One <brk id="N" max="M" man="1"/> per position, in the given order.
std::vector<std::string> pageBreaksXML(const std::vector<std::int64_t>& positions, std::int64_t max);

// True when root attribute `a` is written before `b`: "xmlns" first, then the
// "xmlns:" names, then the rest, each group by ascending text. A strict weak
// order (never true for equal names).
bool rootAttributeOrder(std::string_view a, std::string_view b);

}  // namespace sheetxlsx
