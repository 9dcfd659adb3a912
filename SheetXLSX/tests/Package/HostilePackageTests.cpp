// Packages made to exhaust memory or the parser (declared entities are never
// expanded, so an entity bomb reads as the text it is): each is read in a child
// process whose address space may grow by a fixed budget, so a reader that
// sizes anything by what the file claims fails here instead of passing on a
// large machine.
#include "SheetXLSX/Package/Inspection.h"
#include "SheetXLSX/Package/PackageReader.h"
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/Package/XLSXSpreadsheetCodec.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"
#include "SheetXLSX/tests/Package/HostileChild.h"

#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/IO/CodecSet.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::ReadOptions;

namespace {

// A package of the minimal parts plus entries whose stored data and declared
// size are given apart: name -> (real text, declared uncompressed size, padding
// after the deflate stream so the entry passes the compression-ratio rule).
struct ForgedEntry {
    // The bytes the entry really holds once inflated. forgedPackage deflates this text and takes
    // the CRC from it, so the checksum agrees with the data, and the declared size alone can
    // disagree with it.
    std::string text;
    // Goes to the writer as given. The tests set it above the real size (200 MiB for a short
    // workbook part), below it (1000 bytes for 32 MiB of text), or equal to it, where an entry is
    // forged for its padding alone.
    std::int64_t declaredSize;
    // Counts toward the compressed side of the ratio. With 220'000 bytes, a claim of 200 MiB
    // (209,715,200 bytes) stays under 954 to 1; with 320'000 bytes, a claim of 300 MiB stays under
    // 984 to 1.
    std::size_t padding = 0;
};

// Takes `parts` by value, so a test can build several packages from one map while the erasures
// below touch a copy. A forged name that the parts lack is simply added.
razad::Bytes forgedPackage(std::map<std::string, std::string> parts, const std::map<std::string, ForgedEntry>& forged) {
    razad::ZipWriter writer;
    // Without this, a forged name that is also among the parts would go into the archive twice,
    // and the outcome would hang on which of the two the reader picks. Erasing a name that is not
    // there does nothing.
    for (const auto& [name, entry] : forged) parts.erase(name);
    for (const auto& [name, text] : parts) writer.add(name, bytesOf(text));
    for (const auto& [name, entry] : forged) {
        const razad::Bytes text = bytesOf(entry.text);
        razad::Bytes compressed = *razad::Deflate::deflate(text);
        // The zeros go behind the end of the deflate stream. The stream marks its own last block,
        // so inflating it still yields the same text while the entry's compressed size grows by
        // `padding`.
        compressed.resize(compressed.size() + entry.padding, 0);
        // Method 8 is deflate in the ZIP format. The bytes are handed over already compressed,
        // which is what lets the declared size differ from the length of the text they inflate to.
        writer.addRaw(name, compressed, 8, razad::CRC32::checksum(text), entry.declaredSize);
    }
    return writer.finish();
}

// Called inside the child, since the workbook read there is lost when the child exits and text
// alone comes back through the pipe. A note on a position without a value counts as a stored cell
// too: one value and 1,000 notes elsewhere make 1,001 cells.
std::string summary(const PackageRead& read) {
    std::size_t cells = 0;
    for (const auto& sheet : read.workbook.sheets) cells += sheet.cellStorage().size();
    return std::to_string(cells) + " cells, " + std::to_string(read.warnings.size()) + " warnings";
}

}  // namespace

// The 40,000 records in the loop start at column 1,000,000,000 or later, far past column 16384
// where the grid ends, and each claims about a billion columns. Even one byte per claimed column
// would break the 96 MiB budget at the first record.
TEST(HostilePackages, ColumnSpansOffTheGridCostNothing) {
    std::string cols = "<cols>";
    for (int i = 0; i < 40000; ++i) {
        cols += "<col min=\"" + std::to_string(1'000'000'000 + i) + "\" max=\"" + std::to_string(2'000'000'000 + i) + "\"/>";
    }
    // Two edge cases follow the far records: a reversed one (9 to 4), and one that starts on the
    // grid and ends at 4294967295, the largest unsigned 32-bit number. The last is cut at the
    // grid's edge, which gives the 16384 columns expected below.
    cols += "<col min=\"9\" max=\"4\" width=\"1\"/><col min=\"1\" max=\"4294967295\" width=\"3\"/></cols>";
    const razad::Bytes package = packageOf(minimalParts(cols + "<sheetData/>"));
    // The package is built before the call, so its bytes are already mapped when the child
    // measures its address space, and the budget is left for the reading. The child sees `package`
    // through the reference because fork copies the parent's memory.
    const ChildOutcome outcome = runWithin(96 * MiB, [&] {
        const PackageRead read = readPackage(package, oneWorker());
        return std::to_string(read.workbook.sheets[0].columnDimensions().columnCount());
    });
    // An assertion rather than an expectation: after a refusal or a crash the text is an error
    // message or empty, and comparing it with a column count would only add noise.
    ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
    EXPECT_EQ(outcome.text, "16384");
}

// Each case lies about one part's size and must be refused by name or by rule inside 64 MiB. A
// reader that allocates the 200 or 300 MiB it is told about runs out of memory instead of reaching
// the refusal expected here.
TEST(HostilePackages, DeclaredSizesBeyondTheRealOnesAreRefused) {
    const auto parts = minimalParts("<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>");
    struct Case {
        const char* what;
        std::map<std::string, ForgedEntry> forged;
        const char* error;  // part of the refusal's text
    };
    const std::string workbook = parts.at("xl/workbook.xml");
    const std::string sheet = parts.at("xl/worksheets/sheet1.xml");
    // The claims sit on both sides of the 256 MiB (268,435,456 bytes) that the reader takes whole:
    // 200 MiB is below it, so the refusal comes from the entry's data and names the entry, while
    // 300 MiB is above it and is refused for its size.
    const std::vector<Case> cases = {
        // Far past the compression ratio: refused when the archive opens.
        {"workbook claims 3 GB", {{"xl/workbook.xml", {workbook, 3'000'000'000}}}, "claims to expand"},
        // Within the ratio thanks to padding, but 200 MiB that never come.
        {"workbook claims 200 MiB", {{"xl/workbook.xml", {workbook, 200 * MiB, 220'000}}}, "entry xl/workbook.xml"},
        {"worksheet claims 200 MiB", {{"xl/worksheets/sheet1.xml", {sheet, 200 * MiB, 220'000}}}, "entry xl/worksheets/sheet1.xml"},
        // Past the size this reader takes whole.
        {"workbook claims 300 MiB", {{"xl/workbook.xml", {workbook, 300 * MiB, 320'000}}}, "reads whole"},
        {"styles claim 200 MiB", {{"xl/styles.xml", {"<styleSheet/>", 200 * MiB, 220'000}}}, "entry xl/styles.xml"},
        {"shared strings claim 200 MiB", {{"xl/sharedStrings.xml", {"<sst/>", 200 * MiB, 220'000}}}, "entry xl/sharedStrings.xml"},
    };
    for (const Case& c : cases) {
        // One set of parts serves each case; forgedPackage replaces or adds the one entry the case
        // names and leaves the rest as ordinary entries.
        const razad::Bytes package = forgedPackage(parts, c.forged);
        const ChildOutcome outcome = runWithin(64 * MiB, [&] { return summary(readPackage(package, oneWorker())); });
        EXPECT_EQ(outcome.kind, ChildOutcome::refused) << c.what << ": " << outcome.text;
        // The text is checked as well as the kind, so that a refusal for some other reason, such
        // as a part the test built badly, does not pass for the one meant.
        EXPECT_NE(outcome.text.find(c.error), std::string::npos) << c.what << ": " << outcome.text;
    }
}

// A part of a kind read whole that declares more than the reader takes
// whole is not read, and the read says so instead of passing over it: the
// drawing is carried as it came, the notes are dropped, the pivot cache is
// skipped; the cells are read.
TEST(HostilePackages, APartPastTheSizeReadWholeIsNamedInAWarning) {
    auto parts = minimalParts("<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>");
    // Relationship targets are relative to the folder of the part that owns them, here
    // xl/worksheets, so "../comments1.xml" means xl/comments1.xml. The forged names further down
    // have to match these resolved paths, or the reader would meet missing parts instead of
    // oversized ones.
    parts["xl/worksheets/_rels/sheet1.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
        "/drawing\" Target=\"../drawings/drawing1.xml\"/><Relationship Id=\"rId2\" Type=\"" + officeRelationships +
        "/comments\" Target=\"../comments1.xml\"/></Relationships>";
    // Replaces the minimal workbook to add a pivot cache. Its r:id is rId2, which the workbook
    // relationships below must define next to the sheet's rId1.
    parts["xl/workbook.xml"] = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "</sheets><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId2\"/></pivotCaches></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + officeRelationships +
        "/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/></Relationships>";
    // The three parts claim 300 MiB each, above the 256 MiB limit for reading whole, and are
    // padded to 320'000 bytes so that the archive's ratio rule does not refuse the package before
    // the parts are looked at.
    const razad::Bytes package = forgedPackage(
        parts, {{"xl/drawings/drawing1.xml", {"<xdr:wsDr xmlns:xdr=\"x\"/>", 300 * MiB, 320'000}},
                {"xl/comments1.xml", {"<comments/>", 300 * MiB, 320'000}},
                {"xl/pivotCache/pivotCacheDefinition1.xml", {"<pivotCacheDefinition/>", 300 * MiB, 320'000}}});
    const ChildOutcome outcome = runWithin(64 * MiB, [&] {
        // One worker keeps the read on a single path, which suits a test that compares the whole
        // list of warnings.
        const PackageRead read = readPackage(package, oneWorker());
        std::string text = summary(read);
        for (const auto& warning : read.warnings) text += "\n" + warning.description();
        return text;
    });
    ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
    // The whole text is compared, so the order of the warnings is pinned too: the workbook's pivot
    // cache first, then the sheet's notes, then its drawing. The one cell counted is A1, which
    // shows that the oversized parts did not stop the sheet from being read.
    EXPECT_EQ(outcome.text,
              "1 cells, 3 warnings\n"
              "xl/pivotCache/pivotCacheDefinition1.xml could not be parsed; the pivot cache it describes was skipped\n"
              "Sheet1: the notes after a fault in xl/comments1.xml were dropped (malformed part xl/comments1.xml: the "
              "part declares 314572800 bytes, more than the 268435456 bytes this reader reads whole)\n"
              "Sheet1: the sheet's drawing could not be read (xl/drawings/drawing1.xml); its pictures and charts are "
              "carried as bytes only");
}

TEST(HostilePackages, AWorksheetThatInflatesPastItsDeclaredSizeStops) {
    // 32 MiB of whitespace declared as 1000 bytes: the reader must stop at the
    // declared size, not parse (or hold) what follows.
    const std::string sheet = "<worksheet><sheetData>" + std::string(32 * MiB, ' ') + "</sheetData></worksheet>";
    // No padding is needed here: the ratio is taken from the declared size, and 1000 bytes is less
    // than even the compressed form of 32 MiB, as deflate shrinks data by little more than 1000 to
    // 1.
    const razad::Bytes package =
        forgedPackage(minimalParts(), {{"xl/worksheets/sheet1.xml", {sheet, 1000}}});
    // The budget is below the 32 MiB that the part really inflates to, so a reader that went on
    // and held the text would run out of memory rather than refuse.
    const ChildOutcome outcome = runWithin(24 * MiB, [&] { return summary(readPackage(package, oneWorker())); });
    EXPECT_EQ(outcome.kind, ChildOutcome::refused) << outcome.text;
    EXPECT_NE(outcome.text.find("entry xl/worksheets/sheet1.xml"), std::string::npos) << outcome.text;
}

// Ranges are cheap to write and costly to fill: D1:XFD1048576 alone covers 16,381 columns of
// 1,048,576 rows, about 17 billion cells. The test reads one package under three cell limits and
// checks in the child that the stored cells stay within each.
TEST(HostilePackages, WholeSheetMergesAndLinksStayWithinTheLimit) {
    // Bordered anchors of whole-column merges (a merge read from a file only
    // lists its range: it spreads no border and makes no cell) and links on
    // cells that hold nothing: every cell a link makes is one of the limit's.
    std::string links;
    // Single-cell links on B1 to B40, which hold nothing in the sheet data. Together with A1 and
    // D1 they pass a limit of 10 before the link over the whole of column C is even considered.
    for (int row = 1; row <= 40; ++row) links += "<hyperlink ref=\"B" + std::to_string(row) + "\" location=\"Sheet1!A1\"/>";
    auto parts = minimalParts(
        "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"/><c r=\"D1\" s=\"1\"/></row></sheetData>"
        "<mergeCells count=\"2\"><mergeCell ref=\"A1:A1048576\"/><mergeCell ref=\"D1:XFD1048576\"/></mergeCells>"
        "<hyperlinks>" + links + "<hyperlink ref=\"C1:C1048576\" location=\"Sheet1!A1\"/></hyperlinks>");
    // Style indices count from zero, so s="1" on A1 and D1 selects the second xf, whose borderId 1
    // selects the second border, the one with four thin sides. That makes both merge anchors
    // bordered.
    parts["xl/styles.xml"] =
        "<styleSheet><fonts><font/></fonts><fills><fill/></fills><borders><border/><border><left style=\"thin\"/>"
        "<right style=\"thin\"/><top style=\"thin\"/><bottom style=\"thin\"/></border></borders>"
        "<cellXfs><xf/><xf borderId=\"1\" applyBorder=\"1\"/></cellXfs></styleSheet>";
    const razad::Bytes package = packageOf(parts);
    // At 10 the links to single cells alone exceed the limit, so the outcome is certain. The two
    // larger limits leave room for all of those, and what is left to test is the link over
    // C1:C1048576.
    for (const std::int64_t limit : {10, 1000, 200'000}) {
        ReadOptions options = oneWorker();
        options.cellLimit = limit;
        const ChildOutcome outcome = runWithin(256 * MiB, [&] {
            const PackageRead read = readPackage(package, options);
            const auto cells = static_cast<std::int64_t>(read.workbook.sheets[0].cellStorage().size());
            // Checked first, and with a text that neither expectation below accepts, so a sheet
            // holding more cells than the limit fails the test whatever warnings came with it.
            if (cells > limit) return "stored " + std::to_string(cells);
            return read.warnings.empty() ? std::string("no warning") : read.warnings[0].message;
        });
        ASSERT_EQ(outcome.kind, ChildOutcome::returned) << limit << ": " << outcome.text;
        if (limit == 10) {
            EXPECT_EQ(outcome.text, "reading stopped at ReadOptions.cellLimit (10 cells in the workbook): the sheet holds "
                                    "the cells read before it, and what follows them in its part was not read");
        } else {
            // Either outcome is accepted for the larger limits, since a reader may keep the
            // whole-column link as a range or spend the limit on its cells. What is fixed is that
            // the count stays within the limit.
            EXPECT_TRUE(outcome.text == "no warning" || outcome.text.starts_with("reading stopped")) << limit << ": " << outcome.text;
        }
    }
}

TEST(HostilePackages, ParserTrapsAreRefusedOrRead) {
    // Each entity names the one before it ten times: a is 10 characters, b 100, c 1,000, d 10,000,
    // e 100,000 and f 1,000,000. A parser that expanded &f; would turn three characters into a
    // million.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>";
    struct Case {
        const char* what;
        std::map<std::string, std::string> replaced;
        ChildOutcome::Kind expected;
    };
    const auto base = minimalParts();
    // The cases pair small input with a large claim or great depth. The last one declares
    // 4,000,000,000 shared strings and a dimension of the whole grid, yet holds one string and one
    // cell, in the bottom right corner, so anything sized by the counts or the dimension breaks
    // the budget.
    const std::vector<Case> cases = {
        {"entities in the workbook",
         {{"xl/workbook.xml", laughs + "<workbook xmlns:r=\"r\"><sheets><sheet name=\"&f;\" r:id=\"rId1\"/></sheets></workbook>"}},
         ChildOutcome::returned},
        {"entities in a worksheet",
         {{"xl/worksheets/sheet1.xml", laughs + "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&f;</t></is></c></row></sheetData></worksheet>"}},
         ChildOutcome::returned},
        {"a formula nested 200000 deep",
         {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c><f>" + std::string(200000, '(') + "1" +
                                           std::string(200000, ')') + "</f><v>1</v></c></row></sheetData></worksheet>"}},
         ChildOutcome::returned},
        {"elements nested 200000 deep",
         {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData/><extLst>" + std::string(200000 * 3, ' ') + "</extLst></worksheet>"}},
         ChildOutcome::returned},
        {"counts claiming billions",
         {{"xl/sharedStrings.xml", "<sst count=\"4000000000\" uniqueCount=\"4000000000\"><si><t>x</t></si></sst>"},
          {"xl/worksheets/sheet1.xml", "<worksheet><dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1048576\" spans=\"1:16384\">"
                                       "<c r=\"XFD1048576\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}},
         ChildOutcome::returned},
    };
    for (const Case& c : cases) {
        auto parts = base;
        for (const auto& [name, text] : c.replaced) parts[name] = text;
        // The nested text is built here rather than in the table, where the case holds 600,000
        // spaces in its place. The label is what links the two: if it changes in the table, it
        // must change here as well, or the case reads plain whitespace.
        if (std::string(c.what) == "elements nested 200000 deep") {
            std::string deep;
            // The element is one the reader has no special meaning for, closed properly at each
            // level, so the depth of 200,000 is the single unusual thing about the part.
            for (int i = 0; i < 200000; ++i) deep += "<a>";
            for (int i = 0; i < 200000; ++i) deep += "</a>";
            parts["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData/><extLst>" + deep + "</extLst></worksheet>";
        }
        const razad::Bytes package = packageOf(parts);
        // A parser that recurses once per level can exhaust its stack. The child then dies by a
        // signal, which runWithin reports as crashed, so such a case shows up as a failed
        // expectation and not as the end of the test program.
        const ChildOutcome outcome = runWithin(256 * MiB, [&] { return summary(readPackage(package, oneWorker())); });
        EXPECT_EQ(outcome.kind, c.expected) << c.what << ": " << outcome.text;
    }
}

TEST(HostilePackages, MemoryFollowsTheCellsKeptNotThePartSize) {
    // About 64 MiB of sheet data in which only every 100th row holds a cell:
    // the read keeps 2,000 cells and may not grow with the part.
    std::string data = "<worksheet><sheetData>";
    for (int row = 1; row <= 200'000; ++row) {
        const std::string r = std::to_string(row);
        // The spaces set the part's size: 320 of them and 16 characters of tags make 336 bytes a
        // row before the row number, or 67,200,000 bytes for 200,000 rows, just over the
        // 67,108,864 of 64 MiB.
        data += "<row r=\"" + r + "\">" + std::string(320, ' ');
        // Rows 100, 200 and so on up to 200,000 get a cell, which is where the expected 2,000
        // comes from.
        if (row % 100 == 0) data += "<c r=\"K" + r + "\"><v>" + r + "</v></c>";
        data += "</row>";
    }
    data += "</sheetData></worksheet>";
    // Guards the premise of the test: if the row text were shortened, a small part would fit in
    // the budget and prove nothing. It has to stand before the text is moved into the map.
    ASSERT_GT(data.size(), 64u * MiB);
    auto parts = minimalParts();
    parts["xl/worksheets/sheet1.xml"] = std::move(data);
    const razad::Bytes package = packageOf(parts);
    parts.clear();
    // 24 MiB is well under half of the sheet text, so the reader has to inflate and parse it piece
    // by piece, without holding the part.
    const ChildOutcome outcome = runWithin(24 * MiB, [&] { return summary(readPackage(package, oneWorker())); });
    ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
    EXPECT_EQ(outcome.text, "2000 cells, 0 warnings");
}

// A record over whole rows or columns costs one record however many cells it
// covers: column records by the thousand and the million (about 1 KB, 7 KB,
// 34 KB and 1 MB of package), and merges, conditional formats, validations
// and row spans over the whole grid.
TEST(HostilePackages, RecordsOverTheWholeGridCostWhatTheyAre) {
    // The case texts end in a count of column spans because columns are the records that merge:
    // however many are given, one span over 16384 columns remains. The merges, formats,
    // validations and rows expect zero spans, and for them the test is that the read comes back
    // within the budget.
    struct Case {
        const char* what;
        std::string sheet;
        const char* expected;
    };
    const auto columns = [](std::int64_t count) {
        return "<cols>" + repeated(count, [](std::int64_t i) {
                   // The records cover the same columns and differ in width: record 0 says 1.0,
                   // record 1 says 2.1, and record 9973 starts over at 1.5. So they can't be
                   // dropped as plain repeats of the one before, yet leave a single span.
                   return "<col min=\"1\" max=\"16384\" width=\"" + widthOf(i) + "\" customWidth=\"1\"/>";
               }) + "</cols><sheetData/>";
    };
    // Whole-grid records stand for 16,384 by 1,048,576 cells each, about 17 billion. Work or
    // memory in proportion to the cells covered fails at the first record, and work that compares
    // records with each other shows at 16,000 of them.
    std::vector<Case> cases = {
        {"2,000 column records", columns(2'000), "1 column spans over 16384 columns"},
        {"16,000 column records", columns(16'000), "1 column spans over 16384 columns"},
        {"80,000 column records", columns(80'000), "1 column spans over 16384 columns"},
        {"2,000,000 column records", columns(2'000'000), "1 column spans over 16384 columns"},
        {"16,000 whole-grid merges",
         "<sheetData/><mergeCells>" + repeated(16'000, [](std::int64_t) { return "<mergeCell ref=\"A1:XFD1048576\"/>"; }) +
             "</mergeCells>",
         "0 column spans over 0 columns"},
        {"16,000 whole-grid conditional formats",
         "<sheetData/>" + repeated(16'000, [](std::int64_t i) {
             return "<conditionalFormatting sqref=\"A1:XFD1048576\"><cfRule type=\"expression\" priority=\"" +
                    std::to_string(i + 1) + "\"><formula>TRUE</formula></cfRule></conditionalFormatting>";
         }),
         "0 column spans over 0 columns"},
        {"16,000 whole-grid validations",
         "<sheetData/><dataValidations>" + repeated(16'000, [](std::int64_t) {
             return "<dataValidation type=\"whole\" sqref=\"A1:XFD1048576\"><formula1>1</formula1></dataValidation>";
         }) + "</dataValidations>",
         "0 column spans over 0 columns"},
        {"16,000 rows spanning every column",
         "<sheetData>" + repeated(16'000, [](std::int64_t i) {
             // The rows hold no cells. Their `spans` attribute names each column of the grid, and
             // their own height is what makes them records worth keeping.
             return "<row r=\"" + std::to_string(i + 1) + "\" spans=\"1:16384\" ht=\"20\" customHeight=\"1\"/>";
         }) + "</sheetData>",
         "0 column spans over 0 columns"},
    };
    // The loop variable is not const because the sheet text is moved into the package; `what` and
    // `expected` are still read afterwards and stay untouched.
    for (Case& c : cases) {
        const razad::Bytes package = packageOf(minimalParts(std::move(c.sheet)));
        const ChildOutcome outcome = runWithin(200 * MiB, [&] {
            const PackageRead read = readPackage(package, oneWorker());
            const auto& records = read.workbook.sheets[0].columnDimensions();
            return std::to_string(records.spans().size()) + " column spans over " +
                   std::to_string(records.columnCount()) + " columns";
        });
        EXPECT_EQ(outcome.kind, ChildOutcome::returned) << c.what << ": " << outcome.text;
        // The package size goes into the failure message because it shows how little input caused
        // the cost.
        EXPECT_EQ(outcome.text, c.expected) << c.what << " (" << package.size() << " bytes of package)";
    }
}

// Structure that multiplies work past what any workbook holds is refused
// with a sentence that says what: style records beyond the most cell
// formats a workbook has, strings of more runs than a cell has characters,
// and runs inside runs.
TEST(HostilePackages, StructureThatMultipliesWorkIsRefused) {
    // Cases at a limit and cases past it stand side by side: 65,490 cell formats and 32,767 runs
    // are read, a million formats and 40,000 runs are refused. An off-by-one that refused the
    // largest permitted count would show here.
    struct Case {
        const char* what;
        std::map<std::string, std::string> replaced;
        const char* refusal;  // empty: read
    };
    // Returns the one part to replace. `section` is the wrapper element and `record` the child
    // repeated in it, so each list of the style sheet is tested alone.
    const auto styles = [](const std::string& section, const std::string& record, std::int64_t count) {
        return std::map<std::string, std::string>{
            {"xl/styles.xml", "<styleSheet><" + section + ">" + repeated(count, [&](std::int64_t) { return record; }) +
                                  "</" + section + "></styleSheet>"}};
    };
    const auto inlineString = [](const std::string& content) {
        return std::map<std::string, std::string>{
            {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + content +
                                             "</is></c></row></sheetData></worksheet>"}};
    };
    // Replaces the sheet as well as the string table: its cell names string 0, so the string under
    // test is one that a cell really uses.
    const auto sharedString = [](const std::string& content) {
        return std::map<std::string, std::string>{
            {"xl/sharedStrings.xml", "<sst><si>" + content + "</si></sst>"},
            {"xl/worksheets/sheet1.xml",
             "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}};
    };
    // Two million opening tags and as many closing ones make 14 MB of well-formed XML. The refusal
    // has to come from the nesting itself, as the text is neither cut short nor malformed.
    std::string deep;
    for (int i = 0; i < 2'000'000; ++i) deep += "<r>";
    for (int i = 0; i < 2'000'000; ++i) deep += "</r>";
    const auto runs = [](std::int64_t count) { return repeated(count, [](std::int64_t) { return "<r><t>a</t></r>"; }); };
    // The expected refusals are fragments of the message, long enough to tell which limit was met.
    // Phonetic runs meet the same bound as text runs and are refused with the same words.
    const std::vector<Case> cases = {
        {"a million cell formats", styles("cellXfs", "<xf/>", 1'000'000), "more than 65490 cell formats"},
        {"a million named style formats", styles("cellStyleXfs", "<xf/>", 1'000'000), "more than 65490 named style formats"},
        {"a million fonts", styles("fonts", "<font/>", 1'000'000), "more than 65490 fonts"},
        {"a million differential formats", styles("dxfs", "<dxf/>", 1'000'000), "more than 65490 differential formats"},
        {"the most cell formats a workbook has", styles("cellXfs", "<xf/>", 65'490), ""},
        {"2 million nested runs in an inline string", inlineString(deep), "a run holds another run"},
        {"2 million nested runs in a shared string", sharedString(deep), "a run holds another run"},
        {"40,000 runs in an inline string", inlineString(runs(40'000)), "more than 32767 runs"},
        {"40,000 runs in a shared string", sharedString(runs(40'000)), "more than 32767 runs"},
        {"40,000 phonetic runs", sharedString("<t>a</t>" + repeated(40'000, [](std::int64_t) {
                                                  return "<rPh sb=\"0\" eb=\"1\"><t>a</t></rPh>";
                                              })),
         "more than 32767 runs"},
        {"as many runs as a cell has characters", inlineString(runs(32'767)), ""},
    };
    for (const Case& c : cases) {
        auto parts = minimalParts();
        for (const auto& [name, text] : c.replaced) parts[name] = text;
        const razad::Bytes package = packageOf(parts);
        const ChildOutcome outcome = runWithin(200 * MiB, [&] { return summary(readPackage(package, oneWorker())); });
        // An empty refusal marks a case that must be read. A case with a text must be both refused
        // and refused for that reason.
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(outcome.kind, ChildOutcome::returned) << c.what << ": " << outcome.text;
        } else {
            EXPECT_EQ(outcome.kind, ChildOutcome::refused) << c.what << ": " << outcome.text;
            EXPECT_NE(outcome.text.find(c.refusal), std::string::npos) << c.what << ": " << outcome.text;
        }
    }
}

// 20,000 sheets that name one worksheet part of 4,000 rows: read once per
// sheet, that part would cost minutes and gigabytes. Every reader (the
// package reader, with or without a cell limit, the streaming reader and
// the inspector) refuses such a package at once, saying why; two sheets
// with parts of their own that hold the same are read.
TEST(HostilePackages, SheetsThatShareOnePartAreRefused) {
    // A sheet of this part holds 4,000 rows of three cells, or 12,000 cells. Read again for each
    // of 20,000 sheets, it would come to 240,000,000 cells from one small package.
    std::string rows;
    for (int row = 1; row <= 4'000; ++row)
        rows += "<row r=\"" + std::to_string(row) + "\"><c><v>1</v></c><c><v>2</v></c><c t=\"b\"><v>1</v></c></row>";
    const std::string part = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    // Each sheet its own relationship, or all of them the first one; the
    // targets name the part in two spellings.
    const auto sharing = [&](int count, bool ownRelationships) {
        auto parts = minimalParts();
        std::string sheets, rels;
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            // With `ownRelationships` false, each sheet carries rId1, and the loop writes that
            // relationship once, for the first sheet. The sharing then lies in the workbook part
            // itself and not in the relationship targets.
            const std::string id = ownRelationships ? "rId" + n : "rId1";
            sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"" + id + "\"/>";
            // Odd sheets use a target relative to xl and even ones an absolute path. S1 and S2
            // therefore name the part in different spellings, and a reader that compares targets
            // as written, before resolving them, would miss the first pair.
            if (ownRelationships || i == 1)
                rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + officeRelationships + "/worksheet\" Target=\"" +
                        (i % 2 ? "worksheets/sheet1.xml" : "/xl/worksheets/sheet1.xml") + "\"/>";
        }
        parts["xl/workbook.xml"] = "<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>";
        parts["xl/_rels/workbook.xml.rels"] = "<Relationships>" + rels + "</Relationships>";
        parts["xl/worksheets/sheet1.xml"] = part;
        return packageOf(parts);
    };
    // One text for the four readers and both ways of sharing. It names the first two sheets in
    // workbook order, so the test also fixes which pair is reported.
    const std::string refusal =
        "malformed part xl/workbook.xml: sheets \"S1\" and \"S2\" name the same part xl/worksheets/sheet1.xml: every "
        "sheet needs a part of its own";
    for (const bool ownRelationships : {true, false}) {
        SCOPED_TRACE(ownRelationships ? "a relationship per sheet" : "one relationship for all");
        const razad::Bytes package = sharing(20'000, ownRelationships);
        ReadOptions limited;
        limited.cellLimit = 200'000;
        // Each entry is a body for runWithin and gives back a number only if the read succeeds,
        // which would then appear in the failure message. The lambdas refer to `package` and
        // `limited`, which live as long as one pass of the loop.
        const std::vector<std::pair<const char*, std::function<std::string()>>> readers = {
            {"package reader", [&] { return summary(readPackage(package, ReadOptions())); }},
            {"package reader with a cell limit", [&] { return summary(readPackage(package, limited)); }},
            {"streaming reader", [&] { return std::to_string(XLSXStreamingReader::open(package, razad::ZipLimits())->sheetNames().size()); }},
            {"inspector counting cells",
             [&] {
                 razad::InspectOptions options;
                 options.countsCells = true;
                 return std::to_string(inspectPackage(razad::ZipArchive::open(package), razad::SheetFormat::xlsx, options)
                                           .sheets.size());
             }},
        };
        for (const auto& [what, read] : readers) {
            // The 20 seconds bound the time as the 100 MiB bound the memory. When the alarm goes
            // off it ends the child by a signal, so a reader that is merely slow is reported as
            // crashed, not refused.
            const ChildOutcome outcome = runWithin(100 * MiB, read, 20);
            EXPECT_EQ(outcome.kind, ChildOutcome::refused) << what << ": " << outcome.text;
            EXPECT_EQ(outcome.text, refusal) << what;
        }
    }
    // The counterpart that must be read: two sheets with equal content in separate parts. It shows
    // that the refusal depends on the part's path and not on its content.
    auto apart = minimalParts();
    apart["xl/workbook.xml"] = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S1\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "<sheet name=\"S2\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
    apart["xl/_rels/workbook.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + officeRelationships +
        "/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>";
    apart["xl/worksheets/sheet1.xml"] = part;
    apart["xl/worksheets/sheet2.xml"] = part;
    const razad::Bytes package = packageOf(apart);
    const ChildOutcome outcome = runWithin(100 * MiB, [&] { return summary(readPackage(package, oneWorker())); }, 20);
    EXPECT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
    // 4,000 rows of three cells in each of two sheets make 24,000.
    EXPECT_EQ(outcome.text, "24000 cells, 0 warnings");
}

// 200 sheets, each with its own worksheet part, that all name one part
// hanging from a sheet (notes, comment threads, a drawing, a VML drawing, a
// table, a pivot table, or, through drawings of their own, one chart): read
// once per sheet, 20,000 notes would become 4,000,000. Such a package is
// refused at once, saying which sheets share which part; so is a sheet that
// names one table twice and two pivot caches on one part. Sheets with parts
// of their own are read.
TEST(HostilePackages, SheetsThatShareAPartHangingFromThemAreRefused) {
    struct Case {
        const char* what;
        // A suffix such as "/comments" is put behind the common Office prefix by sheetsNaming,
        // while a type that begins with "http" is used as it stands.
        std::string type;
        std::string target;  // from the worksheet folder
        std::string part;    // its path and text
        std::string text;
    };
    // Threaded comments have a relationship type outside the common prefix, so it is spelled out
    // in full.
    const std::string threads = "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";
    // The table has to stay the fifth entry, since the test of a table named twice takes its part
    // and text from cases[4].
    const std::vector<Case> cases = {
        {"20,000 notes", "/comments", "../comments1.xml", "xl/comments1.xml", notesPart(20'000)},
        {"comment threads", threads, "../threadedComments/threadedComment1.xml",
         "xl/threadedComments/threadedComment1.xml", "<ThreadedComments/>"},
        {"a drawing", "/drawing", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"x\"/>"},
        {"a VML drawing", "/vmlDrawing", "../drawings/vmlDrawing1.vml", "xl/drawings/vmlDrawing1.vml", "<xml/>"},
        {"a table", "/table", "../tables/table1.xml", "xl/tables/table1.xml",
         "<table id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:B2\"><tableColumns count=\"2\"><tableColumn id=\"1\" "
         "name=\"a\"/><tableColumn id=\"2\" name=\"b\"/></tableColumns></table>"},
        {"a pivot table", "/pivotTable", "../pivotTables/pivotTable1.xml", "xl/pivotTables/pivotTable1.xml",
         "<pivotTableDefinition name=\"P\" cacheId=\"1\"/>"},
    };
    for (const Case& c : cases) {
        // The function ignores the sheet number, so all 200 sheets name the same target, while
        // their worksheet parts are their own and pass the check on shared worksheets.
        const razad::Bytes package =
            sheetsNaming(200, [&](int) { return std::vector<std::pair<std::string, std::string>>{{c.type, c.target}}; },
                         {{c.part, c.text}});
        // Read with the default options, not with one worker, so that the refusal holds for the
        // ordinary way of reading too.
        const ChildOutcome outcome = runWithin(200 * MiB, [&] { return summary(readPackage(package, ReadOptions())); }, 20);
        EXPECT_EQ(outcome.kind, ChildOutcome::refused) << c.what << ": " << outcome.text;
        // The wording differs from the refusal of a shared worksheet: "parts of its own" here, "a
        // part of its own" there. The two texts are compared whole and have to be kept apart.
        EXPECT_EQ(outcome.text, "malformed part xl/workbook.xml: sheets \"S1\" and \"S2\" name the same part " + c.part +
                                    ": every sheet needs parts of its own")
            << c.what;
    }
    // Drawings of their own that name one chart.
    std::map<std::string, std::string> drawings{{"xl/charts/chart1.xml", "<c:chartSpace xmlns:c=\"c\"/>"}};
    // Here the sharing lies one step further away: each sheet has its own drawing, and the
    // drawings' relationships lead to one chart. The reader has to follow sheet, drawing and chart
    // to find it, and still reports the two sheets.
    for (int i = 1; i <= 200; ++i) {
        const std::string n = std::to_string(i);
        drawings["xl/drawings/drawing" + n + ".xml"] = "<xdr:wsDr xmlns:xdr=\"x\"/>";
        drawings["xl/drawings/_rels/drawing" + n + ".xml.rels"] =
            "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
            "/chart\" Target=\"../charts/chart1.xml\"/></Relationships>";
    }
    const razad::Bytes charts = sheetsNaming(
        200,
        [](int i) {
            // sheetsNaming counts sheets from 1, as the loop above does, so sheet i finds drawing
            // i among the extra parts.
            return std::vector<std::pair<std::string, std::string>>{
                {"/drawing", "../drawings/drawing" + std::to_string(i) + ".xml"}};
        },
        drawings);
    const ChildOutcome chart = runWithin(200 * MiB, [&] { return summary(readPackage(charts, ReadOptions())); }, 20);
    EXPECT_EQ(chart.kind, ChildOutcome::refused) << chart.text;
    EXPECT_EQ(chart.text, "malformed part xl/workbook.xml: sheets \"S1\" and \"S2\" name the same part "
                          "xl/charts/chart1.xml: every sheet needs parts of its own");
    // One sheet naming one table part twice.
    const razad::Bytes twice = sheetsNaming(
        1,
        [&](int) {
            // The same part in a relative and an absolute spelling, under two relationship ids.
            // They count as one part named twice only after both are resolved to
            // xl/tables/table1.xml.
            return std::vector<std::pair<std::string, std::string>>{{"/table", "../tables/table1.xml"},
                                                                    {"/table", "/xl/tables/table1.xml"}};
        },
        {{cases[4].part, cases[4].text}});
    const ChildOutcome table = runWithin(200 * MiB, [&] { return summary(readPackage(twice, ReadOptions())); }, 20);
    EXPECT_EQ(table.kind, ChildOutcome::refused) << table.text;
    EXPECT_EQ(table.text, "malformed part xl/workbook.xml: sheet \"S1\" names the part xl/tables/table1.xml twice: "
                          "each needs a part of its own");
    // A part read once per sheet, named twice by one sheet, is read once: a
    // drawing and its chart.
    const razad::Bytes drawingTwice = sheetsNaming(
        1,
        [](int) {
            // The same pattern as the table above with the opposite outcome: a second mention of a
            // drawing is read, where a second mention of a table is refused.
            return std::vector<std::pair<std::string, std::string>>{{"/drawing", "../drawings/drawing1.xml"},
                                                                    {"/drawing", "/xl/drawings/drawing1.xml"}};
        },
        {{"xl/drawings/drawing1.xml", drawings.at("xl/drawings/drawing1.xml")},
         {"xl/drawings/_rels/drawing1.xml.rels", drawings.at("xl/drawings/_rels/drawing1.xml.rels")},
         {"xl/charts/chart1.xml", drawings.at("xl/charts/chart1.xml")}});
    const ChildOutcome drawing = runWithin(200 * MiB, [&] { return summary(readPackage(drawingTwice, ReadOptions())); }, 20);
    EXPECT_EQ(drawing.kind, ChildOutcome::returned) << drawing.text;
    // Two pivot caches on one part.
    auto parts = minimalParts();
    // The caches have different ids, 1 and 2, and different relationships, rId2 and rId3, which
    // lead to one part in two spellings. The refusal names the caches by their cacheId.
    parts["xl/workbook.xml"] =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets><pivotCaches>"
        "<pivotCache cacheId=\"1\" r:id=\"rId2\"/><pivotCache cacheId=\"2\" r:id=\"rId3\"/></pivotCaches></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + officeRelationships +
        "/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/><Relationship Id=\"rId3\" Type=\"" +
        officeRelationships + "/pivotCacheDefinition\" Target=\"/xl/pivotCache/pivotCacheDefinition1.xml\"/></Relationships>";
    parts["xl/pivotCache/pivotCacheDefinition1.xml"] = "<pivotCacheDefinition><cacheFields count=\"0\"/></pivotCacheDefinition>";
    const razad::Bytes caches = packageOf(parts);
    const ChildOutcome cache = runWithin(200 * MiB, [&] { return summary(readPackage(caches, ReadOptions())); }, 20);
    EXPECT_EQ(cache.kind, ChildOutcome::refused) << cache.text;
    EXPECT_EQ(cache.text, "malformed part xl/workbook.xml: pivot caches 1 and 2 name the same part "
                          "xl/pivotCache/pivotCacheDefinition1.xml: every pivot cache needs a part of its own");
    // Parts of their own: read.
    std::map<std::string, std::string> own;
    for (int i = 1; i <= 20; ++i) own["xl/comments" + std::to_string(i) + ".xml"] = notesPart(1'000);
    const razad::Bytes apart = sheetsNaming(
        20,
        [](int i) {
            return std::vector<std::pair<std::string, std::string>>{{"/comments", "../comments" + std::to_string(i) + ".xml"}};
        },
        own);
    const ChildOutcome read = runWithin(200 * MiB, [&] { return summary(readPackage(apart, ReadOptions())); }, 20);
    EXPECT_EQ(read.kind, ChildOutcome::returned) << read.text;
    // Each sheet has a value in B1 and 1,000 notes on A1 to A1000. The notes lie in another column
    // than the value, so nothing overlaps: 20 times 1,001 is 20,020.
    EXPECT_EQ(read.text, "20020 cells, 0 warnings");
}

// Notes, comment threads and the shapes of a drawing count toward the cell
// limit, one each, after the sheet's cells: one sheet's 30,000 notes under a
// limit of 20,000 keep 19,999 beside its one cell, and say what was left out.
TEST(HostilePackages, NotesAndShapesCountTowardTheCellLimit) {
    // Each shape is a small rectangle anchored in a row of its own in the first column, with its
    // own id, so that the 3,000 can't be taken for one object repeated.
    std::string shapes;
    for (int i = 0; i < 3'000; ++i)
        shapes += "<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
                  std::to_string(i) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"9525\" "
                  "cy=\"9525\"/><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"" + std::to_string(i + 2) +
                  "\" name=\"s\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp>"
                  "<xdr:clientData/></xdr:oneCellAnchor>";
    const razad::Bytes package = sheetsNaming(
        1,
        [](int) {
            return std::vector<std::pair<std::string, std::string>>{{"/comments", "../comments1.xml"},
                                                                    {"/drawing", "../drawings/drawing1.xml"}};
        },
        {{"xl/comments1.xml", notesPart(30'000)},
         {"xl/drawings/drawing1.xml",
          "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
          "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + shapes + "</xdr:wsDr>"}});
    struct Case {
        std::int64_t limit;
        const char* expected;
    };
    // The limit is spent on cells first, then notes, then shapes. At 20,000, one cell and 19,999
    // notes use it up, leaving out 10,001 notes and 3,000 shapes, 13,001 in all. At 31,500, 30,001
    // go to the cell and notes and 1,499 to shapes, leaving 1,501. At 40,000 the 33,001 objects
    // fit.
    const Case cases[] = {
        {20'000, "20000 cells, 19999 notes, 0 shapes; 13001 of the sheet's notes, comment threads and drawing objects"},
        {31'500, "30001 cells, 30000 notes, 1499 shapes; 1501 of the sheet's notes, comment threads and drawing objects"},
        {40'000, "30001 cells, 30000 notes, 3000 shapes; "},
    };
    for (const Case& c : cases) {
        ReadOptions options = oneWorker();
        options.cellLimit = c.limit;
        const ChildOutcome outcome = runWithin(200 * MiB, [&] {
            const PackageRead read = readPackage(package, options);
            const razad::Sheet& sheet = read.workbook.sheets[0];
            std::int64_t notes = 0;
            // Counts the cells that carry a note. The value in B1 has none, so the number of notes
            // is one below the number of cells.
            for (const auto& [ref, cell] : sheet.cellStorage()) notes += cell.note() ? 1 : 0;
            std::string text = std::to_string(sheet.cellStorage().size()) + " cells, " + std::to_string(notes) +
                               " notes, " + std::to_string(sheet.shapes.size()) + " shapes; ";
            for (const auto& warning : read.warnings)
                if (warning.kind == razad::ConversionWarning::Kind::truncated) text += warning.message;
            return text;
        });
        ASSERT_EQ(outcome.kind, ChildOutcome::returned) << c.limit << ": " << outcome.text;
        EXPECT_TRUE(outcome.text.starts_with(c.expected)) << c.limit << ": " << outcome.text;
    }
}

// A read that runs out of memory, anywhere (inflating a part, building the
// cells, starting the workers that read sheets at once), is refused in a
// sentence that names the file, never ends the process: through the door
// every workbook passes, the file (with one worker and with sixteen) and its
// bytes. The streaming reader, which holds a row at a time, reads the same
// file's 320,000 rows within the same memory.
TEST(HostilePackages, AReadThatRunsOutOfMemoryIsRefusedNamingTheFile) {
    if (underSanitizer) GTEST_SKIP() << "the children run without an address-space limit under a sanitizer";
    // A child's budget counts from what this process has mapped, and memory
    // earlier tests freed but kept would widen it: the test runs in a fresh
    // run of this program of its own.
    if (!std::getenv("OB_HOSTILE_FRESH_RUN")) {
        // The variable set in the command marks the second run, which skips this block and does
        // the work; without it the program would start itself without end. The filter repeats this
        // test's name, so a rename has to be made in both places.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string command = "OB_HOSTILE_FRESH_RUN=1 '" + self +
                                    "' --gtest_filter=HostilePackages.AReadThatRunsOutOfMemoryIsRefusedNamingTheFile 2>&1";
        std::string output;
        FILE* run = popen(command.c_str(), "r");
        ASSERT_NE(run, nullptr);
        char buffer[4096];
        // The output is read to its end before pclose waits for the program, which could otherwise
        // block on a full pipe. It is shown if the fresh run fails, as that is where the real
        // assertions are made.
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, run)) > 0;) output.append(buffer, n);
        EXPECT_EQ(pclose(run), 0) << output;
        return;
    }
    // 16 sheets of 20,000 distinct texts each.
    std::map<std::string, std::string> extra;
    // These parts take the place of the ones sheetsNaming generates under the same names, because
    // it copies the extra parts in last. Each text holds its sheet and row number, so the 320,000
    // strings differ and a reader can't save memory by sharing them.
    for (int i = 1; i <= 16; ++i) {
        extra["xl/worksheets/sheet" + std::to_string(i) + ".xml"] =
            "<worksheet><sheetData>" + repeated(20'000, [i](std::int64_t row) {
                const std::string r = std::to_string(row + 1);
                return "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>text " + std::to_string(i) +
                       " of row " + r + " " + widthOf(row) + "</t></is></c></row>";
            }) + "</sheetData></worksheet>";
    }
    const razad::Bytes package = sheetsNaming(16, [](int) { return std::vector<std::pair<std::string, std::string>>{}; },
                                              std::move(extra));
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "many texts.xlsx";
    {
        // The inner block closes the stream, and so flushes the file, before the first read opens
        // it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    }
    const razad::CodecSet set({XLSXSpreadsheetCodec::shared()});
    ReadOptions manyWorkers;
    manyWorkers.concurrency = 16;
    // The file's name is part of the refusal and has to match both the path above and the filename
    // given with the bytes.
    const std::string refusal =
        "input/output failure: there is not enough memory to read \"many texts.xlsx\"; nothing was read";
    const std::vector<std::pair<const char*, std::function<std::string()>>> reads = {
        {"the file, one worker", [&] { return std::to_string(set.readWorkbookFile(file, std::nullopt, oneWorker()).workbook.sheets.size()); }},
        {"the file, sixteen workers", [&] { return std::to_string(set.readWorkbookFile(file, std::nullopt, manyWorkers).workbook.sheets.size()); }},
        {"its bytes", [&] {
             // Bytes have no path to take a name from, so the options supply the one that the
             // refusal quotes.
             ReadOptions named = oneWorker();
             named.filename = "many texts.xlsx";
             return std::to_string(set.readWorkbookData(package, std::nullopt, named).workbook.sheets.size());
         }},
    };
    // Visits each sheet in turn and counts the rows delivered: 16 sheets of 20,000 rows make the
    // 320,000 expected.
    const auto streamed = [&] {
        const razad::StreamingReader reader = set.streamingReaderFile(file, std::nullopt);
        std::int64_t rows = 0;
        for (const auto& name : reader.sheetNames())
            reader.forEachRow(name, 0, {}, [&](const razad::StreamedRow&) { ++rows; });
        return std::to_string(rows);
    };
    // Two budgets, so that memory runs out at different points of the read; the refusal has to be
    // the same in both.
    for (const std::int64_t budget : {12 * MiB, 24 * MiB}) {
        for (const auto& [what, read] : reads) {
            const ChildOutcome outcome = runWithin(budget, read, 60);
            // A std::bad_alloc that escaped the read would come back as outOfMemory, and one that
            // left a worker thread would end the child as crashed. Only a failure turned into a
            // SheetError counts as refused.
            EXPECT_EQ(outcome.kind, ChildOutcome::refused) << what << " in " << budget / MiB << " MiB: " << outcome.text;
            EXPECT_EQ(outcome.text, refusal) << what << " in " << budget / MiB << " MiB";
        }
        const ChildOutcome outcome = runWithin(budget, streamed, 60);
        EXPECT_EQ(outcome.kind, ChildOutcome::returned) << "streamed in " << budget / MiB << " MiB: " << outcome.text;
        EXPECT_EQ(outcome.text, "320000") << "streamed in " << budget / MiB << " MiB";
    }
    std::filesystem::remove(file);
}

// A shared-strings part of far more strings than the sheets' cells can name
// (about 20 million empty ones, 100 MB inflated, a few hundred KB of file)
// costs the strings the cells name, not the part's: the read holds those,
// says so in a sentence, and the streaming reader reads them the same way.
TEST(HostilePackages, SharedStringsPastWhatTheCellsCanNameAreNotHeld) {
    constexpr std::int64_t count = 20'000'000;
    // A string close to the end of the part, at index 19,999,990, so a reader can't get by with
    // keeping the first few strings.
    constexpr std::int64_t far = count - 10;
    std::string strings;
    // "<si/>" is 5 bytes, and the spare 64 cover the wrapper's 11 and the 28 that the two longer
    // strings add. The 100 MB text is thus built in a single allocation.
    strings.reserve(std::size_t(count) * 5 + 64);
    strings += "<sst>";
    for (std::int64_t i = 0; i < count; ++i) {
        if (i == 1) strings += "<si><t>one</t></si>";
        else if (i == far) strings += "<si><t>far</t></si>";
        else strings += "<si/>";
    }
    strings += "</sst>";
    const auto cell = [](int row, std::int64_t index) {
        return "<c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
    };
    // The four cells name index 1 ("one"), the far string, index 0 (an empty string) and an index
    // 5 past the count. The last names nothing, so its value is missing, which the result tells
    // apart from the empty string.
    auto parts = minimalParts("<sheetData><row r=\"1\">" + cell(1, 1) + "</row><row r=\"2\">" + cell(2, far) +
                              "</row><row r=\"3\">" + cell(3, 0) + "</row><row r=\"4\">" + cell(4, count + 5) +
                              "</row></sheetData>");
    // Taken before the text is moved away. The size declared for this entry is the true one; it
    // goes through forgedPackage for the padding, one byte for each 900 of text.
    const std::size_t inflated = strings.size();
    // Padded after the deflate stream so that the entry passes the ratio rule.
    const razad::Bytes package = forgedPackage(
        parts, {{"xl/sharedStrings.xml", {std::move(strings), std::int64_t(inflated), inflated / 900}}});
    strings.clear();
    strings.shrink_to_fit();
    const auto values = [](const razad::Sheet& sheet) {
        std::string out;
        for (std::int64_t row = 1; row <= 4; ++row) {
            const auto value = sheet.value(row, 1);
            out += (value ? "\"" + value->displayText() + "\"" : std::string("none")) + " ";
        }
        return out;
    };
    // The part inflates to 100 MB, more than the 64 MiB allowed, and even four bytes for each of
    // the 20,000,000 strings would be 80 MB. Neither the text nor an index over all strings fits.
    const ChildOutcome outcome = runWithin(64 * MiB, [&] {
        const PackageRead read = readPackage(package, oneWorker());
        std::string out = values(read.workbook.sheets[0]);
        for (const auto& warning : read.warnings) out += "| " + warning.description();
        return out;
    }, 300);
    ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
    EXPECT_EQ(outcome.text, "\"one\" \"far\" \"\" none | the shared strings part xl/sharedStrings.xml holds more "
                            "strings than the sheets' cells can name (at most 11): the 3 strings the cells name are "
                            "read, and the strings no cell names are left out");

    // The streaming reader gets the same budget and has to find the far string as well, which it
    // can't do by holding the table.
    const ChildOutcome streamed = runWithin(64 * MiB, [&] {
        const auto reader = XLSXStreamingReader::open(package, razad::ZipLimits{});
        std::string out;
        reader->forEachRow("Sheet1", 0, {}, [&](const razad::StreamedRow& row) {
            for (const auto& c : row.cells) out += c.value ? "\"" + c.value->displayText() + "\" " : "none ";
        });
        return out;
    }, 300);
    ASSERT_EQ(streamed.kind, ChildOutcome::returned) << streamed.text;
    EXPECT_EQ(streamed.text, "\"one\" \"far\" \"\" ");  // a row of no value is not delivered
}

// Past the bound the strings are held by their indices in the part: a sheet
// left out of the read keeps naming them, and a copy writes them where they
// were, as every other cell's string.
TEST(HostilePackages, StringsHeldByIndexServeASheetLeftOutOfTheRead) {
    // A string's text is its index with an "s" in front, so a cell whose index came to mean
    // another string after the copy would show a different number.
    std::string strings = "<sst>";
    for (int i = 0; i < 5000; ++i) strings += "<si><t>s" + std::to_string(i) + "</t></si>";
    strings += "</sst>";
    std::map<std::string, std::string> extra{
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet2.xml",
         "<worksheet><sheetData><row r=\"1\"><c r=\"B1\" t=\"s\"><v>4321</v></c></row></sheetData></worksheet>"}};
    razad::Bytes package = sheetsNaming(2, [](int) { return std::vector<std::pair<std::string, std::string>>{}; },
                                        std::move(extra));
    // Indices count from zero, so this reads the first sheet and leaves out the second, which
    // holds the one cell naming a shared string.
    ReadOptions first = oneWorker();
    first.sheets = razad::SheetSelection::indices({0});
    const PackageRead read = readPackage(package, first);
    // The strings' sentence, and the one of the sheet left out.
    ASSERT_EQ(read.warnings.size(), 2u);
    // The first sheet holds just a number, so the 1 string counted here is the one that the
    // left-out sheet names. The reader has to look at that sheet's cells too when it decides which
    // strings to keep.
    EXPECT_NE(read.warnings[0].message.find("the 1 string the cells name is read"), std::string::npos)
        << read.warnings[0].message;
    EXPECT_TRUE(read.workbook.sheets[1].preserved.isUnread);
    const razad::WriteResult copy = WorkbookWriter::writeWorkbookPackage(read.workbook, false, {});
    // The copy is read without a selection, so the second sheet, carried through unread, is now
    // parsed and its index 4321 looked up in the table that the writer made.
    const PackageRead back = readPackage(copy.data, oneWorker());
    EXPECT_EQ(back.workbook.sheets[0].value(1, 2)->displayText(), "1");
    EXPECT_EQ(back.workbook.sheets[1].value(1, 2)->displayText(), "s4321");
}

// Pivot tables share a cache: 200 sheets' pivot tables on one cache of
// 400,000 records hold its records once, not once per table.
TEST(HostilePackages, PivotTablesOnOneCacheHoldItsRecordsOnce) {
    // The records come to a little over 8 MiB of text. Held once per table they would take over
    // 1,600 MiB for the 200 tables, far past the 256 MiB budget.
    std::string sheets, rels;
    std::map<std::string, std::string> parts = minimalParts();
    for (int i = 1; i <= 200; ++i) {
        const std::string n = std::to_string(i);
        sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + officeRelationships + "/worksheet\" Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        parts["xl/worksheets/sheet" + n + ".xml"] = "<worksheet><sheetData/></worksheet>";
        parts["xl/worksheets/_rels/sheet" + n + ".xml.rels"] =
            "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
            "/pivotTable\" Target=\"../pivotTables/pivotTable" + n + ".xml\"/></Relationships>";
        parts["xl/pivotTables/pivotTable" + n + ".xml"] =
            "<pivotTableDefinition name=\"P" + n + "\" cacheId=\"1\"><location ref=\"A3:B4\" firstHeaderRow=\"1\" "
            "firstDataRow=\"1\" firstDataCol=\"1\"/><pivotFields count=\"1\"><pivotField/></pivotFields>"
            "</pivotTableDefinition>";
    }
    // An id beyond the 200 used by the sheets, so that it can't collide with one of theirs.
    rels += "<Relationship Id=\"rId999\" Type=\"" + officeRelationships +
            "/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/>";
    parts["xl/workbook.xml"] = "<workbook xmlns:r=\"r\"><sheets>" + sheets +
                               "</sheets><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId999\"/></pivotCaches></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = "<Relationships>" + rels + "</Relationships>";
    // The r:id is resolved through the definition's own relationships, set below, which lead to
    // the records part. The source range has 400,001 rows: a header and the 400,000 records.
    parts["xl/pivotCache/pivotCacheDefinition1.xml"] =
        "<pivotCacheDefinition r:id=\"rId1\" xmlns:r=\"r\" recordCount=\"400000\"><cacheSource type=\"worksheet\">"
        "<worksheetSource ref=\"A1:A400001\" sheet=\"S1\"/></cacheSource><cacheFields count=\"1\"><cacheField name=\"n\">"
        "<sharedItems/></cacheField></cacheFields></pivotCacheDefinition>";
    parts["xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
        "/pivotCacheRecords\" Target=\"pivotCacheRecords1.xml\"/></Relationships>";
    parts["xl/pivotCache/pivotCacheRecords1.xml"] =
        "<pivotCacheRecords count=\"400000\">" +
        repeated(400'000, [](std::int64_t i) { return "<r><n v=\"" + widthOf(i) + "\"/></r>"; }) + "</pivotCacheRecords>";
    const razad::Bytes package = packageOf(parts);
    parts.clear();
    const ChildOutcome outcome = runWithin(256 * MiB, [&] {
        const PackageRead read = readPackage(package, oneWorker());
        std::size_t tables = 0, held = 0;
        for (const auto& sheet : read.workbook.sheets) {
            for (const auto& pivot : sheet.pivotTables) {
                ++tables;
                // Assigned, not added up: the figure is the size of the records that one table
                // sees. That they are held once follows from the read fitting in the budget.
                if (pivot.cache.recordsXML) held = pivot.cache.recordsXML->size();
            }
        }
        return std::to_string(tables) + " pivot tables on records of " + std::to_string(held / MiB) + " MiB";
    }, 60);
    ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
    EXPECT_EQ(outcome.text, "200 pivot tables on records of 8 MiB");
}

// Children of a part the reader does not know are kept for the write however
// many there are: a worksheet of millions costs their bytes, not a record
// each, and the write puts them back as they stood, known ones in their place.
TEST(HostilePackages, ElementsTheReaderDoesNotKnowCostTheirBytes) {
    constexpr std::size_t pairs = 1'000'000;
    // Inside this test the name hides the helper function `repeated`, so the body is put together
    // with plain loops.
    constexpr std::string_view repeated = "<ignoredErrors/>";
    std::string body = "<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>";
    // Each pass adds 8 bytes of "<a/><b/>" and 16 of the repeated element, so a million passes
    // make 24,000,000 bytes. Reserving them avoids copying the text as it grows.
    body.reserve(body.size() + pairs * (8 + repeated.size()) + 16);
    for (std::size_t i = 0; i < pairs; ++i) body += repeated;
    for (std::size_t i = 0; i < pairs; ++i) body += "<a/><b/>";
    auto parts = minimalParts(body);
    // The text is moved out of the map and comes back as the forged entry; forgedPackage erases
    // the emptied part of the same name before it adds that.
    std::string sheet = std::move(parts.at("xl/worksheets/sheet1.xml"));
    body.clear();
    body.shrink_to_fit();
    const std::size_t inflated = sheet.size();
    const razad::Bytes package = forgedPackage(
        parts, {{"xl/worksheets/sheet1.xml", {std::move(sheet), std::int64_t(inflated), inflated / 900}}});
    // 128 MiB allow less than 45 bytes for each of the 3,000,000 elements, their text included, so
    // a separate record with its own string for each would not fit.
    const ChildOutcome outcome = runWithin(128 * MiB, [&] {
        const PackageRead read = readPackage(package, oneWorker());
        std::size_t kept = 0;
        for (const auto& fragment : read.workbook.sheets[0].preserved.fragments) kept += fragment.xml.size();
        return std::to_string(kept);
    }, 300);
    ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
    // The kept bytes must equal the added ones exactly: a smaller sum means elements were lost, a
    // larger one that something was kept twice.
    EXPECT_EQ(outcome.text, std::to_string(pairs * (8 + repeated.size())));

    const std::string unknown = "<a/><b x=\"1\">t</b><x14:c xmlns:x14=\"urn:x\"/>";
    // A small sheet, read in this process without a budget, checks the order of the write.
    // Elements the reader does not know stand before and after known ones, and one of them has a
    // prefix bound on the element itself.
    const PackageRead small = readPackage(
        packageOf(minimalParts("<sheetData/>" + unknown + "<pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" "
                               "header=\"0\" footer=\"0\"/><ignoredErrors/><ignoredErrors/><d/>"
                               "<extLst><ext uri=\"u\"/></extLst>")),
        oneWorker());
    const razad::WriteResult written = WorkbookWriter::writeWorkbookPackage(small.workbook, false, {});
    const razad::Bytes part = razad::ZipArchive::open(razad::copyBytes(written.data)).extract("xl/worksheets/sheet1.xml");
    const std::string text(part.begin(), part.end());
    const auto margins = text.find("<pageMargins");
    const auto ignored = text.find("<ignoredErrors/><ignoredErrors/>");
    // The unknown elements are looked for as one run, byte for byte, with <d/> directly behind
    // them and the extension list closing the sheet, so a lost namespace declaration or a changed
    // order makes the search fail.
    const auto kept = text.find(unknown + "<d/><extLst><ext uri=\"u\"/></extLst></worksheet>");
    EXPECT_NE(margins, std::string::npos) << text;
    // This check is needed beside the comparisons: find gives npos, the largest value, when
    // nothing matches, and "ignored is before kept" would then hold. A missing `ignored` needs no
    // check of its own, as it can't come before `kept`.
    EXPECT_NE(kept, std::string::npos) << text;
    EXPECT_LT(margins, ignored) << text;
    EXPECT_LT(ignored, kept) << text;
}
