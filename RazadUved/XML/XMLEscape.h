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

// The "_xHHHH_" escapes of spreadsheet text.
namespace OOXMLEscape {

// U+0001...U+001F become _xhhhh_; an "_" that would otherwise read as the
// start of an escape becomes _x005f_, so decode(encode(t)) == t.
std::string encode(std::string_view text);
// _xHHHH_ (hex, either case) becomes its scalar; anything else stays as written.
std::string decode(std::string_view text);

}  // namespace OOXMLEscape

}  // namespace razad
