#pragma once

// The record grammar, as a template for any visitor with field() and
// endRecord(), so that the large reads' visitors are called without a
// virtual call for each field; and the two roads beside it that large reads
// take: the parse by runs of a dialect of one byte each, and the scan for
// records' ends that cuts a text into pieces.
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The longest copy of a field a sheet needs: four bytes for each unit a
// cell holds, and one more.
inline constexpr std::size_t cellKeptBytes = 4 * 32767 + 4;

// A field's text as a parse gathers it from the pieces the quotes leave:
// one span of the text while they follow on (a doubled quote, text after a
// closing quote break it); then a copy, of at most keptBytes (for a sheet,
// cellKeptBytes: more UTF-16 units than a cell holds, however wide its
// characters, so that the copy's cut is the field's).
class FieldText {
public:
    FieldText(const char* base, std::size_t keptBytes, std::string& scratch)
        : base_(base), keptBytes_(keptBytes), scratch_(scratch) {}
    void append(std::size_t at, std::size_t length) {
        if (length == 0) return;
        if (!copied_) {
            if (spanStart_ == spanEnd_) {
                spanStart_ = at;
                spanEnd_ = at + length;
                return;
            }
            if (spanEnd_ == at) {
                spanEnd_ += length;
                return;
            }
            scratch_.assign(base_ + spanStart_, std::min(spanEnd_ - spanStart_, keptBytes_));
            copied_ = true;
        }
        // A copy past what any cell keeps would only be cut again.
        if (scratch_.size() < keptBytes_) scratch_.append(base_ + at, std::min(length, keptBytes_ - scratch_.size()));
    }
    bool empty() const { return copied_ ? scratch_.empty() : spanStart_ == spanEnd_; }
    std::string_view text() const {
        return copied_ ? std::string_view(scratch_) : std::string_view(base_ + spanStart_, spanEnd_ - spanStart_);
    }
    void clear() {
        copied_ = false;
        scratch_.clear();
        spanStart_ = spanEnd_ = 0;
    }

private:
    const char* base_;
    std::size_t keptBytes_;
    std::string& scratch_;
    std::size_t spanStart_ = 0, spanEnd_ = 0;
    bool copied_ = false;
};

// The first byte at or after `at` that is `c`, CR or LF; `size` when none.
// Sixteen bytes at a time where the text allows: fields and records run to
// dozens of bytes between such bytes.
inline std::size_t byteOrBreak(const char* base, std::size_t at, std::size_t size, char c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c), returns = _mm_set1_epi8('\r'), feeds = _mm_set1_epi8('\n');
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, wanted), _mm_cmpeq_epi8(bytes, returns)),
                                          _mm_cmpeq_epi8(bytes, feeds));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)))
            return at + std::size_t(__builtin_ctz(mask));
    }
#endif
    for (; at < size; ++at)
        if (const char b = base[at]; b == c || b == '\r' || b == '\n') return at;
    return size;
}

// The record grammar for any visitor with field() and endRecord(), so that
// the large reads' visitors are called without a virtual call for each field.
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

    std::string scratch;
    FieldText field(base, keptBytes, scratch);
    bool inQuotes = false, fieldStarted = false, recordStarted = false;
    std::int64_t column = 0;
    const auto fieldEmpty = [&] { return field.empty(); };
    const auto append = [&](std::size_t at, std::size_t length) { field.append(at, length); };
    const auto emitField = [&] {
        ++column;
        visitor.field(field.text(), column);
        field.clear();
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
            field.clear();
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

// parseWith for a delimiter and a quote of one byte each (and neither a line
// break): the same fields, spans and copies alike, with the same columns and
// records' ends handed to the visitor, and the same end, found by runs
// rather than byte by byte. A field that does not open with the quote runs
// to the next delimiter or line break, whatever quotes it holds.
template <typename Visitor>
ParseEnd parseBytesWith(std::string_view text, char delimiter, char quote, Visitor& visitor,
                        std::size_t keptBytes = std::string::npos) {
    const char* const base = text.data();
    const std::size_t size = text.size();
    std::string scratch;
    std::size_t at = 0, recordsEnd = 0;
    const auto pastBreak = [&](std::size_t p) { return p + (base[p] == '\r' && p + 1 < size && base[p + 1] == '\n' ? 2 : 1); };
    while (at < size) {
        // A record begins: a line break here ends it with no field.
        if (base[at] == '\r' || base[at] == '\n') {
            at = recordsEnd = pastBreak(at);
            if (!visitor.endRecord()) return {true, recordsEnd};
            continue;
        }
        std::int64_t column = 0;
        for (;;) {
            std::string_view field;
            if (at < size && base[at] == quote) {
                FieldText gathered(base, keptBytes, scratch);
                const auto append = [&](std::size_t from, std::size_t length) { gathered.append(from, length); };
                std::size_t from = at + 1;
                for (;;) {
                    const void* found = std::memchr(base + from, quote, size - from);
                    if (!found) {
                        append(from, size - from);
                        at = size;
                        break;
                    }
                    const std::size_t q = std::size_t(static_cast<const char*>(found) - base);
                    append(from, q - from);
                    if (q + 1 < size && base[q + 1] == quote) {
                        append(q, 1);
                        from = q + 2;
                        continue;
                    }
                    // Past the closing quote, the field runs on as text.
                    at = byteOrBreak(base, q + 1, size, delimiter);
                    append(q + 1, at - q - 1);
                    break;
                }
                field = gathered.text();
            } else {
                const std::size_t end = byteOrBreak(base, at, size, delimiter);
                field = std::string_view(base + at, end - at);
                at = end;
            }
            visitor.field(field, ++column);
            if (at >= size) {
                visitor.endRecord();
                return {false, recordsEnd};
            }
            if (base[at] == delimiter) {
                ++at;
                continue;
            }
            at = recordsEnd = pastBreak(at);
            if (!visitor.endRecord()) return {true, recordsEnd};
            break;
        }
    }
    return {true, recordsEnd};
}

// Where records end, as parseWith ends them, found without reading their
// fields: only the quote and the line breaks are looked for, and before a
// quote whether a field begins there (the text's start, a line break or the
// delimiter just before it), which is all that decides whether it opens
// quotes. Much faster than the grammar, so that one thread can cut a large
// text into pieces at records' ends while others read the pieces. Each
// instance scans one text at a time, from a record's start; the text may
// grow between calls.
class RecordEnds {
public:
    RecordEnds(char32_t delimiter, char32_t quote);
    // Whether the ends found are the grammar's: not when the delimiter is
    // the quote, or either one a line break.
    static bool usable(char32_t delimiter, char32_t quote);

    // A new text, whose start is a record's start.
    void restart() { inQuotes_ = false; }
    // The offset just past the next line break outside quotes at or after
    // `at` (CR LF is one), with `at` moved there; npos when the text ends
    // first, `at` then being where the scan resumes once more text follows
    // on the same text: a CR, a quote or part of one at its end waits to see
    // what comes next, unless `final` says nothing does.
    std::size_t next(std::string_view text, std::size_t& at, bool final);

private:
    bool opensQuotes(const char* base, std::size_t at) const;

    std::string delimiter_, quote_;
    bool inQuotes_ = false;
};

}  // namespace razad::csvread
