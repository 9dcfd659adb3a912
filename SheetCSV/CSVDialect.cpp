// The delimiter's choice: the options' dialect, a "sep=" first line, or the
// delimiters of the first record.
#include "SheetCSV/CSVCodec.h"

#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/CSVReadStages.h"

#include <algorithm>
#include <optional>
#include <string>

namespace razad {

namespace csvread {

namespace {

bool isTSVName(const std::optional<std::string>& filename) {
    // Only the letters A to Z are folded, so "TSV" and "Tsv" match too; without a file name the
    // answer is false and the text decides.
    if (!filename) return false;
    std::string extension = fileNameExtension(*filename);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "tsv";
}

// Ties go to the comma, then the semicolon: 1 comma, 3 semicolons and 3 tabs give the semicolon,
// and a record with none of them gives the comma.
char32_t delimiterOfCounts(const FirstRecordCounts& counts) {
    if (counts.commas >= counts.semicolons && counts.commas >= counts.tabs) return U',';
    return counts.semicolons >= counts.tabs ? U';' : U'\t';
}

}  // namespace

FirstRecordScan::FirstRecordScan(char32_t quote) {
    // A quote of several bytes toggles on its lead byte, which no other
    // character's bytes hold.
    std::string quoteText;
    appendUTF8(quoteText, quote);
    quote_ = quoteText[0];
}

// The quote state and the counts carry over from call to call, so a quoted field may span pieces.
// A doubled quote toggles twice and leaves the state as it was.
bool FirstRecordScan::add(std::string_view text) {
    if (counts_.ended) return false;
    for (const char c : text) {
        if (c == quote_) inQuotes_ = !inQuotes_;
        else if (inQuotes_) continue;
        else if (c == '\n' || c == '\r') {
            counts_.ended = true;
            // Decided on the first break byte alone, so a CR LF pair split between two pieces
            // gives the same answer as a whole one.
            newline_ = c == '\n' ? CSVNewline::lf : CSVNewline::crlf;
            return false;
        } else if (c == ',') ++counts_.commas;
        else if (c == ';') ++counts_.semicolons;
        else if (c == '\t') ++counts_.tabs;
    }
    return true;
}

FirstRecordCounts countFirstRecord(std::string_view text) {
    FirstRecordScan scan(U'"');
    scan.add(text);
    return scan.counts();
}

// The first source that applies wins. A dialect in the options keeps a "sep=" line from being
// looked for, so hintLineBytes stays 0.
Dialect chooseDialect(std::string_view text, const ReadOptions& options, const FirstRecordCounts* counts) {
    Dialect dialect;
    if (options.csv.dialect) {
        dialect.delimiter = options.csv.dialect->delimiter;
        dialect.quote = options.csv.dialect->quote;
    } else if (const auto hint = CSVCodec::separatorHintLine(text)) {
        dialect.delimiter = hint->first;
        dialect.hintLineBytes = hint->second;
    } else if (counts && !isTSVName(options.filename)) {
        dialect.delimiter = delimiterOfCounts(*counts);
    } else {
        dialect.delimiter = CSVCodec::sniffDelimiter(text, options.filename);
    }
    return dialect;
}

CSVNewline firstLineEnd(std::string_view text, char32_t quote) {
    FirstRecordScan scan(quote);
    scan.add(text);
    return scan.newline();
}

// Walks the sample field by field and gives up at the first field that is unquoted or has bytes
// after its closing quote. `"a","b"` gives all; `"a",b` stops at b with asNeeded.
CSVQuoting fieldQuoting(std::string_view text, char32_t delimiter, char32_t quote) {
    std::string d, q;
    appendUTF8(d, delimiter);
    appendUTF8(q, quote);
    text = text.substr(0, std::min(text.size(), encodingSampleBytes));
    // compare() throws when position is past the end; position only advances over bytes already
    // matched, so it reaches the size at most, where no piece matches.
    const auto at = [&](std::size_t position, const std::string& piece) {
        return text.compare(position, piece.size(), piece) == 0;
    };
    bool quotedAny = false;
    bool lineStart = true;
    std::size_t position = 0;
    while (position < text.size()) {
        // Also consumes the break that ended the previous record, both bytes of a CR LF.
        if (lineStart && (text[position] == '\r' || text[position] == '\n')) {
            ++position;
            continue;
        }
        lineStart = false;
        // A field: it must open with the quote; then on past its closing one.
        if (!at(position, q)) return CSVQuoting::asNeeded;
        quotedAny = true;
        position += q.size();
        for (;;) {
            const std::size_t closing = text.find(q, position);
            if (closing == std::string_view::npos) return CSVQuoting::all;  // runs past the sample
            position = closing + q.size();
            if (!at(position, q)) break;
            position += q.size();  // a doubled quote inside the field
        }
        if (position >= text.size()) break;
        if (at(position, d)) {
            position += d.size();
            // An empty last field after the delimiter is a field unquoted.
            if (position < text.size() && (text[position] == '\r' || text[position] == '\n'))
                return CSVQuoting::asNeeded;
        } else if (text[position] == '\r' || text[position] == '\n') {
            // The break is not stepped over here; the skip at the top of the loop does that.
            lineStart = true;
        } else {
            return CSVQuoting::asNeeded;
        }
    }
    // A text of nothing but line breaks has no field to judge by.
    return quotedAny ? CSVQuoting::all : CSVQuoting::asNeeded;
}

}  // namespace csvread

// Returns the delimiter and the bytes to drop, line break included: "sep=;" with CR LF gives the
// semicolon and 7.
std::optional<std::pair<char32_t, std::size_t>> CSVCodec::separatorHintLine(std::string_view text) {
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::string_view line = text.substr(0, end);
    if (line.size() < 5 || line.substr(0, 4) != "sep=") return std::nullopt;
    // The fifth character must be exactly one scalar.
    const std::string_view rest = line.substr(4);
    const auto lead = static_cast<unsigned char>(rest[0]);
    // The lead byte tells the character's length, and the rest of the line must be exactly that
    // long, so "sep=;;" is no hint.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (rest.size() != length) return std::nullopt;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C2 A7 gives
    // 2, then 2 << 6 | 0x27 = 0xA7.
    char32_t scalar = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) scalar = (scalar << 6) | (static_cast<unsigned char>(rest[i]) & 0x3F);
    std::size_t after = end;
    if (after < text.size()) after += (text[after] == '\r' && after + 1 < text.size() && text[after + 1] == '\n') ? 2 : 1;
    return std::make_pair(scalar, after);
}

char32_t CSVCodec::sniffDelimiter(std::string_view text, const std::optional<std::string>& filename) {
    if (csvread::isTSVName(filename)) return U'\t';
    return csvread::delimiterOfCounts(csvread::countFirstRecord(text));
}

}  // namespace razad
