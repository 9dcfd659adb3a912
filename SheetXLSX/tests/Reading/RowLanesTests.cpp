// The rows of a worksheet fed piece by piece may be read by helper threads,
// by the worksheet reader and by the streaming reader alike;
// whatever the part holds, the outcome must be that of the reading on the
// calling thread alone. Every case here is read with that reading off and on,
// under several piece sizes, runs of rows and helper counts, and the two
// outcomes are compared whole: the sheet, the root attributes, the error
// (kind and text, byte positions included), stoppedAtCellLimit and the cells
// taken from the budget; for the streaming reader, the rows and the error.
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/Reading/RowBatch.h"
#include "SheetXLSX/Reading/SheetParser.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/PieceFeeder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <thread>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellRef;
using razad::CellValue;
using razad::SheetError;

namespace {

// Number formats: 0 General, 1 a date, 2 an elapsed time, 3 bold General.
const char* stylesXML =
    "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
    "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/></font></fonts>"
    "<fills><fill><patternFill/></fill></fills><borders><border/></borders>"
    "<cellXfs><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\"/></cellXfs><dxfs><dxf><font><b/></font></dxf></dxfs></styleSheet>";

// Given to the feeder with every reading, so an error text that names the part is the same on both
// sides of a comparison.
const std::string partPath = "xl/worksheets/sheet1.xml";

// Hands out the text `size` bytes at a time (0: in one piece), and fails as a
// damaged archive entry would once `failAt` bytes are out.
class TextPieces final : public razad::XMLPieceSource {
public:
    // Keeps a view of the text, which must outlive this object. A size of 0 becomes the length of
    // the text, and at least 1, so that the step is not zero even for an empty text.
    TextPieces(std::string_view text, std::size_t size, std::optional<std::size_t> failAt)
        : text_(text), size_(size == 0 ? std::max<std::size_t>(text.size(), 1) : size), failAt_(failAt) {}

    // Gives the next stretch up to the end or the failing byte, whichever comes first. With a text
    // of 100 bytes, pieces of 64 and a failure at 80, the calls give 64 bytes, then 16, then
    // throw.
    std::optional<razad::Bytes> nextPiece() override {
        const std::size_t end = failAt_ ? std::min(*failAt_, text_.size()) : text_.size();
        // Tested before the normal end: once a failure point is set, the source does not end in
        // the ordinary way, even when the point lies at or past the end of the text.
        if (failAt_ && at_ >= end) throw SheetError::corruptedContainer("the entry's data does not inflate");
        if (at_ >= end) return std::nullopt;
        const std::string_view piece = text_.substr(at_, std::min(size_, end - at_));
        at_ += piece.size();
        ++handedOut;
        return razad::Bytes(piece.begin(), piece.end());
    }

    // Read after the parse to confirm that the piece size took effect. The prefetching source
    // lives in an inner block of the reading function and is gone by then.
    std::size_t handedOut = 0;

private:
    // A view, not a copy: the callers keep the part in a string for as long as the reading lasts.
    std::string_view text_;
    std::size_t size_;
    std::optional<std::size_t> failAt_;
    std::size_t at_ = 0;
};

// How one reading is made: the piece size (0: the whole part in one piece),
// whether the helper-thread row reading may engage, with which runs of rows
// and how many helpers, and whether the pieces come through the prefetching
// source as they do from an archive.
struct Mode {
    std::size_t pieceSize = 0;
    // While this is false, the worksheet reading ignores the two fields below; the streamed
    // reading passes them on but sets a threshold that keeps the lanes from engaging.
    bool lanes = false;
    std::size_t chunkBytes = 0;
    int workers = 0;
    bool prefetch = false;

    // Names the mode in a failure report, for example "pieces 64, lanes of 50 bytes, 0 workers,
    // prefetched", so that the reading can be repeated alone.
    std::string label() const {
        std::string text = "pieces " + (pieceSize == 0 ? std::string("whole") : std::to_string(pieceSize));
        if (lanes) text += ", lanes of " + std::to_string(chunkBytes) + " bytes, " + std::to_string(workers) + " workers";
        if (prefetch) text += ", prefetched";
        return text;
    }
};

// What one reading leaves behind, filled in by Reader::read and compared by differences(). The
// number of pieces is the exception: it serves a check inside the reading and is not compared.
struct Outcome {
    razad::Sheet sheet{"S"};
    std::map<std::string, std::string> rootAttributes;
    // Kept as the error object and not as text, so that its own equality is tested besides the
    // printed kind and message.
    std::optional<SheetError> error;
    std::optional<std::string> otherFailure;  // anything thrown that is not a SheetError
    bool stoppedAtCellLimit = false;
    std::int64_t cellsTaken = 0;  // granted by the budget, less what the parser holds unspent
    // Counts against a comparison by itself, in whichever of the two outcomes it is set.
    bool budgetAskedOffThread = false;
    std::size_t pieces = 0;
    std::int64_t numbersPastLargest = 0;  // and the first cells holding them
    std::vector<std::string> numbersPastLargestNames;
};

// A failure of another type is named first, so that it cannot pass for a reading error or for no
// error. Two outcomes that end in the same text here agree as far as the report can tell; the
// error objects are compared separately.
std::string errorText(const Outcome& o) {
    if (o.otherFailure) return "thrown: " + *o.otherFailure;
    if (!o.error) return "(no error)";
    return "kind " + std::to_string(static_cast<int>(o.error->kind())) + ": " + o.error->message();
}

// Describes a cell for the report and decides nothing: equality is tested on the cells themselves,
// so two unequal cells may get the same description. The parts that most cells lack are added only
// when present, which keeps the common line short.
std::string cellText(const razad::Cell& cell) {
    std::string text;
    if (const auto& v = cell.value()) {
        text = "kind " + std::to_string(static_cast<int>(v->kind())) + " \"" + v->displayText() + "\"";
        if (const auto* expr = v->formulaExpr()) {
            text += " =" + razad::formulaText(*expr, razad::SheetFormat::xlsx);
            if (const auto* cached = v->cachedValue()) text += " cached \"" + cached->displayText() + "\"";
        }
    } else {
        text = "no value";
    }
    if (cell.font().bold) text += " bold";
    // General is the ordinary format and is left out of the description.
    if (cell.numberFormat() != "General") text += " format " + cell.numberFormat();
    if (cell.phonetic()) text += " phonetic(" + std::to_string(cell.phonetic()->runs.size()) + " runs)";
    if (cell.hyperlink()) text += " link " + cell.hyperlink()->target;
    return text;
}

// Names up to five keys whose records differ: first those of the first map that are missing or
// unequal in the second, then those that only the second holds. With {1: x, 2: y} and {2: z, 3: w}
// the result is " 1 2 3". The keys have to be numbers, as they go through std::to_string.
template <typename Map>
std::string differingKeys(const Map& a, const Map& b) {
    std::string keys;
    int shown = 0;
    for (const auto& [key, value] : a) {
        const auto other = b.find(key);
        // The counter stands last in the condition, so it moves on only for a key that really
        // differs.
        if ((other == b.end() || !(other->second == value)) && shown++ < 5) keys += " " + std::to_string(key);
    }
    for (const auto& [key, value] : b) {
        if (!a.count(key) && shown++ < 5) keys += " " + std::to_string(key);
    }
    return keys;
}

// Adds one line for each part in which the two sheets differ and nothing when they agree. The
// cheap test of the whole comes first, since nearly every comparison ends there; the detailed walk
// is made only for a report. The lines go to the caller's stream, behind whatever has been written
// to it already.
void describeSheetDifferences(const razad::Sheet& off, const razad::Sheet& on, std::ostringstream& out) {
    const razad::Table& a = off.primaryTable();
    const razad::Table& b = on.primaryTable();
    // Table equality leaves out the extent and the xlsx records.
    if (off == on && a.extentState() == b.extentState() && a.xlsxCellMetadata == b.xlsxCellMetadata &&
        a.xlsxPureDynamicMetadataIndices == b.xlsxPureDynamicMetadataIndices) {
        return;
    }
    // Ordered maps put the cells in the order of their references, whatever order the tables store
    // them in, so the first differences shown are the first in that order.
    std::map<CellRef, std::string> cellsOff, cellsOn;
    for (const auto& entry : a.cells()) cellsOff[entry.first] = cellText(entry.second);
    for (const auto& entry : b.cells()) cellsOn[entry.first] = cellText(entry.second);
    int shown = 0;
    for (const auto& [ref, text] : cellsOff) {
        const auto other = cellsOn.find(ref);
        // The cells are looked up and dereferenced only after the other map is known to hold the
        // same reference, so both tables have the cell. The descriptions are not enough here,
        // because they leave out parts of a cell.
        const bool same = other != cellsOn.end() && *a.cell(ref.row, ref.column) == *b.cell(ref.row, ref.column);
        // This counter is shared with the loop below: at most six cells are listed in all, whether
        // they differ or exist on one side only.
        if (!same && shown++ < 6) {
            out << "  cell " << ref.a1Text() << ": off " << text << "; on "
                << (other == cellsOn.end() ? std::string("absent") : other->second + (other->second == text ? " (differs elsewhere)" : ""))
                << "\n";
        }
    }
    for (const auto& [ref, text] : cellsOn) {
        if (!cellsOff.count(ref) && shown++ < 6) out << "  cell " << ref.a1Text() << ": off absent; on " << text << "\n";
    }
    // The list of cells is cut short, so the totals show how far apart the two tables are.
    if (cellsOff.size() != cellsOn.size()) out << "  cells stored: off " << cellsOff.size() << ", on " << cellsOn.size() << "\n";
    if (a.rowDimensions != b.rowDimensions) out << "  row records differ at rows" << differingKeys(a.rowDimensions, b.rowDimensions) << "\n";
    if (a.columnDimensions != b.columnDimensions) out << "  column records differ\n";
    if (a.merges != b.merges) out << "  merges: off " << a.merges.size() << ", on " << b.merges.size() << "\n";
    if (a.nextAppendRow != b.nextAppendRow) out << "  nextAppendRow: off " << a.nextAppendRow << ", on " << b.nextAppendRow << "\n";
    if (a.arrayFormulas != b.arrayFormulas) out << "  array formulas: off " << a.arrayFormulas.size() << ", on " << b.arrayFormulas.size() << "\n";
    if (a.dynamicArrayOrigins != b.dynamicArrayOrigins) out << "  dynamic-array origins differ\n";
    if (a.xlsxCellMetadata != b.xlsxCellMetadata) out << "  cell metadata: off " << a.xlsxCellMetadata.size() << ", on " << b.xlsxCellMetadata.size() << "\n";
    if (a.xlsxPureDynamicMetadataIndices != b.xlsxPureDynamicMetadataIndices) out << "  dynamic metadata indices differ\n";
    if (!(a.extentState() == b.extentState())) out << "  extent: off " << a.dimensionReference() << ", on " << b.dimensionReference() << "\n";
    if (off.tables.size() != on.tables.size()) out << "  tables: off " << off.tables.size() << ", on " << on.tables.size() << "\n";
    // Everything else the sheet holds (records after the rows, kept fragments).
    razad::Sheet restOff = off, restOn = on;
    // The primary table has been described above. Left in the copies, its differences would show
    // up a second time as a difference of the sheet.
    restOff.tables.clear();
    restOn.tables.clear();
    if (!(restOff == restOn)) out << "  sheet-level records differ\n";
    // A last resort, so that unequal sheets cannot leave an empty report, which would count as
    // agreement. The stream also holds the lines written before this function was called, so the
    // line appears only when nothing at all has been said.
    if (!(off == on) && out.str().empty()) out << "  the sheets differ\n";
}

// What differs between the two outcomes, one line each; empty when nothing does.
std::string differences(const Outcome& off, const Outcome& on) {
    std::ostringstream out;
    // The text is compared as well as the object because it also covers a failure of another type,
    // which is kept outside the error field.
    if (errorText(off) != errorText(on) || !(off.error == on.error)) {
        out << "  error: off " << errorText(off) << "; on " << errorText(on) << "\n";
    }
    if (off.stoppedAtCellLimit != on.stoppedAtCellLimit) {
        out << "  stoppedAtCellLimit: off " << off.stoppedAtCellLimit << ", on " << on.stoppedAtCellLimit << "\n";
    }
    if (off.cellsTaken != on.cellsTaken) out << "  cells taken from the budget: off " << off.cellsTaken << ", on " << on.cellsTaken << "\n";
    // Not a comparison: the budget must be asked on the calling thread, so one such call is
    // reported even if both readings made it.
    if (on.budgetAskedOffThread || off.budgetAskedOffThread) out << "  the budget was asked from another thread\n";
    if (off.rootAttributes != on.rootAttributes) out << "  root attributes differ\n";
    // The line prints the two counts alone; when they are equal, it is the lists of names that
    // differ.
    if (off.numbersPastLargest != on.numbersPastLargest || off.numbersPastLargestNames != on.numbersPastLargestNames) {
        out << "  numbers past the largest double: off " << off.numbersPastLargest << ", on " << on.numbersPastLargest
            << "\n";
    }
    describeSheetDifferences(off.sheet, on.sheet, out);
    return out.str();
}

// The shared strings (the second with a reading), the styles, a hyperlink
// relationship and an optional cell budget handing out `grain` cells a time.
// withoutReadings() leaves the shared strings without readings, as most
// workbooks have them: only then are cells made on the helper threads.
struct Reader {
    // Two strings, so the indexes 0 and 1 exist, and cases that write 2, 7 or -1 reach outside the
    // list on purpose.
    std::vector<CellValue> sst{CellValue::text("zero"), CellValue::text("one")};
    // Runs parallel to the shared strings, entry by entry, and has to keep the same length.
    std::vector<std::optional<razad::PhoneticText>> phonetics{std::nullopt, razad::PhoneticText{}};
    StylesParser styles;
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
    bool dataOnly = false;
    std::vector<razad::Relationship> relationships{
        {"rId1", "http://x/relationships/hyperlink", "https://example.com/", "External"}};
    // Empty means that the parser gets no budget at all, which is a different case from a limit of
    // 0.
    std::optional<std::int64_t> limit;
    std::int64_t grain = 2;
    // Remains set for every later reading with this object, which is why the cases with damaged
    // sources make a new one for each position.
    std::optional<std::size_t> sourceFailsAt;

    // The styles are parsed once and then serve every reading made with this object, with and
    // without lanes. The two calls after the parse are made in the same order for the streaming
    // reader further down.
    Reader() {
        parseText(styles, stylesXML);
        styles.resolveNamedStyles();
        styles.prepareSharedStyles();
    }

    // Writes an empty entry for each string instead of clearing the list, which keeps the two
    // lists equal in length. Returns the object, so that a field can be set in the same statement.
    Reader& withoutReadings() {
        phonetics.assign(sst.size(), std::nullopt);
        return *this;
    }

    // Makes one reading with a parser of its own, so that nothing a reading leaves in the parser
    // reaches the next one. The settings and the budget are put in place before the first piece is
    // fed. Whatever was gathered is taken over even after an error, because the sheet as it stood
    // at the error belongs to the comparison.
    Outcome read(std::string_view part, const Mode& mode) {
        Outcome outcome;
        SheetParser parser("S", sst, phonetics, styles, epoch, dataOnly, relationships);
        parser.partSize = static_cast<std::int64_t>(part.size());
        if (mode.lanes) {
            // A threshold of 0 lets a part of any length use the lanes; the largest integer in the
            // other branch keeps them off, however long the part is.
            parser.rowLanesFrom = 0;
            parser.rowLaneChunkBytes = mode.chunkBytes;
            parser.rowLaneWorkers = mode.workers;
        } else {
            parser.rowLanesFrom = std::numeric_limits<std::int64_t>::max();
        }
        // Declared outside the condition because the cells taken are worked out from it after the
        // parse, limit or no limit.
        std::int64_t granted = 0;
        // Atomic because the very thing it detects is a write from another thread.
        std::atomic<bool> offThread = false;
        const auto caller = std::this_thread::get_id();
        if (limit) {
            // The counters are captured by reference and live until this function returns, past
            // the last use of the parser. With a limit of 5 and a grain of 2 the calls grant 2, 2,
            // 1 and then 0 each time, and 0 tells the parser that nothing is left.
            parser.budget = [&, limit = *limit, grain = grain] {
                if (std::this_thread::get_id() != caller) offThread = true;
                const std::int64_t chunk = std::min(grain, limit - granted);
                granted += chunk;
                return chunk;
            };
        }
        TextPieces pieces(part, mode.pieceSize, sourceFailsAt);
        // Both handlers keep the failure instead of letting it end the test, because many cases
        // are meant to fail and their failures are what is compared. The handler for reading
        // errors stands first, so that such an error is kept whole and only the rest is reduced to
        // its text.
        try {
            if (mode.prefetch) {
                // Wraps the same source, so the bytes and the failing position are those of the
                // plain reading.
                razad::PrefetchingPieces ahead(pieces);
                razad::PieceFeeder::parse(ahead, partPath, parser);
            } else {
                razad::PieceFeeder::parse(pieces, partPath, parser);
            }
        } catch (const SheetError& e) {
            outcome.error = e;
        } catch (const std::exception& e) {
            outcome.otherFailure = e.what();
        }
        // Moved out, since the parser ends with this function; the fields read below are separate
        // from the sheet.
        outcome.sheet = std::move(parser.sheet);
        outcome.rootAttributes = parser.rootAttributes;
        outcome.stoppedAtCellLimit = parser.stoppedAtCellLimit;
        // Cells granted but not yet used are taken off again: with grants of 2 and 2 and one cell
        // left over, 3 were taken. Without this, the number would depend on the size of the grants
        // instead of the cells made.
        outcome.cellsTaken = granted - parser.allowance;
        outcome.budgetAskedOffThread = offThread;
        outcome.numbersPastLargest = parser.numbersPastLargest;
        outcome.numbersPastLargestNames = parser.numbersPastLargestNames;
        outcome.pieces = pieces.handedOut;
        // Left out after a failure, since the feeder then need not ask for the remaining pieces,
        // and for the whole part in one piece. The expected number is the length divided by the
        // piece size, rounded up: 100 bytes in pieces of 64 make 2.
        if (!outcome.error && !outcome.otherFailure && mode.pieceSize > 0) {
            // The part really arrived in pieces of that size.
            EXPECT_EQ(outcome.pieces, (part.size() + mode.pieceSize - 1) / mode.pieceSize) << mode.label();
        }
        return outcome;
    }
};

// The settings to try on one part: every piece size is combined with every run size, and the extra
// modes are added to that grid as they stand.
struct Modes {
    std::vector<std::size_t> pieceSizes;
    std::vector<std::size_t> chunkSizes;
    // Readings beside the grid: one helper, the machine's choice, the prefetching source,
    // settings out of range (no run size, a negative helper count).
    std::vector<Mode> extra;
};

// Four piece sizes and three run sizes make twelve modes, and the extra ones bring them to
// sixteen. Pieces of one byte cut through every tag, reference and multi-byte character; runs of
// one byte ask for the shortest runs there can be.
const Modes smallParts{{1, 7, 64, 0},
                       {1, 50, 1000},
                       {Mode{64, true, 7, 1, false}, Mode{64, true, 50, 0, true}, Mode{0, true, 3, 2, true},
                        Mode{7, true, 0, -1, false}}};
// For the same markup laid out again, and for cases read many times over.
const Modes fewerModes{{7, 0}, {1, 30, 1000}, {Mode{64, true, 50, 2, true}}};
// The piece size 4093, like the 509 in the next list, is odd and no neighbour of the row lengths,
// so the cuts fall at changing places in the markup as the part goes on.
const Modes largeParts{{0, 4093}, {1, 300, 65536}, {Mode{4093, true, 300, 0, true}, Mode{0, true, 2000, 1, false}}};
const Modes quickModes{{0, 509}, {700, 65536}, {Mode{4093, true, 2000, 0, true}}};

// Reads the part with the helper-thread rows off and on in every mode and
// reports, once per case, the first difference in full with the part (when
// short) and the other modes that differ.
void expectSameWithAndWithoutLanes(Reader& reader, const std::string& name, const std::string& part,
                                   const Modes& modes = smallParts) {
    // The reading without lanes is made once for each piece size and then compared with all modes
    // of that size: sixteen modes of the usual set need just four such readings.
    std::map<std::size_t, Outcome> offByPieces;
    // May hand out references to the stored outcomes, because a std::map does not move its
    // elements when others are inserted.
    const auto offFor = [&](std::size_t pieceSize) -> const Outcome& {
        auto found = offByPieces.find(pieceSize);
        // The other fields of the mode keep their defaults, and so the lanes stay off.
        if (found == offByPieces.end()) found = offByPieces.emplace(pieceSize, reader.read(part, Mode{pieceSize})).first;
        return found->second;
    };
    std::vector<Mode> on;
    for (const std::size_t pieces : modes.pieceSizes) {
        // The grid runs with three helpers; other counts come in through the extra modes.
        for (const std::size_t chunk : modes.chunkSizes) on.push_back(Mode{pieces, true, chunk, 3, false});
    }
    on.insert(on.end(), modes.extra.begin(), modes.extra.end());
    std::string first, others;
    for (const Mode& mode : on) {
        const std::string found = differences(offFor(mode.pieceSize), reader.read(part, mode));
        // The loop goes on after a difference, because the list of modes that fail and of those
        // that do not often tells whether pieces, runs or helpers are to blame.
        if (found.empty()) continue;
        if (first.empty()) {
            first = mode.label() + ":\n" + found;
        } else {
            others += "\n  " + mode.label();
        }
    }
    if (first.empty()) return;
    // A failure that does not end the test, so the remaining cases still run. Parts longer than
    // 1500 bytes are given by their length alone.
    ADD_FAILURE() << name << " differs from the reading on one thread with " << first
                  << (others.empty() ? "" : "and also with" + others + "\n")
                  << (part.size() <= 1500 ? "part: " + part : "part of " + std::to_string(part.size()) + " bytes");
}

// Declares the prefix r, which the hyperlinks need for their r:id attribute.
std::string worksheet(std::string_view body) {
    return "<worksheet xmlns=\"m\" xmlns:r=\"r\">" + std::string(body) + "</worksheet>";
}

// The same markup with `gap` between every two adjacent tags.
std::string spaced(std::string_view xml, std::string_view gap) {
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        out += xml[i];
        // The test looks at characters and not at markup, so the gap also goes between an opening
        // tag and its own end tag: an empty value element then holds white space. Both readings
        // get the same changed text, so the case differs from the first form but remains a fair
        // comparison.
        if (xml[i] == '>' && i + 1 < xml.size() && xml[i + 1] == '<') out += gap;
    }
    return out;
}

struct Case {
    const char* name;
    std::string body;  // inside the worksheet root
};

// Each case as written, indented with line feeds, and with CR LF line ends and tabs.
void expectSameForEach(Reader& reader, const std::vector<Case>& cases) {
    // Each case runs through the sixteen modes as written and through seven more in each of the
    // two other layouts, thirty comparisons in all.
    for (const Case& c : cases) {
        const std::string part = worksheet(c.body);
        expectSameWithAndWithoutLanes(reader, c.name, part);
        // The gaps shift all the bytes after them, so the pieces and runs are cut at other places
        // of the same markup.
        expectSameWithAndWithoutLanes(reader, std::string(c.name) + ", indented", spaced(part, "\n  "), fewerModes);
        expectSameWithAndWithoutLanes(reader, std::string(c.name) + ", CR LF", spaced(part, "\r\n\t"), fewerModes);
    }
}

// Rows 1..n, each a number in A and a shared string in B: the stretch that
// puts the case's own rows past several runs.
std::string plainRows(int first, int last) {
    std::string rows;
    // Both ends are included, and a first row past the last gives an empty text. The string index
    // alternates between 1 and 0, so it stays within the two shared strings: row 2 holds the
    // number 2 in A2 and the string "zero" in B2. All rows and cells state their places, which the
    // tests for cells made on helper threads rely on.
    for (int r = first; r <= last; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"s\"><v>" +
                std::to_string(r % 2) + "</v></c></row>";
    }
    return rows;
}

}  // namespace

// --- Plain rows -------------------------------------------------------------

TEST(RowLanes, PlainValuesAndPositionsReadAsOnOneThread) {
    // No expected values are written down here or in the tests below: the reading without lanes is
    // the measure. Odd input is therefore as useful as valid input, and the tables are full of
    // numbers that do not parse, indexes out of range, places off the grid and repeated rows. A
    // case may be added without working out what it should give.
    Reader reader;
    const std::vector<Case> cases = {
        {"shared strings",
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
         "<c r=\"D1\" t=\"s\"><v>-1</v></c><c r=\"E1\" t=\"s\"><v> 1 </v></c><c r=\"F1\" t=\"s\"><v>1.0</v></c>"
         "<c r=\"G1\" t=\"s\"><v></v></c><c r=\"H1\" t=\"s\"/><c r=\"I1\" t=\"s\" s=\"3\"><v>0</v></c><c t=\"s\"><v>01</v></c>"
         "<c t=\"s\"><v>99999999999999999999</v></c><c t=\"s\"><v>\t1\n</v></c></row>" +
             plainRows(2, 6) + "</sheetData>"},
        {"numbers",
         "<sheetData>" + plainRows(1, 3) +
             "<row r=\"4\"><c><v>0</v></c><c><v>-0</v></c><c><v>007</v></c><c><v>+5</v></c><c><v>1.50</v></c>"
             "<c><v>-12.25</v></c><c><v>1e5</v></c><c><v>1E+20</v></c><c><v>1.5e-7</v></c><c><v>0x1A</v></c><c><v>inf</v></c>"
             "<c><v>-infinity</v></c><c><v>nan</v></c><c><v>NAN(1)</v></c><c><v>1e400</v></c><c><v>-1e400</v></c>"
             "<c><v>99999999999999999999</v></c><c><v>123456789012345678901234567890.5</v></c><c><v> 12 </v></c>"
             "<c><v>\t3\t</v></c><c><v>\n -12 \n</v></c><c><v>1,5</v></c><c><v>.</v></c><c><v></v></c><c><v>abc</v></c>"
             "<c><v>1 2</v></c><c t=\"n\"><v>4</v></c><c t=\"weird\"><v>5</v></c><c t=\"\"><v>6</v></c>"
             "<c><v>\xc2\xa0" "7\xc2\xa0</v></c><c><v>-9223372036854775808</v></c><c><v>9223372036854775808</v></c></row>" +
             plainRows(5, 8) + "</sheetData>"},
        {"booleans, errors and text",
         "<sheetData><row r=\"1\"><c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c><c t=\"b\"><v>true</v></c>"
         "<c t=\"b\"><v> 1 </v></c><c t=\"b\"><v>2</v></c><c t=\"b\"><v></v></c><c t=\"b\"/></row>"
         "<row r=\"2\"><c t=\"e\"><v>#N/A</v></c><c t=\"e\"><v>#DIV/0!</v></c><c t=\"e\"><v></v></c><c t=\"e\"/>"
         "<c t=\"e\"><v>not an error</v></c></row><row r=\"3\"><c t=\"str\"><v> keep </v></c><c t=\"str\"><v></v></c>"
         "<c t=\"str\"/><c t=\"str\"><v>two\nlines</v></c><c t=\"str\"><v>\xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80</v></c>"
         "<c t=\"str\" s=\"1\"><v>45000</v></c></row></sheetData>"},
        {"dates and durations",
         "<sheetData><row r=\"1\"><c t=\"d\"><v>2024-01-02T03:04:05</v></c><c t=\"d\"><v>2024-01-02</v></c>"
         "<c t=\"d\"><v>12:30:00</v></c><c t=\"d\"><v>bad</v></c><c t=\"d\"><v>2024-13-01</v></c><c t=\"d\"><v></v></c>"
         "<c t=\"d\" s=\"2\"><v>2024-01-02T03:04:05.123</v></c></row><row r=\"2\"><c s=\"1\"><v>45000</v></c>"
         "<c s=\"1\"><v>0.5</v></c><c s=\"1\"><v>-1</v></c><c s=\"1\"><v>60</v></c><c s=\"1\"><v>1e10</v></c>"
         "<c s=\"1\"><v>abc</v></c><c s=\"1\"><v>2958465.99999</v></c><c s=\"1\"><v>45000.5</v></c></row>"
         "<row r=\"3\"><c s=\"2\"><v>1.5</v></c><c s=\"2\"><v>-0.25</v></c><c s=\"2\"><v>1e300</v></c>"
         "<c s=\"2\"><v>0</v></c><c s=\"2\" t=\"n\"><v>45000</v></c><c s=\"2\" t=\"s\"><v>1</v></c></row></sheetData>"},
        {"styled and empty cells",
         "<sheetData><row r=\"2\"><c r=\"B2\" s=\"3\"/><c r=\"C2\" s=\"1\"/><c r=\"D2\" s=\"99\"><v>1</v></c>"
         "<c r=\"E2\" s=\"-1\"><v>2</v></c><c r=\"F2\" s=\"abc\"><v>3</v></c><c r=\"G2\" s=\"\"/><c r=\"H2\"/>"
         "<c r=\"I2\"></c><c r=\"J2\"><v/></c><c r=\"K2\" s=\"0\"/><c r=\"L2\" s=\"4\"/><c r=\"M2\" s=\"3\"><v></v></c></row>"
         "<row r=\"3\" s=\"99\" customFormat=\"1\"><c s=\"99\"/></row></sheetData>"},
        {"cell and row positions",
         "<sheetData><c r=\"B2\"><v>0</v></c><c><v>orphan</v></c><row><c><v>1</v></c><c r=\"$C$1\"><v>2</v></c>"
         "<c r=\"d1\"><v>3</v></c><c><v>4</v></c><c r=\"XFD1\"><v>5</v></c><c><v>6</v></c></row>"
         "<row><c r=\"XFE2\"><v>7</v></c><c><v>8</v></c><c r=\"A0\"><v>9</v></c><c r=\"A1048577\"><v>10</v></c>"
         "<c r=\"1A\"><v>11</v></c><c r=\"\"><v>12</v></c><c r=\"AAAA2\"><v>13</v></c><c r=\"B\"><v>14</v></c>"
         "<c r=\"$b2\"><v>15</v></c><c r=\"B$2\"><v>16</v></c><c r=\" B2\"><v>17</v></c></row>"
         "<row r=\"5\"><c><v>18</v></c><c r=\"D5\"><v>19</v></c><c><v>20</v></c></row><row><c><v>21</v></c></row>"
         "<row r=\"9\"><c r=\"C7\"><v>22</v></c><c><v>23</v></c></row><row><c><v>24</v></c></row>"
         "<row r=\"1.0\" spans=\"1:3\"><c><v>25</v></c></row><row r=\"1e2\"><c><v>26</v></c></row>"
         "<row r=\"+3\"><c><v>27</v></c></row><row r=\"007\"><c><v>28</v></c></row>"
         "<row r=\"1048576\"><c><v>29</v></c><c r=\"A1048576\"><v>30</v></c></row><row r=\"4\"><c r=\"E1048576\"><v>31</v></c>"
         "<c><v>32</v></c></row><row><c><v>33</v></c></row></sheetData>"},
        {"row attributes",
         "<sheetData><row r=\"1\" ht=\"20.5\" customHeight=\"1\"><c><v>1</v></c></row><row r=\"2\" hidden=\"1\"/>"
         "<row r=\"3\" hidden=\"true\" collapsed=\"1\" thickTop=\"true\" thickBot=\"1\" outlineLevel=\"2\"><c><v>3</v></c></row>"
         "<row r=\"4\" hidden=\"yes\" collapsed=\"0\" outlineLevel=\"x\" ht=\"abc\" s=\"3\" customFormat=\"1\"><c><v>4</v></c></row>"
         "<row r=\"5\" s=\"1\" spans=\"2:4\" x14ac:dyDescent=\"0.25\"><c r=\"B5\"><v>5</v></c></row>"
         "<row r=\"6\" ht=\"0x10\" outlineLevel=\"-1\" s=\"0\"/><row r=\"7\" ht=\"1e400\" thickTop=\"false\"><c/></row>"
         "<row r=\"8\" spans=\"1:1\"></row><row r=\"9\" ht=\"15\" s=\"3\"/></sheetData>"},
        {"empty, repeated and out-of-order rows",
         "<sheetData><row r=\"3\"/><row r=\"3\"></row><row r=\"5\"><c><v>1</v></c><c><v>2</v></c></row>"
         "<row r=\"2\" ht=\"12\"><c r=\"B2\"><v>3</v></c></row><row r=\"5\" hidden=\"1\"><c><v>4</v></c></row>"
         "<row r=\"5\"><c r=\"A5\"><v>5</v></c><c r=\"A5\" t=\"s\"><v>0</v></c></row><row r=\"1\"/><row/><row/>"
         "<row><c r=\"C9\"><v>6</v></c></row><row r=\"4\"><c r=\"A4\"><v>7</v></c><c r=\"A4\" s=\"3\"/></row></sheetData>"},
        {"attribute forms",
         "<sheetData><row r=\"1\" r=\"2\"><c r=\"A1\" r=\"B1\" t=\"s\" t=\"n\"><v>1</v></c><c r = 'C2' t = 'str' ><v>x</v></c>"
         "<c\n r=\"D2\"\n\ts=\"3\"\n><v>2</v></c><c x:r=\"Z9\" x:t=\"s\"><v>1</v></c><c r=\"F2\" cm=\"1\" vm=\"2\"><v>3</v></c>"
         "<c r=\"G2\" cm=\"\"><v>4</v></c><c r=\"H2\" vm=\"x\"/><c cm=\"1\"><v>5</v></c></row>"
         "<c cm=\"3\"><v>6</v></c><row r='4' ht = '9' ><c r=\"A4\" s='3' s=\"1\"><v>7</v></c></row></sheetData>"},
        {"text directly inside rows and cells",
         "<sheetData>stray<row r=\"1\">text<c r=\"A1\">lead<v>1</v>tail</c>more<c r=\"B1\"> <v>2</v> </c>\n</row>"
         "<row r=\"2\"> <c t=\"str\">x<v>y</v>z</c></row>after</sheetData>"},
        {"carriage returns",
         "<sheetData><row r=\"1\"><c t=\"str\"><v>a\r\nb</v></c><c t=\"str\"><v>a\rb</v></c><c><v>1\r\n</v></c>"
         "<c><v>\r2</v></c><c t=\"b\"><v>1\r</v></c></row>\r\n<row r=\"2\">\r<c r=\"A2\"\r\nt=\"s\"><v>0</v></c></row></sheetData>"},
    };
    expectSameForEach(reader, cases);
}

// --- Text, references and markup the row reader hands back -------------------

TEST(RowLanes, ReferencesCommentsAndCDATAReadAsOnOneThread) {
    // Covers text that a fast scan of the bytes cannot copy as it stands: references, CDATA,
    // comments and processing instructions, which may also cut a value in two. Plain rows stand
    // round most of the cases, so that the row in question is met while neighbouring runs are
    // being read.
    Reader reader;
    const std::vector<Case> cases = {
        {"named entities",
         plainRows(1, 3) + "<row r=\"4\"><c t=\"str\"><v>&amp; &lt; &gt; &quot; &apos;</v></c><c><v>&#49;2</v></c>"
                           "<c t=\"inlineStr\"><is><t>a&amp;b</t></is></c><c r=\"&#68;4\" t=\"&#115;\"><v>1</v></c>"
                           "<c t=\"str\"><v>&amp;amp;</v></c></row>" + plainRows(5, 7)},
        {"numeric references",
         "<row r=\"1\"><c t=\"str\"><v>&#65;&#x41;&#X41;&#x1F600;&#0065;</v></c><c><v>&#x31;&#x30;</v></c></row>" + plainRows(2, 5)},
        {"unknown entities and lone ampersands",
         plainRows(1, 2) + "<row r=\"3\"><c t=\"str\"><v>&foo;</v></c><c t=\"str\"><v>a & b</v></c><c t=\"str\"><v>&amp</v></c>"
                           "<c t=\"str\"><v>&#;&#x;&#12a;</v></c><c><v>&nbsp;1</v></c><c t=\"str\"><v>&</v></c></row>" +
             plainRows(4, 6)},
        {"CDATA",
         plainRows(1, 2) + "<row r=\"3\"><c><v><![CDATA[12]]></v></c><c t=\"str\"><v>a<![CDATA[<b>&amp;]]>c</v></c>"
                           "<c t=\"inlineStr\"><is><t><![CDATA[x]]></t></is></c><c><f><![CDATA[1+2]]></f></c>"
                           "<c t=\"str\"><v><![CDATA[]]></v></c></row>" + plainRows(4, 6)},
        {"comments and processing instructions",
         "<!-- before -->" + plainRows(1, 2) + "<!-- between rows --><row r=\"3\"><!-- in a row --><c><v>1</v></c>"
                                             "<?pi between cells?><c><v>1<!-- inside -->2</v></c><c t=\"str\"><v>a<?pi x?>b</v></c>"
                                             "<c><!-- in a cell --><v>3</v></c></row><?pi after?>" + plainRows(4, 6)},
        {"xml:space",
         "<row r=\"1\"><c t=\"inlineStr\"><is><t xml:space=\"preserve\"> a </t></is></c>"
         "<c t=\"inlineStr\"><is><t xml:space=\"default\"> b </t></is></c><c t=\"str\" xml:space=\"preserve\"><v> c </v></c>"
         "</row>" + plainRows(2, 4)},
    };
    // The bodies above hold rows alone; the element round them is added here once for all.
    std::vector<Case> wrapped;
    for (const Case& c : cases) wrapped.push_back({c.name, "<sheetData>" + c.body + "</sheetData>"});
    expectSameForEach(reader, wrapped);

    // A reference out of range stops the read where it stands, however late.
    for (const char* reference : {"&#xD800;", "&#1114112;", "&#0;", "&#xFFFFFFFFFF;"}) {
        // The references name a surrogate, the number one past the last code point (1114112 is
        // 0x110000), zero, and a number of 40 bits. Rows follow the failing one, so helpers may
        // already have read them; nothing of those rows may show in the sheet, and the error must
        // name the same place.
        const std::string part =
            worksheet("<sheetData>" + plainRows(1, 6) + "<row r=\"7\"><c t=\"str\"><v>" + reference + "</v></c></row>" +
                      plainRows(8, 9) + "</sheetData>");
        expectSameWithAndWithoutLanes(reader, std::string("reference ") + reference, part);
    }
}

// --- Formulas -----------------------------------------------------------------

TEST(RowLanes, FormulasReadAsOnOneThreadWithAndWithoutFormulaCells) {
    // The first row refers to shared formula 0 before any cell has defined it, so the outcome
    // depends on reading the rows in their order and not just on finding the definition somewhere
    // in the part.
    std::string sharedAcrossRows = "<sheetData><row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"0\"/><v>9</v></c></row>";
    for (int r = 2; r <= 14; ++r) {
        const std::string n = std::to_string(r);
        sharedAcrossRows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
        if (r == 2) {
            // Defines formula 0 with relative, mixed and absolute references, which move
            // differently as the formula is carried to other cells.
            sharedAcrossRows += "<c r=\"B2\"><f t=\"shared\" ref=\"B2:C14\" si=\"0\">A1+$A$1+SUM(A$1:A1)</f><v>1</v></c>"
                                "<c r=\"C2\"><f t=\"shared\" si=\"1\">B2*2</f></c>";
        } else {
            // The index in column C goes round 0, 1 and 2. The first two are defined in row 2,
            // while 2 is not defined by any cell, so defined and undefined references alternate
            // through the runs.
            sharedAcrossRows += "<c r=\"B" + n + "\"><f t=\"shared\" si=\"0\"/><v>" + n + "</v></c><c r=\"C" + n +
                                "\"><f t=\"shared\" si=\"" + std::to_string(r % 3) + "\"/></c>";
        }
        if (r == 8) sharedAcrossRows += "<c r=\"D8\"><f t=\"shared\" si=\"1\">D1-1</f></c>";  // the anchor changes
        sharedAcrossRows += "</row>";
    }
    // The remaining forms in one row: a follower outside the range of its formula, one whose place
    // is back in row 1, an index that nothing defines, an index without the shared type, the
    // shared type without an index, and a follower with empty text.
    sharedAcrossRows += "<row r=\"15\"><c r=\"A15\"><f t=\"shared\" si=\"0\"/></c><c r=\"E1\"><f t=\"shared\" si=\"0\"/></c>"
                        "<c r=\"F15\"><f t=\"shared\" si=\"7\"/><v>4</v></c><c r=\"G15\"><f si=\"0\"/></c>"
                        "<c r=\"H15\"><f t=\"shared\">A1</f></c><c r=\"I15\"><f t=\"shared\" si=\"0\"></f></c></row></sheetData>";
    const std::vector<Case> cases = {
        {"plain formulas",
         "<sheetData><row r=\"1\"><c><f>1+2</f><v>3</v></c><c t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
         "<c t=\"b\"><f>1&lt;2</f><v>1</v></c><c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c t=\"str\"><f>X()</f></c>"
         "<c><f>1+</f><v>1</v></c><c><f>SUM(</f></c><c><f>)</f></c><c><f/><v>5</v></c><c><f></f><v>6</v></c>"
         "<c><f> </f></c><c><f>1+</f><f>2</f></c><c t=\"s\"><f>A1</f><v>1</v></c><c t=\"inlineStr\"><f>A1</f><is><t>i</t></is></c>"
         "<c><f>&quot;q&quot;&gt;A1</f></c><c><v>7</v><f>A1*2</f></c><c><f>'Other sheet'!A1+[1]S!B2</f></c>"
         "<c><f>_xlfn.XLOOKUP(1,A:A,B:B)</f></c><c><f>A1:A3*2</f><v>2</v></c><c><f>#REF!+1</f></c></row>" +
             plainRows(2, 5) + "</sheetData>"},
        {"shared formulas across rows", sharedAcrossRows},
        {"array and data-table formulas",
         "<sheetData><row r=\"1\"><c r=\"C1\" cm=\"1\"><f t=\"array\" ref=\"C1:C3\">A1:A3*2</f><v>2</v></c>"
         "<c r=\"D1\"><f t=\"array\" ref=\"bad\">1</f></c><c r=\"E1\"><f t=\"array\">1</f></c>"
         "<c r=\"F1\"><f t=\"array\" ref=\"F1:G2\"/><v>3</v></c><c r=\"H1\"><f t=\"dataTable\" ref=\"H1:H2\" dt2D=\"0\" r1=\"A1\"/><v>8</v></c>"
         "<c r=\"I1\"><f t=\"normal\" ref=\"I1:I2\">1</f></c><c r=\"J1\" cm=\"1\"><f t=\"array\" ref=\"J1\">SEQUENCE(3)</f></c></row>" +
             plainRows(2, 4) + "<row r=\"5\"><c r=\"C5\"><f t=\"array\" ref=\"C5:D6\" aca=\"1\">A1:B2</f></c></row></sheetData>"},
    };
    // Run once keeping formulas and once for cached values alone, as the two take different ways
    // through the reader. Each pass has its own reader, so the flag cannot carry over.
    for (const bool dataOnly : {false, true}) {
        Reader reader;
        reader.dataOnly = dataOnly;
        expectSameForEach(reader, cases);
    }
}

// --- Inline strings -----------------------------------------------------------

TEST(RowLanes, InlineStringsAndTheirLeftoverStateReadAsOnOneThread) {
    // Inline strings build up state in the parser: text, runs and a reading. What one cell leaves
    // there can be seen in a later one, so the result depends on the order of the cells across
    // rows and even across runs. The cases with leftovers place the two cells in the same row, in
    // the next row and further on.
    Reader reader;
    const std::vector<Case> cases = {
        {"plain inline strings",
         "<row r=\"1\"><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>a</t><t>b</t></is></c>"
         "<c t=\"inlineStr\"><is/></c><c t=\"inlineStr\"><is></is></c><c t=\"inlineStr\"/><c t=\"inlineStr\" s=\"3\"></c>"
         "<c t=\"s\"><is><t>ignored</t></is><v>0</v></c><c t=\"inlineStr\"><is><t>x</t></is><v>5</v></c>"
         "<c t=\"inlineStr\"><v>7</v></c><c><is><t>n</t></is><v>8</v></c></row>"},
        {"rich text runs",
         "<row r=\"1\"><c t=\"inlineStr\"><is><r><t>a</t></r><r><rPr><b/><i/><sz val=\"9\"/><color rgb=\"FF0000\"/></rPr>"
         "<t>b</t></r></is></c><c t=\"inlineStr\"><is><r><rPr/><t></t></r></is></c>"
         "<c t=\"inlineStr\"><is><t>plain</t><r><t>run</t></r></is></c></row>"},
        {"phonetic readings",
         "<row r=\"1\"><c t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c>"
         "<c t=\"inlineStr\"><is><t xml:space=\"preserve\"> plain </t><phoneticPr type=\"hiragana\" fontId=\"1\"/></is></c>"
         "<c><rPh><t>skipped</t></rPh><v>5</v></c><c t=\"s\"><v>1</v><rPh sb=\"0\" eb=\"1\"><t>y</t></rPh></c></row>"},
        // The reading and runs of one cell stay behind for a later inline-string cell without "is".
        {"leftover reading in the same row",
         "<row r=\"1\"><c t=\"inlineStr\"><is><t>ab</t><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh><phoneticPr type=\"katakana\"/></is></c>"
         "<c t=\"inlineStr\"/><c t=\"inlineStr\" s=\"3\"><v>1</v></c></row>"},
        {"leftover reading in the next rows",
         "<row r=\"1\"><c t=\"inlineStr\"><is><r><t>a</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c></row>"
         "<row r=\"2\"><c t=\"inlineStr\"/></row><row r=\"3\"><c><v>1</v></c><c t=\"inlineStr\"/></row>"
         "<row r=\"4\"><c t=\"inlineStr\"><is><t>fresh</t></is></c><c t=\"inlineStr\"/></row>"},
        {"leftover runs of a cell that is not an inline string",
         "<row r=\"1\"><c><is><r><t>stale</t></r></is><v>1</v></c></row><row r=\"2\"><c t=\"inlineStr\"/></row>"
         "<row r=\"3\"><c t=\"inlineStr\"/></row>"},
        {"escaped characters",
         "<row r=\"1\"><c t=\"inlineStr\"><is><t>_x0041__x005F_x0042_</t></is></c><c t=\"inlineStr\"><is><t>_x00</t>"
         "<t>41_</t></is></c><c t=\"inlineStr\"><is><r><t>a_x0009_</t></r><r><rPr><b/></rPr><t>_x001F_</t></r></is></c>"
         "<c t=\"str\"><v>_x000d_</v></c><c t=\"inlineStr\"><is><t>_x00e9_</t></is></c><c t=\"inlineStr\"/></row>"},
        {"an inline string directly in a row",
         "<row r=\"1\"><is><r><t>row</t></r><rPh><t>r</t></rPh></is><c t=\"inlineStr\"/></row><row r=\"2\"><c t=\"inlineStr\"/></row>"},
    };
    std::vector<Case> wrapped;
    // The rows ahead carry the numbers 10 to 12 and the case's own rows begin at 1, so the places
    // go back up the sheet before the inline strings are met.
    for (const Case& c : cases) wrapped.push_back({c.name, "<sheetData>" + plainRows(10, 12) + c.body + plainRows(20, 22) + "</sheetData>"});
    expectSameForEach(reader, wrapped);
}

// --- Structure and errors -------------------------------------------------------

TEST(RowLanes, StructureAndErrorsReadAsOnOneThread) {
    // Broken nesting, unknown elements and elements in unusual places. For the parts that fail,
    // the comparison covers the error with its byte position and also the sheet as it stood when
    // the reading stopped.
    Reader reader;
    // Eight plain rows, so that with short runs several of them lie between the start and the row
    // in question.
    const std::string before = plainRows(1, 8);
    // Rows behind the one in question. When that row stops the reading, they must leave no trace,
    // although helpers may have read them by then.
    const std::string after = plainRows(30, 33);
    const std::vector<Case> cases = {
        {"mismatched end tag", "<sheetData>" + before + "<row r=\"9\"><c><v>1</c></row>" + after + "</sheetData>"},
        {"mismatched row end", "<sheetData>" + before + "<row r=\"9\"><c><v>1</v></c></rows>" + after + "</sheetData>"},
        {"unclosed row", "<sheetData>" + before + "<row r=\"9\"><c><v>1</v></c>" + after + "</sheetData>"},
        {"unclosed row at the end", "<sheetData>" + before + "<row r=\"9\"><c><v>1</v></c>"},
        {"unclosed sheetData", "<sheetData>" + before},
        {"cell nested in a cell",
         "<sheetData>" + before + "<row r=\"9\"><c r=\"A9\" s=\"3\"><v>1</v><c r=\"B9\"><v>2</v></c></c><c><v>3</v></c></row>" +
             after + "</sheetData>"},
        {"unknown elements in rows and cells",
         "<sheetData>" + before + "<row r=\"9\"><extLst><ext uri=\"u\"><foo/></ext></extLst><c><v>1</v><extLst/></c>"
         "<c><foo>bar</foo><v>2</v></c><c><v>3</v><v>4</v></c></row>" + after + "</sheetData>"},
        {"layout and feature elements in rows",
         "<sheetData>" + before + "<row r=\"9\"><col min=\"2\" max=\"3\" width=\"9\"/><c><v>1</v></c>"
         "<hyperlink ref=\"A1\" location=\"B2\"/><mergeCell ref=\"A30:B30\"/><c r=\"C9\"><dimension ref=\"A1:C3\"/></c></row>"
         "<row r=\"10\"><rowBreaks><brk id=\"3\"/></rowBreaks><oddHeader>head</oddHeader><sheetProtection sheet=\"1\"/>"
         "<pageSetup orientation=\"landscape\"/><cfRule type=\"expression\"/><c><v>5</v></c></row>" + after +
             "</sheetData><mergeCells/>"},
        {"value and formula elements directly in rows",
         "<sheetData>" + before + "<row r=\"9\"><v>5</v><c><v>1</v></c><f>1+1</f><c/><c t=\"str\"/><t>x</t></row>" + after +
             "</sheetData>"},
        {"rows and sheetData inside rows",
         "<sheetData>" + before + "<row r=\"9\"><c r=\"A9\"><row r=\"20\"/><v>1</v></c><c><v>2</v></c></row>"
         "<row r=\"10\"><sheetData/><c><v>3</v></c></row>" + after + "</sheetData>"},
        {"empty sheetData", "<sheetData/>"},
        {"sheetData without rows", "<sheetData>\n</sheetData>"},
        {"two sheetData blocks", "<sheetData>" + plainRows(1, 3) + "</sheetData><sheetData>" + plainRows(2, 5) + "</sheetData>"},
        {"records around the rows",
         "<sheetPr codeName=\"S\"/><dimension ref=\"A1:Z40\"/><cols><col min=\"1\" max=\"2\" width=\"12\"/></cols>"
         "<sheetData>" + before + "<row r=\"9\"><c r=\"A9\"><v>x</v></c></row>" + after + "</sheetData>"
         "<mergeCells count=\"3\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"A31:C32\"/><mergeCell ref=\"Z1:Z3\"/></mergeCells>"
         "<conditionalFormatting sqref=\"A1:A5\"><cfRule type=\"cellIs\" operator=\"greaterThan\" priority=\"1\">"
         "<formula>3</formula></cfRule></conditionalFormatting>"
         "<hyperlinks><hyperlink ref=\"B1\" r:id=\"rId1\"/><hyperlink ref=\"A32\" location=\"S!A1\"/>"
         "<hyperlink ref=\"D40\" display=\"d\"/></hyperlinks><pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" "
         "header=\"0.5\" footer=\"0.5\"/><extLst><ext uri=\"x\"/></extLst>"},
        {"missing root end", "<sheetData>" + before + "</sheetData>"},
    };
    expectSameForEach(reader, cases);

    // Cases whose text cannot take the indentation: whole worksheets and bytes.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"prefixed worksheet",
         "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>" + before +
             "<x:row r=\"9\"><x:c t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"},
        {"prefixed rows and cells among plain ones",
         worksheet("<sheetData>" + before + "<x:row r=\"9\"><c><v>1</v></c></x:row><row r=\"10\"><x:c><v>2</v></x:c>"
                   "<c><x:v>3</x:v></c><c t=\"inlineStr\"><is><x:t>4</x:t></is></c></row>" + after + "</sheetData>")},
        {"declaration, mark and doctype",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!DOCTYPE worksheet>" +
             worksheet("<sheetData>" + before + "</sheetData>")},
    };
    for (const auto& [name, part] : parts) expectSameWithAndWithoutLanes(reader, name, part);

    // Errors in late rows: the read stops there with the same error and sheet.
    const std::vector<std::pair<std::string, std::string>> lateFaults = {
        {"row number 0", "<row r=\"0\"><c><v>1</v></c></row>"},
        {"row number abc", "<row r=\"abc\"/>"},
        {"row number past the grid", "<row r=\"1048577\"><c><v>1</v></c></row>"},
        {"empty row number", "<row r=\"\"><c><v>1</v></c></row>"},
        {"row number with a space", "<row r=\" 9\"/>"},
        {"negative row number", "<row r=\"-9\"/>"},
        {"invalid UTF-8 in a value", "<row r=\"9\"><c t=\"str\"><v>a\xff" "b</v></c></row>"},
        {"invalid UTF-8 in an attribute", "<row r=\"9\"><c r=\"A9\" t=\"\xc3\"><v>1</v></c></row>"},
        {"cut UTF-8 sequence", "<row r=\"9\"><c t=\"str\"><v>\xe2\x82</v></c></row>"},
        {"attribute without quotes", "<row r=\"9\"><c r=A9><v>1</v></c></row>"},
        {"attribute without a value", "<row r=\"9\" hidden><c><v>1</v></c></row>"},
        {"tag without a name", "<row r=\"9\">< c/></row>"},
        {"malformed start tag", "<row r=\"9\"><c r=\"A9\"/ ></row>"},
        {"malformed end tag", "<row r=\"9\"><c><v>1</v ></c ></row x>"},
        {"unterminated comment", "<row r=\"9\"><c><v>1<!-- </v></c></row>"},
    };
    for (const auto& [name, fault] : lateFaults) {
        // The fault stands between intact rows, so that it is found in one run while others before
        // and after it may be in progress.
        expectSameWithAndWithoutLanes(reader, name, worksheet("<sheetData>" + before + fault + after + "</sheetData>"));
    }
    // The part ends inside a start tag, so the last run never sees the end of its row and the
    // error comes from the end of the input.
    expectSameWithAndWithoutLanes(reader, "cut in a start tag at the end",
                                  "<worksheet xmlns=\"m\"><sheetData>" + before + "<row r=\"9\"");
}

// --- Where the row reader's forms meet the event reading's -------------------

TEST(RowLanes, FormsAtTheEdgeOfTheRowReaderReadAsOnOneThread) {
    const std::string before = plainRows(1, 6);
    // Grows to 120 rows closed in their own start tags. A search for the next row end tag finds
    // none in all that text, so the cutting into runs cannot rest on that tag alone.
    std::string selfClosing;
    for (int r = 1; r <= 120; ++r) selfClosing += "<row r=\"" + std::to_string(r) + "\" ht=\"12\"/>";
    const std::vector<Case> cases = {
        // A repeated attribute: the event reading takes the first of a formula's, the last of a cell's or row's.
        {"repeated formula attributes",
         "<sheetData>" + before + "<row r=\"7\"><c r=\"A7\"><f t=\"array\" t=\"normal\" ref=\"A7:A8\">1+1</f></c>"
         "<c r=\"B7\"><f t=\"shared\" si=\"0\" si=\"1\" ref=\"B7:B9\">A1</f></c><c r=\"C7\"><f t=\"array\" ref=\"C7:C8\" ref=\"bad\">2</f></c>"
         "<c r=\"D7\" t=\"s\" t=\"n\" s=\"1\" s=\"3\"><v>1</v></c></row><row r=\"8\"><c r=\"B8\"><f t=\"shared\" si=\"0\"/></c>"
         "<c r=\"C8\"><f t=\"shared\" si=\"1\"/></c></row>" + plainRows(9, 12) + "</sheetData>"},
        {"markup characters in attribute values",
         "<sheetData>" + before + "<row r=\"7\" spans=\"1:2>\"><c r=\"A7\" t=\"s<\"><v>1</v></c><c r=\"B7\" foo=\"</row>\"><v>2</v></c>"
         "<c r='C7' t='str' bar='\"'><v>3</v></c></row>" + plainRows(8, 10) + "</sheetData>"},
        {"several values and formulas in one cell",
         "<sheetData>" + before + "<row r=\"7\"><c><v>1</v><v>2</v></c><c><v>1</v><v></v><v>3</v></c><c t=\"str\"><v a=\"b\">x</v><v>y</v></c>"
         "<c><f>1+</f><f>2</f></c><c t=\"inlineStr\"><is><t>a</t></is><is><t>b</t></is></c><c><v>4</v><f>A1</f><v>5</v></c>"
         "<c t=\"inlineStr\"><is><t a=\"1\">p</t><t/><t>q</t></is></c></row>" + plainRows(8, 10) + "</sheetData>"},
        {"text between rows", "<sheetData>" + plainRows(1, 3) + "between\n" + plainRows(4, 6) + "a &amp; b" + plainRows(7, 9) + "</sheetData>"},
        {"rows without end tags", "<sheetData>" + selfClosing + "</sheetData>"},
        {"rows without end tags, then rows with them", "<sheetData>" + selfClosing + plainRows(200, 210) + "</sheetData>"},
        {"a row in a comment", "<sheetData>" + before + "<!--<row r=\"30\"><c><v>1</v></c></row>-->" + plainRows(7, 9) + "</sheetData>"},
        {"a row end in CDATA", "<sheetData>" + before + "<row r=\"7\"><c t=\"str\"><v><![CDATA[</row>]]></v></c></row>" + plainRows(8, 9) + "</sheetData>"},
        {"row and cell names that only begin like them",
         "<sheetData>" + before + "<rows r=\"7\"/><row r=\"8\"><col/><cell/><c><v>1</v></c></row>" + plainRows(9, 10) + "</sheetData>"},
    };
    // Both passes are needed because several cases repeat a formula or its attributes, and
    // formulas are read differently when only cached values are wanted.
    for (const bool dataOnly : {false, true}) {
        Reader reader;
        reader.dataOnly = dataOnly;
        expectSameForEach(reader, cases);
    }

}

// A root other than the worksheet leaves the event reading in a state that
// the rows' events meet: inside a skipped reading ("rPh"), with a cell
// pending ("c"), or gathering header text ("oddHeader").
TEST(RowLanes, RootsOtherThanTheWorksheetReadAsOnOneThread) {
    Reader reader;
    for (const char* root : {"rPh", "oddHeader", "c", "is", "v", "f"}) {
        // The root carries a place and a style as a cell would, which matters when the root itself
        // is named like a cell and stays pending. Text between the rows is included, since a root
        // that gathers text meets it there.
        const std::string part = std::string("<") + root + " r=\"Z9\" s=\"3\"><sheetData>" + plainRows(1, 6) +
                                 "between" + plainRows(7, 9) + "<row r=\"10\"><c>text<v>1</v></c></row>" + plainRows(11, 12) +
                                 "</sheetData></" + root + ">";
        expectSameWithAndWithoutLanes(reader, std::string("root ") + root, part);
    }
}

// A row longer than the row lanes hold is left to the event reading.
TEST(RowLanes, ARowTooLongToHoldReadsAsOnOneThread) {
    // 5000 cells of 880 characters give 4,400,000 bytes of text in one row, tags not counted.
    // Plain rows stand before and after it, so the reading has to change over for the long row
    // with rows still to come.
    std::string part = "<worksheet><sheetData>" + plainRows(1, 50) + "<row r=\"51\">";
    const std::string text(880, 'a');
    for (int c = 0; c < 5000; ++c) part += "<c t=\"str\"><v>" + text + "</v></c>";
    part += "</row>" + plainRows(52, 100) + "</sheetData></worksheet>";
    Reader reader;
    // Two modes are enough, the part whole and in pieces of 65536 bytes; the usual sixteen would
    // read these megabytes many times over.
    expectSameWithAndWithoutLanes(reader, "a row of 4.4 MB", part, Modes{{0, 65536}, {300}, {}});
}

// An invalid byte found while rows handed back are still in flight: the
// error names the byte where the part has it, not where it lies once those
// rows are given back to be scanned.
TEST(RowLanes, InvalidUTF8AfterARowHandedBackIsReportedAtItsByte) {
    // The first 256 bytes choose the engine before any row is read.
    const std::string part = "<worksheet><sheetPr codeName=\"" + std::string(250, 'x') +
                             "\"/><sheetData><row><c><v>1</v></c></row><row><c><v>2<!---->" "</v></c></row>"
                             "<row><c><v>3</v></c></row><row><c><v>\xff</v></c></row></sheetData></worksheet>";
    // Begins with the whole part in one piece; the loop below adds every size from 1 to 64, so the
    // boundary before the invalid byte falls at many different distances from it. That makes 65
    // piece sizes with one run size.
    Modes modes{{0}, {1000}, {}};
    for (std::size_t size = 1; size <= 64; ++size) modes.pieceSizes.push_back(size);
    Reader reader;
    expectSameWithAndWithoutLanes(reader, "invalid UTF-8 after a row handed back", part, modes);
}

// --- Cells made on the helper threads ------------------------------------------

// Rows whose rows and cells all carry their places, in reading order and
// without formulas, metadata or readings, are made into cells on the helper
// threads and taken over whole; around them the rows are applied cell by cell.
TEST(RowLanes, CellsMadeOnHelperThreadsReadAsOnOneThread) {
    // Forty cells, A40 to AN40, each third one with a style. In the first case this row comes
    // after rows 1 to 70, so it returns to a row that is already stored and writes over A40 and
    // B40 before it adds the others.
    std::string wide = "<row r=\"40\">";
    for (int c = 1; c <= 40; ++c) {
        wide += "<c r=\"" + CellRef{40, c}.a1Text() + "\"" + (c % 3 ? "" : " s=\"3\"") + "><v>" + std::to_string(c) + "</v></c>";
    }
    wide += "</row>";
    const std::vector<Case> cases = {
        {"referenced rows across tiles", "<sheetData>" + plainRows(1, 70) + wide + plainRows(71, 75) + "</sheetData>"},
        {"rows that come back to places already stored",
         "<sheetData>" + plainRows(1, 20) + "<row r=\"5\"><c r=\"A5\"><v>50</v></c><c r=\"C5\" s=\"3\"/></row>"
         "<row r=\"3\" ht=\"20\"><c r=\"B3\" t=\"str\"><v>back</v></c></row>" + plainRows(18, 24) +
             "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\"/></row>" + plainRows(1, 3) + "</sheetData>"},
        {"values of every kind in referenced cells",
         "<sheetData>" + plainRows(1, 4) +
             "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>0</v></c><c r=\"B5\" t=\"s\"><v>7</v></c><c r=\"C5\" t=\"s\"><v>-1</v></c>"
             "<c r=\"D5\"><v>1.5e3</v></c><c r=\"E5\"><v>abc</v></c><c r=\"F5\" t=\"b\"><v>0</v></c><c r=\"G5\" t=\"e\"><v>#REF!</v></c>"
             "<c r=\"H5\" t=\"str\"><v>a &amp; b</v></c><c r=\"I5\" t=\"d\"><v>2024-02-29T12:00:00</v></c><c r=\"J5\" s=\"1\"><v>45000.25</v></c>"
             "<c r=\"K5\" s=\"2\"><v>2.5</v></c><c r=\"L5\" s=\"3\"/><c r=\"M5\"/><c r=\"N5\" s=\"99\"><v>1</v></c>"
             "<c r=\"O5\" t=\"inlineStr\"><is><t>in</t><t>line</t></is></c><c r=\"P5\" t=\"inlineStr\"><is/></c>"
             "<c r=\"Q5\" s=\"1\"><v>bad</v></c><c r=\"R5\"><v></v></c><c r=\"$S$5\"><v>9</v></c><c r=\"t5\"><v>10</v></c></row>" +
             plainRows(6, 9) + "</sheetData>"},
        {"cells placed in other rows",
         "<sheetData>" + plainRows(1, 4) + "<row r=\"5\"><c r=\"A5\"><v>1</v></c><c r=\"C7\"><v>2</v></c></row>"
         "<row r=\"6\"><c r=\"A6\"><v>3</v></c></row><row r=\"8\"><c r=\"A8\"><v>4</v></c><c r=\"B3\"><v>5</v></c></row>"
         "<row r=\"9\"><c r=\"A9\"><v>6</v></c><c r=\"A9\"><v>7</v></c></row><row r=\"10\"/><row r=\"11\"><c><v>8</v></c></row>" +
             plainRows(12, 14) + "</sheetData>"},
        {"places far apart",
         "<sheetData><row r=\"1\"><c r=\"XFD1\"><v>1</v></c></row><row r=\"1000\"><c r=\"A1000\"><v>2</v></c>"
         "<c r=\"XFD1000\"><v>3</v></c></row>" + plainRows(1001, 1003) +
             "<row r=\"1048576\"><c r=\"A1048576\"><v>4</v></c><c r=\"XFD1048576\" s=\"3\"/></row></sheetData>"},
        {"referenced and unreferenced rows in turn",
         "<sheetData>" + plainRows(1, 3) + "<row><c><v>1</v></c></row>" + plainRows(5, 7) + "<row r=\"8\"><c><v>2</v></c></row>" +
             plainRows(9, 11) + "<row r=\"12\"><c r=\"A12\" cm=\"1\"><v>3</v></c></row>" + plainRows(13, 15) +
             "<row r=\"16\"><c r=\"A16\"><f>1+1</f></c></row>" + plainRows(17, 19) + "</sheetData>"},
        {"merges, hyperlinks and records over made cells",
         "<dimension ref=\"A1:B30\"/><sheetData>" + plainRows(1, 30) + "</sheetData><mergeCells><mergeCell ref=\"A2:B3\"/>"
         "<mergeCell ref=\"A20:C25\"/></mergeCells><hyperlinks><hyperlink ref=\"A2\" r:id=\"rId1\"/><hyperlink ref=\"B24\" location=\"S!A1\"/>"
         "<hyperlink ref=\"D40\" display=\"x\"/></hyperlinks>"},
    };
    Reader reader;
    // Needed for the purpose of the test: with a reading among the shared strings the cells would
    // not be made on the helper threads.
    reader.withoutReadings();
    expectSameForEach(reader, cases);
    // The same rows under a cell limit, where the reading must stop partway although whole groups
    // of cells may have been made ahead.
    Reader limited;
    limited.withoutReadings();
    limited.grain = 7;
    // Rows 1 to 70 hold two cells each, 140 together, so the last three limits end just before,
    // exactly at and just after the end of the plain rows. The limit of 60 falls among them, after
    // row 30.
    for (const std::int64_t limit : {0, 1, 60, 139, 140, 141}) {
        limited.limit = limit;
        expectSameWithAndWithoutLanes(limited, cases[0].name + std::string(", limit ") + std::to_string(limit),
                                      worksheet(cases[0].body), fewerModes);
    }
}

// --- The cell limit -------------------------------------------------------------

// Every limit from none to past the whole sheet, so that the budget runs out
// at the first cell, inside runs of rows, at their edges and at the last cell,
// and in the merges and hyperlinks that make cells after the rows.
TEST(RowLanes, CellLimitStopsAtTheSameCell) {
    // Six rows of two cells; every second cell shares the string "one", the one that has a reading
    // unless the readings are taken away.
    std::string rows;
    for (int r = 1; r <= 6; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"s\"><v>1</v></c></row>";
    }
    // Row 7 nests one cell in another and holds a cell placed in row 9, so that cells are also
    // made in unusual ways near the limit. The merges and hyperlinks reach cells that no row has
    // stored.
    const std::string part = worksheet(
        "<sheetData>" + rows + "<row r=\"7\"><c r=\"A7\" s=\"3\"><v>1</v><c r=\"B7\"><v>2</v></c></c><c r=\"F9\" s=\"3\"/></row>" +
        plainRows(8, 9) + "</sheetData><mergeCells><mergeCell ref=\"A1:C2\"/><mergeCell ref=\"D20:E21\"/></mergeCells>"
                          "<hyperlinks><hyperlink ref=\"A1\" location=\"B2\"/><hyperlink ref=\"H30\" r:id=\"rId1\"/></hyperlinks>");
    // With readings the cells are made on the calling thread, and without them on the helpers, so
    // the limit is met on both ways.
    for (const bool readings : {true, false}) {
        // In grants of one the budget is asked for every cell; in grants of five some allowance is
        // usually left over when the reading ends, and it has to be discounted alike on both
        // sides.
        for (const std::int64_t grain : {1, 5}) {
            for (std::int64_t limit = 0; limit <= 26; ++limit) {
                // A new reader for each combination, as the limit, the grain and the readings are
                // all kept in its fields.
                Reader reader;
                if (!readings) reader.withoutReadings();
                reader.limit = limit;
                reader.grain = grain;
                expectSameWithAndWithoutLanes(reader,
                                              "limit " + std::to_string(limit) + " in chunks of " + std::to_string(grain) +
                                                  (readings ? "" : ", strings without readings"),
                                              part, fewerModes);
            }
        }
    }
}

// --- Sources and encodings -------------------------------------------------------

TEST(RowLanes, DamagedSourcesAndOtherEncodingsReadAsOnOneThread) {
    // Plain rows, and rows with one handed back in the middle (given back to
    // be scanned when the source fails while it is still in flight).
    for (const std::string& rows : {plainRows(1, 40), plainRows(1, 20) + "<row r=\"21\"><c><v>1<!---->" "</v></c></row>" + plainRows(22, 40)}) {
        // The merge behind the rows shows whether the reading gets past them: with the failure
        // near the end, all rows have been taken in and the rest has not.
        const std::string part = worksheet("<sheetData>" + rows + "</sheetData><mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells>");
        // From failing before the first byte to missing just the last one. The position 30 bytes
        // before the end lies inside the mergeCell tag, since the two closing tags after it take
        // up 25 bytes.
        for (const std::size_t failAt : {std::size_t(0), std::size_t(300), part.size() / 2, part.size() / 2 + 40, part.size() - 30,
                                         part.size() - 1}) {
            Reader reader;
            reader.sourceFailsAt = failAt;
            expectSameWithAndWithoutLanes(reader, "source failing at byte " + std::to_string(failAt), part);
        }
    }

    Reader reader;
    // UTF-16 with its mark, and a declared single-byte encoding: both transcoded on arrival.
    const std::string text = worksheet("<sheetData>" + plainRows(1, 12) + "<row r=\"13\"><c t=\"str\"><v>caf\xc3\xa9</v></c></row></sheetData>");
    // The byte order mark for little-endian UTF-16; the loop below therefore writes the low byte
    // of each unit first.
    std::string utf16 = "\xff\xfe";
    // Every character but one is ASCII and becomes its byte followed by a zero byte.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == 0xc3) {  // the only two-byte sequence in the text: U+00E9
            // The length is given because the second byte is zero: without it the string would end
            // after the first byte and every later unit would be shifted by one.
            utf16 += std::string("\xe9\x00", 2);
            // Skips the second byte of the UTF-8 pair, which is already covered by the unit just
            // written.
            ++i;
        } else {
            utf16 += static_cast<char>(byte);
            utf16 += '\0';
        }
    }
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + text;
    // The two bytes of the letter become the single byte that stands for it in the declared
    // encoding.
    latin1.replace(latin1.find("\xc3\xa9"), 2, "\xe9");
    const std::vector<std::pair<std::string, std::string>> encodings{{"UTF-16", utf16}, {"ISO-8859-1", latin1}};
    for (const auto& [name, encoded] : encodings) {
        // Read once by itself and checked against a known value first. If the transcoding failed,
        // both readings would fail in the same way, and a comparison alone would not notice.
        const Outcome alone = reader.read(encoded, Mode{});
        EXPECT_FALSE(alone.error) << name << ": " << errorText(alone);
        EXPECT_EQ(alone.sheet.value("A13"), CellValue::text("caf\xc3\xa9")) << name;
        expectSameWithAndWithoutLanes(reader, name, encoded);
    }
}

// --- Large generated sheets -------------------------------------------------------

namespace {

// The failure reports give the numeric value, so "late fault 2" means the mismatched tag.
enum class LateFault { none, invalidRowNumber, mismatchedTag, invalidUTF8 };

// A worksheet of `rows` rows mixing every value kind, row form and record the
// row reader takes. From row `handBackFrom` on (none when negative), about one
// row in `handBackEvery` holds markup the row reader hands back, the first of
// them in that row itself; the fault (if any) comes four fifths of the way
// through. With `everyPlace` every row and cell carries its place and few
// cells have formulas or metadata, so that many runs are made into cells on
// the helper threads.
std::string generatedSheet(std::uint32_t seed, int rows, int handBackFrom, int handBackEvery, LateFault fault,
                           bool everyPlace = false) {
    // All choices come from this one generator, so a seed stands for a whole sheet, and the calls
    // depend on one another: one more or one fewer call of pick changes everything that follows
    // for that seed. The thresholds in the tests that use these sheets would then have to be
    // checked again.
    std::mt19937 random(seed);
    // Gives a number from 0 to n - 1; n has to be at least 1, because the remainder is taken by
    // it.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Column letters count from A to Z without a zero digit, hence the 1 taken off in each step.
    // For 28, 27 % 26 gives B, the index becomes 27 / 26 = 1, and that gives A in front: "AB".
    const auto column = [](int index) {
        std::string letters;
        for (; index > 0; index = (index - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (index - 1) % 26));
        return letters;
    };
    // Already escaped for XML, as they are pasted between the tags unchanged.
    const char* texts[] = {"plain", " spaced ", "a &amp; b &lt;c&gt;", "&quot;q&quot; &apos;s&apos;", "caf\xc3\xa9",
                           "\xe6\x9d\xb1\xe4\xba\xac", "", "two\nlines", "tab\there"};
    const char* errors[] = {"#N/A", "#DIV/0!", "#REF!", "#VALUE!"};
    // Contents of a cell; the start tag with the place, if any, is put round them below.
    const char* handBacks[] = {
        "<v>1<!-- note -->2</v>", "<v><![CDATA[3]]></v>", "<v>&#52;&#x35;</v>", "<v>&nbsp;</v>", "<extLst/><v>3</v>",
        "<v>5</v><foo/>", "<f>SUM(</f><v>1</v>", "<x:v>4</x:v>",
    };
    // Whole cells, used without the place worked out for them. They take their column from the
    // cell before, even in a sheet where the other cells state their places.
    const char* handBackCells[] = {
        "<c t=\"inlineStr\"><is><r><rPr><b/></rPr><t>rich</t></r></is></c>",
        "<c t=\"inlineStr\"><is><t>ab</t><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c>",
        "<c t=\"inlineStr\"/>",
        "<?pi x?><c><v>6</v></c>",
        "<x:c><x:v>7</x:v></x:c>",
        "<c t=\"str\"><v>&#65;&#x42;</v></c>",
    };
    std::string s = "<worksheet xmlns=\"m\" xmlns:r=\"r\" xmlns:x=\"m\"><dimension ref=\"A1:Z5000\"/><sheetData>";
    int row = 0;
    // The number of shared formulas defined so far, and so also the index for the next one.
    int sharedIndices = 0;
    for (int i = 0; i < rows; ++i) {
        // With 500 rows the fault comes before row 400 of the loop. It is an additional row and
        // does not count towards the number of rows asked for.
        if (fault != LateFault::none && i == rows * 4 / 5) {
            if (fault == LateFault::invalidRowNumber) s += "<row r=\"1048577\"><c><v>1</v></c></row>";
            if (fault == LateFault::mismatchedTag) s += "<row><c><v>1</c></row>";
            if (fault == LateFault::invalidUTF8) s += "<row><c t=\"str\"><v>\xc0\xaf</v></c></row>";
        }
        std::string tag = "<row";
        // Sixteen of twenty rows go forward with a number, one in ten of these with up to four
        // rows left out. Three of twenty have no number, and the last kind goes back up to four
        // rows, which makes the sheet return to places it has already stored.
        const int form = pick(20);
        if (form < 16) {
            row += 1 + (pick(10) == 0 ? pick(5) : 0);
            tag += " r=\"" + std::to_string(row) + "\"";
        } else if (form < 19) {
            // A row without a number follows the one before it. The count is kept in step here, so
            // that the places written on its cells still name the right row.
            ++row;
            if (everyPlace) tag += " r=\"" + std::to_string(row) + "\"";
        } else {
            // Going back ends at row 1, since a row number of 0 or less would stop the reading.
            row = std::max(1, row - pick(5));
            tag += " r=\"" + std::to_string(row) + "\"";
        }
        if (pick(8) == 0) tag += " ht=\"" + std::to_string(10 + pick(30)) + ".5\" customHeight=\"1\"";
        if (pick(12) == 0) tag += " hidden=\"1\"";
        if (pick(15) == 0) tag += " outlineLevel=\"" + std::to_string(pick(3)) + "\" collapsed=\"" + std::to_string(pick(2)) + "\"";
        if (pick(10) == 0) tag += " s=\"3\" customFormat=\"1\"";
        if (pick(4) == 0) tag += " spans=\"1:8\"";
        // One row in thirty is closed in its own tag. The first row to be handed back is excepted,
        // as it needs a cell to hold the markup.
        if (pick(30) == 0 && i != handBackFrom) {
            s += tag + "/>";
            continue;
        }
        s += tag + ">";
        // Up to eight cells, and in one row of fifty 60 to 159 instead, which stretches a single
        // row over several of the shorter runs.
        int cells = pick(9);
        if (pick(50) == 0) cells = 60 + pick(100);
        // The row may have drawn no cells; at least one is needed for the markup that has to
        // appear in it.
        if (i == handBackFrom) cells = std::max(cells, 1);
        int col = 0;
        for (int c = 0; c < cells; ++c) {
            col += 1 + (pick(6) == 0 ? pick(3) : 0);
            // One place in forty names the row below its own, so that a cell is stored outside the
            // row that holds it.
            const std::string at = column(col) + std::to_string(pick(40) == 0 ? row + 1 : row);
            // Without everyPlace, one cell in five leaves out its place. With it, the second draw
            // is not made at all, so the same seed gives quite different sheets for the two
            // settings.
            const std::string ref = everyPlace || pick(5) != 0 ? " r=\"" + at + "\"" : "";
            const bool first = i == handBackFrom && c == 0;
            // The first cell of the chosen row is forced. After that, one cell in six times
            // handBackEvery is picked, and as a row has about six cells on average, this comes to
            // about one row in handBackEvery.
            if (first || (handBackFrom >= 0 && i > handBackFrom && pick(handBackEvery * 6) == 0)) {
                if (pick(2) == 0) {
                    s += "<c" + ref + ">" + handBacks[pick(std::size(handBacks))] + "</c>";
                } else {
                    s += handBackCells[pick(std::size(handBackCells))];
                }
                continue;
            }
            // Drawn for every cell, whether or not its form uses it; the range is from -1000000 to
            // 1000000.
            const std::string n = std::to_string(pick(2000001) - 1000000);
            // The forms 0 to 11 are values and styles; 12 to 16 bring formulas, metadata and
            // indexes. With everyPlace the second group can come up just for the one cell in forty
            // that draws from all seventeen, so most runs hold nothing that keeps their cells from
            // being made on the helpers.
            switch (everyPlace && pick(40) != 0 ? pick(12) : pick(17)) {
            case 0: s += "<c" + ref + "><v>" + n + "</v></c>"; break;
            case 1: s += "<c" + ref + "><v>" + n + "." + std::to_string(pick(1000)) + "</v></c>"; break;
            case 2: s += "<c" + ref + "><v>" + std::to_string(pick(9)) + "." + std::to_string(pick(99)) + "E" + std::to_string(pick(41) - 20) + "</v></c>"; break;
            // Indexes from 0 to 3 against two shared strings: about half of them point past the
            // list.
            case 3: s += "<c" + ref + " t=\"s\"><v>" + (pick(8) == 0 ? " 1 " : std::to_string(pick(4))) + "</v></c>"; break;
            case 4: s += "<c" + ref + " t=\"b\"><v>" + std::to_string(pick(2)) + "</v></c>"; break;
            case 5: s += "<c" + ref + " t=\"e\"><v>" + errors[pick(std::size(errors))] + "</v></c>"; break;
            case 6: s += "<c" + ref + " t=\"str\"><v>" + texts[pick(std::size(texts))] + "</v></c>"; break;
            case 7: s += "<c" + ref + " t=\"d\"><v>20" + std::to_string(10 + pick(20)) + "-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(9)) + "T0" + std::to_string(pick(10)) + ":30:00</v></c>"; break;
            case 8: s += "<c" + ref + " s=\"1\"><v>" + std::to_string(30000 + pick(20000)) + "." + std::to_string(pick(100)) + "</v></c>"; break;
            case 9: s += "<c" + ref + " s=\"2\"><v>" + std::to_string(pick(100)) + "." + std::to_string(pick(100)) + "</v></c>"; break;
            case 10: s += "<c" + ref + " s=\"3\"/>"; break;
            case 11: s += "<c" + ref + " t=\"inlineStr\"><is><t>" + texts[pick(std::size(texts))] + "</t></is></c>"; break;
            case 12: s += "<c" + ref + "><f>A1+" + n + "</f><v>" + n + "</v></c>"; break;
            // Defines a shared formula over three columns and 21 rows, starting from this cell.
            // The row it refers to is kept at 1 or more, so that the reference remains valid at
            // the top of the sheet.
            case 13:
                s += "<c" + ref + "><f t=\"shared\" ref=\"" + at + ":" + column(col + 2) + std::to_string(row + 20) + "\" si=\"" +
                     std::to_string(sharedIndices++) + "\">B" + std::to_string(std::max(1, row - 1)) + "*2+$A$1</f><v>1</v></c>";
                break;
            case 14:
                // Picks any index defined so far or one of the next two, which are not defined
                // yet. The 2 also keeps the argument of pick above zero when there is no shared
                // formula at all.
                s += "<c" + ref + "><f t=\"shared\" si=\"" + std::to_string(pick(sharedIndices + 2)) + "\"/><v>" + n + "</v></c>";
                break;
            case 15: s += "<c" + ref + " cm=\"1\"><f t=\"array\" ref=\"" + at + ":" + at + "\">SUM(A1:A3*2)</f><v>6</v></c>"; break;
            // The style runs from 0 to 4, and the style sheet has four cell formats, so 4 is one
            // past the last.
            default: s += "<c" + ref + " vm=\"" + std::to_string(1 + pick(3)) + "\" s=\"" + std::to_string(pick(5)) + "\"><v>" + n + "</v></c>"; break;
            }
            // Line feeds are strewn in at random, so that text between cells and between rows
            // turns up in some places and not in others.
            if (pick(10) == 0) s += "\n    ";
        }
        s += "</row>";
        if (pick(6) == 0) s += "\n  ";
    }
    s += "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"B2:C3\"/><mergeCell ref=\"E10:F10\"/></mergeCells>"
         "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"Z4000\" location=\"S!A1\" display=\"x\"/></hyperlinks>"
         "</worksheet>";
    return s;
}

}  // namespace

// Long parts, where many runs are under way at the same time. The variants change one thing each:
// where markup is handed back, whether places are given, the limit, cached values and late faults.
TEST(RowLanes, GeneratedSheetsReadAsOnOneThread) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const std::string seedName = "seed " + std::to_string(seed);
        Reader reader;
        // Most rows read by the helpers, then a row handed back with runs in flight.
        const int handBackFrom = 1000 + static_cast<int>(seed * 397 % 800);
        // For the seeds 1, 2 and 3 the first row handed back is 1397, 1794 and 1391 of the 2000,
        // counted from 0.
        const std::string part = generatedSheet(seed, 2000, handBackFrom, 30, LateFault::none);
        const Outcome alone = reader.read(part, Mode{});
        // Guards the comparison itself: if the generated part failed early or held few cells, the
        // two readings would agree without having shown much.
        ASSERT_FALSE(alone.error) << seedName << ": " << errorText(alone);
        ASSERT_GT(alone.sheet.cellStorage().size(), 6000u) << seedName;
        // Every mode once; the other seeds' parts in fewer.
        expectSameWithAndWithoutLanes(reader, seedName + ", handed back from row " + std::to_string(handBackFrom), part,
                                      seed == 1 ? largeParts : quickModes);

        // With -1 no row is handed back, and the argument after it then has no effect.
        const std::string clean = generatedSheet(seed, 1000, -1, 1, LateFault::none);
        expectSameWithAndWithoutLanes(reader, seedName + ", nothing handed back", clean, quickModes);
        // Cells made on the helper threads, then a row handed back, and with a cell limit.
        Reader plain;
        plain.withoutReadings();
        const std::string placed = generatedSheet(seed, 1000, 700, 30, LateFault::none, true);
        expectSameWithAndWithoutLanes(plain, seedName + ", every place given", placed, quickModes);
        // Counted before the limit is set, as the limit is derived from it: half of the cells that
        // an unlimited reading stores.
        const auto placedCells = static_cast<std::int64_t>(plain.read(placed, Mode{}).sheet.cellStorage().size());
        plain.limit = placedCells / 2;
        plain.grain = 37;
        expectSameWithAndWithoutLanes(plain, seedName + ", every place given, limit " + std::to_string(*plain.limit), placed,
                                      quickModes);
        // From the first row on, about one cell in six is markup that the row reader gives back,
        // so the change from one way of reading to the other happens all the time.
        expectSameWithAndWithoutLanes(reader, seedName + ", much handed back from the first row",
                                      generatedSheet(seed, 300, 0, 1, LateFault::none), quickModes);
        // Shorter parts for the variants.
        const std::string shorter = generatedSheet(seed, 500, -1, 1, LateFault::none);
        Reader values;
        values.dataOnly = true;
        expectSameWithAndWithoutLanes(values, seedName + ", cached values only", shorter, quickModes);
        for (const LateFault fault : {LateFault::invalidRowNumber, LateFault::mismatchedTag, LateFault::invalidUTF8}) {
            expectSameWithAndWithoutLanes(reader, seedName + ", late fault " + std::to_string(static_cast<int>(fault)),
                                          generatedSheet(seed, 500, -1, 1, fault), quickModes);
        }
        // The size of the unlimited sheet places the two limits: one well inside the rows, the
        // other one cell short of what is stored.
        const auto cells = static_cast<std::int64_t>(reader.read(shorter, Mode{}).sheet.cellStorage().size());
        for (const std::int64_t limit : {cells / 3, cells - 1}) {
            Reader limited;
            limited.limit = limit;
            limited.grain = 37;
            expectSameWithAndWithoutLanes(limited, seedName + ", limit " + std::to_string(limit), shorter, quickModes);
        }
    }
}

// --- The comparison itself ---------------------------------------------------------

// A difference in any part of the outcome is seen, so that the cases above
// cannot pass by comparing too little.
TEST(RowLanes, ComparisonNoticesEveryKindOfDifference) {
    // Each body below changes one thing against the base and has to produce a report. A new field
    // in the outcome needs a line here as well as one in the comparison.
    Reader reader;
    // Lanes stay off, as the subject is the comparison and not the reading.
    const auto outcomeOf = [&](const std::string& body) { return reader.read(worksheet(body), Mode{7}); };
    const Outcome base = outcomeOf("<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>");
    // The same body read twice must give an empty report, or the checks below would pass for a
    // comparison that reports everything.
    EXPECT_EQ(differences(base, outcomeOf("<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>")), "");
    EXPECT_NE(differences(base, outcomeOf("<sheetData><row r=\"1\"><c><v>2</v></c></row></sheetData>")), "");
    EXPECT_NE(differences(base, outcomeOf("<sheetData><row r=\"1\"><c s=\"3\"><v>1</v></c></row></sheetData>")), "");
    EXPECT_NE(differences(base, outcomeOf("<sheetData><row r=\"1\" ht=\"3\"><c><v>1</v></c></row></sheetData>")), "");
    // Cell metadata is not part of table equality, so this passes only through the separate test
    // of those records.
    EXPECT_NE(differences(base, outcomeOf("<sheetData><row r=\"1\"><c cm=\"1\"><v>1</v></c></row></sheetData>")), "");
    EXPECT_NE(differences(base, outcomeOf("<sheetData><row r=\"1\"><c><v>1</v></c></row><row r=\"4\"><c s=\"3\"/></row></sheetData>")), "");
    EXPECT_NE(differences(base, outcomeOf("<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData><x/>")), "");
    // Errors differ by their text alone, byte positions included.
    const Outcome early = outcomeOf("<sheetData><row r=\"1\"><c><v>1</v></c></row><row></sheetData>");
    // One space more than the early version moves the fault by one byte while its kind remains the
    // same.
    const Outcome late = outcomeOf("<sheetData><row r=\"1\"><c><v>1</v></c></row> <row></sheetData>");
    // Both have to be errors; a difference between an error and a success would prove nothing
    // about positions.
    ASSERT_TRUE(early.error && late.error);
    EXPECT_NE(differences(early, late), "");
    // These two fields are set by hand on copies of the base, so that nothing else differs and the
    // report can come from the changed field alone.
    Outcome limited = base;
    limited.stoppedAtCellLimit = true;
    EXPECT_NE(differences(base, limited), "");
    Outcome spent = base;
    spent.cellsTaken = 1;
    EXPECT_NE(differences(base, spent), "");
}

// --- Mutated sheets -------------------------------------------------------------

namespace {

// A small worksheet with a few of every form, and the pieces of markup a
// mutation inserts into it.
const std::string mutationBase = worksheet(
    "<sheetData><row r=\"1\" ht=\"14\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>45000</v></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>a &amp; b</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:B4\" si=\"0\">A1+1</f><v>2</v></c></row>"
    "<row r=\"3\"><c t=\"inlineStr\"><is><t>in</t></is></c><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>3</v></c></row>"
    "<row><c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c><c s=\"3\"/></row>"
    "<row r=\"6\"><c r=\"A6\" t=\"d\"><v>2024-01-02</v></c><c r=\"C6\" cm=\"1\"><f t=\"array\" ref=\"C6:C7\">1</f><v>1</v></c></row>"
    "<row r=\"7\" hidden=\"1\"><c><v>7</v></c></row></sheetData><mergeCells><mergeCell ref=\"D1:E2\"/></mergeCells>");

// Single characters that open or close markup, whole and half elements, attributes, references and
// an invalid byte. Inserted at random they make broken nesting as well as sheets that are still
// well formed but mean something else.
const char* mutationTokens[] = {
    "<", ">", "/", "\"", "'", "=", " ", "\n", "\r", "&", ";", "&amp;", "&#65;", "&foo;", "<row>", "</row>", "<row/>",
    "<row r=\"9\">", "<row r=\"x\">", "<c>", "</c>", "<c/>", "<c r=\"B9\">", "<v>", "</v>", "<v>5</v>", "<f>", "</f>",
    "<f>A1</f>", "<f t=\"shared\" si=\"0\"/>", "<is>", "</is>", "<t>", "</t>", "<r>", "</r>", "<rPh>", "</rPh>",
    "t=\"s\"", " t=\"inlineStr\"", " s=\"3\"", " r=\"A1\"", "<!--x-->", "<![CDATA[9]]>", "<?p?>", "x:", "1", "-",
    "\xc3\xa9", "\xff", "</sheetData>", "<sheetData>", "<extLst/>", "\t",
};

// Makes one to three edits, each an insertion, a deletion of up to six bytes or a replacement of
// up to three. The edits go by bytes, so they may hit the middle of a tag, a reference or a
// number.
std::string mutated(std::mt19937& random) {
    std::string part = mutationBase;
    // The range is worked out once, on the unchanged text. Earlier edits may shorten the part by
    // at most twelve bytes before the last one is placed, and far more than that follows the
    // range, so the position stays within the string, as insert, erase and replace require.
    const std::size_t from = part.find("<sheetData>");
    const std::size_t to = part.find("<mergeCells>");
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = from + random() % (to - from);
        switch (random() % 3) {
        case 0: part.insert(at, mutationTokens[random() % std::size(mutationTokens)]); break;
        case 1: part.erase(at, 1 + random() % 6); break;
        default: part.replace(at, 1 + random() % 3, mutationTokens[random() % std::size(mutationTokens)]); break;
        }
    }
    return part;
}

}  // namespace

TEST(RowLanes, MutatedSheetsReadAsOnOneThread) {
    // A fixed seed makes the same mutations on every run, so the number in a failure message finds
    // the part again.
    std::mt19937 random(20261217);
    // Four settings take turns: readings with a limit of 14, readings without a limit, no readings
    // without a limit, and no readings with a limit of 9. Each is used for 60 of the 240
    // mutations.
    Reader readers[4];
    readers[0].limit = 14;
    readers[2].withoutReadings();
    readers[3].withoutReadings().limit = 9;
    // Four modes for each mutation; the variety is meant to come from the parts and not from the
    // settings.
    const Modes modes{{0, 5}, {1, 40}, {}};
    for (int i = 0; i < 240; ++i) {
        const std::string part = mutated(random);
        expectSameWithAndWithoutLanes(readers[i % 4], "mutation " + std::to_string(i) + " read by reader " + std::to_string(i % 4),
                                      part, modes);
    }
}

// --- Streamed rows --------------------------------------------------------------

namespace {

// The streamed counterpart of the outcome above. The error is kept as text with a fixed word for
// success, so that one string comparison covers both.
struct StreamedOutcome {
    std::vector<razad::StreamedRow> rows;
    std::string error = "(no error)";
    bool reachedEnd = false;
};

// The streaming reader's rows of the part, with styles and empty rows.
StreamedOutcome streamed(const std::shared_ptr<XLSXStreamingReader::Shared>& shared, std::string_view part,
                         const Mode& mode, bool formulas) {
    // Styles and empty rows are asked for, so that they take part in the comparison; left out, a
    // difference in them would go unseen.
    razad::StreamingReadOptions options;
    options.includesStyles = true;
    options.includesEmptyRows = true;
    if (!formulas) options.formulaCells = razad::FormulaCellReading::cachedValues;
    StreamedOutcome out;
    // The rows are moved into the outcome as they are handed over. The outcome is declared before
    // the parser that holds a reference to it, and so outlives it.
    StreamingSheetParser parser(shared, options, [&](razad::StreamedRow row) { out.rows.push_back(std::move(row)); });
    parser.partSize = static_cast<std::int64_t>(part.size());
    // The same switch as in the worksheet reading: 0 lets every part use the lanes, the largest
    // integer none.
    parser.rowLanesFrom = mode.lanes ? 0 : std::numeric_limits<std::int64_t>::max();
    parser.rowLaneChunkBytes = mode.chunkBytes;
    parser.rowLaneWorkers = mode.workers;
    TextPieces pieces(part, mode.pieceSize, std::nullopt);
    try {
        razad::PieceFeeder::parse(pieces, partPath, parser);
        // An exception that the parser has kept is thrown again here, so that it goes through the
        // same handler as one that came out of the feeder. Anything but a reading error leaves
        // this function and fails the test.
        if (parser.thrown()) std::rethrow_exception(parser.thrown());
    } catch (const SheetError& e) {
        // Once the parser has reached the end, an error is not recorded as one. The flag itself is
        // compared as well, so a reading that stopped early cannot pass for one that got there.
        if (!parser.reachedEnd()) out.error = "kind " + std::to_string(static_cast<int>(e.kind())) + ": " + e.message();
    }
    out.reachedEnd = parser.reachedEnd();
    return out;
}

// Describes the first differing row alone, because after one row too many or too few all the later
// ones would differ as well.
std::string streamedDifferences(const StreamedOutcome& off, const StreamedOutcome& on) {
    std::ostringstream out;
    if (off.error != on.error) out << "  error: off " << off.error << "; on " << on.error << "\n";
    if (off.reachedEnd != on.reachedEnd) out << "  reached the end: off " << off.reachedEnd << ", on " << on.reachedEnd << "\n";
    if (off.rows.size() != on.rows.size()) out << "  rows: off " << off.rows.size() << ", on " << on.rows.size() << "\n";
    // Goes as far as the shorter list; a difference in length has its own line above.
    for (std::size_t i = 0; i < std::min(off.rows.size(), on.rows.size()); ++i) {
        if (off.rows[i] == on.rows[i]) continue;
        out << "  row " << i << " (index off " << off.rows[i].index << ", on " << on.rows[i].index << ", cells off "
            << off.rows[i].cells.size() << ", on " << on.rows[i].cells.size() << ") differs\n";
        break;
    }
    return out.str();
}

void expectSameStreamedWithAndWithoutLanes(const std::shared_ptr<XLSXStreamingReader::Shared>& shared,
                                           const std::string& name, const std::string& part, bool formulas = true) {
    std::string found;
    // Three piece sizes with two run sizes each, and one reading without lanes for every piece
    // size as the measure.
    for (const std::size_t pieces : {std::size_t(0), std::size_t(7), std::size_t(509)}) {
        const StreamedOutcome off = streamed(shared, part, Mode{pieces}, formulas);
        for (const std::size_t chunk : {std::size_t(1), std::size_t(300)}) {
            const Mode mode{pieces, true, chunk, 3};
            const std::string d = streamedDifferences(off, streamed(shared, part, mode, formulas));
            // Keeps the first difference and lets the other modes run on without reporting them.
            if (!d.empty() && found.empty()) found = mode.label() + ":\n" + d;
        }
    }
    if (found.empty()) return;
    ADD_FAILURE() << name << " streams differently from the reading on one thread with " << found
                  << (part.size() <= 1500 ? "part: " + part : "part of " + std::to_string(part.size()) + " bytes");
}

}  // namespace

// The streaming reader over the same kinds of part: generated sheets with and
// without every place given, late faults, and mutated sheets.
TEST(RowLanes, StreamedRowsReadAsOnOneThread) {
    // One set of strings and styles serves all the streamed readings below. The styles are
    // prepared with the same calls, in the same order, as for the worksheet reader.
    auto shared = std::make_shared<XLSXStreamingReader::Shared>();
    shared->sst = {CellValue::text("zero"), CellValue::text("one")};
    parseText(shared->styles, stylesXML);
    shared->styles.resolveNamedStyles();
    shared->styles.prepareSharedStyles();
    for (const std::uint32_t seed : {4u, 5u}) {
        const std::string seedName = "seed " + std::to_string(seed);
        const std::string part = generatedSheet(seed, 600, 400, 30, LateFault::none);
        expectSameStreamedWithAndWithoutLanes(shared, seedName, part);
        expectSameStreamedWithAndWithoutLanes(shared, seedName + ", cached values only", part, false);
        expectSameStreamedWithAndWithoutLanes(shared, seedName + ", every place given",
                                              generatedSheet(seed, 600, 450, 30, LateFault::none, true));
        for (const LateFault fault : {LateFault::invalidRowNumber, LateFault::mismatchedTag, LateFault::invalidUTF8}) {
            expectSameStreamedWithAndWithoutLanes(shared, seedName + ", late fault " + std::to_string(static_cast<int>(fault)),
                                                  generatedSheet(seed, 300, -1, 1, fault));
        }
    }
    std::mt19937 random(1217);
    for (int i = 0; i < 120; ++i) {
        std::string part = mutated(random);
        // Each third mutation is read for cached values alone, the others with their formulas.
        expectSameStreamedWithAndWithoutLanes(shared, "mutation " + std::to_string(i), part, i % 3 != 0);
    }
}


// A run's batch is read again for run after run: one a little longer than the
// one before keeps the batch's list of cells (a new one was fresh memory for
// every such run), and what it reads is that run alone.
TEST(RowLanes, ABatchReadAgainForALongerRunKeepsItsCellList) {
    Reader reader;
    // Refers to the strings, styles and epoch of the reader above, which therefore has to live as
    // long as the context is used.
    const RowBatchContext context{reader.sst, reader.styles, reader.epoch, true, false};
    // Takes a count and a first row, unlike the helper for plain rows, and writes two cells for
    // each row: a shared string in A and the row number in B.
    const auto rows = [](int count, int from) {
        std::string text;
        for (int r = from; r < from + count; ++r) {
            const std::string n = std::to_string(r);
            text += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>1</v></c><c r=\"B" + n + "\"><v>" + n +
                    "</v></c></row>";
        }
        return text;
    };
    RowBatch batch;
    const std::string first = rows(400, 1);
    readRowBatch(first, context, batch);
    ASSERT_EQ(800u, batch.cells.size());
    // The address of the list after the first run. It can stay the same for the second run only if
    // the list is kept and its capacity already covers the 24 additional cells.
    const RowBatch::Cell* list = batch.cells.data();
    const std::string longer = rows(412, 401);
    readRowBatch(longer, context, batch);
    // A list that was replaced or had to grow would lie elsewhere, as the old storage is still in
    // use while the new one is filled.
    EXPECT_EQ(list, batch.cells.data());
    ASSERT_EQ(824u, batch.cells.size());
    // The whole second run was taken in; a smaller number would mean that the row reader stopped
    // before its end.
    EXPECT_EQ(longer.size(), batch.readBytes);
    // The second run holds rows 401 to 812, which are 412 rows. A front cell from row 1 would be
    // left over from the first run.
    EXPECT_EQ(401, batch.cells.front().row);
    EXPECT_EQ(812, batch.cells.back().row);
    // The last but one of 824 cells is A812, which points to shared string 1; the last, B812,
    // carries a number of its own.
    EXPECT_EQ(1, batch.cells[822].sharedString);
    EXPECT_TRUE(batch.cells.back().value.has_value());
}

// Numbers past the largest double read as the largest, on one thread or
// many: the rows that hold them are left to the general reader, which names
// their cells for the warning.
TEST(RowLanes, NumbersPastTheLargestDoubleAreNamedAsOnOneThread) {
    // Readings are taken away so that the rows round row 31 are made on the helper threads, and
    // the row with the large numbers has to be fitted in between them.
    Reader reader;
    reader.withoutReadings();
    const std::string part = worksheet("<sheetData>" + plainRows(1, 30) +
                                       "<row r=\"31\"><c r=\"A31\"><v>1.797693134862316e+308</v></c>"
                                       "<c r=\"B31\"><v>-1e400</v></c><c r=\"C31\"><v>1.7976931348623157E308</v></c></row>" +
                                       plainRows(32, 60) + "</sheetData>");
    expectSameWithAndWithoutLanes(reader, "numbers past the largest double", part);
    const Outcome plain = reader.read(part, Mode{0});
    // A31 ends in ...316 where the largest double has ...3157, so it lies just above it, and B31
    // is far below the lowest one. C31 is the largest double itself and is not counted.
    EXPECT_EQ(plain.numbersPastLargest, 2);
    EXPECT_EQ(plain.numbersPastLargestNames, (std::vector<std::string>{"A31", "B31"}));
    EXPECT_EQ(plain.sheet.value("A31"), CellValue::number(*razad::Decimal::parse("1.7976931348623157E308")));
    // The sign is kept: a number too far below zero becomes the negative of the largest double.
    EXPECT_EQ(plain.sheet.value("B31"), CellValue::number(*razad::Decimal::parse("-1.7976931348623157E308")));
}
