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

// The most UTF-16 code units a sheet name may have in this format.
inline constexpr std::int64_t maximumSheetNameLength = 31;

// The XML declaration and one line feed (56 bytes) that begin every generated part.
inline constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Text from a file or a caller as XML element text or attribute value: invalid
// UTF-8 becomes U+FFFD and the non-characters U+FFFE and U+FFFF are dropped
// (no XML document may hold them), then the markup characters are escaped and
// control characters dropped as XML::escape and XML::escapeAttribute do.
std::string xmlText(std::string_view text);
std::string xmlAttributeValue(std::string_view text);
// The same for the texts a file carries with _xHHHH_ escapes (cell text,
// shared strings, notes, sheet and defined names): control characters other
// than tab and line breaks and a literal "_x0041_" are escaped first, so
// they come back as they were rather than being dropped or decoded.
std::string xstringText(std::string_view text);
std::string xstringAttributeValue(std::string_view text);

// The longest beginning of the text that holds at most `units` UTF-16 code
// units (the unit in which the format's length limits count) and ends
// between two user-perceived characters.
std::string_view prefixWithinUTF16(std::string_view text, std::int64_t units);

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
