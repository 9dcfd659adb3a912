// The table filled from the text: in one pass, or, for a large text, in
// pieces read on helper threads (the band reader) with the same cells as
// one pass would put.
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
#include <mutex>
#include <new>
#include <optional>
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

// Makes the value of each field: inferred, or the text itself. A short text
// met again (a category, a status, a city, repeated down a column) shares the
// stored text of its last cell instead of allocating its own: most texts of
// a large file are such repeats, and each allocation is also a release when
// the workbook goes. The recent texts sit in a small table indexed by a hash
// of the text, so a field seen for the first time costs a hash and one
// comparison. Inference reads nothing but the text, so a repeated text gets
// the value it would have got anyway. One maker serves one thread.
class ValueMaker {
public:
    explicit ValueMaker(const CSVCodec::TypeInference* inference) : inference_(inference), recent_(slots) {}

    CellValue make(std::string_view text) {
        // Numbers first: most fields of a large file are, and they are read
        // faster than a text is looked up.
        if (inference_)
            if (std::optional<CellValue> number = CSVCodec::TypeInference::commonNumber(text)) return std::move(*number);
        if (text.size() > longest) return fresh(text);
        std::optional<CellValue>& slot = recent_[slotOf(text)];
        if (slot && *slot->textPayload() == text) return *slot;
        CellValue value = fresh(text);
        if (value.kind() == CellValue::Kind::text) slot = value;
        return value;
    }

private:
    static constexpr std::size_t slots = 1024;  // a power of two
    static constexpr std::size_t longest = 64;

    CellValue fresh(std::string_view text) const {
        return inference_ ? inference_->inferFully(text) : CellValue::text(std::string(text));
    }
    // The length and the first and last eight bytes, mixed.
    static std::size_t slotOf(std::string_view text) {
        const std::size_t n = text.size();
        std::uint64_t head = 0, tail = 0;
        std::memcpy(&head, text.data(), std::min<std::size_t>(n, 8));
        if (n > 8) std::memcpy(&tail, text.data() + n - std::min<std::size_t>(n - 8, 8), std::min<std::size_t>(n - 8, 8));
        const std::uint64_t mixed = (head ^ (tail * 0x9E3779B97F4A7C15u) ^ n) * 0xFF51AFD7ED558CCDu;
        return std::size_t(mixed >> 32) & (slots - 1);
    }

    const CSVCodec::TypeInference* inference_;
    std::vector<std::optional<CellValue>> recent_;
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
        table_.put(Cell(maker_.make(kept)), row_, column);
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

// A stretch of the text that begins after a line feed, read on a helper
// thread as though a record began there. Whether one really does is known
// only once the stretch before it has been read from a true record start.
// The text is passed over twice: scanned first for its records and how many
// cells fall in each, which is all that settling it needs, then, once its
// first row is known, parsed again into tiles of its own. A list of its
// values held from the one to the other (32 bytes a value, several pieces
// in flight) was the largest part of a large read's memory beside its cells.
struct Piece {
    std::string_view text;
    // A piece read from a file holds its own text (`text` views it), after
    // the record the piece before left unfinished once it took that on.
    std::string storage;
    bool last = false;  // no text follows it
    // The scan, as though a record began at the text's start: the records,
    // whether the last ended with the text, and the offset past the line
    // break that ended the last whole one.
    std::int64_t records = 0;
    bool endsBetweenRecords = false;
    std::size_t recordsEnd = 0;
    // The cells of each record in each band of columns that has any, in
    // record order, so that each tile's list is made at its size.
    struct BandCells {
        std::int64_t record;  // within the piece, from 0
        std::int32_t columnBand;
        std::int32_t cells;
    };
    std::vector<BandCells> bandCells;
    std::int64_t cells = 0;
    std::int64_t cellsBeforeLastRecord = 0;
    std::exception_ptr failure;
    // Settled in piece order, once the piece before is settled:
    // - whether it began at a true record start (and read without failure):
    //   then its records up to `partEnd` go into the table, all of them
    //   unless it ended inside a record that goes on past its end;
    bool goesIn = false;
    std::size_t partEnd = 0;
    std::int64_t partRecords = 0, partCells = 0;
    // - the record it left unfinished is taken on by the piece after, which
    //   is scanned again from that record's start (from a file, a copy of
    //   its text, `unfinished`, which the piece after takes);
    bool takenByNext = false;
    std::string unfinished;
    // - its part goes into the table whole, and its first row is known: the
    //   cells are laid into tiles on the helper (`made`, within
    //   `madeBounds`), and the table takes the tiles over.
    //   A piece that begins inside a band of rows (a tile's height) carries
    //   the cells of that band apart (`carried`), to join the tiles the piece
    //   before made, which left room for the whole band: tiles of their own,
    //   merged and let go, would leave their lists as dead room in the
    //   memory chunks that hold them for as long as the cells live.
    bool madeWhole = false;
    CellStore made;
    std::vector<std::pair<CellRef, Cell>> carried;
    CellRange madeBounds;
    CutFields cut;  // the fields of `made` and `carried` cut to a cell's length
    std::exception_ptr madeFailure;  // apart from `failure`, which the next piece's settling reads
    bool done = false;               // read and settled; under the reader's lock
};

constexpr std::size_t pieceBytes = CSVCodec::readPieceBytes;

// The thread that fills the table reads pieces too whenever it would wait,
// so each processor but one takes a helper, up to four: a helper more than
// that (two on two processors) left three threads taking turns on two.
std::size_t pieceHelpersWanted() {
    const unsigned processors = availableProcessors();
    return processors < 2 ? 0 : std::min<std::size_t>(processors - 1, 4);
}


// Hands out a text's pieces in order, each ending at the first line feed
// at least a piece's length past its start (the last at the text's end).
// The piece reader calls it under its lock, one piece at a time.
class PieceFeed {
public:
    virtual ~PieceFeed() = default;
    // Sets the next piece's text and `last`; false when no text is left.
    // Failures of reading or decoding pass through.
    virtual bool next(Piece& piece) = 0;
    // Whether the pieces are views of one text in memory, one after the
    // other: a piece then takes on the record the piece before left
    // unfinished by widening its view.
    virtual bool inMemory() const = 0;
    // Parses the text from `offset` into piece k's text to the end into the
    // builder, once the reader is gone.
    virtual void parseRest(const std::deque<Piece>& pieces, std::size_t k, std::size_t offset, char32_t delimiter,
                           char32_t quote, SheetBuilder& builder) = 0;
    // Reads what the pieces left unread, so that bad bytes there fail (or
    // warn) as they would have had the text been read whole.
    virtual void finish() {}
    // A released piece's text, whose room may serve a later piece. Under
    // the piece reader's lock, as next() is.
    virtual void reuse(std::string&&) {}
    // The most pieces the text can make.
    virtual std::size_t mostPieces() const = 0;
};

class MemoryFeed final : public PieceFeed {
public:
    explicit MemoryFeed(std::string_view text) : text_(text) {}
    bool next(Piece& piece) override {
        if (start_ >= text_.size()) return false;
        std::size_t end = text_.size();
        // The last piece takes the tail rather than leave a short piece after it.
        if (text_.size() - start_ > pieceBytes + pieceBytes / 2) {
            const std::size_t feed = text_.find('\n', start_ + pieceBytes);
            if (feed != std::string_view::npos) end = feed + 1;
        }
        piece.text = text_.substr(start_, end - start_);
        piece.last = end == text_.size();
        start_ = end;
        return true;
    }
    bool inMemory() const override { return true; }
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

    // The first piece's text, read by the first call; dropFirst() removes its
    // start (a separator line). The first next() hands it out.
    std::string_view first() {
        if (!first_) {
            first_.emplace();
            if (!readPiece(*first_)) first_->last = true;
        }
        return first_->text;
    }
    void dropFirst(std::size_t bytes) { first_->text.remove_prefix(bytes); }
    bool firstIsLast() const { return first_->last; }

    bool next(Piece& piece) override {
        if (!first_) return readPiece(piece);
        if (first_->text.empty() && first_->last) return false;
        const std::size_t offset = std::size_t(first_->text.data() - first_->storage.data());
        piece.storage = std::move(first_->storage);
        piece.text = std::string_view(piece.storage).substr(offset, first_->text.size());
        piece.last = first_->last;
        first_.reset();
        return true;
    }
    bool inMemory() const override { return false; }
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
    // Small reads past a piece's length find its line feed without reading
    // much of the next piece, which would be copied over.
    static constexpr std::size_t stepBytes = 4096;
    // The longest piece, when no line feed ends it sooner.
    static constexpr std::size_t longestPieceBytes = 2 * pieceBytes;

    bool readPiece(Piece& piece) {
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
        text.reserve(pieceBytes + 2 * stepBytes);  // grown once, not doubled past the piece
        std::size_t searchFrom = pieceBytes;
        for (;;) {
            if (text.size() > searchFrom) {
                const std::size_t feed = text.find('\n', searchFrom);
                if (feed != std::string::npos) {
                    carry_.assign(text, feed + 1);
                    text.resize(feed + 1);
                    break;
                }
                searchFrom = text.size();
            }
            // No line feed this far: the piece ends inside a line (a long
            // field, or lines ended by CR alone), and so inside a record,
            // which the piece after takes on or one pass reads on from. A CR
            // at its end waits for the next piece, as a LF may follow it.
            if (text.size() >= longestPieceBytes) {
                if (text.back() == '\r') {
                    carry_.assign(1, '\r');
                    text.pop_back();
                }
                break;
            }
            if (!decoder_.readMore(text, text.size() < pieceBytes ? pieceBytes - text.size() + stepBytes : stepBytes))
                break;
        }
        if (text.empty()) return false;
        piece.storage = std::move(text);
        piece.text = piece.storage;
        piece.last = carry_.empty() && decoder_.atEnd();
        return true;
    }

    FileDecoder decoder_;
    std::string carry_;  // decoded past the last piece's end
    std::optional<Piece> first_;
    std::vector<std::string> spare_;  // released pieces' texts
};

namespace {

// Counts a piece's records and the cells of each record by band of columns.
class PieceScan final {
public:
    explicit PieceScan(Piece& piece) : piece_(piece) {}
    void field(std::string_view text, std::int64_t column) {
        if (!text.empty()) cell(column);
    }
    void cell(std::int64_t column) {
        const auto band = std::int32_t(CellStore::tileOf(CellRef{1, column}).columnBand);
        std::vector<Piece::BandCells>& counts = piece_.bandCells;
        if (counts.empty() || counts.back().record != piece_.records || counts.back().columnBand != band)
            counts.push_back({piece_.records, band, 0});
        ++counts.back().cells;
        ++piece_.cells;
    }
    bool endRecord() {
        piece_.cellsBeforeLastRecord = recordStart_;
        recordStart_ = piece_.cells;
        ++piece_.records;
        return true;
    }

private:
    Piece& piece_;
    std::int64_t recordStart_ = 0;  // the cells before the record being read
};

// The rows of a band of tiles (a tile is as wide as it is high), as the
// cell store cuts them, the first band from row 1.
const std::int64_t rowsPerBand = [] {
    std::int64_t rows = 1;
    while (CellStore::tileOf(CellRef{rows + 1, 1}).rowBand == CellStore::tileOf(CellRef{1, 1}).rowBand) ++rows;
    return rows;
}();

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

// Lays a piece's fields into tiles of its own from its first row on. The
// cells come row by row, so the cells of each tile of a band of rows are
// summed from the scan's counts when the band begins, and each tile's list
// is made at its size: grown or guessed, the lists kept a sixth more room
// than cells.
class TileMaker final {
public:
    // The fields of rows before `fromRow` are laid already (by a BandMaker
    // that gave up at that row's band).
    TileMaker(Piece& piece, ValueMaker& maker, std::int64_t firstRow, std::int64_t fromRow)
        : piece_(piece), maker_(maker), firstRow_(firstRow), fromRow_(fromRow), row_(firstRow),
          started_(!piece.made.empty() || !piece.carried.empty()) {
        const std::int64_t lastRow = firstRow + piece.partRecords - 1;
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
            piece_.carried.emplace_back(ref, Cell(maker_.make(kept(text, ref))));
            return;
        }
        std::size_t room = countOf(key.columnBand);
        if (key.rowBand == cutBand_) {
            const auto rows = std::size_t(rowsPerBand), within = std::size_t(cutRows_);
            room = std::min((room * rows + within - 1) / within, rows * rows);
        }
        piece_.made.insert_or_assign(ref, Cell(maker_.make(kept(text, ref))), room);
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
        for (; next_ < bands.size() && bands[next_].record < piece_.partRecords; ++next_) {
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

// Lays a piece's fields into tiles in one pass, for a piece whose first row
// is known before it is read (the pieces before it are settled, as they
// always are on one processor): the fields of a band of rows are held, as
// spans of the text, until the band ends, and then laid, each tile's list
// made at the size the band's counts give, so that the piece needs no scan
// before. The values are made as the band is laid, so a record the piece
// leaves unfinished is dropped before anything was made of it. A band
// holding more fields than `mostHeld` (a few records of thousands of fields)
// gives up there: the piece is scanned as any other, and laid from that
// band's first row on.
class BandMaker final {
public:
    BandMaker(Piece& piece, ValueMaker& maker, std::int64_t firstRow)
        : piece_(piece), maker_(maker), firstRow_(firstRow), row_(firstRow) {
        const std::int64_t firstBand = CellStore::tileOf(CellRef{firstRow, 1}).rowBand;
        if (firstRow > 1 && CellStore::tileOf(CellRef{firstRow - 1, 1}).rowBand == firstBand) carriedBand_ = firstBand;
    }
    void field(std::string_view text, std::int64_t column) {
        if (text.empty() || overflowed_) return;
        ++cells_;
        const std::int64_t band = CellStore::tileOf(CellRef{row_, column}).rowBand;
        if (band != heldBand_) {
            lay(-1);
            heldBand_ = band;
        }
        if (held_.size() >= mostHeld) {
            overflowed_ = true;
            resumeRow_ = held_.front().row;
            return;
        }
        // A span of the piece's text, or a copy the parse made (a field with
        // a doubled quote), which lasts only as long as the call.
        const std::size_t at = std::size_t(reinterpret_cast<std::uintptr_t>(text.data()) -
                                           reinterpret_cast<std::uintptr_t>(piece_.text.data()));
        if (at <= piece_.text.size() && text.size() <= piece_.text.size() - at) {
            held_.push_back({row_, column, at, text.size(), false});
        } else {
            held_.push_back({row_, column, copies_.size(), text.size(), true});
            copies_.append(text);
        }
    }
    bool endRecord() {
        if (overflowed_) return false;
        cellsBeforeLastRecord_ = recordStart_;
        recordStart_ = cells_;
        ++records_;
        ++row_;
        return true;
    }
    bool overflowed() const { return overflowed_; }
    // The first row not laid, once it gave up.
    std::int64_t resumeRow() const { return resumeRow_; }
    // Sets the piece's counts as the scan would, drops the record it left
    // unfinished when a piece follows, and lays the last band.
    void finish(const ParseEnd& end) {
        piece_.records = records_;
        piece_.cells = cells_;
        piece_.cellsBeforeLastRecord = cellsBeforeLastRecord_;
        piece_.endsBetweenRecords = end.betweenRecords;
        piece_.recordsEnd = end.recordsEnd;
        const bool whole = end.betweenRecords || piece_.last;
        const std::int64_t partRecords = whole ? records_ : records_ - 1;
        const std::int64_t lastRow = firstRow_ + partRecords - 1;
        if (!whole)
            while (!held_.empty() && held_.back().row > lastRow) held_.pop_back();
        if (partRecords == 0) return;
        const std::int64_t lastBand = CellStore::tileOf(CellRef{lastRow, 1}).rowBand;
        std::int64_t cutRows = 0;
        if (!piece_.last && CellStore::tileOf(CellRef{lastRow + 1, 1}).rowBand == lastBand &&
            lastBand != carriedBand_) {
            const std::int64_t bandFirstRow = std::max(firstRow_, lastRow - (lastRow - 1) % rowsPerBand);
            cutRows = lastRow - bandFirstRow + 1;
        }
        if (heldBand_ == lastBand) lay(cutRows);
        else lay(-1);
    }

private:
    static constexpr std::size_t mostHeld = std::size_t(1) << 16;
    struct Held {
        std::int64_t row, column;
        std::size_t offset, length;
        bool copied;  // in copies_, not in the piece's text
    };

    // Lays the held band; `cutRows`, when positive, is the rows of a band
    // the piece ends inside, whose tiles get room for the rows to come.
    void lay(std::int64_t cutRows) {
        if (held_.empty()) return;
        counts_.clear();
        for (const Held& held : held_) ++countOf(CellStore::tileOf(CellRef{held.row, held.column}).columnBand);
        CellRange& bounds = piece_.madeBounds;
        const bool carried = heldBand_ == carriedBand_;
        for (const Held& held : held_) {
            const CellRef ref{held.row, held.column};
            if (!started_) {
                started_ = true;
                bounds.minRow = ref.row;
                bounds.minColumn = bounds.maxColumn = ref.column;
            }
            bounds.maxRow = ref.row;
            bounds.minColumn = std::min(bounds.minColumn, ref.column);
            bounds.maxColumn = std::max(bounds.maxColumn, ref.column);
            const std::string_view text = held.copied ? std::string_view(copies_).substr(held.offset, held.length)
                                                      : piece_.text.substr(held.offset, held.length);
            const std::string_view kept = cutToCellLength(text);
            if (kept.size() != text.size()) piece_.cut.note(ref);
            if (carried) {
                piece_.carried.emplace_back(ref, Cell(maker_.make(kept)));
                continue;
            }
            std::size_t room = countOf(CellStore::tileOf(ref).columnBand);
            if (cutRows > 0) {
                const auto rows = std::size_t(rowsPerBand), within = std::size_t(cutRows);
                room = std::min((room * rows + within - 1) / within, rows * rows);
            }
            piece_.made.insert_or_assign(ref, Cell(maker_.make(kept)), room);
        }
        held_.clear();
        copies_.clear();
    }
    std::size_t& countOf(std::int64_t columnBand) { return countIn(counts_, columnBand); }

    Piece& piece_;
    ValueMaker& maker_;
    const std::int64_t firstRow_;
    std::int64_t row_;
    std::int64_t carriedBand_ = -1;
    std::int64_t heldBand_ = -1;
    std::vector<Held> held_;
    std::string copies_;
    ColumnBandCounts counts_;
    std::int64_t records_ = 0, cells_ = 0, cellsBeforeLastRecord_ = 0, recordStart_ = 0;
    bool overflowed_ = false;
    std::int64_t resumeRow_ = 0;
    bool started_ = false;
};

// Reading large texts in pieces: helpers take the pieces from the feed (in
// order, a few at most ahead of the table, so that the text waiting stays
// little), scan them and, once a piece's first row is known (the pieces
// before it are settled), parse it into tiles of its own, which the one
// thread that fills the table takes over whole, in order. Putting each cell
// on that thread made it the bound of the whole read (most of its time went
// to the fresh memory of the tiles); the helpers now share that work, and
// that thread reads a piece of its own whenever the one it waits for is not
// read yet.
//
// A quoted line break that spans a piece's end is common (notes, addresses):
// the record it leaves unfinished is then taken on by the piece after,
// scanned again from that record's start, while the records before it go in
// as they are. So a run of pieces that all end inside a record costs a
// record's text each, not the pieces before. A record longer than a few
// pieces ends the pieces there, and one pass reads the rest, so that no text
// is parsed more than a few times.
class PieceReader {
public:
    // `inference` serves the calling thread; each helper makes its own from
    // the date formats, as a date pattern is for one thread at a time. The
    // pieces' rows count from `firstRow`; `budget` is the cell limit, which
    // the pieces whose cells all fit it spend in piece order. The pieces go
    // into `pieces`, which outlives the reader.
    PieceReader(std::deque<Piece>& pieces, PieceFeed& feed, char32_t delimiter, char32_t quote,
                const CSVCodec::TypeInference* inference, const std::vector<std::string>& dateFormats,
                std::int64_t firstRow, std::int64_t budget)
        : pieces_(pieces), feed_(feed), delimiter_(delimiter), quote_(quote), inference_(inference),
          dateFormats_(dateFormats), callerMaker_(inference), nextRow_(firstRow), budget_(budget) {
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

    // Waits for piece k, read and settled, or none after the last piece;
    // rethrows what feeding or reading it threw.
    Piece* await(std::size_t k) {
        Piece* piece = nullptr;
        if (helpers_.empty()) {
            {
                const std::lock_guard lock(mutex_);
                piece = feedPiece();
            }
            if (piece) read(*piece, k, &callerMaker_, nullptr);
        } else {
            std::unique_lock lock(mutex_);
            while (!((k < pieces_.size() && pieces_[k].done) || (ended_ && k >= pieces_.size()))) {
                // Rather than wait, the calling thread reads the next piece no
                // helper has taken yet, so that every processor reads.
                if (ended_ || pieces_.size() >= released_ + window_) {
                    changed_.wait(lock);
                    continue;
                }
                const std::size_t next = pieces_.size();
                Piece* taken = feedPiece();
                if (taken) {
                    lock.unlock();
                    read(*taken, next, &callerMaker_, nullptr);
                    lock.lock();
                    taken->done = true;
                }
                changed_.notify_all();
            }
            if (k < pieces_.size()) piece = &pieces_[k];
        }
        if (!piece) {
            if (feedFailure_) std::rethrow_exception(feedFailure_);
            return nullptr;
        }
        if (piece->failure) std::rethrow_exception(piece->failure);
        if (piece->madeFailure) std::rethrow_exception(piece->madeFailure);
        return piece;
    }
    // Piece k's cells are in the table: helpers may go on, and its text and
    // its counts serve later pieces (the piece after takes the record it
    // left unfinished from a copy of its own).
    void release(Piece& piece, std::size_t k) {
        {
            const std::lock_guard lock(mutex_);
            released_ = k + 1;
            feed_.reuse(std::move(piece.storage));
            spareCounts_.push_back(std::move(piece.bandCells));
        }
        changed_.notify_all();
    }

private:
    // A record this long or longer, left unfinished at a piece's end, is not
    // taken on again: the rest is read in one pass instead.
    static constexpr std::size_t longestTakenOver = 4 * pieceBytes;

    // The next piece from the feed, or none at the end (or when it failed).
    // Under the lock.
    Piece* feedPiece() {
        if (ended_) return nullptr;
        Piece& piece = pieces_.emplace_back();
        try {
            if (feed_.next(piece)) return &piece;
        } catch (...) {
            feedFailure_ = std::current_exception();
        }
        pieces_.pop_back();
        ended_ = true;
        return nullptr;
    }

    void scan(Piece& piece) {
        piece.failure = nullptr;
        piece.records = piece.cells = piece.cellsBeforeLastRecord = 0;
        try {
            if (piece.bandCells.capacity() == 0) {
                const std::lock_guard lock(mutex_);
                if (!spareCounts_.empty()) {
                    piece.bandCells = std::move(spareCounts_.back());
                    spareCounts_.pop_back();
                }
            }
            piece.bandCells.clear();
            PieceScan scan(piece);
            const ParseEnd end = delimiter_ < 0x80 && quote_ < 0x80
                                     ? scanWith(piece.text, char(delimiter_), char(quote_), scan)
                                     : parseWith(piece.text, delimiter_, quote_, scan, cellKeptBytes);
            piece.endsBetweenRecords = end.betweenRecords;
            piece.recordsEnd = end.recordsEnd;
        } catch (...) {
            piece.failure = std::current_exception();
        }
    }

    // Takes on the record the piece before left unfinished: its text comes
    // before the piece's own.
    void takeOver(Piece& piece, Piece& before) const {
        if (feed_.inMemory()) {
            const std::string_view unfinished = before.text.substr(before.recordsEnd);
            piece.text = std::string_view(unfinished.data(), unfinished.size() + piece.text.size());
            return;
        }
        // The text runs to the storage's end; its room past a piece mostly
        // holds the record too.
        piece.storage.replace(0, std::size_t(piece.text.data() - piece.storage.data()), before.unfinished);
        piece.text = piece.storage;
        std::string().swap(before.unfinished);
    }

    // Scans the piece as though a record began there, then, in piece order,
    // settles it against the piece before, and lays its cells into tiles.
    // A helper that could not make its maker fails its pieces with that.
    void read(Piece& piece, std::size_t k, ValueMaker* maker, const std::exception_ptr& setupFailure) {
        std::int64_t fromRow = 0;  // rows before it laid already
        if (!setupFailure && maker && readInOnePass(piece, k, *maker, fromRow)) return;
        if (setupFailure) piece.failure = setupFailure;
        else scan(piece);
        std::int64_t firstRow = 0;
        {
            std::unique_lock lock(mutex_);
            // The pieces before were taken first, so they settle soon.
            changed_.wait(lock, [&] { return cancelled_ || settled_ == k; });
            if (cancelled_) return;
            Piece* before = k > 0 ? &pieces_[k - 1] : nullptr;
            if (before && before->takenByNext && !setupFailure) {
                // Scanned again from the unfinished record's start; the
                // pieces after wait for it, so it is done in turn.
                lock.unlock();
                try {
                    takeOver(piece, *before);
                    scan(piece);
                } catch (...) {
                    piece.failure = std::current_exception();
                }
                lock.lock();
            }
            firstRow = settle(piece, before);
        }
        changed_.notify_all();
        if (!piece.madeWhole) return;
        make(piece, firstRow, std::max(firstRow, fromRow), *maker);
        reuseText(piece);
    }

    // With no helpers, each piece's first row is known when it is taken, as
    // the pieces before are settled: such a piece (the piece before ended
    // between records, and the limit cannot fall inside it) is parsed once,
    // straight into its tiles, as no other thread could scan it meanwhile.
    // With helpers a piece is not held so: the pieces after would wait for
    // its whole parse to settle, made cells waiting longer for the table.
    // False when it is not such a piece, or held too much of a band to lay
    // it so; then it is read as any other, its rows from `fromRow` on.
    bool readInOnePass(Piece& piece, std::size_t k, ValueMaker& maker, std::int64_t& fromRow) {
        std::int64_t firstRow = 0;
        Piece* before = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (!helpers_.empty() || cancelled_ || settled_ != k) return false;
            before = k > 0 ? &pieces_[k - 1] : nullptr;
            if (before && (!standing_ || before->failure || !before->endsBetweenRecords || before->takenByNext))
                return false;
            // No more cells than bytes, and one more.
            if (budget_ <= std::int64_t(piece.text.size())) return false;
            firstRow = nextRow_;
        }
        try {
            BandMaker bands(piece, maker, firstRow);
            const ParseEnd end = parseWith(piece.text, delimiter_, quote_, bands, cellKeptBytes);
            if (bands.overflowed()) {
                fromRow = bands.resumeRow();
                return false;
            }
            bands.finish(end);
        } catch (...) {
            piece.failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            settle(piece, before);
        }
        changed_.notify_all();
        reuseText(piece);
        return true;
    }
    // Settles the piece against the piece before, in piece order, and
    // returns its first row when its cells all go in. Under the lock.
    std::int64_t settle(Piece& piece, const Piece* before) {
        std::int64_t firstRow = 0;
        const bool startsRight = !before || (standing_ && !before->failure &&
                                             (before->endsBetweenRecords || before->takenByNext));
        standing_ = startsRight;
        piece.goesIn = startsRight && !piece.failure;
        const bool whole = piece.endsBetweenRecords || piece.last;
        piece.partEnd = whole ? piece.text.size() : piece.recordsEnd;
        piece.partRecords = whole ? piece.records : piece.records - 1;
        piece.partCells = whole ? piece.cells : piece.cellsBeforeLastRecord;
        piece.takenByNext = piece.goesIn && !whole && piece.text.size() - piece.recordsEnd < longestTakenOver;
        if (piece.takenByNext && !feed_.inMemory()) {
            try {
                piece.unfinished.assign(piece.text.substr(piece.recordsEnd));
            } catch (const std::bad_alloc&) {
                piece.takenByNext = false;  // one pass reads on from that record instead
            }
        }
        // Its cells all go in, at rows known now, when the limit allows them.
        piece.madeWhole = piece.goesIn && piece.partCells <= budget_;
        if (piece.madeWhole) {
            firstRow = nextRow_;
            nextRow_ += piece.partRecords;
            budget_ -= piece.partCells;
        } else if (piece.goesIn) {
            budget_ = 0;  // the calling thread puts what fits and stops
        }
        ++settled_;
        return firstRow;
    }

    // Its text serves a later piece at once, unless one pass is to go on
    // from the record it left unfinished (the piece after has a copy of
    // that record when it takes it on).
    void reuseText(Piece& piece) {
        if (!feed_.inMemory() && (piece.endsBetweenRecords || piece.last || piece.takenByNext)) {
            std::string text = std::move(piece.storage);
            const std::lock_guard lock(mutex_);
            feed_.reuse(std::move(text));
        }
    }

    // Lays the piece's part into tiles of its own, off the calling thread.
    void make(Piece& piece, std::int64_t firstRow, std::int64_t fromRow, ValueMaker& maker) const {
        try {
            if (piece.partCells == 0) return;
            TileMaker tiles(piece, maker, firstRow, fromRow);
            parseWith(piece.text.substr(0, piece.partEnd), delimiter_, quote_, tiles, cellKeptBytes);
        } catch (...) {
            piece.madeFailure = std::current_exception();
        }
    }

    void work() {
        std::optional<CSVCodec::TypeInference> own;
        // What this helper's own inference counted is the caller's to tell.
        struct CountedBack {
            const CSVCodec::TypeInference* caller;
            const std::optional<CSVCodec::TypeInference>& own;
            ~CountedBack() {
                if (caller && own) caller->addNumbersPastLargest(own->numbersPastLargest());
            }
        } countedBack{inference_, own};
        std::optional<ValueMaker> maker;
        std::exception_ptr setupFailure;  // the pieces this helper takes fail with it
        try {
            if (inference_) own.emplace(dateFormats_);
            maker.emplace(own ? &*own : nullptr);
        } catch (...) {
            setupFailure = std::current_exception();
        }
        for (;;) {
            Piece* piece = nullptr;
            std::size_t k = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return cancelled_ || ended_ || pieces_.size() < released_ + window_; });
                if (cancelled_ || ended_) return;
                k = pieces_.size();
                piece = feedPiece();
            }
            if (!piece) {
                changed_.notify_all();  // the end, for the calling thread
                return;
            }
            read(*piece, k, maker ? &*maker : nullptr, setupFailure);
            {
                const std::lock_guard lock(mutex_);
                if (cancelled_) return;
                piece->done = true;
            }
            changed_.notify_all();
        }
    }

    std::deque<Piece>& pieces_;  // grows under the lock; a piece stays where it is
    PieceFeed& feed_;
    const char32_t delimiter_, quote_;
    const CSVCodec::TypeInference* inference_;
    const std::vector<std::string>& dateFormats_;
    ValueMaker callerMaker_;  // for the pieces the calling thread reads itself
    std::size_t window_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t released_ = 0;
    bool ended_ = false;  // the feed has no more pieces, or failed
    std::exception_ptr feedFailure_;
    // Settling, in piece order: how many pieces are settled, and whether the
    // last of them began at a true record start.
    std::size_t settled_ = 0;
    bool standing_ = true;
    // The row the next piece read whole starts at, and the cells left to the limit.
    std::int64_t nextRow_, budget_;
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
    {
        PieceReader reader(pieces, feed, delimiter, quote, inference, dateFormats, row, budget);
        for (;; ++k) {
            Piece* piece = reader.await(k);
            if (!piece) return {false, row, std::move(cut)};
            if (piece->madeWhole) {
                table.absorbCells(std::move(piece->made), piece->madeBounds);
                for (auto& [ref, cell] : piece->carried) table.setCell(std::move(cell), ref);
                std::vector<std::pair<CellRef, Cell>>().swap(piece->carried);
                budget -= piece->partCells;
                cut.add(piece->cut);
            } else {
                // The cell limit falls inside the piece: its cells go in one by one up to it.
                SheetBuilder builder(table, budget, inference, row);
                parseWith(piece->text.substr(0, piece->partEnd), delimiter, quote, builder, cellKeptBytes);
                cut.add(builder.cut());
                stopped = true;
                break;
            }
            row += piece->partRecords;
            // A record ran on past the piece's end and the next piece could
            // not take it on: one pass reads on from that record's start.
            if (!piece->endsBetweenRecords && !piece->last && !piece->takenByNext) {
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
// large enough to gain from them and no line break can be the delimiter or
// the quote; else in one pass.
Filled fillTable(Table& table, std::string_view text, char32_t delimiter, char32_t quote, std::int64_t budget,
                 const CSVCodec::TypeInference* inference, const std::vector<std::string>& dateFormats) {
    if (text.size() >= 2 * pieceBytes && !isLineBreak(delimiter) && !isLineBreak(quote) && pieceHelpersWanted() > 0) {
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
