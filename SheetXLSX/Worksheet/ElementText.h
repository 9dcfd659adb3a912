#pragma once

#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/XML/XMLEscape.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Attribute appenders of the worksheet-side writers. Values pass through
// xmlAttributeValue, so text from any source (invalid UTF-8, line breaks,
// control characters) still gives a well-formed part that reads back the same.
namespace sheetxlsx::element {

inline void text(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += xmlAttributeValue(value);
    out += '"';
}
inline void text(std::string& out, std::string_view name, const std::string& value) {
    text(out, name, std::string_view(value));
}
inline void text(std::string& out, std::string_view name, const char* value) {
    text(out, name, std::string_view(value));
}
inline void text(std::string& out, std::string_view name, const std::optional<std::string>& value) {
    if (value) text(out, name, *value);
}
// A value the writer made itself (numbers, enum names, A1 texts).
inline void raw(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}
inline void integer(std::string& out, std::string_view name, std::optional<std::int64_t> value) {
    if (value) raw(out, name, std::to_string(*value));
}
inline void number(std::string& out, std::string_view name, std::optional<double> value) {
    if (value) raw(out, name, razad::XML::number(*value));
}
// name="1" when true, nothing when false.
inline void flag(std::string& out, std::string_view name, bool value) {
    if (value) raw(out, name, "1");
}
// name="1" or name="0", always.
inline void bit(std::string& out, std::string_view name, bool value) { raw(out, name, value ? "1" : "0"); }

// <name>text</name>, the text escaped.
inline void child(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += '>';
    out += xmlText(value);
    out += "</";
    out += name;
    out += '>';
}

}  // namespace sheetxlsx::element
