// Reads arbitrary bytes as the content of a worksheet's sheetData twice,
// piece by piece: once with its rows read on helper threads (in small runs,
// so that row edges fall on run edges) and once through events only, by the
// worksheet reader and by the streaming reader. The sheets, the errors, where
// the cell limit stopped and the cells taken from the budget (the rows
// streamed and the error) must be the same; a difference aborts. The first
// byte chooses the piece size, the run size, a cell limit and
// cached-values-only reading; a second byte below 8 names another root.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/PieceFeeder.h"
#include "RazadUved/XML/SAXDriver.h"
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/Reading/SheetParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

// Formats: 0 General, 1 a date, 2 an elapsed time, 3 bold.
const char* stylesXML =
    "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
    "<fonts><font><sz val=\"11\"/></font><font><b/></font></fonts><fills><fill/></fills><borders><border/></borders>"
    "<cellXfs><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\"/></cellXfs></styleSheet>";

// The strings, styles and relationships a worksheet refers to, built once and handed to the runs
// of read(), so a difference between two runs cannot come from their tables. The string indexes 0
// to 2 resolve; higher ones in the input have no entry here.
struct Shared {
    std::vector<razad::CellValue> sst{razad::CellValue::text("zero"), razad::CellValue::text("one"),
                                      razad::CellValue::text("two")};
    // Both lists run parallel to sst, one entry per string, so a string added there needs an entry
    // in each. They differ at index 1 alone, where readings holds a PhoneticText and plain holds
    // none.
    std::vector<std::optional<razad::PhoneticText>> plain{std::nullopt, std::nullopt, std::nullopt};
    std::vector<std::optional<razad::PhoneticText>> readings{std::nullopt, razad::PhoneticText{}, std::nullopt};
    sheetxlsx::StylesParser styles;
    std::vector<razad::Relationship> relationships{
        {"rId1", "http://x/relationships/hyperlink", "https://example.com/", "External"}};

    // The styles have to be parsed before the two steps after it, which work on what was parsed.
    // stream() prepares its own copy in the same order.
    Shared() {
        const std::string text(stylesXML);
        razad::SAXDriver::parse(razad::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                "xl/styles.xml", styles);
        styles.resolveNamedStyles();
        styles.prepareSharedStyles();
    }
};

// Hands out the text in cuts of a fixed size, wherever they fall, so a tag, an entity or a UTF-8
// sequence may be split between two pieces. It holds a view, so the text must outlive it, and the
// size must be above 0, or it would return empty pieces without end.
class Pieces final : public razad::XMLPieceSource {
public:
    Pieces(std::string_view text, std::size_t size) : text_(text), size_(size) {}
    // substr shortens the last piece, and at_ moves on by the length really taken: 10 bytes in
    // pieces of 7 give 7, then 3, then nullopt.
    std::optional<razad::Bytes> nextPiece() override {
        if (at_ >= text_.size()) return std::nullopt;
        const std::string_view piece = text_.substr(at_, size_);
        at_ += piece.size();
        return razad::Bytes(piece.begin(), piece.end());
    }

private:
    std::string_view text_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Outcome {
    razad::Sheet sheet{"S"};
    std::string error;
    bool stopped = false;
    std::int64_t taken = 0;
};

Outcome read(Shared& shared, std::string_view xml, bool lanes, std::size_t piece, std::size_t run,
             std::optional<std::int64_t> limit, bool dataOnly, bool phonetic) {
    sheetxlsx::SheetParser parser("S", shared.sst, phonetic ? shared.readings : shared.plain, shared.styles,
                                  razad::DateEpoch::system1900(), dataOnly, shared.relationships);
    // The value 0 puts rows on helper threads from the start, and the largest integer keeps them
    // on the event path; this is the one setting that differs between the two runs being compared.
    parser.rowLanesFrom = lanes ? 0 : std::numeric_limits<std::int64_t>::max();
    parser.rowLaneChunkBytes = run;
    parser.rowLaneWorkers = 2;
    std::int64_t granted = 0;
    if (limit) {
        // Grants at most two cells per call and never more than the limit in total, then 0. A
        // limit of 7 is granted as 2, 2, 2, 1, 0, so the parser has to come back for more in the
        // middle of a row or run.
        parser.budget = [&] {
            const std::int64_t chunk = std::min<std::int64_t>(2, *limit - granted);
            granted += chunk;
            return chunk;
        };
    }
    Outcome outcome;
    try {
        Pieces pieces(xml, piece);
        razad::PieceFeeder::parse(pieces, "xl/worksheets/sheet1.xml", parser);
    } catch (const razad::SheetError& e) {
        outcome.error = e.message();
    }
    // Copied after an error too: the part of the sheet read before the failure has to match as
    // well.
    outcome.sheet = parser.sheet;
    outcome.stopped = parser.stoppedAtCellLimit;
    // What was granted less what the parser still holds unused: with 4 granted and an allowance of
    // 1 left, 3 cells were taken.
    outcome.taken = granted - parser.allowance;
    return outcome;
}

struct Streamed {
    std::vector<razad::StreamedRow> rows;
    std::string error;
};

// The counterpart of read() for the streaming parser, collecting rows through its callback. Rows
// delivered before an error stay in the result and are compared along with it.
Streamed stream(Shared& shared, std::string_view xml, bool lanes, std::size_t piece, std::size_t run, bool formulas) {
    // Built on the first call and reused after that, so the strings come from that first call's
    // tables. This holds because the entry point passes the same static object on every call.
    static const auto parts = [&] {
        auto p = std::make_shared<sheetxlsx::XLSXStreamingReader::Shared>();
        p->sst = shared.sst;
        const std::string text(stylesXML);
        razad::SAXDriver::parse(razad::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                "xl/styles.xml", p->styles);
        p->styles.resolveNamedStyles();
        p->styles.prepareSharedStyles();
        return p;
    }();
    razad::StreamingReadOptions options;
    options.includesStyles = true;
    options.includesEmptyRows = true;
    if (!formulas) options.formulaCells = razad::FormulaCellReading::cachedValues;
    Streamed out;
    sheetxlsx::StreamingSheetParser parser(parts, options, [&](razad::StreamedRow row) { out.rows.push_back(std::move(row)); });
    parser.partSize = static_cast<std::int64_t>(xml.size());
    parser.rowLanesFrom = lanes ? 0 : std::numeric_limits<std::int64_t>::max();
    parser.rowLaneChunkBytes = run;
    parser.rowLaneWorkers = 2;
    try {
        Pieces pieces(xml, piece);
        razad::PieceFeeder::parse(pieces, "xl/worksheets/sheet1.xml", parser);
    } catch (const razad::SheetError& e) {
        // An error raised after the parser has reached its end is not recorded. Both ways of
        // reading go through this test, so neither reports one that the other drops.
        if (!parser.reachedEnd()) out.error = e.message();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static Shared shared;
    // Bits 0-1 pick the piece size, 2-3 the run size, 4 turns the cell limit on, 5-6 set its size
    // and 7 asks for cached values. For example 0x35 gives pieces of 7, runs of 40 and a limit of
    // 1 * 3 + 1 = 4, with formulas read.
    const std::uint8_t flags = data[0];
    const char* const roots[] = {"c", "rPh", "v", "is", "oddHeader", "f", "x:worksheet", "row"};
    std::string root = "worksheet";
    std::size_t from = 1;
    // The bound 8 is the number of entries in roots, and the two must change together. A second
    // byte of 8 or more is not consumed and stays part of the content.
    if (size > 1 && data[1] < 8) {
        root = roots[data[1]];
        from = 2;
    }
    // The input goes in unescaped, so it may close sheetData itself or leave tags open. The merge
    // after the rows checks that parsing carries on properly once the rows are done.
    const std::string xml = "<" + root + " xmlns=\"m\" xmlns:r=\"r\" r=\"C3\"><sheetData>" +
                            std::string(reinterpret_cast<const char*>(data + from), size - from) +
                            "</sheetData><mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells></" + root + ">";
    const std::size_t pieces[] = {1, 7, 64, 1 << 20};
    const std::size_t runs[] = {1, 40, 300, 1 << 20};
    const std::size_t piece = pieces[flags & 3];
    const std::size_t run = runs[(flags >> 2) & 3];
    const std::optional<std::int64_t> limit =
        (flags & 0x10) ? std::optional<std::int64_t>(std::int64_t((flags >> 5) & 3) * 3 + 1) : std::nullopt;
    const bool dataOnly = (flags & 0x80) != 0;
    // These are the same bits that size the limit: when a limit is set, phonetic readings go with
    // the largest one, 10. Without a limit they can be on as well.
    const bool phonetic = (flags & 0x60) == 0x60;
    const Outcome events = read(shared, xml, false, piece, run, limit, dataOnly, phonetic);
    const Outcome lanes = read(shared, xml, true, piece, run, limit, dataOnly, phonetic);
    if (!(events.sheet == lanes.sheet) || events.error != lanes.error || events.stopped != lanes.stopped ||
        events.taken != lanes.taken) {
        std::fprintf(stderr, "rows read on helper threads differ: error \"%s\" / \"%s\", stopped %d / %d, taken %lld / %lld\n",
                     events.error.c_str(), lanes.error.c_str(), int(events.stopped), int(lanes.stopped),
                     static_cast<long long>(events.taken), static_cast<long long>(lanes.taken));
        std::abort();
    }
    // The streaming comparison takes neither the cell limit nor the phonetic readings; dataOnly
    // becomes its choice of cached values.
    const Streamed streamedByEvents = stream(shared, xml, false, piece, run, !dataOnly);
    const Streamed streamedInLanes = stream(shared, xml, true, piece, run, !dataOnly);
    if (!(streamedByEvents.rows == streamedInLanes.rows) || streamedByEvents.error != streamedInLanes.error) {
        std::fprintf(stderr, "rows streamed on helper threads differ: %zu / %zu rows, error \"%s\" / \"%s\"\n",
                     streamedByEvents.rows.size(), streamedInLanes.rows.size(), streamedByEvents.error.c_str(),
                     streamedInLanes.error.c_str());
        std::abort();
    }
    return 0;
}
