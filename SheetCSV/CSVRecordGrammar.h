#pragma once

// The record grammar, as a template for any visitor with field() and
// endRecord(), so that the large reads' visitors are called without a
// virtual call for each field.
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace razad::csvread {

// The UTF-8 form of a scalar, for matching in UTF-8 text byte by byte (a
// lead byte never occurs inside another character, so a byte match at any
// position is a whole-character match).
inline std::string utf8Of(char32_t scalar) {
    std::string out;
    appendUTF8(out, scalar);
    return out;
}

// Where a parse ended: between records or inside one, and the offset just
// past the line break that ended the last whole record (0 when none did).
struct ParseEnd {
    bool betweenRecords = true;
    std::size_t recordsEnd = 0;
};

// The record grammar for any visitor with field() and endRecord(): for the
// final visitors of the large reads, which pass over the text twice, the
// calls are made without a virtual call for each field.
// The longest copy of a field a sheet needs: four bytes for each unit a
// cell holds, and one more.
inline constexpr std::size_t cellKeptBytes = 4 * 32767 + 4;

template <typename Visitor>
ParseEnd parseWith(std::string_view text, char32_t delimiterScalar, char32_t quoteScalar, Visitor& visitor,
                   std::size_t keptBytes = std::string::npos) {
    const std::string delimiter = utf8Of(delimiterScalar), quote = utf8Of(quoteScalar);
    const char d0 = delimiter[0], q0 = quote[0];
    const char* const base = text.data();
    const std::size_t size = text.size();
    const auto matches = [&](std::size_t at, const std::string& what) {
        return at + what.size() <= size && base[at] == what[0] &&
               (what.size() == 1 || std::memcmp(base + at, what.data(), what.size()) == 0);
    };

    // The field is a span of the text until a piece arrives that does not
    // follow on (a doubled quote, text after a closing quote); then a copy,
    // of at most keptBytes (for a sheet, cellKeptBytes: more UTF-16 units
    // than a cell holds, however wide its characters, so that the copy's cut
    // is the field's).
    std::size_t spanStart = 0, spanEnd = 0;
    bool copied = false;
    std::string scratch;
    bool inQuotes = false, fieldStarted = false, recordStarted = false;
    std::int64_t column = 0;
    const auto fieldEmpty = [&] { return copied ? scratch.empty() : spanStart == spanEnd; };
    const auto append = [&](std::size_t at, std::size_t length) {
        if (!copied) {
            if (spanStart == spanEnd) {
                spanStart = at;
                spanEnd = at + length;
                return;
            }
            if (spanEnd == at) {
                spanEnd += length;
                return;
            }
            scratch.assign(base + spanStart, std::min(spanEnd - spanStart, keptBytes));
            copied = true;
        }
        // A copy past what any cell keeps would only be cut again.
        if (scratch.size() < keptBytes) scratch.append(base + at, std::min(length, keptBytes - scratch.size()));
    };
    const auto emitField = [&] {
        ++column;
        visitor.field(copied ? std::string_view(scratch) : std::string_view(base + spanStart, spanEnd - spanStart),
                      column);
        copied = false;
        scratch.clear();
        spanStart = spanEnd = 0;
        fieldStarted = false;
    };
    const auto characterLength = [&](std::size_t at) -> std::size_t {
        const auto lead = static_cast<unsigned char>(base[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return std::min(length, size - at);
    };

    std::size_t at = 0, recordsEnd = 0;
    while (at < size) {
        const char c = base[at];
        if (inQuotes) {
            if (c == q0 && matches(at, quote)) {
                if (matches(at + quote.size(), quote)) {
                    append(at, quote.size());
                    at += 2 * quote.size();
                } else {
                    inQuotes = false;
                    at += quote.size();
                }
                continue;
            }
            // Runs of ordinary bytes inside quotes go in at once.
            std::size_t end = at + 1;
            while (end < size && base[end] != q0) ++end;
            append(at, end - at);
            at = end;
            continue;
        }
        if (c == q0 && !fieldStarted && fieldEmpty() && matches(at, quote)) {
            inQuotes = fieldStarted = recordStarted = true;
            at += quote.size();
            continue;
        }
        if (c == d0 && matches(at, delimiter)) {
            emitField();
            recordStarted = true;
            at += delimiter.size();
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (recordStarted || fieldStarted || !fieldEmpty()) emitField();
            column = 0;
            copied = false;
            scratch.clear();
            spanStart = spanEnd = 0;
            fieldStarted = recordStarted = false;
            at += (c == '\r' && at + 1 < size && base[at + 1] == '\n') ? 2 : 1;
            recordsEnd = at;
            if (!visitor.endRecord()) return {true, recordsEnd};
            continue;
        }
        // An ordinary character; a run of bytes that cannot start anything goes in at once.
        std::size_t end = at + characterLength(at);
        while (end < size) {
            const char n = base[end];
            if (n == d0 || n == q0 || n == '\r' || n == '\n') break;
            ++end;
        }
        append(at, end - at);
        fieldStarted = recordStarted = true;
        at = end;
    }
    if (recordStarted || fieldStarted || inQuotes || !fieldEmpty()) {
        emitField();
        visitor.endRecord();
        return {false, recordsEnd};
    }
    return {true, recordsEnd};
}

// The grammar of parseWith without the fields' texts, for a delimiter and a
// quote of one byte each: the visitor's cell(column) is called for each
// field that holds text and endRecord() at each record's end, as parseWith
// would call field() and endRecord(), and where it ends is the same. Fields
// that are only counted need no span or copy, and a quoted run is passed in
// one memchr.
template <typename Visitor>
ParseEnd scanWith(std::string_view text, char delimiter, char quote, Visitor& visitor) {
    bool special[256] = {};
    special[static_cast<unsigned char>(delimiter)] = special[static_cast<unsigned char>(quote)] = true;
    special[static_cast<unsigned char>('\r')] = special[static_cast<unsigned char>('\n')] = true;
    const char* const base = text.data();
    const std::size_t size = text.size();
    bool inQuotes = false, fieldStarted = false, recordStarted = false, holdsText = false;
    std::int64_t column = 0;
    std::size_t at = 0, recordsEnd = 0;
    while (at < size) {
        if (inQuotes) {
            const void* found = std::memchr(base + at, quote, size - at);
            const std::size_t end = found ? std::size_t(static_cast<const char*>(found) - base) : size;
            holdsText = holdsText || end > at;
            at = end;
            if (at == size) break;
            if (at + 1 < size && base[at + 1] == quote) {
                holdsText = true;
                at += 2;
            } else {
                inQuotes = false;
                ++at;
            }
            continue;
        }
        const char c = base[at];
        if (c == quote && !fieldStarted && !holdsText) {
            inQuotes = fieldStarted = recordStarted = true;
            ++at;
            continue;
        }
        if (c == delimiter) {
            ++column;
            if (holdsText) visitor.cell(column);
            holdsText = fieldStarted = false;
            recordStarted = true;
            ++at;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (holdsText) visitor.cell(column + 1);
            column = 0;
            holdsText = fieldStarted = recordStarted = false;
            at += (c == '\r' && at + 1 < size && base[at + 1] == '\n') ? 2 : 1;
            recordsEnd = at;
            if (!visitor.endRecord()) return {true, recordsEnd};
            continue;
        }
        // An ordinary character (a quote that opens nothing among them), and
        // the run of bytes after it that cannot start anything.
        std::size_t end = at + 1;
        while (end < size && !special[static_cast<unsigned char>(base[end])]) ++end;
        holdsText = fieldStarted = recordStarted = true;
        at = end;
    }
    if (recordStarted || fieldStarted || inQuotes || holdsText) {
        if (holdsText) visitor.cell(column + 1);
        visitor.endRecord();
        return {false, recordsEnd};
    }
    return {true, recordsEnd};
}

}  // namespace razad::csvread
