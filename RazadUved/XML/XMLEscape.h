#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

// Escaping for the XML the library writes. Pure functions; UTF-8 in and out.
namespace XML {

// Element text: & < > " escaped, a carriage return written as &#13; (a reader
// would turn it into a line feed), tab and line feed kept, other control
// characters below U+0020 dropped.
std::string escape(std::string_view text);
// Attribute values: as escape(), and tab, line feed and carriage return written
// as &#9; &#10; &#13;, since a reader turns them into spaces.
std::string escapeAttribute(std::string_view text);

// " name=\"value\"" (the value escaped), or empty when absent.
std::string attribute(std::string_view name, const std::optional<std::string>& value);
std::string integerAttribute(std::string_view name, std::optional<std::int64_t> value);
// " name=\"1\"" when true, empty when false.
std::string flagAttribute(std::string_view name, bool value);

// Integers below 1e15 without fraction ("3", "-2", "0" for -0.0); otherwise
// the shortest text that reads back to the same double.
std::string number(double value);

// Whether text needs xml:space="preserve": its first or last byte lies outside 33...126.
bool needsSpacePreserve(std::string_view text) noexcept;

}  // namespace XML

// The "_xHHHH_" escapes of spreadsheet text: how a file carries characters
// that XML cannot (control characters, U+FFFE, U+FFFF), and a literal
// "_x0041_", in cell text, shared strings, notes and names.
namespace OOXMLEscape {

// Control characters U+0000...U+001F and U+FFFE, U+FFFF become _xHHHH_ (upper
// case, as most readers expect); an "_" that would otherwise read as the
// start of an escape becomes _x005F_,
// so decode(encode(t)) == t. For names that keep no line breaks (table
// columns).
std::string encode(std::string_view text);
// As encode(), but tab, line feed and carriage return stay as they are: XML
// element text carries them.
std::string encodeText(std::string_view text);
// Whether encodeText would change the text; a quick scan that lets the
// common text go without a copy.
bool textNeedsEncoding(std::string_view text) noexcept;
// _xHHHH_ (hex, either case) becomes its scalar; anything else stays as written.
std::string decode(std::string_view text);
// decode() in place; text without "_x" is left untouched at the cost of one scan.
void decodeInPlace(std::string& text);

}  // namespace OOXMLEscape

}  // namespace razad
