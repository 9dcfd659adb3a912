#pragma once

#include "RazadUved/IO/TextEncoding.h"
#include "RazadUved/Model/RawEnum.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace razad {

// The delimiter and quote character of delimited text, each one Unicode scalar.
struct CSVDialect {
    char32_t delimiter = U',';
    char32_t quote = U'"';

    static constexpr CSVDialect csv() noexcept { return {U',', U'"'}; }
    static constexpr CSVDialect tsv() noexcept { return {U'\t', U'"'}; }
    static constexpr CSVDialect semicolon() noexcept { return {U';', U'"'}; }

    bool operator==(const CSVDialect&) const = default;
};

// The terminator written after every record: CR LF or LF. Its raw value is
// the characters themselves; a lone CR names none.
enum class CSVNewline { crlf, lf };

template <>
struct EnumNames<CSVNewline> {
    static constexpr std::array<std::string_view, 2> values{"\r\n", "\n"};
};

// Which fields a write puts in quotes: those that need them (a delimiter,
// quote or line break in the field, a space at either end), or every one.
enum class CSVQuoting { asNeeded, all };

// The form a read found delimited text in, for a write that keeps the file
// as it was: the encoding (with its byte order), whether a byte-order mark
// began it, the delimiter and quote, the first line break outside quotes
// (CR LF when the text has none, or a lone CR), whether a "sep=" line named
// the delimiter, and the quoting: every field when each field of the
// records in the first encodingSampleBytes of text begins with the quote.
struct CSVTextForm {
    TextEncoding encoding = TextEncoding::utf8;
    bool includesBOM = false;
    CSVDialect dialect = CSVDialect::csv();
    CSVNewline newline = CSVNewline::crlf;
    bool separatorLine = false;
    CSVQuoting quoting = CSVQuoting::asNeeded;

    bool operator==(const CSVTextForm&) const = default;
};

// How delimited text is read. Made with no fields named, it takes the
// encoding from a byte-order mark (else UTF-8), the delimiter from a "sep="
// line or by sniffing, keeps every field as text and fails on undecodable bytes.
struct CSVReadOptions {
    std::optional<TextEncoding> encoding;
    std::optional<CSVDialect> dialect;
    bool inferTypes = false;
    std::vector<std::string> dateFormats;  // date patterns tried in order when inferring types
    bool lossy = false;                    // replace undecodable bytes (with a warning) instead of failing

    bool operator==(const CSVReadOptions&) const = default;
};

// How delimited text is written. Made with no fields named: UTF-8 without a
// byte-order mark, comma and double quote, CR LF after every record, no
// "sep=" line, fields quoted as they need, the active sheet, failing on
// unencodable text, dates in ISO form. The whole-sheet write honours every
// field; the streaming writer neither the separator line nor the quoting.
struct CSVWriteOptions {
    TextEncoding encoding = TextEncoding::utf8;
    bool includesBOM = false;
    CSVDialect dialect = CSVDialect::csv();
    CSVNewline newline = CSVNewline::crlf;
    std::optional<std::string> sheet;       // absent: the active sheet
    bool lossy = false;                     // replace unencodable characters (with a warning per cell)
    std::optional<std::string> dateFormat;  // absent: ISO dates
    bool separatorLine = false;             // "sep=" and the delimiter, then the line end, before the records
    CSVQuoting quoting = CSVQuoting::asNeeded;

    bool operator==(const CSVWriteOptions&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::CSVDialect> {
    std::size_t operator()(const razad::CSVDialect& d) const noexcept;
};
template <>
struct std::hash<razad::CSVReadOptions> {
    std::size_t operator()(const razad::CSVReadOptions& o) const noexcept;
};
template <>
struct std::hash<razad::CSVWriteOptions> {
    std::size_t operator()(const razad::CSVWriteOptions& o) const noexcept;
};
