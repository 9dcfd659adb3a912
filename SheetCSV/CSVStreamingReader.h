#pragma once

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/CSVOptions.h"
#include "RazadUved/IO/StreamingReading.h"
#include "SheetCSV/CSVCodec.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// Delimited text of any size read record by record: pieces of 262,144 bytes
// are decoded with an unfinished character carried to the next piece, and
// records are parsed across piece boundaries, so memory stays bounded by one
// piece and the records parsed from it. UTF-8 and UTF-16 (with a known byte
// order) are decoded piece by piece; any other encoding is decoded whole.
//
// Where it differs from the whole-text read: a given plain UTF-16 is read
// big-endian with no byte-order mark looked for; undecodable UTF-16 fails even
// when lossy; lossy UTF-8 replacement, and a field cut to a cell's length in
// a record's values, add no warning (the interface has no place for one);
// "sep=" counts only at the start of the first piece.
//
// One sheet "Sheet1" with one table. The reader itself is immutable and may
// be shared; each walk, loop or sequence it starts reads the source from its
// start, serves one consumer and takes no locks. Failures are SheetError or
// the byte source's own.
class CSVStreamingReader final : public StreamingRowSource {
public:
    static constexpr std::int64_t pieceSize = 0x40000;

    using Record = std::vector<std::optional<CellValue>>;

    // The record grammar of the whole-text read, fed text in pieces. A piece
    // ends on a whole character; a CR or a quote at its end waits for the
    // next piece to say whether a LF or a second quote belongs to it.
    //
    // A field's text is kept up to `keptBytes` (by default four bytes for
    // each unit a cell holds, and one more, so that the cut is the cell's):
    // the rest of a longer field is skipped, not held.
    class RecordParser {
    public:
        RecordParser(char32_t delimiter, char32_t quote, std::size_t keptBytes = defaultKeptBytes);
        // The records the text completes, appended in order; `final` ends the
        // last record (an unclosed quote runs to the end of the text).
        void feed(std::string_view text, bool final, std::deque<std::vector<std::string>>& records);
        // The same, handing each field and record end to a visitor; once its
        // endRecord() returns false nothing more is handed to it.
        void feed(std::string_view text, bool final, CSVCodec::RecordVisitor& visitor);

        static constexpr std::size_t defaultKeptBytes = 4 * std::size_t(CSVCodec::longestField) + 4;

    private:
        void append(const char* bytes, std::size_t length);
        bool endRecord(CSVCodec::RecordVisitor& visitor);
        void endField(CSVCodec::RecordVisitor& visitor);
        bool startsWith(std::string_view text, std::size_t at, const std::string& what) const noexcept;

        std::string delimiter_;
        std::string quote_;
        std::size_t keptBytes_;
        std::vector<std::string> record_;  // for the records form
        std::string field_;
        std::int64_t column_ = 0;
        bool fieldEmpty_ = true;  // no byte of the field seen, kept or skipped
        bool inQuotes_ = false;
        bool fieldStarted_ = false;
        bool recordStarted_ = false;
        bool pendingCR_ = false;
        bool pendingQuote_ = false;
        bool stopped_ = false;
    };

    // One pass over the text, from the source's first byte.
    class Walk {
    public:
        // Settles the encoding from the options and the first bytes; an
        // encoding read whole is decoded here (its failure is thrown here).
        Walk(std::shared_ptr<const ByteSource> source, const CSVReadOptions& options,
             std::optional<std::string> filename);
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        // The next record's fields as text, or none at the end.
        std::optional<std::vector<std::string>> nextFields();
        // The next record's values (an empty field absent; typed when the
        // options infer types), or none at the end.
        std::optional<Record> nextRecord();

        // The bytes at the end of `pending` that may begin a character the
        // next piece finishes (0 to 3).
        static std::size_t incompleteTailLength(TextEncoding encoding, ByteView pending);

    private:
        void readPiece();
        Record toValues(std::vector<std::string> fields) const;

        std::shared_ptr<const ByteSource> source_;
        CSVReadOptions options_;
        std::optional<std::string> filename_;
        std::int64_t position_ = 0;
        std::vector<std::uint8_t> pendingBytes_;
        TextEncoding encoding_ = TextEncoding::utf8;
        std::optional<std::string> whole_;
        std::optional<RecordParser> parser_;
        std::deque<std::vector<std::string>> records_;
        bool finished_ = false;
        std::optional<CSVCodec::TypeInference> inference_;
    };

    // The rows of Sheet1: row numbers are record numbers; empty records take
    // their number and are handed out only when the options ask.
    class RowWalk final : public StreamingRowWalk {
    public:
        RowWalk(std::unique_ptr<Walk> walk, const StreamingReadOptions& options);
        std::optional<StreamedRow> next() override;

    private:
        std::unique_ptr<Walk> walk_;
        StreamingReadOptions options_;
        std::int64_t index_ = 1;
    };

    // The records as an asynchronous sequence: each step runs on the shared
    // background executor; a failure to open is delivered by the first step;
    // it ends exactly once. One consumer, one step at a time.
    class RecordSequence {
    public:
        std::future<std::optional<Record>> next();

    private:
        friend class CSVStreamingReader;
        struct Box {
            std::mutex mutex;
            std::unique_ptr<Walk> walk;
            std::exception_ptr error;
        };
        explicit RecordSequence(const std::function<std::unique_ptr<Walk>()>& open);
        std::shared_ptr<Box> box_;
    };

    CSVStreamingReader(std::shared_ptr<const ByteSource> source, CSVReadOptions options,
                       std::optional<std::string> filename = std::nullopt);
    // Over a file (read piece by piece, never whole unless its encoding needs
    // it); the file name is the path's last component. Fails when it cannot be opened.
    CSVStreamingReader(const std::filesystem::path& file, CSVReadOptions options);

    std::vector<std::string> sheetNames() const override { return {"Sheet1"}; }
    // 1 for "Sheet1" (exactly); invalidWorkbook for any other name.
    std::int64_t tableCount(const std::string& sheet) const override;
    std::unique_ptr<StreamingRowWalk> rowWalk(const std::string& sheet, std::int64_t table,
                                              const StreamingReadOptions& options) const override;

    // Calls the body with every record in order, blank ones included; the
    // first failure ends the loop and passes on.
    void forEachRecord(const std::function<void(const Record&)>& body) const;
    RecordSequence records() const;

    std::unique_ptr<Walk> openWalk() const;

private:
    std::shared_ptr<const ByteSource> source_;
    CSVReadOptions options_;
    std::optional<std::string> filename_;
};

}  // namespace razad
