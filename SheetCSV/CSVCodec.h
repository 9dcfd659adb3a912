#pragma once

#include "RazadUved/IO/CSVOptions.h"
#include "RazadUved/IO/SpreadsheetCodec.h"
#include "RazadUved/Model/CellValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace razad {

// Delimited text (CSV, TSV, any one-character delimiter) as a codec: one sheet
// "Sheet1" read from the whole text; one sheet written. Stateless: every
// operation may run on any thread at the same time. Failures are SheetError.
class CSVCodec final : public SpreadsheetCodec {
public:
    // The process-wide codec value to register in a CodecSet.
    static Codec shared();

    SheetFormat format() const noexcept override { return SheetFormat::csv; }
    bool readsPackage(const ZipArchive&) const noexcept override { return false; }
    // Decodes, picks the delimiter (dialect, "sep=" line, sniffing), parses,
    // and fills Sheet1 under options.cellLimit, inferring types when asked;
    // a text wider or longer than the xlsx grid (XFD, 1,048,576 rows) is read
    // whole with a warning naming the first cell past it.
    // Throws malformedPart ("offset N") on undecodable bytes unless lossy.
    ReadResult read(ByteView bytes, const ReadOptions& options) const override;
    // As read() over the file's bytes, with the same cells, warnings and
    // failures; a large UTF-8 or UTF-16 file is read a piece at a time
    // rather than whole. A file that is not regular reads as empty.
    ReadResult readFile(const std::filesystem::path& location, const ReadOptions& options) const override;
    // The active (or named) sheet's primary table as text, with warnings for
    // what the text cannot hold.
    WriteResult write(const Workbook& workbook, const WriteOptions& options) const override;
    // Rows counted from line feeds, without decoding; never fails.
    WorkbookSummary inspect(ByteView bytes, const InspectOptions& options) const override;
    // Row by row (CSVStreamingReader, CSVStreamingWriter); the ZIP limits, the
    // sheet name and the epoch have no effect on delimited text.
    StreamingReader streamingReaderFile(const std::filesystem::path& location, const ZipLimits& limits,
                                        const CSVReadOptions& csv) const override;
    StreamingReader streamingReader(Bytes bytes, const ZipLimits& limits, const CSVReadOptions& csv,
                                    const std::optional<std::string>& filename) const override;
    std::shared_ptr<StreamingRowSink> streamingWriter(const std::filesystem::path& location,
                                                      const std::string& sheetName, DateEpoch epoch,
                                                      const CSVWriteOptions& csv) const override;
    std::shared_ptr<StreamingRowSink> streamingWriterInto(int descriptor, const std::string& name,
                                                          const std::string& sheetName, DateEpoch epoch,
                                                          const CSVWriteOptions& csv) const override;

    // --- The stages, reused by the streaming reader and writer ------------

    struct DecodedText {
        std::string text;                        // UTF-8
        std::vector<ConversionWarning> warnings;  // at most one
    };
    // Bytes to text: encoding from the options or a byte-order mark, else
    // UTF-8; offsets in messages count from the start of the input. Without
    // either, bytes whose first 64 KiB hold a NUL are read as UTF-16 or
    // UTF-32 only when all of those bytes are text in that form (with no NUL
    // character), else as UTF-8 with their NULs; either way a warning says
    // which encoding was guessed.
    static DecodedText decodeText(ByteView bytes, const CSVReadOptions& options);

    // A first line of exactly "sep=" and one scalar: that scalar and the
    // position after the line and one terminator.
    static std::optional<std::pair<char32_t, std::size_t>> separatorHintLine(std::string_view text);
    // Tab for a ".tsv" name; else the most frequent of comma, semicolon and
    // tab outside quotes in the first record (ties in that order; comma when none).
    static char32_t sniffDelimiter(std::string_view text, const std::optional<std::string>& filename);

    // The record grammar. The visitor form hands each field (valid only during
    // the call) with its 1-based record and column, and each record's end;
    // records without fields are still ended.
    struct RecordVisitor {
        virtual ~RecordVisitor() = default;
        virtual void field(std::string_view text, std::int64_t column) = 0;
        // Return false to stop parsing.
        virtual bool endRecord() = 0;
    };
    // Returns false when the text ended inside a record (an unterminated last
    // line, or a quoted field left open), which the end of the text ended.
    static bool parseRecords(std::string_view text, char32_t delimiter, char32_t quote, RecordVisitor& visitor);
    static std::vector<std::vector<std::string>> parseRecords(std::string_view text, char32_t delimiter,
                                                              char32_t quote);

    // The longest text a cell read from a field holds, in UTF-16 code units
    // as the spreadsheet programs count a cell's characters: a longer field
    // is cut to it at a character's edge, with a warning naming its cell.
    static constexpr std::int64_t longestField = 32767;

    // A read of a text (or a file) of two such lengths or more parses it in
    // pieces on helper threads, each piece ending where a record ends this
    // far or further past its start; the cells are those of one pass.
    static constexpr std::size_t readPieceBytes = std::size_t(1) << 19;

    // Field text to a typed value: integer, decimal, boolean, the configured
    // date patterns (UTC, "en_US_POSIX"), ISO date, ISO date-time, else text.
    class TypeInference {
    public:
        explicit TypeInference(const std::vector<std::string>& dateFormats);
        ~TypeInference();
        TypeInference(TypeInference&&) noexcept;
        CellValue infer(std::string_view field) const;
        // infer without its one-pass reading of the common forms of a
        // number: the same value for every text, more slowly.
        CellValue inferFully(std::string_view field) const;
        // The value infer gives a field in one of the common forms of a
        // number ("-12", "3.25", "1.5e-7"); nullopt for every other field,
        // which inferFully then reads.
        static std::optional<CellValue> commonNumber(std::string_view field);
        // Fields inferred so far as numbers past the largest double, read as
        // the largest of their sign (Decimal::parseNearest), with those
        // another inference of the same read added; any thread.
        std::int64_t numbersPastLargest() const;
        void addNumbersPastLargest(std::int64_t count) const;

    private:
        struct Formatters;
        CellValue countedNumber(const Decimal& number, bool pastLargest) const;
        std::unique_ptr<Formatters> formatters_;
    };

    // The text of one cell value; a formula without a cached value adds a warning.
    class FieldRenderer {
    public:
        explicit FieldRenderer(const CSVWriteOptions& options);
        ~FieldRenderer();
        FieldRenderer(FieldRenderer&&) noexcept;
        std::string render(const CellValue& value, std::int64_t row, std::int64_t column, const std::string& sheet,
                           std::vector<ConversionWarning>& warnings) const;

    private:
        struct DatePrinter;
        CSVWriteOptions options_;
        std::unique_ptr<DatePrinter> printer_;
    };

    // The field between quotes (inner quotes doubled) when it holds the
    // delimiter, the quote, CR or LF, or begins or ends with a space.
    static std::string quoteField(std::string_view field, char32_t delimiter, char32_t quote);
    static void appendQuotedField(std::string& out, std::string_view field, char32_t delimiter, char32_t quote);

    struct WrittenCell {
        std::int64_t row;
        std::int64_t column;
        std::string text;
    };
    // The text in the options' encoding (with its byte-order mark when asked);
    // unencodable text fails with the first cell that fails alone, or warns per
    // cell with lossy. The written cells (row-major) are asked for only when
    // the whole text does not convert, which keeps the common write single-pass.
    static Bytes encodeText(std::string_view text, const std::function<std::vector<WrittenCell>()>& cells,
                            const std::string& sheet,
                            const CSVWriteOptions& options, std::vector<ConversionWarning>& warnings);
};

}  // namespace razad
