#pragma once

// What the files of the whole-text read share: the decoding of bytes, the
// choice of the dialect, and the filling of a table from text, in one pass
// or in pieces on helper threads.
#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/TextEncoding.h"
#include "SheetCSV/CSVCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad::csvread {

// --- Decoding (CSVDecoding.cpp) -------------------------------------------

ConversionWarning undecodableWarning(std::size_t offset, const std::string& reason);

// Either the decoded text, or the first problem: where and why, with the
// text it decodes to when replacements are allowed.
struct Decoding {
    std::string text;
    std::optional<std::size_t> badOffset;  // within the body
    std::string reason;
};

Decoding decodeUTF16(ByteView body, bool littleEndian);

// The encoding to read with and the length of the marks before the body;
// `guessed` when neither the options nor a mark named it and NUL bytes made
// it a choice between UTF-8 and the wider forms.
struct ResolvedEncoding {
    TextEncoding encoding = TextEncoding::utf8;
    std::size_t skipped = 0;
    bool guessed = false;
};
// Without an encoding in the options, a mark names it; else, when the first
// encodingSampleBytes hold a NUL byte, UTF-16 or UTF-32 if all of them are
// text in that form, else UTF-8; else UTF-8.
ResolvedEncoding resolveEncoding(ByteView bytes, const CSVReadOptions& options);
// The warning that says what a guessed encoding was, and why.
std::optional<ConversionWarning> guessWarning(const ResolvedEncoding& resolved);

// How much of a text's start its encoding is told from: the same for a
// whole text and for a file's head, so that both read alike.
inline constexpr std::size_t encodingSampleBytes = std::size_t(1) << 16;

// The body itself when it is valid UTF-8 to be read as such: nothing to
// convert, so the text need not be copied.
std::optional<std::string_view> validUTF8Body(ByteView bytes, const ResolvedEncoding& resolved);

// --- The dialect (CSVDialect.cpp) -----------------------------------------

// The delimiters outside quotes in the first record; `ended` when a line
// break ends it within the text, so that more text would change nothing.
struct FirstRecordCounts {
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool ended = false;
};

// The first record's delimiters and the line break that ends it, read from
// text handed over a piece at a time: a record may be longer than any piece.
class FirstRecordScan {
public:
    explicit FirstRecordScan(char32_t quote);
    // False once the record has ended: more text would change nothing.
    bool add(std::string_view text);
    const FirstRecordCounts& counts() const { return counts_; }
    // LF alone, else CR LF (also for a lone CR, which no write makes, and
    // for a text of one line).
    CSVNewline newline() const { return newline_; }

private:
    char quote_ = '"';
    bool inQuotes_ = false;
    FirstRecordCounts counts_;
    CSVNewline newline_ = CSVNewline::crlf;
};
FirstRecordCounts countFirstRecord(std::string_view text);

// The delimiter and quote the options give, else the separator line's
// delimiter (dropping that line), else the sniffed one: from the counts of
// the whole first record when given (the text may hold only its start).
struct Dialect {
    char32_t delimiter = U',', quote = U'"';
    std::size_t hintLineBytes = 0;
};
Dialect chooseDialect(std::string_view text, const ReadOptions& options, const FirstRecordCounts* counts = nullptr);

// The first line break outside quotes, as FirstRecordScan::newline().
CSVNewline firstLineEnd(std::string_view text, char32_t quote);

// Every field quoted when each field of the records that begin in the first
// encodingSampleBytes of the text begins with the quote (blank lines aside,
// and at least one field), else quoted as needed.
CSVQuoting fieldQuoting(std::string_view text, char32_t delimiter, char32_t quote);

// --- Filling the table (CSVBandReader.cpp) --------------------------------

// The fields cut to a cell's length (CSVCodec::longestField): the first
// cells, in the order one pass reads them, and how many in all.
struct CutFields {
    static constexpr std::size_t named = 100;
    std::vector<CellRef> cells;
    std::int64_t count = 0;

    void note(const CellRef& ref) {
        if (cells.size() < named) cells.push_back(ref);
        ++count;
    }
    void add(const CutFields& later) {
        for (const CellRef& ref : later.cells)
            if (cells.size() < named) cells.push_back(ref);
        count += later.count;
    }
};

// The text itself when a cell holds it, else its longest start that a cell
// holds, ending at a character's edge.
std::string_view cutToCellLength(std::string_view text);

// The outcome of filling the table: whether the cell limit stopped it, and
// the row after the last record read.
struct Filled {
    bool stopped = false;
    std::int64_t nextRow = 1;
    CutFields cut;
};

bool isLineBreak(char32_t c);

// Fills the table from a text in memory: in pieces on helpers when it is
// large enough to gain from them and no line break can be the delimiter or
// the quote; else in one pass.
Filled fillTable(Table& table, std::string_view text, char32_t delimiter, char32_t quote, std::int64_t budget,
                 const CSVCodec::TypeInference* inference, const std::vector<std::string>& dateFormats);

class FileFeed;

// The text of a UTF-8 or UTF-16 file, read and decoded a piece at a time
// and filled into a table in pieces: first() is the first piece's text,
// which the dialect is chosen from (with the rest of the first record, when
// it runs on, from another FileText's scanFirstRecord()); dropFirst() removes
// its start (a separator line) before fill(). warning() is the one warning
// of decoding.
class FileText {
public:
    FileText(const ByteSource& source, TextEncoding encoding, std::size_t skipped, bool lossy);
    ~FileText();
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    std::string_view first();
    void dropFirst(std::size_t bytes);
    bool firstIsLast() const;
    Filled fill(Table& table, char32_t delimiter, char32_t quote, std::int64_t budget,
                const CSVCodec::TypeInference* inference, const std::vector<std::string>& dateFormats);
    std::optional<ConversionWarning> warning() const;
    // Reads the text from its start until the first record ends, handing the
    // scan what lies past its first `skip` bytes; for a fresh FileText.
    void scanFirstRecord(std::size_t skip, FirstRecordScan& scan);

private:
    std::unique_ptr<FileFeed> feed_;
};

}  // namespace razad::csvread
