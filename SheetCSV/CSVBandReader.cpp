// The table filled from the text: in one pass, or, for a large text, in
// pieces cut at records' ends and read on helper threads (the band reader),
// with the same cells as one pass would put.
#include "SheetCSV/CSVCodec.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/Processors.h"
#include "SheetCSV/CSVFileDecoder.h"
#include "SheetCSV/CSVReadStages.h"
#include "SheetCSV/CSVRecordGrammar.h"
#include "SheetCSV/CSVStreamingReader.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace razad::csvread {

bool isLineBreak(char32_t c) { return c == U'\r' || c == U'\n'; }

std::string_view cutToCellLength(std::string_view text) {
    // No more UTF-16 units than UTF-8 bytes: short texts need no count.
    if (text.size() <= std::size_t(CSVCodec::longestField)) return text;
    std::int64_t units = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
        if (units > CSVCodec::longestField) return text.substr(0, at);
    }
    return text;
}

namespace {

// Makes the cell of each field: its value inferred, or the text itself. A
// short field met again (a category, a status, a city, a date, repeated down
// a column) takes a copy of the cell its text made last time instead of
// being read again: a text then shares the stored text of that cell rather
// than allocating its own (each allocation is also a release when the
// workbook goes), and a date its reading and its format. The recent cells
// sit in a small table indexed by a hash of the text, so a field seen for
// the first time costs a hash and one comparison. Inference reads nothing
// but the text, so a repeated text gets the cell it would have got anyway.
// A column whose texts keep missing (names, notes, codes that seldom repeat)
// is not looked up for a while: its lookups found nothing and its texts
// pushed out the ones that repeat. One maker serves one thread.
class ValueMaker {
public:
    explicit ValueMaker(const CSVCodec::TypeInference* inference)
        : inference_(inference), recent_(slots), columns_(columnsTold + 1) {}

    Cell cell(std::string_view text, std::int64_t column) {
        Column& seen = columns_[std::size_t(std::min<std::int64_t>(column, columnsTold))];
        // A column mostly holds one kind: the kind of its last field says
        // whether to read a number first (most fields of a large file are,
        // and they are read faster than a text is looked up) or to look the
        // text up first (a text, a date, a truth value).
        if (inference_ && seen.numbers) {
            if (std::optional<CellValue> number = CSVCodec::TypeInference::commonNumber(text))
                return Cell(std::move(*number));
            seen.numbers = false;
        }
        if (text.size() > longestKey) return number(text, seen);
        if (seen.resting > 0) {
            --seen.resting;
            return number(text, seen);
        }
        Recent& slot = recent_[slotOf(text)];
        if (slot.holds(text)) {
            seen.misses = 0;
            return slot.cell;
        }
        Cell made = number(text, seen);
        if (seen.numbers) return made;
        slot.keep(made, text);
        if (++seen.misses == missesBeforeRest) {
            seen.misses = 0;
            seen.resting = restingFields;
        }
        return made;
    }

private:
    static constexpr std::size_t slots = 1024;  // a power of two
    // The longest text looked up, kept beside its cell.
    static constexpr std::size_t longestKey = 32;
    // Columns past this share one entry.
    static constexpr std::int64_t columnsTold = 256;
    // Enough misses in a row that a column of a few hundred values repeating
    // (dates, codes) fills the table before it is told apart from names.
    static constexpr std::uint32_t missesBeforeRest = 512, restingFields = 16384;
    struct Column {
        bool numbers = true;        // its last field was a number
        std::uint32_t misses = 0;   // in a row
        std::uint32_t resting = 0;  // fields still to go unlooked-up
    };

    struct Recent {
        Cell cell;  // empty when none
        std::uint8_t keyLength = 0;
        char key[longestKey];

        bool holds(std::string_view text) const {
            return cell.value() && keyLength == text.size() && sameBytes(key, text.data(), text.size());
        }
        // A number is never kept: its reading may count it as past the
        // largest double, once for each field.
        void keep(const Cell& made, std::string_view text) {
            const CellValue::Kind kind = made.value()->kind();
            if (kind == CellValue::Kind::integer || kind == CellValue::Kind::number) return;
            cell = made;
            keyLength = std::uint8_t(text.size());
            std::memcpy(key, text.data(), text.size());
        }
    };

    // The text's cell, read in full: a number read so sets the column's kind.
    Cell number(std::string_view text, Column& seen) const {
        if (!inference_) {
            seen.numbers = false;
            return Cell(CellValue::text(text));
        }
        if (std::optional<CellValue> number = CSVCodec::TypeInference::commonNumber(text)) {
            seen.numbers = true;
            return Cell(std::move(*number));
        }
        Cell made(inference_->inferFully(text));
        const CellValue::Kind kind = made.value()->kind();
        seen.numbers = kind == CellValue::Kind::integer || kind == CellValue::Kind::number;
        return made;
    }

    // The first eight bytes of a text of at least eight, or its bytes read
    // so that each byte counts (loads that overlap, for a hash).
    static std::uint64_t load8(const char* at) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, 8);
        return bytes;
    }
    static std::uint64_t loadFew(const char* at, std::size_t n) {
        if (n >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, at, 4);
            std::memcpy(&last, at + n - 4, 4);
            return std::uint64_t(first) << 32 | last;
        }
        return std::uint64_t(std::uint8_t(at[0])) << 16 | std::uint64_t(std::uint8_t(at[n / 2])) << 8 |
               std::uint8_t(at[n - 1]);
    }
    // Two texts of the same length, at most longestKey bytes, alike.
    static bool sameBytes(const char* a, const char* b, std::size_t n) {
        if (n < 8) return n == 0 || loadFew(a, n) == loadFew(b, n);
        for (std::size_t at = 0; at + 8 < n; at += 8)
            if (load8(a + at) != load8(b + at)) return false;
        return load8(a + n - 8) == load8(b + n - 8);
    }
    // The length and the first and last eight bytes, mixed so that every
    // bit of them moves the slot: texts that differ only in their eighth
    // byte ("2024-03-05" and "2024-04-05") must not share one.
    static std::size_t slotOf(std::string_view text) {
        const std::size_t n = text.size();
        const std::uint64_t head = n >= 8 ? load8(text.data()) : loadFew(text.data(), n);
        const std::uint64_t tail = n > 8 ? load8(text.data() + n - 8) : 0;
        std::uint64_t mixed = head ^ (tail * 0x9E3779B97F4A7C15u) ^ n;
        mixed ^= mixed >> 33;
        mixed *= 0xFF51AFD7ED558CCDu;
        mixed ^= mixed >> 33;
        mixed *= 0xC4CEB9FE1A85EC53u;
        mixed ^= mixed >> 33;
        return std::size_t(mixed) & (slots - 1);
    }

    const CSVCodec::TypeInference* inference_;
    std::vector<Recent> recent_;
    std::vector<Column> columns_;
};

// Puts the fields into the table under the cell limit, from a given row on.
class SheetBuilder final : public CSVCodec::RecordVisitor {
public:
    SheetBuilder(Table& table, std::int64_t budget, const CSVCodec::TypeInference* inference, std::int64_t firstRow)
        : table_(table), budget_(budget), maker_(inference), row_(firstRow) {}

    void field(std::string_view text, std::int64_t column) override {
        if (text.empty() || stopped_) return;
        if (budget_ <= 0) {
            stopped_ = true;
            return;
        }
        const std::string_view kept = cutToCellLength(text);
        if (kept.size() != text.size()) cut_.note(CellRef{row_, column});
        // Each position is written once, so the cell goes in whole, without
        // looking for one to keep the style of.
        table_.put(maker_.cell(kept, column), row_, column);
        --budget_;
    }
    bool endRecord() override {
        if (stopped_) return false;
        ++row_;
        return true;
    }
    bool stopped() const { return stopped_; }
    // The row the next record would go to.
    std::int64_t nextRow() const { return row_; }
    const CutFields& cut() const { return cut_; }

private:
    Table& table_;
    CutFields cut_;
    std::int64_t budget_;
    ValueMaker maker_;
    std::int64_t row_;
    bool stopped_ = false;
};

}  // namespace

namespace {

constexpr std::size_t pieceBytes = CSVCodec::readPieceBytes;

// The rows of a band of tiles (a tile is as wide as it is high), as the
// cell store cuts them, the first band from row 1.
const std::int64_t rowsPerBand = [] {
    std::int64_t rows = 1;
    while (CellStore::tileOf(CellRef{rows + 1, 1}).rowBand == CellStore::tileOf(CellRef{1, 1}).rowBand) ++rows;
    return rows;
}();

}  // namespace

// A stretch of a large text that ends where a record ends, read on any of
// the reading threads straight into tiles of its own. The thread that cuts
// the text into pieces finds where their records end as it goes (RecordEnds,
// a pass far faster than the grammar's), so each piece's first row is known
// before it is read, and each is read once: a piece read as though a record
// began at its start, its first row known only once the pieces before it
// were read, had to be scanned first and parsed again, which took about a
// sixth of the whole read's work. A piece ends, past a piece's length, where
// a band of rows (a tile's height) ends, so that the next one begins a band
// of its own and the tiles of each piece are whole.
struct Piece {
    std::string_view text;
    // A piece read from a file holds its own text (`text` views it).
    std::string storage;
    bool last = false;  // no text follows it
    // Set as it is cut: its first row, the rows its part takes, and the
    // part's end: the text's, but for a piece that ends inside a record (one
    // longer than the longest piece), which with all after it is read on in
    // one pass.
    std::int64_t firstRow = 1;
    std::int64_t records = 0;
    std::size_t partEnd = 0;
    bool endsInsideRecord = false;
    // Made by the thread that reads it: its cells, laid into tiles of its
    // own (`made`, within `madeBounds`), which the table takes over whole,
    // but those of a band of rows begun before it (`carried`, a piece cut
    // where no band ends), which join the tiles the piece before left room
    // in; the fields cut to a cell's length; the numbers past the largest
    // double its inference counted; how many cells in all.
    CellStore made;
    std::vector<std::pair<CellRef, Cell>> carried;
    CellRange madeBounds;
    CutFields cut;
    std::int64_t cells = 0;
    std::int64_t numbersPastLargest = 0;
    // The cells of each record in each band of columns that has any, for a
    // piece whose bands of rows hold too many fields to be held while read.
    struct BandCells {
        std::int64_t record;  // within the piece, from 0
        std::int32_t columnBand;
        std::int32_t cells;
    };
    std::vector<BandCells> bandCells;
    std::exception_ptr failure;
    bool done = false;  // read; under the reader's lock
};

namespace {

// The thread that fills the table reads pieces too whenever it would wait,
// so each processor but one takes a helper, up to four: a helper more than
// that (two on two processors) left three threads taking turns on two.
std::size_t pieceHelpersWanted() {
    const unsigned processors = availableProcessors();
    return processors < 2 ? 0 : std::min<std::size_t>(processors - 1, 4);
}

// Where a piece is cut, found as its text is scanned from a record's start
// (the text may grow between scans): past a piece's length, at the first
// record's end that ends a band of rows, so that the next piece begins a
// band; failing that within alignedBytes, at the first record's end past a
// piece's length; failing that within longestBytes (a record longer than
// that runs on), at the last record's end, else inside the record, which is
// then read on in one pass. A text that ends sooner ends the last piece.
class PieceCut {
public:
    static constexpr std::size_t alignedBytes = 2 * pieceBytes;
    static constexpr std::size_t longestBytes = 4 * pieceBytes;

    PieceCut(RecordEnds& ends, std::int64_t firstRow) : ends_(ends), firstRow_(firstRow) { ends_.restart(); }

    // Scans the text on; true once the cut is known. `final`: no text follows.
    bool scan(std::string_view text, bool final) {
        for (;;) {
            const std::size_t end = ends_.next(text, at_, final);
            if (end == std::string_view::npos) break;
            ++records_;
            last_ = {end, records_};
            if (end < pieceBytes) continue;
            if (!past_) past_ = last_;
            if ((firstRow_ - 1 + records_) % rowsPerBand == 0) return found(last_);
            if (end >= alignedBytes) return found(*past_);
        }
        if (final) {
            // What follows the last line break is the last record, unterminated.
            end_ = text.size();
            records = records_ + (text.size() > last_.first ? 1 : 0);
            lastPiece = true;
            return true;
        }
        if (text.size() < longestBytes) return false;
        if (past_) return found(*past_);
        if (records_ > 0) return found(last_);
        end_ = text.size();
        insideRecord = true;
        return true;
    }
    // Once known: the cut's offset, the rows before it, and what kind it is.
    std::size_t end() const { return end_; }
    std::int64_t records = 0;
    bool lastPiece = false, insideRecord = false;

private:
    bool found(std::pair<std::size_t, std::int64_t> at) {
        end_ = at.first;
        records = at.second;
        return true;
    }

    RecordEnds& ends_;
    const std::int64_t firstRow_;
    std::size_t at_ = 0;
    std::int64_t records_ = 0;
    std::pair<std::size_t, std::int64_t> last_{0, 0};  // the last record end seen, and the records to it
    std::optional<std::pair<std::size_t, std::int64_t>> past_;  // the first past a piece's length
    std::size_t end_ = 0;
};

}  // namespace

// Hands out a text's pieces in order, cut at records' ends, each with its
// first row and its records. The piece reader calls it from one thread at a
// time, in order.
class PieceFeed {
public:
    virtual ~PieceFeed() = default;
    // The dialect the pieces are cut in, before the first next().
    virtual void begin(char32_t delimiter, char32_t quote) = 0;
    // Sets the next piece's text, `last` and its cut; false when no text is
    // left, or the piece before ended inside a record. Failures of reading or
    // decoding pass through.
    virtual bool next(Piece& piece) = 0;
    // Parses the text from `offset` into piece k's text to the end into the
    // builder, once the reader is gone.
    virtual void parseRest(const std::deque<Piece>& pieces, std::size_t k, std::size_t offset, char32_t delimiter,
                           char32_t quote, SheetBuilder& builder) = 0;
    // Reads what the pieces left unread, so that bad bytes there fail (or
    // warn) as they would have had the text been read whole.
    virtual void finish() {}
    // A released piece's text, whose room may serve a later piece.
    virtual void reuse(std::string&&) {}
    // The most pieces the text can make.
    virtual std::size_t mostPieces() const = 0;

protected:
    // Sets the piece's cut, and counts its rows for the next piece.
    void cutAt(Piece& piece, const PieceCut& cut) {
        piece.firstRow = nextRow_;
        piece.records = cut.records;
        piece.endsInsideRecord = cut.insideRecord;
        piece.partEnd = cut.insideRecord ? 0 : cut.end();
        nextRow_ += cut.records;
        ended_ = cut.insideRecord;
    }
    // The piece for a dialect whose records' ends cannot be told apart from
    // the grammar's: all of it is read in one pass.
    static void wholeInOnePass(Piece& piece) {
        piece.endsInsideRecord = true;
        piece.partEnd = 0;
        piece.records = 0;
    }

    std::optional<RecordEnds> ends_;  // none when the dialect is not usable
    std::int64_t nextRow_ = 1;
    bool ended_ = false;  // a piece ended inside a record, or all was read in one pass
};

class MemoryFeed final : public PieceFeed {
public:
    explicit MemoryFeed(std::string_view text) : text_(text) {}
    void begin(char32_t delimiter, char32_t quote) override {
        if (RecordEnds::usable(delimiter, quote)) ends_.emplace(delimiter, quote);
    }
    bool next(Piece& piece) override {
        if (ended_ || start_ >= text_.size()) return false;
        if (!ends_) {
            piece.text = text_;
            wholeInOnePass(piece);
            ended_ = true;
            return true;
        }
        // The scan looks at most the longest piece ahead.
        const std::string_view rest = text_.substr(start_);
        PieceCut cut(*ends_, nextRow_);
        const bool final = rest.size() <= PieceCut::longestBytes;
        cut.scan(final ? rest : rest.substr(0, PieceCut::longestBytes), final);
        piece.text = rest.substr(0, cut.end());
        piece.last = cut.lastPiece;
        cutAt(piece, cut);
        start_ += cut.end();
        return true;
    }
    void parseRest(const std::deque<Piece>& pieces, std::size_t k, std::size_t offset, char32_t delimiter,
                   char32_t quote, SheetBuilder& builder) override {
        parseWith(text_.substr(std::size_t(pieces[k].text.data() - text_.data()) + offset), delimiter, quote, builder,
                  cellKeptBytes);
    }
    std::size_t mostPieces() const override { return text_.size() / pieceBytes + 1; }

private:
    std::string_view text_;
    std::size_t start_ = 0;
};

// The text of a UTF-8 or UTF-16 file handed out a piece at a time, as the
// decoder gives it, so that the file's bytes are never all in memory.
class FileFeed final : public PieceFeed {
public:
    FileFeed(const ByteSource& source, TextEncoding encoding, std::size_t skipped, bool lossy)
        : decoder_(source, encoding, skipped, lossy) {}

    // The text's first piece's length or more (all of a shorter text), read
    // by the first call, for the dialect to be chosen from; dropFirst()
    // removes its start (a separator line). The first next() goes on from it.
    std::string_view first() {
        if (!first_) {
            first_.emplace();
            while (first_->size() < pieceBytes && decoder_.readMore(*first_, pieceBytes - first_->size())) {
            }
        }
        return std::string_view(*first_).substr(dropped_);
    }
    void dropFirst(std::size_t bytes) { dropped_ += bytes; }
    bool firstIsLast() const { return decoder_.atEnd(); }

    void begin(char32_t delimiter, char32_t quote) override {
        if (RecordEnds::usable(delimiter, quote)) ends_.emplace(delimiter, quote);
        first();
        carry_ = std::move(*first_);
        carry_.erase(0, dropped_);
        first_.reset();
    }
    bool next(Piece& piece) override {
        if (ended_) return false;
        // A released piece's room, taken while the read starts: a new block
        // of this size for every piece went on top of the heap, among the
        // cells' texts, and every one of them left a hole there.
        std::string text;
        if (spare_.empty()) {
            text = std::move(carry_);
        } else {
            text = std::move(spare_.back());
            spare_.pop_back();
            text.assign(carry_);
        }
        carry_.clear();
        if (!ends_) {
            // All of it in one pass, from this text on.
            if (text.empty() && !decoder_.readMore(text, pieceBytes)) return false;
            piece.storage = std::move(text);
            piece.text = piece.storage;
            wholeInOnePass(piece);
            ended_ = true;
            return true;
        }
        text.reserve(PieceCut::alignedBytes + stepBytes);  // grown once, not doubled past the piece
        PieceCut cut(*ends_, nextRow_);
        while (!cut.scan(text, decoder_.atEnd()))
            decoder_.readMore(text, text.size() < pieceBytes ? pieceBytes - text.size() + stepBytes : stepBytes);
        if (text.empty()) return false;
        carry_.assign(text, cut.end());
        text.resize(cut.end());
        piece.storage = std::move(text);
        piece.text = piece.storage;
        piece.last = cut.lastPiece;
        cutAt(piece, cut);
        return true;
    }
    // With the grammar fed a piece at a time, so that however long a record
    // runs, no more than a piece of its text is held.
    void parseRest(const std::deque<Piece>& pieces, std::size_t k, std::size_t offset, char32_t delimiter,
                   char32_t quote, SheetBuilder& builder) override {
        CSVStreamingReader::RecordParser parser(delimiter, quote, cellKeptBytes);
        parser.feed(pieces[k].text.substr(offset), false, builder);
        for (std::size_t j = k + 1; j < pieces.size(); ++j) parser.feed(pieces[j].text, false, builder);
        parser.feed(carry_, false, builder);
        carry_.clear();
        // Read on to the end after the builder stops, so that bad bytes there
        // fail (or warn) as they would have had the text been read whole.
        std::string text;
        while (decoder_.readMore(text, pieceBytes)) {
            parser.feed(text, false, builder);
            text.clear();
        }
        parser.feed({}, true, builder);
    }
    // Reads the text on from the body's start to where the first record ends,
    // handing the scan what lies past the first `skip` bytes of text.
    void scanFirstRecord(std::size_t skip, FirstRecordScan& scan) {
        std::string text;
        while (decoder_.readMore(text, pieceBytes)) {
            std::string_view rest = text;
            const std::size_t dropped = std::min(skip, rest.size());
            rest.remove_prefix(dropped);
            skip -= dropped;
            if (!scan.add(rest)) return;
            text.clear();
        }
    }
    void reuse(std::string&& text) override {
        if (text.capacity() >= pieceBytes) spare_.push_back(std::move(text));
    }
    void finish() override {
        carry_.clear();
        std::string scratch;
        while (decoder_.readMore(scratch, pieceBytes)) scratch.clear();
    }
    std::size_t mostPieces() const override {
        // A replaced byte grows to three in the text.
        return 3 * std::size_t(decoder_.fileBytes() / std::int64_t(pieceBytes)) + 2;
    }

    std::optional<ConversionWarning> warning() const { return decoder_.warning(); }

private:
    // Reads past a piece's length find the cut without reading much of the
    // next piece, which would be copied over.
    static constexpr std::size_t stepBytes = 16384;

    FileDecoder decoder_;
    std::optional<std::string> first_;
    std::size_t dropped_ = 0;  // of the first text: a separator line
    std::string carry_;        // decoded past the last piece's end
    std::vector<std::string> spare_;  // released pieces' texts
};

namespace {

// Counts a piece's records and the cells of each record by band of columns.
class PieceScan final {
public:
    explicit PieceScan(Piece& piece) : piece_(piece) { piece_.bandCells.clear(); }
    void field(std::string_view text, std::int64_t column) {
        if (!text.empty()) cell(column);
    }
    void cell(std::int64_t column) {
        const auto band = std::int32_t(CellStore::tileOf(CellRef{1, column}).columnBand);
        std::vector<Piece::BandCells>& counts = piece_.bandCells;
        if (counts.empty() || counts.back().record != records || counts.back().columnBand != band)
            counts.push_back({records, band, 0});
        ++counts.back().cells;
        ++cells;
    }
    bool endRecord() {
        ++records;
        return true;
    }
    std::int64_t records = 0, cells = 0;

private:
    Piece& piece_;
};

// The count of a band of columns among counts kept by band, ascending, a
// band not counted yet put in its place.
using ColumnBandCounts = std::vector<std::pair<std::int64_t, std::size_t>>;
std::size_t& countIn(ColumnBandCounts& counts, std::int64_t columnBand) {
    if (!counts.empty() && counts.back().first == columnBand) return counts.back().second;
    auto at = std::lower_bound(counts.begin(), counts.end(), columnBand,
                               [](const auto& entry, std::int64_t band) { return entry.first < band; });
    if (at == counts.end() || at->first != columnBand) at = counts.insert(at, {columnBand, 0});
    return at->second;
}


// Lays a piece's fields into tiles of its own from its first row on, with
// the counts of a scan before. The cells come row by row, so the cells of
// each tile of a band of rows are summed from the scan's counts when the
// band begins, and each tile's list is made at its size: grown or guessed,
// the lists kept a sixth more room than cells.
class TileMaker final {
public:
    // The fields of rows before `fromRow` are laid already (by a BandMaker
    // that gave up at that row's band).
    TileMaker(Piece& piece, ValueMaker& maker, std::int64_t firstRow, std::int64_t fromRow)
        : piece_(piece), maker_(maker), firstRow_(firstRow), fromRow_(fromRow), row_(firstRow),
          started_(!piece.made.empty() || !piece.carried.empty()) {
        const std::int64_t lastRow = firstRow + piece.records - 1;
        const std::int64_t firstBand = CellStore::tileOf(CellRef{firstRow, 1}).rowBand;
        const std::int64_t lastBand = CellStore::tileOf(CellRef{lastRow, 1}).rowBand;
        if (firstRow > 1 && CellStore::tileOf(CellRef{firstRow - 1, 1}).rowBand == firstBand) carriedBand_ = firstBand;
        // The band the piece ends inside, when a piece follows: its tiles get
        // room for the rows still to come, as many cells a row as this one's.
        if (!piece.last && CellStore::tileOf(CellRef{lastRow + 1, 1}).rowBand == lastBand &&
            lastBand != carriedBand_) {
            cutBand_ = lastBand;
            const std::int64_t bandFirstRow = std::max(firstRow, lastRow - (lastRow - 1) % rowsPerBand);
            cutRows_ = lastRow - bandFirstRow + 1;
        }
    }
    void field(std::string_view text, std::int64_t column) {
        if (text.empty() || row_ < fromRow_) return;
        const CellRef ref{row_, column};
        const TileKey key = CellStore::tileOf(ref);
        if (key.rowBand != rowBand_) countRowBand(key.rowBand);
        CellRange& bounds = piece_.madeBounds;
        if (!started_) {
            started_ = true;
            bounds.minRow = row_;
            bounds.minColumn = bounds.maxColumn = column;
        }
        bounds.maxRow = row_;
        bounds.minColumn = std::min(bounds.minColumn, column);
        bounds.maxColumn = std::max(bounds.maxColumn, column);
        if (key.rowBand == carriedBand_) {
            piece_.carried.emplace_back(ref, maker_.cell(kept(text, ref), ref.column));
            return;
        }
        std::size_t room = countOf(key.columnBand);
        if (key.rowBand == cutBand_) {
            const auto rows = std::size_t(rowsPerBand), within = std::size_t(cutRows_);
            room = std::min((room * rows + within - 1) / within, rows * rows);
        }
        piece_.made.insert_or_assign(ref, maker_.cell(kept(text, ref), ref.column), room);
    }
    bool endRecord() {
        ++row_;
        return true;
    }

private:
    std::string_view kept(std::string_view text, const CellRef& ref) {
        const std::string_view kept = cutToCellLength(text);
        if (kept.size() != text.size()) piece_.cut.note(ref);
        return kept;
    }
    void countRowBand(std::int64_t rowBand) {
        rowBand_ = rowBand;
        counts_.clear();
        const std::vector<Piece::BandCells>& bands = piece_.bandCells;
        for (; next_ < bands.size() && bands[next_].record < piece_.records; ++next_) {
            const std::int64_t band = CellStore::tileOf(CellRef{firstRow_ + bands[next_].record, 1}).rowBand;
            if (band > rowBand) break;
            if (band == rowBand) countOf(bands[next_].columnBand) += std::size_t(bands[next_].cells);
        }
    }
    std::size_t& countOf(std::int64_t columnBand) { return countIn(counts_, columnBand); }

    Piece& piece_;
    ValueMaker& maker_;
    const std::int64_t firstRow_, fromRow_;
    std::int64_t row_;
    std::int64_t rowBand_ = -1;
    ColumnBandCounts counts_;        // by column band, ascending
    std::size_t next_ = 0;           // the first count of a later band
    std::int64_t carriedBand_ = -1;  // the band begun before the piece, whose cells are carried
    std::int64_t cutBand_ = -1;      // the band the piece ends inside, a piece following
    std::int64_t cutRows_ = 1;       // the rows of the cut band within the piece
    bool started_;                   // a cell has been laid
};

// Lays a piece's fields into tiles in one pass: the fields of a band of rows
// are held, as spans of the text, until the band ends, and then laid, each
// tile's list made at the size the band's counts give, so that the piece
// needs no scan before. A band holding more fields than `mostHeld` (a few
// records of thousands of fields) gives up there: the piece is then scanned
// for its counts, and laid from that band's first row on by a TileMaker.
class BandMaker final {
public:
    // What a band holds while it is read, kept by the reading thread from
    // one piece to the next so that their room is taken once.
    struct Held {
        std::uint32_t offset;  // in the piece's text, or in `copies` when copied
        std::uint32_t length;  // with copiedBit
        std::int32_t column;
        std::int32_t row;  // from the piece's first row
    };
    static constexpr std::size_t mostHeld = std::size_t(1) << 16;
    struct Buffers {
        // Room for the most a band may hold, taken once: only what a band
        // holds is ever touched.
        std::unique_ptr<Held[]> held = std::make_unique_for_overwrite<Held[]>(mostHeld);
        std::string copies;
        std::vector<std::uint32_t> counts;  // the band's cells by band of columns
    };
    static constexpr std::uint32_t copiedBit = std::uint32_t(1) << 31;

    BandMaker(Piece& piece, Buffers& buffers, ValueMaker& maker)
        : piece_(piece), held_(buffers.held.get()), copies_(buffers.copies), counts_(buffers.counts), maker_(maker),
          firstRow_(piece.firstRow), row_(piece.firstRow) {
        copies_.clear();
        heldBand_ = bandOf(firstRow_);
        if (firstRow_ > 1 && bandOf(firstRow_ - 1) == heldBand_) carriedBand_ = heldBand_;
    }
    // Inlined into the parse's loop: a call for each field cost more than
    // what it does.
    [[gnu::always_inline]] void field(std::string_view text, std::int64_t column) {
        if (text.empty() || overflowed_) return;
        if (heldCount_ == mostHeld) {
            overflowed_ = true;
            resumeRow_ = std::max(firstRow_, bandFirstRow(heldBand_));
            return;
        }
        ++cells_;
        // A span of the piece's text, or a copy the parse made (a field with
        // a doubled quote), which lasts only as long as the call.
        const std::size_t at = std::size_t(reinterpret_cast<std::uintptr_t>(text.data()) -
                                           reinterpret_cast<std::uintptr_t>(piece_.text.data()));
        if (at <= piece_.text.size() && text.size() <= piece_.text.size() - at) {
            held_[heldCount_++] = {std::uint32_t(at), std::uint32_t(text.size()), std::int32_t(column), rowInPiece_};
        } else {
            held_[heldCount_++] = {std::uint32_t(copies_.size()), std::uint32_t(text.size()) | copiedBit,
                                   std::int32_t(column), rowInPiece_};
            copies_.append(text);
        }
        const auto band = std::size_t(CellStore::tileOf(CellRef{1, column}).columnBand);
        if (band >= counts_.size()) counts_.resize(band + 1, 0);
        ++counts_[band];
    }
    bool endRecord() {
        if (overflowed_) return false;
        ++records_;
        ++row_;
        ++rowInPiece_;
        // A band of rows ends whole: laid at once.
        if (bandOf(row_) != heldBand_) {
            lay(-1);
            heldBand_ = bandOf(row_);
        }
        return true;
    }
    bool overflowed() const { return overflowed_; }
    // The first row not laid, once it gave up.
    std::int64_t resumeRow() const { return resumeRow_; }
    // Lays the last band, once the part is parsed.
    void finish() {
        if (records_ == 0) return;
        const std::int64_t lastRow = firstRow_ + records_ - 1;
        std::int64_t cutRows = 0;
        if (!piece_.last && bandOf(lastRow + 1) == heldBand_ && heldBand_ != carriedBand_)
            cutRows = lastRow - std::max(firstRow_, bandFirstRow(heldBand_)) + 1;
        lay(cutRows);
    }
    std::int64_t records() const { return records_; }
    std::int64_t cells() const { return cells_; }

private:
    static std::int64_t bandOf(std::int64_t row) { return CellStore::tileOf(CellRef{row, 1}).rowBand; }
    static std::int64_t bandFirstRow(std::int64_t band) { return band * rowsPerBand + 1; }

    // Lays the held band; `cutRows`, when positive, is the rows of a band
    // the piece ends inside, whose tiles get room for the rows to come.
    void lay(std::int64_t cutRows) {
        if (heldCount_ == 0) return;
        const Held* const held = held_;
        const Held* const heldEnd = held_ + heldCount_;
        // The room of each tile: its cells, or for a band the piece ends
        // inside, as many more as the rows to come would bring.
        if (cutRows > 0)
            for (std::uint32_t& room : counts_) {
                const auto rows = std::uint64_t(rowsPerBand), within = std::uint64_t(cutRows);
                room = std::uint32_t(std::min((room * rows + within - 1) / within, rows * rows));
            }
        const bool carried = heldBand_ == carriedBand_;
        std::int32_t lowColumn = held->column, highColumn = held->column;
        for (const Held* h = held; h != heldEnd; ++h) {
            lowColumn = std::min(lowColumn, h->column);
            highColumn = std::max(highColumn, h->column);
            const CellRef ref{firstRow_ + h->row, h->column};
            const std::size_t length = h->length & ~copiedBit;
            const std::string_view text = h->length & copiedBit ? std::string_view(copies_).substr(h->offset, length)
                                                                : piece_.text.substr(h->offset, length);
            std::string_view kept = text;
            if (text.size() > std::size_t(CSVCodec::longestField)) {
                kept = cutToCellLength(text);
                if (kept.size() != text.size()) piece_.cut.note(ref);
            }
            if (carried) piece_.carried.emplace_back(ref, maker_.cell(kept, ref.column));
            else piece_.made.insert_or_assign(ref, maker_.cell(kept, ref.column),
                                              counts_[std::size_t(CellStore::tileOf(ref).columnBand)]);
        }
        CellRange& bounds = piece_.madeBounds;
        if (!started_) {
            started_ = true;
            bounds.minRow = firstRow_ + held->row;
            bounds.minColumn = lowColumn;
            bounds.maxColumn = highColumn;
        }
        bounds.maxRow = firstRow_ + heldEnd[-1].row;
        bounds.minColumn = std::min<std::int64_t>(bounds.minColumn, lowColumn);
        bounds.maxColumn = std::max<std::int64_t>(bounds.maxColumn, highColumn);
        heldCount_ = 0;
        copies_.clear();
        std::fill(counts_.begin(), counts_.end(), 0);
    }

    Piece& piece_;
    Held* const held_;
    std::size_t heldCount_ = 0;
    std::string& copies_;
    std::vector<std::uint32_t>& counts_;
    ValueMaker& maker_;
    const std::int64_t firstRow_;
    std::int64_t row_;
    std::int64_t carriedBand_ = -1;
    std::int64_t heldBand_ = -1;
    std::int32_t rowInPiece_ = 0;
    std::int64_t records_ = 0, cells_ = 0;
    bool overflowed_ = false;
    std::int64_t resumeRow_ = 0;
    bool started_ = false;
};

// What a reading thread reads its pieces with: an inference of its own (a
// date pattern is for one thread at a time), whose counts are told per
// piece, and a maker of values.
struct PieceReading {
    PieceReading(bool inferring, const std::vector<std::string>& dateFormats)
        : inference(inferring ? std::optional<CSVCodec::TypeInference>(std::in_place, dateFormats) : std::nullopt),
          maker(inference ? &*inference : nullptr) {}
    std::optional<CSVCodec::TypeInference> inference;
    ValueMaker maker;
    BandMaker::Buffers buffers;
};

// Reading large texts in pieces: the threads take the pieces from the feed
// in order (a few at most ahead of the table, so that the text waiting stays
// little), each cut at a record's end with its first row known, and each
// parses its piece straight into tiles of its own, which the one thread that
// fills the table takes over whole, in order. That thread reads a piece of
// its own whenever the one it waits for is not read yet, so on one
// processor it reads them all, and with helpers every processor reads.
class PieceReader {
public:
    // The pieces go into `pieces`, which outlives the reader.
    PieceReader(std::deque<Piece>& pieces, PieceFeed& feed, char32_t delimiter, char32_t quote, bool inferring,
                const std::vector<std::string>& dateFormats)
        : pieces_(pieces), feed_(feed), delimiter_(delimiter), quote_(quote), inferring_(inferring),
          dateFormats_(dateFormats), callerReading_(inferring, dateFormats) {
        const std::size_t helpers = std::min(pieceHelpersWanted(), feed.mostPieces());
        window_ = helpers + 2;
        try {
            for (std::size_t k = 0; k < helpers; ++k) helpers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: await() then reads each piece itself.
        }
    }
    ~PieceReader() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
    }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // Waits for piece k, read, or none after the last piece; rethrows what
    // feeding or reading it threw.
    Piece* await(std::size_t k) {
        std::unique_lock lock(mutex_);
        while (!((k < pieces_.size() && pieces_[k].done) || (ended_ && k >= pieces_.size()))) {
            // Rather than wait, the calling thread reads the next piece no
            // other thread has taken yet.
            if (ended_ || pieces_.size() >= released_ + window_) {
                changed_.wait(lock);
                continue;
            }
            lock.unlock();
            if (Piece* taken = take()) {
                read(*taken, callerReading_);
                markDone(*taken);
            }
            lock.lock();
        }
        Piece* piece = k < pieces_.size() ? &pieces_[k] : nullptr;
        lock.unlock();
        if (!piece) {
            if (feedFailure_) std::rethrow_exception(feedFailure_);
            return nullptr;
        }
        if (piece->failure) std::rethrow_exception(piece->failure);
        return piece;
    }
    // Piece k's cells are in the table: the threads may go on, and its text
    // and counts serve later pieces.
    void release(Piece& piece, std::size_t k) {
        {
            const std::lock_guard lock(mutex_);
            released_ = k + 1;
            spareCounts_.push_back(std::move(piece.bandCells));
        }
        {
            const std::lock_guard lock(feedMutex_);
            feed_.reuse(std::move(piece.storage));
        }
        changed_.notify_all();
    }

private:
    // The next piece from the feed, or none at the end (or when it failed)
    // or when as many pieces as the window holds wait already. One thread
    // feeds at a time, and the pieces go in in the feed's order.
    Piece* take() {
        std::unique_lock feeding(feedMutex_);
        Piece* piece = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (ended_ || cancelled_ || pieces_.size() >= released_ + window_) return nullptr;
            piece = &pieces_.emplace_back();
            if (!spareCounts_.empty()) {
                piece->bandCells = std::move(spareCounts_.back());
                spareCounts_.pop_back();
            }
        }
        bool fed = false;
        std::exception_ptr failure;
        try {
            fed = feed_.next(*piece);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            if (!fed) {
                pieces_.pop_back();
                ended_ = true;
                feedFailure_ = failure;
                piece = nullptr;
            }
        }
        feeding.unlock();
        changed_.notify_all();
        return piece;
    }

    // Parses the piece's part into its tiles.
    void read(Piece& piece, PieceReading& reading) const {
        try {
            const std::string_view part = piece.text.substr(0, piece.partEnd);
            const std::int64_t pastBefore = reading.inference ? reading.inference->numbersPastLargest() : 0;
            BandMaker bands(piece, reading.buffers, reading.maker);
            if (byteDialect_) parseBytesWith(part, char(delimiter_), char(quote_), bands, cellKeptBytes);
            else parseWith(part, delimiter_, quote_, bands, cellKeptBytes);
            std::int64_t records = 0;
            if (bands.overflowed()) {
                // Too many fields to a band to hold: counted first, then laid
                // from that band on.
                PieceScan scan(piece);
                if (byteDialect_) scanWith(part, char(delimiter_), char(quote_), scan);
                else parseWith(part, delimiter_, quote_, scan, cellKeptBytes);
                TileMaker tiles(piece, reading.maker, piece.firstRow, bands.resumeRow());
                parseWith(part, delimiter_, quote_, tiles, cellKeptBytes);
                records = scan.records;
                piece.cells = scan.cells;
            } else {
                bands.finish();
                records = bands.records();
                piece.cells = bands.cells();
            }
            // The cut and the grammar find the same records' ends.
            if (records != piece.records) throw std::logic_error("a piece's records were miscounted");
            if (reading.inference) piece.numbersPastLargest = reading.inference->numbersPastLargest() - pastBefore;
        } catch (...) {
            piece.failure = std::current_exception();
        }
    }

    void markDone(Piece& piece) {
        {
            const std::lock_guard lock(mutex_);
            piece.done = true;
        }
        changed_.notify_all();
    }

    void work() {
        std::optional<PieceReading> reading;
        std::exception_ptr setupFailure;  // the pieces this helper takes fail with it
        try {
            reading.emplace(inferring_, dateFormats_);
        } catch (...) {
            setupFailure = std::current_exception();
        }
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return cancelled_ || ended_ || pieces_.size() < released_ + window_; });
                if (cancelled_ || ended_) return;
            }
            Piece* piece = take();
            if (!piece) continue;
            if (reading) read(*piece, *reading);
            else piece->failure = setupFailure;
            markDone(*piece);
        }
    }

    std::deque<Piece>& pieces_;  // grows under the lock; a piece stays where it is
    PieceFeed& feed_;
    const char32_t delimiter_, quote_;
    const bool byteDialect_ = delimiter_ < 0x80 && quote_ < 0x80;  // each one byte of UTF-8
    const bool inferring_;
    const std::vector<std::string>& dateFormats_;
    PieceReading callerReading_;  // for the pieces the calling thread reads itself
    std::size_t window_ = 0;
    std::mutex feedMutex_;  // the feed's: taken before mutex_ when both are
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t released_ = 0;
    bool ended_ = false;  // the feed has no more pieces, or failed
    std::exception_ptr feedFailure_;
    std::vector<std::vector<Piece::BandCells>> spareCounts_;  // released pieces' counts, for their room
    bool cancelled_ = false;
    std::vector<std::jthread> helpers_;  // last: joined before the rest goes
};

// Fills the table from the feed's pieces, the same cells in the same places
// as one pass over the whole text would put.
Filled fillInPieces(Table& table, PieceFeed& feed, char32_t delimiter, char32_t quote, std::int64_t budget,
                    const CSVCodec::TypeInference* inference, const std::vector<std::string>& dateFormats) {
    std::deque<Piece> pieces;
    std::int64_t row = 1;
    std::size_t k = 0, restAt = 0;
    bool stopped = false;
    CutFields cut;
    feed.begin(delimiter, quote);
    {
        PieceReader reader(pieces, feed, delimiter, quote, inference != nullptr, dateFormats);
        for (;; ++k) {
            Piece* piece = reader.await(k);
            if (!piece) return {false, row, std::move(cut)};
            if (piece->cells <= budget) {
                table.absorbCells(std::move(piece->made), piece->madeBounds);
                for (auto& [ref, cell] : piece->carried) table.setCell(std::move(cell), ref);
                std::vector<std::pair<CellRef, Cell>>().swap(piece->carried);
                budget -= piece->cells;
                cut.add(piece->cut);
                if (inference) inference->addNumbersPastLargest(piece->numbersPastLargest);
            } else {
                // The cell limit falls inside the piece: its cells go in one by one up to it.
                SheetBuilder builder(table, budget, inference, row);
                parseWith(piece->text.substr(0, piece->partEnd), delimiter, quote, builder, cellKeptBytes);
                cut.add(builder.cut());
                stopped = true;
                break;
            }
            row += piece->records;
            // A record ran on past the longest piece: one pass reads on from
            // that record's start.
            if (piece->endsInsideRecord) {
                restAt = piece->partEnd;
                break;
            }
            reader.release(*piece, k);
        }
    }
    if (stopped) {
        feed.finish();
        return {true, 0, std::move(cut)};
    }
    SheetBuilder builder(table, budget, inference, row);
    feed.parseRest(pieces, k, restAt, delimiter, quote, builder);
    cut.add(builder.cut());
    return {builder.stopped(), builder.nextRow(), std::move(cut)};
}

}  // namespace

// Fills the table from a text in memory: in pieces on helpers when it is
// large enough to gain from them and its records' ends can be found apart
// from the grammar; else in one pass.
Filled fillTable(Table& table, std::string_view text, char32_t delimiter, char32_t quote, std::int64_t budget,
                 const CSVCodec::TypeInference* inference, const std::vector<std::string>& dateFormats) {
    if (text.size() >= 2 * pieceBytes && RecordEnds::usable(delimiter, quote) && pieceHelpersWanted() > 0) {
        MemoryFeed feed(text);
        return fillInPieces(table, feed, delimiter, quote, budget, inference, dateFormats);
    }
    SheetBuilder builder(table, budget, inference, 1);
    parseWith(text, delimiter, quote, builder, cellKeptBytes);
    return {builder.stopped(), builder.nextRow(), builder.cut()};
}

FileText::FileText(const ByteSource& source, TextEncoding encoding, std::size_t skipped, bool lossy)
    : feed_(std::make_unique<FileFeed>(source, encoding, skipped, lossy)) {}
FileText::~FileText() = default;
std::string_view FileText::first() { return feed_->first(); }
void FileText::dropFirst(std::size_t bytes) { feed_->dropFirst(bytes); }
bool FileText::firstIsLast() const { return feed_->firstIsLast(); }
Filled FileText::fill(Table& table, char32_t delimiter, char32_t quote, std::int64_t budget,
                      const CSVCodec::TypeInference* inference, const std::vector<std::string>& dateFormats) {
    return fillInPieces(table, *feed_, delimiter, quote, budget, inference, dateFormats);
}
std::optional<ConversionWarning> FileText::warning() const { return feed_->warning(); }
void FileText::scanFirstRecord(std::size_t skip, FirstRecordScan& scan) { feed_->scanFirstRecord(skip, scan); }

}  // namespace razad::csvread
