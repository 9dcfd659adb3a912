/*
 * Reads delimited text as a stream of records. A walk takes bytes from the source piece by piece,
 * holds back a character cut at a piece's end, decodes the rest and feeds it to a parser that
 * keeps its state between pieces; finished records wait in a queue until they are asked for. The
 * delimiter and quote are settled once, on the first piece. Rows, callbacks and futures are three
 * ways to draw on such a walk, and each pass opens its own, so it begins again at the start of the
 * text.
 */
#include "SheetCSV/CSVStreamingReader.h"

#include "RazadUved/IO/BackgroundExecutor.h"
#include "RazadUved/IO/TextEncodingSniffer.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/CSVReadStages.h"

#include <algorithm>

namespace razad {

namespace {

std::string utf8Of(char32_t scalar) {
    std::string out;
    appendUTF8(out, scalar);
    return out;
}

// These are the encodings for which incompleteTailLength can tell, from a piece's last bytes,
// whether a character was cut. A plain utf16 stated in the options has become big-endian before
// this is asked.
bool decodesPiecewise(TextEncoding encoding) {
    return encoding == TextEncoding::utf8 || encoding == TextEncoding::utf16BigEndian ||
           encoding == TextEncoding::utf16LittleEndian;
}

// A chunk of UTF-16 in the given order, strictly: an odd byte or an unpaired
// surrogate makes the whole chunk undecodable.
std::optional<std::string> decodeUTF16Strictly(ByteView bytes, bool littleEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t k) -> char32_t {
        const std::uint8_t a = bytes[2 * k], b = bytes[2 * k + 1];
        return littleEndian ? char32_t(b << 8 | a) : char32_t(a << 8 | b);
    };
    std::string out;
    // One unit of two bytes becomes at most three bytes of UTF-8, and a surrogate pair of four
    // bytes becomes four, so half as much again is enough.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t k = 0; k < units; ++k) {
        char32_t scalar = unit(k);
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            if (k + 1 >= units) return std::nullopt;
            const char32_t low = unit(k + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
            ++k;
        } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
            return std::nullopt;
        }
        appendUTF8(out, scalar);
    }
    return out;
}

}  // namespace

// --- The record grammar, fed in pieces --------------------------------------

CSVStreamingReader::RecordParser::RecordParser(char32_t delimiter, char32_t quote, std::size_t keptBytes)
    : delimiter_(utf8Of(delimiter)), quote_(utf8Of(quote)), keptBytes_(keptBytes) {}

// `at` must not be past the text's end, or the unsigned subtraction wraps; at the end itself the
// answer is no.
bool CSVStreamingReader::RecordParser::startsWith(std::string_view text, std::size_t at,
                                                  const std::string& what) const noexcept {
    return text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

void CSVStreamingReader::RecordParser::append(const char* bytes, std::size_t length) {
    // Tells whether the field was given any bytes, not whether any were kept, so the limit on kept
    // bytes cannot change how the grammar reads a later quote or line break.
    fieldEmpty_ = fieldEmpty_ && length == 0;
    if (field_.size() < keptBytes_) field_.append(bytes, std::min(length, keptBytes_ - field_.size()));
}

void CSVStreamingReader::RecordParser::endField(CSVCodec::RecordVisitor& visitor) {
    visitor.field(field_, ++column_);
    field_.clear();
    fieldEmpty_ = true;
    fieldStarted_ = false;
}

// Ends the open field, if there is one, then the record. After "a," the delimiter has left
// recordStarted_ set, so a line break still gives an empty second field; a line break with nothing
// before it gives a record without fields. Once the visitor answers false, stopped_ makes later
// feeds return at once.
bool CSVStreamingReader::RecordParser::endRecord(CSVCodec::RecordVisitor& visitor) {
    if (recordStarted_ || fieldStarted_ || !fieldEmpty_) endField(visitor);
    field_.clear();
    fieldEmpty_ = true;
    column_ = 0;
    inQuotes_ = fieldStarted_ = recordStarted_ = false;
    stopped_ = !visitor.endRecord();
    return !stopped_;
}

void CSVStreamingReader::RecordParser::feed(std::string_view text, bool final,
                                            std::deque<std::vector<std::string>>& records) {
    // The collector is new for each piece, but it fills the parser's own record_, so a record cut
    // by a piece's end goes on growing in the next feed.
    struct Collector final : CSVCodec::RecordVisitor {
        std::vector<std::string>& record;
        std::deque<std::vector<std::string>>& records;
        Collector(std::vector<std::string>& r, std::deque<std::vector<std::string>>& rs) : record(r), records(rs) {}
        void field(std::string_view value, std::int64_t) override { record.emplace_back(value); }
        bool endRecord() override {
            records.push_back(std::move(record));
            record.clear();
            return true;
        }
    } collector(record_, records);
    feed(text, final, collector);
}

// Parses one piece, with the field, the record and the quote state carried over in members. A
// piece must end on a character boundary: a delimiter or quote of several bytes split between two
// pieces would not match in either. `final` settles whatever was waiting for a next byte.
void CSVStreamingReader::RecordParser::feed(std::string_view text, bool final, CSVCodec::RecordVisitor& visitor) {
    if (stopped_) return;
    const std::size_t size = text.size();
    const char d0 = delimiter_[0], q0 = quote_[0];
    std::size_t at = 0;
    // What the last piece left undecided. A CR waits outside quotes and a
    // quote inside them, so at most one of the two is pending.
    if (pendingCR_) {
        // An empty piece decides nothing unless it is the last. For "a\r" followed by "\nb", the
        // record is ended here and the LF skipped as the second half of the break; otherwise it
        // would end an empty record of its own.
        if (size == 0 && !final) return;
        pendingCR_ = false;
        if (!endRecord(visitor)) return;
        if (size > 0 && text[0] == '\n') at = 1;
    } else if (pendingQuote_) {
        if (size == 0 && !final) return;
        pendingQuote_ = false;
        // The parser is still inside quotes here. A quote at the start of this piece makes a
        // doubled one, which stands for one quote in the text; anything else, or the end of the
        // text, means that the waiting quote closed the field.
        if (startsWith(text, 0, quote_)) {
            append(quote_.data(), quote_.size());
            at = quote_.size();
        } else {
            inQuotes_ = false;
        }
    }
    while (at < size) {
        const char c = text[at];
        if (inQuotes_) {
            if (c == q0 && startsWith(text, at, quote_)) {
                const std::size_t after = at + quote_.size();
                // Whether this quote closes the field or is the first of a doubled pair depends on
                // what follows, which is in the next piece.
                if (after == size && !final) {
                    pendingQuote_ = true;
                    return;
                }
                if (startsWith(text, after, quote_)) {
                    append(quote_.data(), quote_.size());
                    at = after + quote_.size();
                } else {
                    inQuotes_ = false;
                    at = after;
                }
                continue;
            }
            // Starting one byte on takes in a byte that only shares the quote's first byte, and
            // makes sure that the loop advances.
            std::size_t end = at + 1;
            while (end < size && text[end] != q0) ++end;
            append(text.data() + at, end - at);
            at = end;
            continue;
        }
        // Quotes open only at a field's start. In a"b the quote is ordinary text, and after a
        // closing quote fieldStarted_ stays set, so text that follows joins the same field and a
        // further quote opens nothing.
        if (c == q0 && !fieldStarted_ && fieldEmpty_ && startsWith(text, at, quote_)) {
            inQuotes_ = fieldStarted_ = recordStarted_ = true;
            at += quote_.size();
            continue;
        }
        if (c == d0 && startsWith(text, at, delimiter_)) {
            endField(visitor);
            recordStarted_ = true;
            at += delimiter_.size();
            continue;
        }
        if (c == '\r') {
            if (at + 1 == size && !final) {
                pendingCR_ = true;
                return;
            }
            at += (at + 1 < size && text[at + 1] == '\n') ? 2 : 1;
            if (!endRecord(visitor)) return;
            continue;
        }
        if (c == '\n') {
            ++at;
            if (!endRecord(visitor)) return;
            continue;
        }
        // A run that cannot start anything; continuation bytes never equal a
        // lead byte, so the run ends on a character boundary.
        std::size_t end = at + 1;
        while (end < size) {
            const char n = text[end];
            if (n == d0 || n == q0 || n == '\r' || n == '\n') break;
            ++end;
        }
        append(text.data() + at, end - at);
        fieldStarted_ = recordStarted_ = true;
        at = end;
    }
    // The last record may lack a line break, or its quotes may never close; it is handed over all
    // the same. After a closing line break nothing is open, so no extra record appears.
    if (final && (recordStarted_ || fieldStarted_ || !fieldEmpty_)) endRecord(visitor);
}

// --- One pass over the text ----------------------------------------------------

CSVStreamingReader::Walk::Walk(std::shared_ptr<const ByteSource> source, const CSVReadOptions& options,
                               std::optional<std::string> filename)
    : source_(std::move(source)), options_(options), filename_(std::move(filename)) {
    using Sniffed = TextEncodingSniffer::Encoding;
    // Made once for the walk, so every record goes through the same inference object; without it,
    // non-empty fields stay text.
    if (options_.inferTypes) inference_.emplace(options_.dateFormats);
    const std::int64_t size = source_->count();
    const Bytes head = source_->data(0, std::min<std::int64_t>(std::int64_t(csvread::encodingSampleBytes), size));
    const auto mark = TextEncodingSniffer::sniffBOM(head.data(), head.size());
    if (!options_.encoding) {
        // As the whole-text read tells it: a mark, or the NULs of the start.
        const csvread::ResolvedEncoding resolved = csvread::resolveEncoding(ByteView(head.data(), head.size()), options_);
        encoding_ = resolved.encoding;
        position_ = static_cast<std::int64_t>(resolved.skipped);
    } else {
        // A stated encoding is taken without looking at the content. A mark is skipped here only
        // for UTF-8, where it would otherwise become part of the first field.
        encoding_ = *options_.encoding;
        if (encoding_ == TextEncoding::utf8 && mark && mark->encoding == Sniffed::utf8)
            position_ = static_cast<std::int64_t>(mark->length);
        // No order stated: big-endian, and a mark is read as a character.
        if (encoding_ == TextEncoding::utf16) encoding_ = TextEncoding::utf16BigEndian;
    }
    // Other encodings cannot be cut at a byte count, so the text is read and decoded here, while
    // the walk is being opened, and kept until the first readPiece() takes it.
    if (!decodesPiecewise(encoding_)) {
        const Bytes all = source_->data(0, size);
        whole_ = CSVCodec::decodeText(ByteView(all.data(), all.size()), options_).text;
    }
}

CSVStreamingReader::Walk::~Walk() = default;

// Counts the bytes at the end that begin a character whose rest has not arrived; the caller keeps
// them for the next piece.
std::size_t CSVStreamingReader::Walk::incompleteTailLength(TextEncoding encoding, ByteView pending) {
    const std::size_t n = pending.size();
    if (encoding == TextEncoding::utf8) {
        // Looks back for the last lead byte, at most four bytes away. For an ending of E2 82, the
        // lead is found at k = 2 and needs 3 bytes, so 2 are held; with AC after them the
        // character is whole and 0 are held. Continuation bytes with no lead in reach are not
        // held, and are left for validation to judge.
        for (std::size_t k = 1; k <= std::min<std::size_t>(4, n); ++k) {
            const std::uint8_t b = pending[n - k];
            if ((b & 0xC0) == 0x80) continue;
            const std::size_t needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return needed > k ? k : 0;
        }
        return 0;
    }
    if (encoding == TextEncoding::utf16LittleEndian || encoding == TextEncoding::utf16BigEndian) {
        // An odd byte is half a unit, and a high surrogate before it still needs its partner.
        // Little-endian 3D D8 00 therefore holds all 3 bytes: one odd byte and the two of D83D.
        std::size_t tail = n % 2;
        const std::size_t complete = n - tail;
        if (complete >= 2) {
            const std::uint8_t high =
                encoding == TextEncoding::utf16LittleEndian ? pending[complete - 1] : pending[complete - 2];
            if (high >= 0xD8 && high <= 0xDB) tail += 2;
        }
        return tail;
    }
    return 0;
}

// Takes the next piece from bytes to queued records. It may queue none, when a record runs on past
// the piece, or many. It must not be called again once finished_ is set.
void CSVStreamingReader::Walk::readPiece() {
    const std::int64_t size = source_->count();
    std::string text;
    bool final = false;
    if (whole_) {
        text = std::move(*whole_);
        whole_.reset();
        position_ = size;
        final = true;
    } else if (position_ >= size) {
        // Reached when the source holds nothing after its mark. The parser is still made and given
        // an empty last piece.
        final = true;
    } else {
        const std::int64_t end = std::min(position_ + pieceSize, size);
        // The source offset of the first byte in pendingBytes_, which includes bytes held from the
        // last piece: at position 1000 with 2 held it is 998. Offsets in the errors are counted
        // from it.
        const std::int64_t chunkStart = position_ - static_cast<std::int64_t>(pendingBytes_.size());
        source_->withBytes(position_, end, [&](ByteView bytes) {
            pendingBytes_.insert(pendingBytes_.end(), bytes.begin(), bytes.end());
        });
        position_ = end;
        final = end == size;
        // The last piece holds nothing back, so a character that the text's end cuts short is
        // judged invalid instead of being dropped unseen. In earlier pieces, holding back keeps a
        // merely divided character from being rejected or repaired.
        const std::size_t held = final ? 0 : incompleteTailLength(encoding_, pendingBytes_);
        const ByteView body(pendingBytes_.data(), pendingBytes_.size() - held);
        if (encoding_ == TextEncoding::utf8) {
            const std::optional<std::size_t> bad = firstInvalidUTF8(body.data(), body.size());
            if (bad && !options_.lossy)
                throw SheetError::malformedPart("offset " + std::to_string(chunkStart + std::int64_t(*bad)),
                                                "invalid UTF-8 sequence");
            text = bad ? repairingUTF8Text(asText(body)) : std::string(asText(body));
        } else {
            std::optional<std::string> decoded =
                decodeUTF16Strictly(body, encoding_ == TextEncoding::utf16LittleEndian);
            if (!decoded) throw SheetError::malformedPart("offset " + std::to_string(chunkStart), "undecodable UTF-16");
            text = std::move(*decoded);
        }
        // `body` is a view into this buffer, so the decoded bytes can go only after the text has
        // been made from them.
        pendingBytes_.erase(pendingBytes_.begin(), pendingBytes_.end() - std::ptrdiff_t(held));
    }
    std::string_view rest = text;
    // A dialect in the options comes first, then a separator line, then a guess from this piece's
    // text. The separator line is cut off so that it does not become a record; a dialect in the
    // options leaves it in the text.
    if (!parser_) {
        char32_t delimiter = U',', quote = U'"';
        if (options_.dialect) {
            delimiter = options_.dialect->delimiter;
            quote = options_.dialect->quote;
        } else if (const auto hint = CSVCodec::separatorHintLine(rest)) {
            delimiter = hint->first;
            rest.remove_prefix(hint->second);
        } else {
            delimiter = CSVCodec::sniffDelimiter(rest, filename_);
        }
        parser_.emplace(delimiter, quote);
    }
    parser_->feed(rest, final, records_);
    if (final) finished_ = true;
}

std::optional<std::vector<std::string>> CSVStreamingReader::Walk::nextFields() {
    // A loop, since one piece may finish no record. Records still queued after the last piece are
    // handed out before the end is reported.
    while (records_.empty()) {
        if (finished_) return std::nullopt;
        readPiece();
    }
    std::vector<std::string> fields = std::move(records_.front());
    records_.pop_front();
    return fields;
}

CSVStreamingReader::Record CSVStreamingReader::Walk::toValues(std::vector<std::string> fields) const {
    Record values;
    values.reserve(fields.size());
    for (std::string& field : fields) {
        // A cell holds as much of a field as a whole-text read puts in it.
        if (field.size() > std::size_t(CSVCodec::longestField)) field.resize(csvread::cutToCellLength(field).size());
        // An empty field still takes its place in the record, so that the values after it keep
        // their columns.
        if (field.empty()) values.emplace_back();
        else if (inference_) values.emplace_back(inference_->infer(field));
        else values.emplace_back(CellValue::text(std::move(field)));
    }
    return values;
}

std::optional<CSVStreamingReader::Record> CSVStreamingReader::Walk::nextRecord() {
    std::optional<std::vector<std::string>> fields = nextFields();
    if (!fields) return std::nullopt;
    return toValues(std::move(*fields));
}

// --- Rows and sequences --------------------------------------------------------

CSVStreamingReader::RowWalk::RowWalk(std::unique_ptr<Walk> walk, const StreamingReadOptions& options)
    : walk_(std::move(walk)), options_(options) {}

std::optional<StreamedRow> CSVStreamingReader::RowWalk::next() {
    while (std::optional<Record> record = walk_->nextRecord()) {
        StreamedRow row;
        // The index moves on for skipped records too, so a row's number is its place in the text:
        // with empty rows left out, "a\n\nb" gives two rows whose indexes differ by 2.
        row.index = index_++;
        row.cells.reserve(record->size());
        for (std::size_t k = 0; k < record->size(); ++k) {
            StreamedCell cell{CellRef{row.index, std::int64_t(k) + 1}, std::move((*record)[k]), std::nullopt};
            if (options_.includesStyles) cell.style = CellStyle::standard();
            row.cells.push_back(std::move(cell));
        }
        if (options_.includesEmptyRows || !row.isEmpty()) return row;
    }
    return std::nullopt;
}

CSVStreamingReader::RecordSequence::RecordSequence(const std::function<std::unique_ptr<Walk>()>& open)
    : box_(std::make_shared<Box>()) {
    // A failure to open is kept for the first next(), so that it arrives through the future like a
    // failure to read.
    try {
        box_->walk = open();
    } catch (...) {
        box_->error = std::current_exception();
    }
}

// Reads one record on the background executor. The task shares ownership of the box, so it can
// finish after the sequence is gone. The mutex keeps two tasks off the walk at once but does not
// choose which goes first, so wait for one future before asking for the next if order matters.
std::future<std::optional<CSVStreamingReader::Record>> CSVStreamingReader::RecordSequence::next() {
    auto promise = std::make_shared<std::promise<std::optional<Record>>>();
    std::future<std::optional<Record>> future = promise->get_future();
    BackgroundExecutor::shared().submit([box = box_, promise] {
        try {
            std::lock_guard lock(box->mutex);
            // Handed over once: the exchange clears the error, and as no walk was ever opened,
            // later calls report the end.
            if (box->error) std::rethrow_exception(std::exchange(box->error, nullptr));
            if (!box->walk) {
                promise->set_value(std::nullopt);
                return;
            }
            std::optional<Record> record;
            try {
                record = box->walk->nextRecord();
            } catch (...) {
                box->walk.reset();  // an error ends the sequence
                throw;
            }
            // Dropping the walk at the end frees its buffers and makes every later call answer
            // with no record.
            if (!record) box->walk.reset();
            promise->set_value(std::move(record));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

// --- The reader ------------------------------------------------------------------

CSVStreamingReader::CSVStreamingReader(std::shared_ptr<const ByteSource> source, CSVReadOptions options,
                                       std::optional<std::string> filename)
    : source_(std::move(source)), options_(std::move(options)), filename_(std::move(filename)) {}

// The name goes along because the delimiter's guess is given it beside the text.
CSVStreamingReader::CSVStreamingReader(const std::filesystem::path& file, CSVReadOptions options)
    : CSVStreamingReader(std::make_shared<FileByteSource>(file), std::move(options), file.filename().string()) {}

std::int64_t CSVStreamingReader::tableCount(const std::string& sheet) const {
    if (sheet != "Sheet1")
        throw SheetError::invalidWorkbook("no sheet named " + sheet + "; a text file has one sheet, Sheet1");
    return 1;
}

// Walks share the source but have their own position, parser and queue, so one pass does not move
// another.
std::unique_ptr<CSVStreamingReader::Walk> CSVStreamingReader::openWalk() const {
    return std::make_unique<Walk>(source_, options_, filename_);
}

std::unique_ptr<StreamingRowWalk> CSVStreamingReader::rowWalk(const std::string& sheet, std::int64_t table,
                                                              const StreamingReadOptions& options) const {
    // Comes before the walk is opened, since opening already reads from the source.
    checkTableIndex(table, sheet);
    return std::make_unique<RowWalk>(openWalk(), options);
}

// Runs on the caller's thread; an exception from the reading or from `body` ends the pass and
// reaches the caller.
void CSVStreamingReader::forEachRecord(const std::function<void(const Record&)>& body) const {
    const std::unique_ptr<Walk> walk = openWalk();
    while (std::optional<Record> record = walk->nextRecord()) body(*record);
}

CSVStreamingReader::RecordSequence CSVStreamingReader::records() const {
    // The sequence's constructor calls this at once, on the caller's thread; only the reading of
    // records goes to the background.
    return RecordSequence([source = source_, options = options_, filename = filename_] {
        return std::make_unique<Walk>(source, options, filename);
    });
}

}  // namespace razad
