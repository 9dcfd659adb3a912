// Streaming reading: the piece-fed walk over a package entry with a stand-in
// row parser (its end rules and repeat calls), dense row values, the table
// index check, push loops and the asynchronous row sequence.
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/PieceFedRowWalk.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/StreamingReading.h"

#include "IOTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace razad {
namespace {

using namespace razad::testing;

// Reads <row r="N"><c r="A1"><v>text</v></c></row> into rows. It can raise an
// error of its own at a row (kept as thrown, the driver then stopped with
// another error), record a driver failure at a row, and stop the driver when
// the sheet data ends.
class RowParser final : public StreamingRowParser {
public:
    // Rows made by sheetXML start at 1, so the default 0 matches none of them and leaves the
    // switch off. The same holds for failAtRow.
    std::int64_t throwAtRow = 0;
    std::int64_t failAtRow = 0;
    bool stopAtEnd = false;

    bool reachedEnd() const override { return reachedEnd_; }
    // Stays null unless throwAtRow was met. It lets whoever drives the parser prefer the parser's
    // own error to the one the driver was stopped with.
    std::exception_ptr thrown() const override { return thrown_; }
    // Has to be called before the first row ends, because endElement calls the handler without
    // checking that there is one.
    void setRowHandler(RowHandler handler) override { handler_ = std::move(handler); }

    void startElement(std::string_view name, const XMLAttributes& attributes) override {
        if (name == "row") {
            // Starts a fresh row with no cells. This also makes row_ usable again after endElement
            // moved the previous row out of it. A row without an r attribute gets index 0.
            row_ = StreamedRow{std::stoll(std::string(attributes.get("r").value_or("0"))), {}};
        } else if (name == "c") {
            // Each cell begins without a value or a style, so <c r="C1"/> with no <v> inside stays
            // without a value and does not inherit that of the cell before. The reference is
            // dereferenced at once, so it must be valid A1 text.
            cell_ = StreamedCell{*CellRef::fromA1(attributes.get("r").value_or("A1")), std::nullopt, std::nullopt};
        } else if (name == "v") {
            // text_ is shared by all cells and also collects characters outside <v>; clearing it
            // here keeps those out of the value.
            text_.clear();
        }
    }
    // Appends, because a SAX parser may deliver one run of text in several calls, for example
    // where a piece of the input ends.
    void characters(std::string_view text) override { text_ += text; }
    void endElement(std::string_view name) override {
        if (name == "v") {
            cell_.value = CellValue::text(text_);
        } else if (name == "c") {
            row_.cells.push_back(cell_);
        } else if (name == "row") {
            if (row_.index == throwAtRow) {
                // Stores the error without throwing it through the driver, then stops the driver
                // with a different one. The two texts differ so that a test can tell which of them
                // the walk reports.
                thrown_ = std::make_exception_ptr(SheetError::invalidWorkbook("the parser gave up"));
                fail(SheetError::malformedPart("sheet.xml", "stopped after the parser gave up"));
                return;
            }
            // Returns before the handler, so the failing row is not handed out: failAtRow = 3 lets
            // rows 1 and 2 through.
            if (row_.index == failAtRow) return fail(SheetError::malformedPart("sheet.xml", "bad row"));
            handler_(std::move(row_));
        } else if (name == "sheetData") {
            // The end is recorded before the driver is stopped, so that a failure raised on the
            // next line is seen together with reachedEnd() and can be taken for a normal end.
            reachedEnd_ = true;
            if (stopAtEnd) fail(SheetError::invalidWorkbook("the rows are over"));
        }
    }

private:
    RowHandler handler_;
    StreamedRow row_;
    StreamedCell cell_;
    std::string text_;
    bool reachedEnd_ = false;
    std::exception_ptr thrown_;
};

// Row r holds r * 7 as text in column A and an empty cell in column C, with no entry for column B.
// The text in after lands behind the sheet data, where broken markup can follow complete rows.
std::string sheetXML(int rows, const std::string& after = "") {
    std::string xml = "<worksheet><sheetData>";
    for (int r = 1; r <= rows; ++r)
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) +
               "</v></c><c r=\"C" + std::to_string(r) + "\"/></row>";
    return xml + "</sheetData>" + after + "</worksheet>";
}

std::unique_ptr<PieceFedRowWalk> walkOver(const std::string& xml, std::unique_ptr<RowParser> parser) {
    // The archive is a local that is gone when the walk is used, so the tests rely on the entry
    // stream staying usable without it.
    const ZipArchive archive = ZipArchive::open(zipOf({{"xl/worksheets/sheet1.xml", xml}}));
    return std::make_unique<PieceFedRowWalk>(std::move(parser), archive.entryStream("xl/worksheets/sheet1.xml"),
                                             "xl/worksheets/sheet1.xml");
}

// The rows a walk hands out, then how it ended ("end" or the error's text), twice.
std::string drain(StreamingRowWalk& walk, std::int64_t* rows = nullptr) {
    // Runs on over both passes. If the second pass handed out row 1 again after three rows, its
    // index would be compared with 4 and reported as out of order. That early return leaves *rows
    // unwritten.
    std::int64_t count = 0;
    std::string outcome;
    // The second pass calls next() after the walk has ended, to show that an end or an error is
    // repeated: a clean walk gives "end;end;", a failed one its message twice.
    for (int pass = 0; pass < 2; ++pass) {
        try {
            while (auto row = walk.next()) {
                ++count;
                if (row->index != count) return "row " + std::to_string(row->index) + " out of order";
            }
            outcome += "end;";
        } catch (const SheetError& error) {
            outcome += std::string(error.what()) + ";";
        }
    }
    if (rows) *rows = count;
    return outcome;
}

TEST(StreamingRead, PieceFedWalkHandsOutEveryRowAcrossPieces) {
    // Over 1 MiB of rows: several pieces, most completing many rows.
    std::int64_t rows = 0;
    auto walk = walkOver(sheetXML(25'000), std::make_unique<RowParser>());
    EXPECT_EQ(drain(*walk, &rows), "end;end;");
    EXPECT_EQ(rows, 25'000);
    // A small walk checked in full: row 1 holds the text "7" in A1 (1 * 7) and a C1 without a
    // value, and nothing for B1.
    auto first = walkOver(sheetXML(3), std::make_unique<RowParser>());
    const auto row = first->next();
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, (StreamedRow{1, {StreamedCell{CellRef{1, 1}, CellValue::text("7"), std::nullopt},
                                     StreamedCell{CellRef{1, 3}, std::nullopt, std::nullopt}}}));
}

// The error a whole-part parse of the XML gives.
std::string wholePartError(const std::string& xml) {
    RowParser parser;
    // The rows are of no interest here, but the parser needs a handler to call.
    parser.setRowHandler([](StreamedRow) {});
    try {
        SAXDriver::parse(asBytes(xml), "xl/worksheets/sheet1.xml", parser);
    } catch (const SheetError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(StreamingRead, PieceFedWalkEndRules) {
    const std::string broken = sheetXML(2, "<broken");
    // The expected text comes from parsing the same XML in one go, so the piece-fed walk has to
    // report exactly what a whole-part parse reports.
    const std::string xmlError = wholePartError(broken) + ";";
    // A failing row is not counted: a failure at row 3 of 4 leaves 2 rows, a throw at row 2 leaves
    // 1. In the case that stops at the end, malformed markup follows the data, yet all 4 rows come
    // out and the walk ends normally.
    const struct {
        const char* what;
        std::string xml;
        std::function<void(RowParser&)> configure;
        std::int64_t rows;
        std::string outcome;  // the end or the error, for two passes
    } cases[] = {
        {"no rows", sheetXML(0), [](RowParser&) {}, 0, "end;end;"},
        {"a stop at the end drops its failure", sheetXML(4, "<junk attr=>"),
         [](RowParser& p) { p.stopAtEnd = true; }, 4, "end;end;"},
        {"a driver failure before the end fails", sheetXML(4), [](RowParser& p) { p.failAtRow = 3; }, 2,
         "malformed part sheet.xml: bad row;malformed part sheet.xml: bad row;"},
        {"the thrown error beats the driver's", sheetXML(4), [](RowParser& p) { p.throwAtRow = 2; }, 1,
         "invalid workbook: the parser gave up;invalid workbook: the parser gave up;"},
        {"an XML error comes after the rows before it, again", broken, [](RowParser&) {}, 2, xmlError + xmlError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parser = std::make_unique<RowParser>();
        // Done before the parser is moved into the walk, which owns it from then on.
        c.configure(*parser);
        auto walk = walkOver(c.xml, std::move(parser));
        // Starts at -1 so that a drain that returned early, leaving it unwritten, cannot pass for
        // a count of 0.
        std::int64_t rows = -1;
        EXPECT_EQ(drain(*walk, &rows), c.outcome);
        EXPECT_EQ(rows, c.rows);
    }
    // Guards the derived text: had the whole-part parse succeeded, it would read "(no error)", and
    // the last case would be checking against the wrong thing.
    EXPECT_NE(xmlError.find("malformed part xl/worksheets/sheet1.xml: "), std::string::npos);
}

TEST(StreamingRead, APartThatCannotBeFedFailsTheWalk) {
    const ZipArchive archive = ZipArchive::open(zipOf({{"s.xml", "<?xml version=\"1.0\" encoding=\"klingon\"?><a/>"}}));
    // The declared encoding is not a known one. The error must come while the walk is being built,
    // before next() is called.
    EXPECT_THROW(PieceFedRowWalk(std::make_unique<RowParser>(), archive.entryStream("s.xml"), "s.xml"), SheetError);
}

// The row is fixed at 5 even where the surrounding StreamedRow has another index; the tests that
// use this depend on the column.
StreamedCell cell(std::int64_t column, std::optional<std::string> value, bool styled = false) {
    return StreamedCell{CellRef{5, column}, value ? std::optional(CellValue::text(*value)) : std::nullopt,
                        styled ? std::optional(CellStyle()) : std::nullopt};
}

// Writes "-" for a gap and a "|" behind each entry, so no values give "" while one empty text
// gives "|".
std::string dense(const std::vector<std::optional<CellValue>>& values) {
    std::string out;
    for (const auto& v : values) out += (v ? *v->plainText() : "-") + "|";
    return out;
}

TEST(StreamingRead, RowsAsDenseValues) {
    const StreamedRow oneAndFive{5, {cell(1, "a"), cell(5, "e")}};
    const StreamedRow twoAndFour{5, {cell(2, "b"), cell(4, "d")}};
    const StreamedRow repeated{5, {cell(2, "first"), cell(2, "second")}};
    // Without a width the row reaches to its last filled column: cells in 2 and 4 give four
    // values. Width 3 cuts off the cell in column 5, width 6 pads behind it, and zero or a
    // negative width gives nothing. Of two cells in the same column the later one wins.
    const struct {
        const StreamedRow* row;
        std::optional<std::int64_t> width;
        const char* values;
    } cases[] = {
        {&oneAndFive, 3, "a|-|-|"},   {&twoAndFour, std::nullopt, "-|b|-|d|"}, {&twoAndFour, 0, ""},
        {&twoAndFour, -4, ""},        {&oneAndFive, 6, "a|-|-|-|e|-|"},        {&repeated, std::nullopt, "-|second|"},
    };
    for (const auto& c : cases) EXPECT_EQ(dense(c.row->values(c.width)), c.values);
    EXPECT_TRUE(StreamedRow{}.values().empty());

    EXPECT_TRUE(StreamedRow{}.isEmpty());
    // A style alone does not make a row count as filled, but a cell holding empty text does.
    EXPECT_TRUE((StreamedRow{1, {cell(1, std::nullopt, true), cell(2, std::nullopt)}}.isEmpty()));
    EXPECT_FALSE((StreamedRow{1, {cell(1, std::nullopt, true), cell(2, "")}}.isEmpty()));
}

// Rows kept in memory, by sheet and table; records the threads that read them.
class MemorySource final : public StreamingRowSource {
public:
    // The outer vector holds a sheet's tables, the inner one a table's rows. Being a std::map, it
    // yields the names in sorted order, whatever order they were added in.
    std::map<std::string, std::vector<std::vector<StreamedRow>>> sheets;
    // Mutable, as walks hold the source by const reference and still record what they read.
    mutable std::atomic<int> rowsRead{0};
    mutable std::vector<std::thread::id> readers;

    std::vector<std::string> sheetNames() const override {
        std::vector<std::string> names;
        for (const auto& [name, tables] : sheets) names.push_back(name);
        return names;
    }
    std::int64_t tableCount(const std::string& sheet) const override {
        const auto found = sheets.find(sheet);
        if (found == sheets.end()) throw SheetError::sheetNotFound(sheet);
        return static_cast<std::int64_t>(found->second.size());
    }
    std::unique_ptr<StreamingRowWalk> rowWalk(const std::string& sheet, std::int64_t table,
                                              const StreamingReadOptions&) const override {
        // Must come before the lookup: operator[] does not check its index, and casting -1 to
        // std::size_t would give a huge one. It also turns an unknown sheet into sheetNotFound,
        // where at() would throw std::out_of_range.
        checkTableIndex(table, sheet);
        return std::make_unique<Walk>(*this, sheets.at(sheet)[static_cast<std::size_t>(table)]);
    }

private:
    struct Walk final : StreamingRowWalk {
        // Keeps references to the source and to its rows, so the source must outlive the walk and
        // its sheets must not be changed meanwhile.
        Walk(const MemorySource& source, const std::vector<StreamedRow>& rows) : source(source), rows(rows) {}
        std::optional<StreamedRow> next() override {
            // Recorded ahead of the end check, so the call that finds the end is logged too,
            // though it does not add to rowsRead.
            source.readers.push_back(std::this_thread::get_id());
            if (at == rows.size()) return std::nullopt;
            ++source.rowsRead;
            // Hands out a copy, so the same table can be walked again from the start.
            return rows[at++];
        }
        const MemorySource& source;
        const std::vector<StreamedRow>& rows;
        std::size_t at = 0;
    };
};

std::shared_ptr<MemorySource> memorySource() {
    auto source = std::make_shared<MemorySource>();
    source->sheets["Sheet1"] = {{StreamedRow{1, {cell(1, "a")}}, StreamedRow{2, {cell(2, "b")}},
                                 StreamedRow{3, {cell(1, "c")}}}};
    // One table without rows, unlike "None" below, which has no table at all.
    source->sheets["Empty"] = {{}};
    source->sheets["None"] = {};
    source->sheets["Three"] = {{}, {}, {}};
    return source;
}

// Catches SheetError and nothing else; another exception type goes through and fails the test.
std::string errorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const SheetError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(StreamingRead, TableIndicesAreChecked) {
    const auto source = memorySource();
    const StreamingReadOptions options;
    // One table is worded differently from none or several. INT64_MIN makes sure that the lowest
    // possible index is refused and printed in full.
    const struct {
        const char* sheet;
        std::int64_t table;
        const char* error;
    } cases[] = {
        {"Sheet1", -1, "invalid workbook: sheet Sheet1 has one table; table -1 does not exist"},
        {"Sheet1", 1, "invalid workbook: sheet Sheet1 has one table; table 1 does not exist"},
        {"None", 0, "invalid workbook: sheet None has 0 tables; table 0 does not exist"},
        {"Three", 3, "invalid workbook: sheet Three has 3 tables; table 3 does not exist"},
        {"Three", INT64_MIN, "invalid workbook: sheet Three has 3 tables; table -9223372036854775808 does not exist"},
        {"Missing", 0, "no sheet named Missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorText([&] { source->rowWalk(c.sheet, c.table, options); }), c.error);
    // MemorySource does not override tableNames, so this is the base class's answer: one entry
    // without a name for each table.
    EXPECT_EQ(source->tableNames("Sheet1"), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(source->tableNames("Three").size(), 3u);
}

TEST(StreamingRead, PushLoopsStopAtTheFirstFailure) {
    const auto source = memorySource();
    const StreamingReader reader{source, SheetFormat::csv};
    std::vector<std::string> seen;
    reader.forEachRowValues("Sheet1", 0, std::nullopt, {}, [&](const auto& values) { seen.push_back(dense(values)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a|", "-|b|", "c|"}));

    // The loop above has already read three rows, so the counter starts afresh.
    source->rowsRead = 0;
    EXPECT_EQ(errorText([&] {
                  reader.forEachRow("Sheet1", 0, {}, [](const StreamedRow& row) {
                      if (row.index == 2) throw SheetError::invalidWorkbook("enough");
                  });
              }),
              "invalid workbook: enough");
    // The handler threw at row 2 and row 3 was not fetched, so the loop does not read ahead.
    EXPECT_EQ(source->rowsRead, 2);
    EXPECT_EQ(errorText([&] { reader.forEachRow("Sheet1", 1, {}, [](const StreamedRow&) {}); }),
              "invalid workbook: sheet Sheet1 has one table; table 1 does not exist");
    EXPECT_EQ(reader.sheetNames(), (std::vector<std::string>{"Empty", "None", "Sheet1", "Three"}));
}

TEST(StreamingRead, RowSequencesRunOffTheConsumersThread) {
    const auto source = memorySource();
    const StreamingReader reader{source, SheetFormat::xlsx};
    StreamingRowSequence rows = reader.rows("Sheet1", 0, {});
    std::vector<std::int64_t> indices;
    while (auto row = rows.next().get()) indices.push_back(row->index);
    EXPECT_EQ(indices, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(rows.next().get(), std::nullopt);  // ended; stays ended
    // The source logged the thread of every next() call, the one that found the end included, and
    // none may be the test's own.
    for (const auto id : source->readers) EXPECT_NE(id, std::this_thread::get_id());

    StreamingRowSequence empty = reader.rows("Empty", 0, {});
    EXPECT_EQ(empty.next().get(), std::nullopt);

    // Making the sequence over a missing sheet succeeds; its first step fails.
    StreamingRowSequence missing = reader.rows("Missing", 0, {});
    // The error travels through the future and surfaces in get(). After that the sequence counts
    // as ended.
    EXPECT_EQ(errorText([&] { missing.next().get(); }), "no sheet named Missing");
    EXPECT_EQ(missing.next().get(), std::nullopt);
}

TEST(StreamingRead, ASequenceEndsAtItsWalksError) {
    // The sequence takes a function that makes the walk, not a finished walk. The inner lambda is
    // called on the spot, to set failAtRow before the parser is handed over.
    StreamingRowSequence rows([] {
        return walkOver(sheetXML(3), [] {
            auto p = std::make_unique<RowParser>();
            p->failAtRow = 2;
            return p;
        }());
    });
    EXPECT_EQ(rows.next().get()->index, 1);
    EXPECT_EQ(errorText([&] { rows.next().get(); }), "malformed part sheet.xml: bad row");
    // A sequence reports its error once and then ends, whereas the walk beneath it repeats the
    // error, as drain shows.
    EXPECT_EQ(rows.next().get(), std::nullopt);
}

}  // namespace
}  // namespace razad
