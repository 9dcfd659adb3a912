// The whole-text read: the stages (decoding, the dialect, the record
// grammar, the filling of the table) put together into Sheet1.
#include "SheetCSV/CSVCodec.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/Processors.h"
#include "RazadUved/IO/SheetFormat.h"
#include "SheetCSV/CSVInspection.h"
#include "SheetCSV/CSVReadStages.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace razad {

using namespace csvread;

namespace {

// A warning when the text is wider or longer than the grid of the package
// formats (column XFD, row 1,048,576): every cell is read, but only
// delimited text can be written with all of them. It names the first cell
// past the grid, row by row.
std::optional<ConversionWarning> pastGridWarning(const Table& table) {
    const std::optional<CellRange> used = table.usedRange();
    if (!used || (used->maxRow <= CellRef::rowLimit && used->maxColumn <= CellRef::columnLimit)) return std::nullopt;
    std::optional<CellRef> first;
    for (const auto& [ref, cell] : table.cells())
        if ((ref.row > CellRef::rowLimit || ref.column > CellRef::columnLimit) && (!first || ref < *first)) first = ref;
    std::string size;
    if (used->maxColumn > CellRef::columnLimit)
        size = std::to_string(used->maxColumn) + " columns wide";
    if (used->maxRow > CellRef::rowLimit)
        size += (size.empty() ? "" : " and ") + std::to_string(used->maxRow) + " rows long";
    return ConversionWarning{ConversionWarning::Kind::degraded, ConversionWarning::Subject::sheets,
                             std::string("Sheet1"), first,
                             "the text is " + size + ", past the " + std::to_string(CellRef::columnLimit) +
                                 " columns (to XFD) and " + std::to_string(CellRef::rowLimit) +
                                 " rows an xlsx file holds: every cell is read, but only delimited text keeps those "
                                 "past them",
                             std::nullopt};
}

std::string cellLimitMessage(std::int64_t limit) {
    return "reading stopped at ReadOptions.cellLimit (" + std::to_string(limit) +
           " cells): the sheet holds the cells read before it, and the rest of the text was not read";
}

// Sheet1 filled by `fill` (with the inference the options ask for), in a
// workbook read from delimited text; the warnings of decoding come first,
// then the cell limit's. The workbook's source names the text's form.
ReadResult readSheet(const ReadOptions& options,
                     const std::function<Filled(Table&, const CSVCodec::TypeInference*)>& fill,
                     const std::function<std::vector<ConversionWarning>()>& decodingWarnings,
                     const CSVTextForm& form) {
    std::optional<CSVCodec::TypeInference> inference;
    if (options.csv.inferTypes) inference.emplace(options.csv.dateFormats);
    Sheet sheet("Sheet1");
    bool stopped = false;
    CutFields cut;
    std::optional<ConversionWarning> pastGrid;
    sheet.modifyPrimaryTable([&](Table& table) {
        Filled filled = fill(table, inference ? &*inference : nullptr);
        pastGrid = pastGridWarning(table);
        stopped = filled.stopped;
        cut = std::move(filled.cut);
        if (stopped) {
            const std::optional<CellRange> used = table.usedRange();
            table.nextAppendRow = used ? used->maxRow + 1 : 1;
        } else {
            table.nextAppendRow = filled.nextRow;
        }
    });
    std::vector<ConversionWarning> warnings = decodingWarnings();
    if (const std::int64_t past = inference ? inference->numbersPastLargest() : 0; past > 0)
        warnings.push_back(numbersPastLargestWarning("Sheet1", past, {}));
    static_assert(CSVCodec::longestField == 32767);
    const std::string longest = "32,767";  // as a person reads it
    for (const CellRef& ref : cut.cells)
        warnings.push_back(ConversionWarning{ConversionWarning::Kind::truncated, ConversionWarning::Subject::other,
                                             std::string("Sheet1"), ref,
                                             "the field's text was cut to the " + longest + " characters a cell holds",
                                             std::nullopt});
    if (cut.count > std::int64_t(cut.cells.size()))
        warnings.push_back(ConversionWarning{
            ConversionWarning::Kind::truncated, ConversionWarning::Subject::other, std::string("Sheet1"), std::nullopt,
            std::to_string(cut.count) + " fields in all were cut to the " + longest +
                " characters a cell holds; the first " + std::to_string(cut.cells.size()) + " are named",
            std::nullopt});
    if (pastGrid) warnings.push_back(std::move(*pastGrid));
    if (stopped)
        warnings.push_back(ConversionWarning{ConversionWarning::Kind::truncated, ConversionWarning::Subject::sheets,
                                             std::string("Sheet1"), std::nullopt, cellLimitMessage(options.cellLimit),
                                             std::nullopt});
    std::vector<Sheet> sheets;
    sheets.push_back(std::move(sheet));
    Workbook workbook(std::move(sheets));
    workbook.preserved.sourceFormat = SheetFormat::csv;
    workbook.sourceInfo = SourceInfo{SheetFormat::csv, std::nullopt, std::nullopt, std::nullopt, form};
    return ReadResult(std::move(workbook), std::move(warnings));
}

// A mark is all that the encoding's resolution skips; `quoting` is what the
// text after the separator line, if there was one, shows.
CSVTextForm foundForm(const ResolvedEncoding& resolved, const Dialect& dialect, CSVNewline newline,
                      CSVQuoting quoting) {
    return CSVTextForm{resolved.encoding,       resolved.skipped > 0, CSVDialect{dialect.delimiter, dialect.quote},
                       newline,                 dialect.hintLineBytes > 0, quoting};
}

}  // namespace

ReadResult CSVCodec::read(ByteView bytes, const ReadOptions& options) const {
    const ResolvedEncoding resolved = resolveEncoding(bytes, options.csv);
    DecodedText decoded;
    std::string_view text;
    if (const std::optional<std::string_view> body = validUTF8Body(bytes, resolved)) {
        text = *body;
        if (std::optional<ConversionWarning> guess = guessWarning(resolved)) decoded.warnings.push_back(*guess);
    } else {
        decoded = decodeText(bytes, options.csv);
        text = decoded.text;
    }
    const Dialect dialect = chooseDialect(text, options);
    text.remove_prefix(dialect.hintLineBytes);
    const CSVTextForm form = foundForm(resolved, dialect, firstLineEnd(text, dialect.quote),
                                       fieldQuoting(text, dialect.delimiter, dialect.quote));
    return readSheet(
        options,
        [&](Table& table, const TypeInference* inference) {
            return fillTable(table, text, dialect.delimiter, dialect.quote, options.cellLimit, inference,
                             options.csv.dateFormats);
        },
        [&] { return std::move(decoded.warnings); }, form);
}

// A large file in UTF-8 or UTF-16 is read in pieces straight from the file,
// so that its bytes are never all in memory beside the workbook; the cells
// and warnings are those read() gives for the whole file's bytes. Other
// files are read whole: small ones gain nothing from pieces, an encoding
// through a converter is decoded whole, and with a line break for the
// delimiter or the quote the pieces' ends mean nothing.
ReadResult CSVCodec::readFile(const std::filesystem::path& location, const ReadOptions& options) const {
    const FileByteSource source(location);
    const auto readWhole = [&] {
        const Bytes bytes = source.data(0, source.count());
        return read(ByteView(bytes.data(), bytes.size()), options);
    };
    if (source.count() < std::int64_t(2 * readPieceBytes)) return readWhole();
    if (options.csv.dialect && (isLineBreak(options.csv.dialect->delimiter) || isLineBreak(options.csv.dialect->quote)))
        return readWhole();
    const Bytes head = source.data(0, std::min(source.count(), std::int64_t(encodingSampleBytes)));
    const ResolvedEncoding resolved = resolveEncoding(ByteView(head.data(), head.size()), options.csv);
    if (resolved.encoding != TextEncoding::utf8 && resolved.encoding != TextEncoding::utf16BigEndian &&
        resolved.encoding != TextEncoding::utf16LittleEndian)
        return readWhole();

    FileText feed(source, resolved.encoding, resolved.skipped, options.csv.lossy);
    const std::string_view first = feed.first();
    // The first record chooses the delimiter and tells the line break; when
    // it runs on past the first piece, the text is read on to its end (and
    // read again for the cells), never held whole.
    const std::optional<std::pair<char32_t, std::size_t>> hint =
        options.csv.dialect ? std::nullopt : CSVCodec::separatorHintLine(first);
    const std::size_t hintLineBytes = hint ? hint->second : 0;
    FirstRecordScan scan(options.csv.dialect ? options.csv.dialect->quote : U'"');
    if (scan.add(first.substr(hintLineBytes)) && !feed.firstIsLast())
        FileText(source, resolved.encoding, resolved.skipped, options.csv.lossy).scanFirstRecord(first.size(), scan);
    const Dialect dialect = chooseDialect(first, options, &scan.counts());
    const CSVQuoting quoting = fieldQuoting(first.substr(dialect.hintLineBytes), dialect.delimiter, dialect.quote);
    feed.dropFirst(dialect.hintLineBytes);
    const CSVTextForm form = foundForm(resolved, dialect, scan.newline(), quoting);
    return readSheet(
        options,
        [&](Table& table, const TypeInference* inference) {
            return feed.fill(table, dialect.delimiter, dialect.quote, options.cellLimit, inference,
                             options.csv.dateFormats);
        },
        [&] {
            std::vector<ConversionWarning> warnings;
            if (std::optional<ConversionWarning> guess = guessWarning(resolved)) warnings.push_back(std::move(*guess));
            if (const std::optional<ConversionWarning> warning = feed.warning()) warnings.push_back(*warning);
            return warnings;
        },
        form);
}

WorkbookSummary CSVCodec::inspect(ByteView bytes, const InspectOptions&) const { return inspectDelimitedText(bytes); }

}  // namespace razad
