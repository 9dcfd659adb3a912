// The CSV reader over any bytes: decoding (strict and lossy, given encodings),
// the hint line, sniffing, the grammar, inference with a date pattern and the
// cell limit, then the writer over what was read. Nothing may crash, and a
// read followed by a write and a second read must keep every cell's text.
//
// The streaming reader reads the same bytes: whole, where its records must be
// the whole-text grammar's, and placed just before the first piece boundary
// behind lines of filler, so that every boundary case (split characters, CR
// LF, doubled and closing quotes) is met. The whole-text read reads it too
// between filler long enough to be read in pieces, a piece's cut sought among
// its records. The scan for records' ends and the parse by runs agree with
// the grammar over it.
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/CSVReadStages.h"
#include "SheetCSV/CSVRecordGrammar.h"
#include "SheetCSV/CSVStreamingReader.h"
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace razad;

namespace {

using Records = std::vector<std::vector<std::string>>;

Records streamed(Bytes bytes, const CSVReadOptions& options, const std::optional<std::string>& filename) {
    const CSVStreamingReader reader(std::make_shared<const DataByteSource>(std::move(bytes)), options, filename);
    const auto walk = reader.openWalk();
    Records out;
    while (auto fields = walk->nextFields()) out.push_back(std::move(*fields));
    return out;
}

Records wholeText(ByteView bytes, const CSVReadOptions& options, const std::optional<std::string>& filename) {
    std::string text = CSVCodec::decodeText(bytes, options).text;
    std::string_view rest = text;
    char32_t delimiter = U',';
    if (options.dialect) {
        delimiter = options.dialect->delimiter;
    } else if (const auto hint = CSVCodec::separatorHintLine(rest)) {
        delimiter = hint->first;
        rest.remove_prefix(hint->second);
    } else {
        delimiter = CSVCodec::sniffDelimiter(rest, filename);
    }
    return CSVCodec::parseRecords(rest, delimiter, options.dialect ? options.dialect->quote : U'"');
}

void checkStreaming(std::uint8_t control, ByteView bytes, const ReadOptions& options) {
    if (!options.csv.lossy && !options.csv.encoding) {
        std::optional<Records> whole, pieces;
        try {
            whole = wholeText(bytes, options.csv, options.filename);
        } catch (const SheetError&) {
        }
        try {
            pieces = streamed(copyBytes(bytes), options.csv, options.filename);
        } catch (const SheetError&) {
        }
        if (whole.has_value() != pieces.has_value() || (whole && *whole != *pieces)) std::abort();
    }
    // Valid UTF-8 after filler ending just before the boundary.
    if ((control & 64) == 0 || firstInvalidUTF8(bytes.data(), bytes.size())) return;
    const std::size_t k = bytes.empty() ? 0 : bytes[0] % std::min<std::size_t>(bytes.size() + 1, 16);
    Bytes padded(std::size_t(CSVStreamingReader::pieceSize) - k, 'f');
    for (std::size_t at = 63; at < padded.size(); at += 64) padded[at] = '\n';
    padded.back() = '\n';
    const auto lines = static_cast<std::size_t>(std::count(padded.begin(), padded.end(), '\n'));
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    CSVReadOptions comma;
    comma.dialect = CSVDialect::csv();
    Records got = streamed(std::move(padded), comma, std::nullopt);
    if (got.size() < lines) std::abort();
    got.erase(got.begin(), got.begin() + std::ptrdiff_t(lines));
    if (got != CSVCodec::parseRecords(asText(bytes), U',', U'"')) std::abort();
}

// Valid UTF-8 between filler lines that make the text long enough to be read
// in pieces, the first piece's cut searched for from within the input's
// records, as the scan for records' ends finds them: the sheet must hold the
// whole text's fields, each in its place and cut to a cell's length.
void checkPieces(std::uint8_t control, ByteView bytes) {
    if ((control & 192) != 192 || firstInvalidUTF8(bytes.data(), bytes.size())) return;
    std::string text(CSVCodec::readPieceBytes - 64, 'f');
    for (std::size_t at = 63; at < text.size(); at += 64) text[at] = '\n';
    text.back() = '\n';
    text += asText(bytes);
    text += '\n' + text.substr(0, CSVCodec::readPieceBytes + CSVCodec::readPieceBytes / 2);
    ReadOptions options;
    options.csv.dialect = CSVDialect::csv();
    const ReadResult read = CSVCodec::shared().implementation->read(asBytes(text), options);
    const Records records = CSVCodec::parseRecords(text, U',', U'"');
    const Sheet& sheet = read.workbook.sheets[0];
    std::size_t fields = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (std::size_t f = 0; f < records[r].size(); ++f) {
            if (records[r][f].empty()) continue;
            ++fields;
            const std::optional<CellValue> value = sheet.value(std::int64_t(r) + 1, std::int64_t(f) + 1);
            // A field longer than a cell holds (a quote left open runs over
            // the filler after it) is the cell's text cut to that length.
            if (!value || !value->textPayload() || *value->textPayload() != csvread::cutToCellLength(records[r][f]))
                std::abort();
        }
    }
    if (sheet.primaryTable().cells().size() != fields) std::abort();
    if (sheet.nextAppendRow() != std::int64_t(records.size()) + 1) std::abort();
}

// What a parse hands its visitor, in order: each field's text and column
// ("" for an empty one, which points nowhere that matters), and "|" for
// each record's end.
struct Calls {
    std::vector<std::string> calls;
    void field(std::string_view text, std::int64_t column) { calls.push_back(std::to_string(column) + ":" + std::string(text)); }
    bool endRecord() {
        calls.push_back("|");
        return true;
    }
};

// The roads a large read takes beside the grammar, over the input: the scan
// for records' ends cuts it where each part alone reads as that part of the
// whole, and the parse by runs hands over what the grammar hands over.
void checkFastRoads(ByteView bytes) {
    if (firstInvalidUTF8(bytes.data(), bytes.size())) return;
    const std::string_view text = asText(bytes);
    for (const auto& [delimiter, quote] : {std::pair(',', '"'), std::pair(';', '\''), std::pair('\t', '"')}) {
        Calls grammar, runs;
        const csvread::ParseEnd a = csvread::parseWith(text, char32_t(delimiter), char32_t(quote), grammar, 5);
        const csvread::ParseEnd b = csvread::parseBytesWith(text, delimiter, quote, runs, 5);
        if (grammar.calls != runs.calls || a.betweenRecords != b.betweenRecords || a.recordsEnd != b.recordsEnd)
            std::abort();
        csvread::RecordEnds ends{char32_t(delimiter), char32_t(quote)};
        ends.restart();
        Calls parts;
        std::size_t at = 0, from = 0;
        for (;;) {
            const std::size_t end = ends.next(text, at, true);
            const std::size_t to = end == std::string_view::npos ? text.size() : end;
            if (to > from) {
                Calls part;
                csvread::parseWith(text.substr(from, to - from), char32_t(delimiter), char32_t(quote), part, 5);
                if (std::count(part.calls.begin(), part.calls.end(), "|") != 1) std::abort();
                parts.calls.insert(parts.calls.end(), part.calls.begin(), part.calls.end());
            }
            from = to;
            if (end == std::string_view::npos) break;
        }
        if (parts.calls != grammar.calls) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const ByteView bytes(data + 1, size - 1);
    const SpreadsheetCodec& codec = *CSVCodec::shared().implementation;
    ReadOptions options;
    options.csv.lossy = (control & 1) != 0;
    options.csv.inferTypes = (control & 2) != 0;
    if (control & 4) options.csv.dateFormats = {"dd/MM/yyyy HH:mm"};
    if (control & 8) options.cellLimit = control >> 4;
    if (control & 16) options.csv.encoding = allTextEncodings[(control >> 5) % allTextEncodings.size()];
    if (control & 32) options.filename = "x.tsv";
    checkStreaming(control, bytes, options);
    checkPieces(control, bytes);
    checkFastRoads(bytes);
    try {
        const ReadResult read = codec.read(bytes, options);
        if (options.csv.inferTypes || options.csv.encoding) return 0;
        // Text cells written with the defaults read back as the same texts.
        const WriteResult written = codec.write(read.workbook, WriteOptions{});
        // A first cell that begins with U+FEFF writes bytes any reader takes
        // for a byte-order mark; the format cannot tell the two apart.
        if (written.data.size() >= 3 && written.data[0] == 0xEF && written.data[1] == 0xBB && written.data[2] == 0xBF)
            return 0;
        // So too NUL characters, written as NUL bytes without a mark: a
        // reader takes them for the NUL bytes of UTF-16 or UTF-32 text.
        if (std::find(written.data.begin(), written.data.end(), std::uint8_t(0)) != written.data.end()) return 0;
        ReadOptions again;
        again.csv.dialect = CSVDialect::csv();
        const ReadResult back = codec.read(ByteView(written.data.data(), written.data.size()), again);
        for (const auto& [ref, cell] : read.workbook.sheets[0].primaryTable().cells())
            if (back.workbook.sheets[0].value(ref.row, ref.column) != cell.value()) std::abort();
    } catch (const SheetError&) {
    }
    return 0;
}
