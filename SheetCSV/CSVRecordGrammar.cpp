/*
 * Collects records from whole text, and finds where records end without reading their fields. The
 * parse hands a virtual visitor to the shared grammar template. The scan for ends keeps only
 * whether it is inside quotes, while the caller keeps the offset, so a text that grows must be
 * passed again from the same start, and a new text needs restart() first.
 */
#include "SheetCSV/CSVCodec.h"

#include "SheetCSV/CSVRecordGrammar.h"

#include <cstring>

namespace razad {

// True when the text is empty or ends with a line break outside quotes, and also when the visitor
// stops the parse; false when the text's end had to close the last record.
bool CSVCodec::parseRecords(std::string_view text, char32_t delimiter, char32_t quote, RecordVisitor& visitor) {
    return csvread::parseWith(text, delimiter, quote, visitor).betweenRecords;
}

// A blank line gives a record with no fields: "a,b\n\nc" gives {a, b}, {} and {c}.
std::vector<std::vector<std::string>> CSVCodec::parseRecords(std::string_view text, char32_t delimiter,
                                                             char32_t quote) {
    struct Collector final : RecordVisitor {
        std::vector<std::vector<std::string>> records;
        std::vector<std::string> record;
        void field(std::string_view value, std::int64_t) override { record.emplace_back(value); }
        bool endRecord() override {
            records.push_back(std::move(record));
            record.clear();
            return true;
        }
    } collector;
    parseRecords(text, delimiter, quote, collector);
    // A member of a local is not moved implicitly, so without std::move all the records would be
    // copied.
    return std::move(collector.records);
}

}  // namespace razad

namespace razad::csvread {

RecordEnds::RecordEnds(char32_t delimiter, char32_t quote) : delimiter_(utf8Of(delimiter)), quote_(utf8Of(quote)) {}

bool RecordEnds::usable(char32_t delimiter, char32_t quote) {
    const auto lineBreak = [](char32_t c) { return c == U'\r' || c == U'\n'; };
    return delimiter != quote && !lineBreak(delimiter) && !lineBreak(quote);
}

// A quote outside quotes opens them only where a field begins: the
// grammar's "nothing of the field read yet" is the character before being
// the delimiter or a line break (outside quotes both, since nothing between
// them and the quote changed the state), or no character at all.
bool RecordEnds::opensQuotes(const char* base, std::size_t at) const {
    if (at == 0) return true;
    const char before = base[at - 1];
    if (before == '\r' || before == '\n') return true;
    const std::size_t n = delimiter_.size();
    if (n == 1) return before == delimiter_[0];
    return at >= n && std::memcmp(base + at - n, delimiter_.data(), n) == 0;
}

// For "a\nb" in quotes, then a line break and c, the quote at 0 opens, the one at 4 closes, the
// break at 2 is passed over, and 6 is returned.
std::size_t RecordEnds::next(std::string_view text, std::size_t& at, bool final) {
    const char* const base = text.data();
    const std::size_t size = text.size(), quoteBytes = quote_.size();
    const char q0 = quote_[0];
    // Reads the quote's full length, so callers first check that many bytes remain.
    const auto isQuote = [&](std::size_t p) {
        return quoteBytes == 1 ? base[p] == q0 : std::memcmp(base + p, quote_.data(), quoteBytes) == 0;
    };
    while (at < size) {
        if (inQuotes_) {
            const void* found = std::memchr(base + at, q0, size - at);
            if (!found) {
                at = size;
                return std::string_view::npos;
            }
            const std::size_t q = std::size_t(static_cast<const char*>(found) - base);
            // A quote, doubled or not, is told only once what follows it is there.
            if (q + 2 * quoteBytes > size && !final) {
                at = q;
                return std::string_view::npos;
            }
            // A first byte alone may belong to another character: « (C2 AB) and » (C2 BB) share
            // C2. Stepping one byte keeps the scan moving.
            if (q + quoteBytes > size || !isQuote(q)) {
                at = q + 1;
                continue;
            }
            if (q + 2 * quoteBytes <= size && isQuote(q + quoteBytes)) {
                at = q + 2 * quoteBytes;
            } else {
                inQuotes_ = false;
                at = q + quoteBytes;
            }
            continue;
        }
        const std::size_t s = byteOrBreak(base, at, size, q0);
        if (s == size) {
            at = size;
            return std::string_view::npos;
        }
        if (base[s] == '\n') return at = s + 1;
        if (base[s] == '\r') {
            if (s + 1 < size) return at = s + (base[s + 1] == '\n' ? 2 : 1);
            if (!final) {
                at = s;
                return std::string_view::npos;
            }
            return at = s + 1;
        }
        if (s + quoteBytes > size) {
            if (!final) {
                at = s;
                return std::string_view::npos;
            }
            at = s + 1;
            continue;
        }
        if (!isQuote(s)) {
            at = s + 1;
            continue;
        }
        if (opensQuotes(base, s)) inQuotes_ = true;
        at = s + quoteBytes;
    }
    return std::string_view::npos;
}

}  // namespace razad::csvread
