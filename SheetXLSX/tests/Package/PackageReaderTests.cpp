/*
 * Reads small packages, built in memory from a map of part names to XML text or opened from the
 * corpus, and compares the workbook, its warnings or the thrown error with exact expectations. A
 * test takes a valid base set of parts, replaces or erases entries by part name, and sends the map
 * through `packageOf` to the whole read, the streaming reader or both. Because each test builds
 * its own parts, the tests share no state and can run in any order. Many expectations pin full
 * message texts, so rewording a warning or error in the reader means changing them here too.
 */
#include "SheetXLSX/Package/PackageReader.h"
#include "SheetXLSX/Package/SheetReadContext.h"
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/tests/Package/PackageTestSupport.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/IO/CellBudget.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/DateCellValues.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellValue;
using razad::ConversionWarning;
using razad::ReadOptions;
using razad::SheetError;

namespace {

// The map is keyed by part path, so a test can damage one part and leave the rest valid. Errors
// thrown by the read pass straight through, which is what lets `errorOf` catch them around this
// call.
PackageRead readParts(const std::map<std::string, std::string>& parts, const ReadOptions& options = {}) {
    return readPackage(packageOf(parts), options);
}

// Despite its name it also serves themes, external links and the office document: `type` is the
// last segment of the relationship type, joined to the common prefix. Nothing is escaped, so
// arguments must already be fit for an XML attribute, as with `Other%20Book.xlsx`.
std::string sheetRel(const std::string& id, const std::string& target, const std::string& type = "worksheet") {
    return "<Relationship Id=\"" + id + "\" Type=\"" + officeRelationships + "/" + type + "\" Target=\"" + target + "\"/>";
}

// A workbook of `count` sheets named S1, S2, ..., each with `cells` cells in row 1.
std::map<std::string, std::string> manySheets(int count, int cells) {
    // The minimal parts supply what a package needs besides its sheets. The assignments below
    // overwrite the workbook, its relationships and the first sheet, so nothing of the base sheet
    // list is left.
    auto parts = minimalParts();
    std::string sheets, rels;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += sheetRel("rId" + n, "worksheets/sheet" + n + ".xml");
        std::string row;
        // Cells carry no `r` attribute, so the reader must place them by counting columns. The
        // value encodes the place: sheet 8, column 200 holds 8 * 1000 + 200 = 8200. Values stay
        // distinct across sheets while `cells` is below 1000.
        for (int c = 1; c <= cells; ++c) row += "<c><v>" + std::to_string(i * 1000 + c) + "</v></c>";
        parts["xl/worksheets/sheet" + n + ".xml"] = "<worksheet><sheetData><row r=\"1\">" + row + "</row></sheetData></worksheet>";
    }
    parts["xl/workbook.xml"] = "<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = "<Relationships>" + rels + "</Relationships>";
    return parts;
}

}  // namespace

// Damages one thing at a time and checks which error comes out. Apart from the first case, which
// compares the kind alone, the whole error is compared, so both the part it blames and its message
// are pinned.
TEST(PackageReader, ErrorTable) {
    EXPECT_EQ(errorOf([] { readPackage(bytesOf("not a zip at all, just some text bytes"), {}); }).kind(),
              SheetError::Kind::corruptedContainer);

    auto noWorkbook = minimalParts();
    noWorkbook.erase("xl/workbook.xml");
    EXPECT_EQ(errorOf([&] { readParts(noWorkbook); }), SheetError::malformedPart("xl/workbook.xml", "workbook part missing"));

    auto noSheets = minimalParts();
    // The workbook part exists and parses but lists nothing, which has to be told apart from the
    // missing part above: the error is an invalid workbook, not a malformed part.
    noSheets["xl/workbook.xml"] = "<workbook><sheets/></workbook>";
    EXPECT_EQ(errorOf([&] { readParts(noSheets); }), SheetError::invalidWorkbook("workbook has no sheets"));

    // All sheets missing: the first sheet's error, not "no sheets".
    auto missing = manySheets(2, 1);
    // The workbook and its relationships still name both sheets, so the failure comes when the
    // parts are looked up, after the sheet list has been accepted.
    missing.erase("xl/worksheets/sheet1.xml");
    missing.erase("xl/worksheets/sheet2.xml");
    EXPECT_EQ(errorOf([&] { readParts(missing); }), SheetError::malformedPart("xl/worksheets/sheet1.xml", "sheet part missing"));
    auto noRels = minimalParts();
    // The sheet's `r:id` now resolves to nothing. The blame falls on the workbook part, as there
    // is no target path to name.
    noRels.erase("xl/_rels/workbook.xml.rels");
    EXPECT_EQ(errorOf([&] { readParts(noRels); }),
              SheetError::malformedPart("xl/workbook.xml", "sheet Sheet1 has no relationship"));

    // Sheets 2 and 4 of five fail: sheet 2's error, whichever worker failed first.
    auto broken = manySheets(5, 3);
    // The two bad row numbers differ in text, `zero` and `x4`, because the message quotes them:
    // that is how the check below can tell which sheet's error was reported.
    broken["xl/worksheets/sheet2.xml"] = "<worksheet><sheetData><row r=\"zero\"/></sheetData></worksheet>";
    broken["xl/worksheets/sheet4.xml"] = "<worksheet><sheetData><row r=\"x4\"/></sheetData></worksheet>";
    // One worker reads in order, two are fewer than the five sheets, and eight are more than there
    // is work for. The reported error must not depend on which thread reaches its bad sheet first.
    for (const std::int64_t workers : {1, 2, 8}) {
        ReadOptions options;
        options.concurrency = workers;
        EXPECT_EQ(errorOf([&] { readParts(broken, options); }),
                  SheetError::malformedPart("worksheet", "invalid row number zero"))
            << workers;
    }
}

// A read on one worker is the reference, and reads with other worker counts must equal it sheet by
// sheet and warning by warning, in the same order. Completion order on the threads must therefore
// not show in the result.
TEST(PackageReader, ConcurrentReadsEqualSequentialOnes) {
    const auto parts = manySheets(8, 200);
    ReadOptions one;
    one.concurrency = 1;
    const PackageRead sequential = readParts(parts, one);
    ASSERT_EQ(sequential.workbook.sheets.size(), 8u);
    // 0 and -3 are no usable numbers of workers, yet they must neither fail nor change the result.
    for (const std::int64_t workers : {2, 8, 0, -3}) {
        ReadOptions options;
        options.concurrency = workers;
        const PackageRead concurrent = readParts(parts, options);
        ASSERT_EQ(concurrent.workbook.sheets.size(), 8u) << workers;
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(concurrent.workbook.sheets[i], sequential.workbook.sheets[i]) << workers << " sheet " << i;
        }
        EXPECT_EQ(concurrent.warnings, sequential.warnings);
    }
    // Equality alone would also hold if both reads were wrong in the same way, so one far cell is
    // checked against its known value: the last of sheet 8.
    EXPECT_EQ(sequential.workbook.sheets[7].value(1, 200), CellValue::integer(8200));
}

// Without a set concurrency, the sizes are added up, and a total under 4,194,304 (4 * 1024 * 1024)
// keeps the read on one worker. From there on, these cases get one worker per sheet: three sheets
// of 2,000,000 make 6,000,000 and give 3, while three of 1,000,000 give 1.
TEST(PackageReader, WorkerCountRule) {
    ReadOptions automatic;
    EXPECT_EQ(sheetWorkerCount({2'000'000, 2'000'000, 2'000'000}, automatic, 8), 3);
    EXPECT_EQ(sheetWorkerCount({1'000'000, 1'000'000, 1'000'000}, automatic, 8), 1);
    // Both sides of the threshold. It is the sum that counts, and a sheet of size 0 still counts
    // as a sheet, so reaching 4,194,304 gives two workers.
    EXPECT_EQ(sheetWorkerCount({4'194'303, 0}, automatic, 8), 1);
    EXPECT_EQ(sheetWorkerCount({4'194'304, 0}, automatic, 8), 2);
    // Large enough by size, but a single sheet is not divided among workers.
    EXPECT_EQ(sheetWorkerCount({9'000'000}, automatic, 8), 1);
    ReadOptions two;
    two.concurrency = 2;
    // An explicit concurrency skips the size threshold, so five tiny sheets still get two workers.
    // The number of sheets remains a ceiling, as the single sheet below shows with eight
    // requested.
    EXPECT_EQ(sheetWorkerCount({1, 1, 1, 1, 1}, two, 8), 2);
    two.concurrency = 8;
    EXPECT_EQ(sheetWorkerCount({1}, two, 8), 1);
}

TEST(PackageReader, CellLimitTruncatesInSheetOrder) {
    const auto parts = manySheets(3, 25);
    ReadOptions options;
    options.cellLimit = 30;
    // With one worker the sheets draw on the limit in workbook order, which makes the split exact:
    // S1 takes all 25 of its cells, S2 the 5 left of 30, and S3 none.
    options.concurrency = 1;
    const PackageRead read = readParts(parts, options);
    EXPECT_EQ(read.workbook.sheets[0].cellStorage().size(), 25u);
    EXPECT_EQ(read.workbook.sheets[1].cellStorage().size(), 5u);
    EXPECT_EQ(read.workbook.sheets[2].cellStorage().size(), 0u);
    // S1 was read to its end and gets no warning. S3 does get one although it holds no cells,
    // since its content was cut off just the same.
    ASSERT_EQ(read.warnings.size(), 2u);
    EXPECT_EQ(read.warnings[0], razad::cellLimitWarning("S2", 30));
    EXPECT_EQ(read.warnings[0].message,
              "reading stopped at ReadOptions.cellLimit (30 cells in the workbook): the sheet holds the cells read "
              "before it, and what follows them in its part was not read");
    EXPECT_EQ(read.warnings[1].sheet, "S3");

    // One cell against a limit of 10: a limit that is set but not reached must stay silent.
    options.cellLimit = 10;
    const PackageRead one = readParts(minimalParts("<sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>"), options);
    EXPECT_TRUE(one.warnings.empty());
}

TEST(PackageReader, WorkersShareOneCellLimit) {
    // 8 * 200 = 1600 cells compete for 1000 places. Which sheets win depends on thread timing, so
    // the test checks the total over all sheets and not the share of any one of them.
    const auto parts = manySheets(8, 200);
    for (const std::int64_t workers : {2, 8}) {
        ReadOptions options;
        options.concurrency = workers;
        options.cellLimit = 1000;
        const PackageRead read = readParts(parts, options);
        std::size_t cells = 0;
        for (const auto& sheet : read.workbook.sheets) cells += sheet.cellStorage().size();
        EXPECT_LE(cells, 1000u) << workers;
        EXPECT_FALSE(read.warnings.empty()) << workers;
        // The message is the same for all sheets, as the sheet's name travels in its own field.
        // The empty name passed here therefore doesn't affect the comparison.
        for (const auto& warning : read.warnings) EXPECT_EQ(warning.message, razad::cellLimitWarning("", 1000).message);
    }
}

// The styles' caches are filled when the reader opens, so walks of one reader
// may run at once on several threads (run under ThreadSanitizer to see it).
TEST(StreamingReader, WalksOnSeveralThreadsAgree) {
    auto parts = manySheets(4, 300);
    parts["xl/styles.xml"] =
        "<styleSheet><numFmts><numFmt numFmtId=\"170\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
        "<cellXfs><xf/><xf numFmtId=\"170\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    // `c % 3` cycles through the plain style, the custom date format 170 and the built-in date
    // format 14, so a walk keeps switching between number and date styles. Column 1 gets style 1
    // and 40001, hence a date.
    for (int i = 1; i <= 4; ++i) {
        std::string row;
        for (int c = 1; c <= 300; ++c) row += "<c s=\"" + std::to_string(c % 3) + "\"><v>" + std::to_string(40000 + c) + "</v></c>";
        parts["xl/worksheets/sheet" + std::to_string(i) + ".xml"] =
            "<worksheet><sheetData><row r=\"1\">" + row + "</row></sheetData></worksheet>";
    }
    const auto reader = XLSXStreamingReader::open(packageOf(parts), {});
    razad::StreamingReadOptions options;
    // Asking for styles makes the walks use the shared style data as well as the cell values.
    options.includesStyles = true;
    const auto rowsOf = [&](const std::string& sheet) {
        std::vector<razad::StreamedRow> rows;
        reader->forEachRow(sheet, 0, options, [&](const razad::StreamedRow& row) { rows.push_back(row); });
        return rows;
    };
    // Sized before any thread starts: each thread then assigns to its own element, and the outer
    // vector is never resized while they run, so no lock is needed.
    std::vector<std::vector<razad::StreamedRow>> concurrent(4);
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop changes it while threads may still be starting.
    // All four walk the same sheet, so that they meet on the same parts and styles of one reader.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { concurrent[std::size_t(i)] = rowsOf("S1"); });
    for (auto& t : threads) t.join();
    // The lone walk comes after the threads on purpose. Run first, it could fill anything filled
    // on first use and hide a clash between the concurrent walks.
    const auto alone = rowsOf("S1");
    ASSERT_EQ(alone.size(), 1u);
    // Ties the reference walk to a known date, so the comparison below isn't merely between equal
    // mistakes.
    EXPECT_EQ(alone[0].cells[0].value, razad::dateTimeFromSerial(razad::DateEpoch::system1900(), 40001));
    for (const auto& rows : concurrent) EXPECT_EQ(rows, alone);
}

TEST(PackageReader, PreservationOnAndOff) {
    // The same file opened as a plain archive gives the stored entries to compare the preserved
    // parts with.
    const razad::ZipArchive source = openCorpus("lxw_macro.xlsm");
    const PackageRead kept = readPackage(std::make_shared<razad::FileByteSource>(corpusPath("lxw_macro.xlsm")), {});
    const razad::PreservationStore& store = kept.workbook.preserved;
    EXPECT_EQ(store.sourceFormat, razad::SheetFormat::xlsm);
    EXPECT_TRUE(store.hasVBAProject());
    // A theme and a binary part must be held as they lay in the archive. Checksum, method, size
    // and the compressed payload itself are compared, so inflating and deflating a part again
    // would be noticed even if its content stayed the same.
    for (const char* name : {"xl/theme/theme1.xml", "xl/vbaProject.bin"}) {
        ASSERT_TRUE(store.parts.count(name)) << name;
        const auto& entry = *source.find(name);
        const auto* compressed = store.parts.at(name).compressedEntry();
        ASSERT_NE(compressed, nullptr);
        EXPECT_EQ(compressed->crc32, entry.crc32);
        EXPECT_EQ(compressed->method, entry.method);
        EXPECT_EQ(compressed->uncompressedSize, entry.uncompressedSize);
        EXPECT_EQ(compressed->payload, source.rawEntry(name).first);
    }
    // Parts the reader turns into the model must not be preserved as well, or there would be two
    // versions of the same content, one of them stale after an edit.
    for (const char* consumed : {"xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml", "[Content_Types].xml",
                                 "docProps/core.xml", "xl/_rels/workbook.xml.rels"}) {
        EXPECT_FALSE(store.parts.count(consumed)) << consumed;
    }
    // Content types follow the same split: the records that the kept parts need stay, and the
    // override of the consumed workbook part goes.
    EXPECT_EQ(store.contentTypeDefaults.count("bin"), 1u);
    EXPECT_EQ(store.contentTypeOverrides.count("xl/theme/theme1.xml"), 1u);
    EXPECT_EQ(store.contentTypeOverrides.count("xl/workbook.xml"), 0u);
    // Relationships to worksheets are left out while the one to the macro project stays, since its
    // part is preserved.
    const auto& workbookRels = store.relationships.at("xl/workbook.xml");
    for (const auto& r : workbookRels) EXPECT_FALSE(std::string_view(r.type).ends_with("/worksheet")) << r.type;
    EXPECT_TRUE(std::any_of(workbookRels.begin(), workbookRels.end(),
                            [](const auto& r) { return std::string_view(r.type).ends_with("/vbaProject"); }));
    // `at` throws when the key is absent, so this asks for an entry for the package relationships
    // that exists and is empty.
    EXPECT_TRUE(store.relationships.at("_rels/.rels").empty());
    EXPECT_EQ(kept.workbook.sourceInfo->format, razad::SheetFormat::xlsm);
    EXPECT_EQ(kept.workbook.sourceInfo->application, "Microsoft Excel");
    EXPECT_EQ(kept.workbook.customProperties.size(), 5u);
    EXPECT_EQ(kept.workbook.metadata.title, "Corpus title");

    ReadOptions off;
    // With preservation off, parts, relationships and both kinds of content type records must go
    // together; a leftover record would refer to a part that isn't held.
    off.preservesUnknownParts = false;
    const PackageRead bare = readPackage(std::make_shared<razad::FileByteSource>(corpusPath("lxw_macro.xlsm")), off);
    EXPECT_TRUE(bare.workbook.preserved.parts.empty());
    EXPECT_TRUE(bare.workbook.preserved.relationships.empty());
    EXPECT_TRUE(bare.workbook.preserved.contentTypeDefaults.empty());
    EXPECT_TRUE(bare.workbook.preserved.contentTypeOverrides.empty());
}

// A sheet without cells in the model can be foreign, such as a chart sheet, or a worksheet left
// out by the selection. Both are held as `foreignSheet`; `isUnread` tells them apart.
TEST(PackageReader, ForeignAndUnreadSheets) {
    const PackageRead read = readPackage(std::make_shared<razad::FileByteSource>(corpusPath("lxw_chartsheet.xlsx")), {});
    ASSERT_EQ(read.workbook.sheets.size(), 2u);
    const razad::Sheet& chart = read.workbook.sheets[1];
    ASSERT_TRUE(chart.preserved.foreignSheet);
    EXPECT_EQ(chart.preserved.foreignSheet->root, "chartsheet");
    EXPECT_TRUE(chart.preserved.foreignSheet->relationshipType.ends_with("/chartsheet"));
    EXPECT_EQ(chart.preserved.foreignSheet->contentType,
              "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml");
    EXPECT_FALSE(chart.preserved.isUnread);
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0].message,
              "a chart sheet has no grid the model can read; it has no cells here and is written back to .xlsx "
              "exactly as it arrived");
    EXPECT_EQ(read.warnings[0].sheet, "Chart");

    // Only "Chart" selected: the worksheet is kept unread, the chart sheet is still foreign.
    ReadOptions options;
    // Selecting the chart sheet doesn't make it readable: it stays foreign with `isUnread` false,
    // while the worksheet left out becomes the unread one.
    options.sheets = razad::SheetSelection::named({"Chart"});
    const PackageRead selected =
        readPackage(std::make_shared<razad::FileByteSource>(corpusPath("lxw_chartsheet.xlsx")), options);
    const razad::Sheet& numbers = selected.workbook.sheets[0];
    EXPECT_TRUE(numbers.preserved.isUnread);
    EXPECT_EQ(numbers.preserved.foreignSheet->root, "worksheet");
    EXPECT_TRUE(numbers.cellStorage().empty());
    EXPECT_FALSE(selected.workbook.sheets[1].preserved.isUnread);
    EXPECT_EQ(selected.warnings[0].message,
              "the sheet was not read (left out by ReadOptions.sheets); it has no cells here and is written back to "
              ".xlsx exactly as it arrived");
    // Shared string cells hold indexes into the string table. The unread worksheet goes back with
    // its old indexes, so the table it was written against has to be kept with it.
    EXPECT_TRUE(selected.workbook.preserved.sharedStrings.has_value());

    // The declaration and comments are skipped, and the name keeps its prefix. Input that ends
    // before an element gives no name, and neither does one whose name breaks off inside a UTF-8
    // sequence: 0xC3 needs a second byte.
    EXPECT_EQ(rootElementName(bytesOf("<?xml version=\"1.0\"?><!-- x --><x:chartsheet a=\"1\">")), "x:chartsheet");
    EXPECT_EQ(rootElementName(bytesOf("<?xml version=\"1.0\"?><!-- only -->")), std::nullopt);
    EXPECT_EQ(rootElementName(razad::Bytes{'<', 'a', 0xC3}), std::nullopt);
}

TEST(PackageReader, WorkbookLevelRecords) {
    auto parts = manySheets(3, 1);
    // One workbook part packs in many edge cases: booleans in capitals, a tab index past the end,
    // an external reference without a relationship (`rId8`), a `localSheetId` of 7 among three
    // sheets, and calculation settings with unusable values. The read must get through all of
    // them.
    parts["xl/workbook.xml"] =
        "<workbook xmlns:r=\"r\"><workbookPr date1904=\"TRUE\"/><bookViews><workbookView activeTab=\"5\"/></bookViews>"
        "<sheets><sheet name=\"S1\" r:id=\"rId1\"/><sheet name=\"S2\" r:id=\"rId2\"/><sheet name=\"S3\" state=\"hidden\" "
        "r:id=\"rId3\"/></sheets><externalReferences><externalReference r:id=\"rId7\"/><externalReference r:id=\"rId8\"/>"
        "<externalReference r:id=\"rId9\"/></externalReferences><definedNames>"
        "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">S1!$A$1:$B$2</definedName>"
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"7\">S1!$A$1</definedName>"
        "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">S2!$1:$2</definedName>"
        "<definedName name=\"Mine\" localSheetId=\"0\">S1!$C$3</definedName><definedName name=\"G\">1</definedName>"
        "<definedName name=\"Secret\" hidden=\"1\">2</definedName></definedNames><calcPr fullPrecision=\"FALSE\" calcMode=\"Manual\" iterate=\"1\" iterateCount=\"x\"/></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships>" + sheetRel("rId1", "worksheets/sheet1.xml") + sheetRel("rId2", "worksheets/sheet2.xml") +
        sheetRel("rId3", "worksheets/sheet3.xml") + sheetRel("rId7", "externalLinks/externalLink1.xml", "externalLink") +
        sheetRel("rId9", "externalLinks/externalLink3.xml", "externalLink") + "</Relationships>";
    parts["xl/externalLinks/externalLink1.xml"] =
        "<externalLink xmlns:r=\"r\"><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Far\"/></sheetNames>"
        "</externalBook></externalLink>";
    parts["xl/externalLinks/_rels/externalLink1.xml.rels"] =
        "<Relationships>" + sheetRel("rId1", "file:///tmp/Other%20Book.xlsx", "externalLinkPath") + "</Relationships>";
    // Unfinished XML in a linked part must not fail the workbook. The link keeps its place with an
    // empty target.
    parts["xl/externalLinks/externalLink3.xml"] = "<externalLink><broken";
    const PackageRead read = readParts(parts);
    const razad::Workbook& book = read.workbook;
    EXPECT_EQ(book.epoch, razad::DateEpoch::system1904());
    EXPECT_EQ(book.activeSheetIndex(), 0);  // tab 5 clamps to the hidden third sheet
    // Three references are listed but `rId8` leads nowhere, so two links remain. They keep the
    // indexes 1 and 3 from the file's list instead of closing the gap, because formulas refer to
    // external books by that position.
    ASSERT_EQ(book.externalLinks.size(), 2u);
    EXPECT_EQ(book.externalLinks[0].index(), 1);
    // The target is reached through the link part's own relationships, and `%20` is decoded to a
    // space.
    EXPECT_EQ(book.externalLinks[0].target(), "file:///tmp/Other Book.xlsx");
    EXPECT_EQ(book.externalLinks[0].sheetNames(), std::vector<std::string>{"Far"});
    EXPECT_EQ(book.externalLinks[1].index(), 3);
    EXPECT_EQ(book.externalLinks[1].target(), "");
    // The built-in filter name is kept out of the sheet's names, and print titles become a row
    // span: `$1:$2` gives 1 to 2. Names without a `localSheetId` go to the workbook below.
    EXPECT_EQ(book.sheets[0].definedNames, (std::map<std::string, std::string>{{"Mine", "S1!$C$3"}}));
    EXPECT_EQ(book.sheets[1].printTitleRows, (razad::IndexSpan{1, 2}));
    EXPECT_EQ(book.definedNames, (std::map<std::string, std::string>{{"G", "1"}, {"Secret", "2"}}));
    // The sense is inverted: `fullPrecision` false means that precision is as shown.
    EXPECT_TRUE(book.calculationSettings.precisionAsShown);
    // `Manual` with a capital isn't taken as a mode, and `x` isn't a step count. Both settings
    // stay unset and do not fail the read, while `iterate` beside them still counts.
    EXPECT_EQ(book.calculationSettings.calcMode, std::nullopt);
    EXPECT_TRUE(book.calculationSettings.iterationEnabled);
    EXPECT_EQ(book.calculationSettings.iterationSteps, std::nullopt);
    // The sheet's filter range is written back hidden; a name of the workbook's own is not.
    ASSERT_FALSE(read.warnings.empty());
    EXPECT_EQ(read.warnings[0].message,
              "defined name \"Secret\" loses its hidden setting: the workbook keeps only its name and formula");
    for (const auto& warning : read.warnings)
        EXPECT_EQ(warning.message.find("_FilterDatabase"), std::string::npos) << warning.message;

    // The same tab 5 with two visible sheets: it clamps to the last index, 1, and stays there, as
    // that sheet isn't hidden.
    parts["xl/workbook.xml"] =
        "<workbook xmlns:r=\"r\"><bookViews><workbookView activeTab=\"5\"/></bookViews><sheets>"
        "<sheet name=\"S1\" r:id=\"rId1\"/><sheet name=\"S2\" r:id=\"rId2\"/></sheets></workbook>";
    EXPECT_EQ(readParts(parts).workbook.activeSheetIndex(), 1);
}

TEST(PackageReader, SheetNamesTheWorkbookCannotHoldAreChangedWithAWarning) {
    auto parts = manySheets(3, 1);
    // The repeated name must be changed on the later sheet, leaving the first and the unrelated
    // third alone. What the new name is stays open here; the checks below take it from the result.
    parts["xl/workbook.xml"] =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Dup\" r:id=\"rId1\"/><sheet name=\"Dup\" r:id=\"rId2\"/>"
        "<sheet name=\"Fine\" r:id=\"rId3\"/></sheets></workbook>";
    const PackageRead read = readParts(parts);
    const auto names = read.workbook.sheetNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Dup");
    EXPECT_NE(names[1], "Dup");
    EXPECT_EQ(names[2], "Fine");
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0].kind, razad::ConversionWarning::Kind::substituted);
    // The warning is filed under the new name, the one by which the sheet can be found in the
    // workbook.
    EXPECT_EQ(read.warnings[0].sheet, names[1]);
    EXPECT_TRUE(read.warnings[0].message.starts_with("sheet \"Dup\" is named \"" + names[1] + "\" here")) << read.warnings[0].message;
    // 2001 is column 1 of the second sheet part, so renaming did not mix up which cells belong to
    // which entry.
    EXPECT_EQ(read.workbook.sheets[1].value(1, 1), CellValue::integer(2001));
}

TEST(PackageReader, PathsAndFallbacks) {
    // No package relationships, no workbook relationships for strings or styles: the fallback paths.
    auto parts = minimalParts("<sheetData><row><c t=\"s\" s=\"1\"><v>0</v></c></row></sheetData>");
    // Without package relationships nothing points to the workbook, so it has to be found at its
    // usual path. The string table and the styles added below are likewise not named by any
    // relationship.
    parts.erase("_rels/.rels");
    parts["xl/sharedStrings.xml"] = "<sst><si><t>found</t></si></sst>";
    parts["xl/styles.xml"] = "<styleSheet><fonts><font/><font><b/></font></fonts><cellXfs><xf/><xf fontId=\"1\"/></cellXfs></styleSheet>";
    parts["xl/theme/theme1.xml"] = "<theme><clrScheme><dk1><srgbClr val=\"111111\"/></dk1></clrScheme></theme>";
    const PackageRead read = readParts(parts);
    const razad::Sheet& sheet = read.workbook.sheets[0];
    EXPECT_EQ(sheet.value(1, 1), CellValue::text("found"));
    EXPECT_TRUE(sheet.cell(1, 1)->style().font.bold);
    EXPECT_FALSE(read.workbook.theme.has_value());  // a theme is read only through a relationship
    // Not being read into the model doesn't lose the theme: the part is kept among the preserved
    // ones.
    EXPECT_TRUE(read.workbook.preserved.parts.count("xl/theme/theme1.xml"));

    // A workbook elsewhere: its relationships and targets come from its own folder.
    auto moved = minimalParts("<sheetData><row><c><v>7</v></c></row></sheetData>");
    moved["book/main.xml"] = moved["xl/workbook.xml"];
    // The two targets resolve differently. `sheets/one.xml` is relative to the workbook's folder
    // and becomes `book/sheets/one.xml`; the leading slash of the other counts from the package
    // root.
    moved["book/_rels/main.xml.rels"] =
        "<Relationships>" + sheetRel("rId1", "sheets/one.xml") + sheetRel("rId2", "/xl/theme/t.xml", "theme") +
        "</Relationships>";
    moved["book/sheets/one.xml"] = moved["xl/worksheets/sheet1.xml"];
    moved["xl/theme/t.xml"] = "<theme><clrScheme><dk1><srgbClr val=\"111111\"/></dk1></clrScheme></theme>";
    moved["_rels/.rels"] = "<Relationships>" + sheetRel("rId1", "book/main.xml", "officeDocument") + "</Relationships>";
    // With the usual path gone, the read can succeed only by following the package relationship to
    // `book/main.xml`.
    moved.erase("xl/workbook.xml");
    const PackageRead other = readParts(moved);
    EXPECT_EQ(other.workbook.sheets[0].value(1, 1), CellValue::integer(7));
    ASSERT_TRUE(other.workbook.theme);
    // `dk1` lands at index 1 of the colors although it is the first in the scheme, and the six
    // digits gain an opaque `FF` in front.
    EXPECT_EQ(other.workbook.theme->colors()[1], "FF111111");
    // Preserved relationships are keyed by the workbook's real path, not by the usual one.
    EXPECT_EQ(other.workbook.preserved.relationships.count("book/main.xml"), 1u);
}

TEST(PackageReader, LossesInNotesAndThreadsAreWarningsOnTheirSheet) {
    auto parts = minimalParts("<sheetData/>");
    parts["xl/worksheets/_rels/sheet1.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
        "/comments\" Target=\"../comments1.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.microsoft.com/office/2017/10/relationships/threadedComment\" "
        "Target=\"../threadedComments/threadedComment1.xml\"/></Relationships>";
    // The first note has a proper cell; the reference `nowhere` is no cell, so the second has no
    // place to go.
    parts["xl/comments1.xml"] =
        "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>A</author>"
        "</authors><commentList><comment ref=\"B2\" authorId=\"0\"><text><t>kept</t></text></comment>"
        "<comment ref=\"nowhere\" authorId=\"0\"><text><t>lost</t></text></comment></commentList></comments>";
    // The second comment names a parent `{9}` that no comment has, which makes it a reply without
    // a thread.
    parts["xl/threadedComments/threadedComment1.xml"] =
        "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
        "<threadedComment ref=\"C3\" id=\"{1}\"><text>first</text></threadedComment>"
        "<threadedComment ref=\"C3\" id=\"{2}\" parentId=\"{9}\"><text>orphan</text></threadedComment>"
        "</ThreadedComments>";
    const PackageRead read = readPackage(packageOf(parts), {});
    // The note on B2 is the one left; the thread on C3 doesn't add to the cell notes.
    ASSERT_EQ(read.workbook.sheets[0].cellNotes().size(), 1u);
    std::vector<std::string> sheetWarnings;
    // Only warnings filed under the sheet are gathered, so a loss reported without its sheet would
    // fail the count of two below: one for the dropped note and one more for the thread part.
    for (const auto& warning : read.warnings) {
        if (warning.sheet == "Sheet1") sheetWarnings.push_back(warning.message);
    }
    EXPECT_NE(std::find(sheetWarnings.begin(), sheetWarnings.end(),
                        "1 note(s) without a readable cell reference were dropped"),
              sheetWarnings.end())
        << ::testing::PrintToString(sheetWarnings);
    EXPECT_EQ(sheetWarnings.size(), 2u) << ::testing::PrintToString(sheetWarnings);
}

// What a file places past column XFD or row 1,048,576 has no place on any
// sheet: the read drops it with one warning naming it, and the streamed
// rows leave it out too.
TEST(PackageReader, CellsPastTheGridAreDroppedWithAWarningNamingThem) {
    // XFD is the last column and XFE the first beyond it. Nine letters Z make a column number
    // above five trillion, too large for 32 bits, which must not wrap round into the grid. The two
    // cells of row 1048577 have no references and get theirs by counting. Row 2 comes after the
    // bad row to show that reading goes on.
    const auto parts = minimalParts(
        "<sheetData><row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c r=\"XFE1\"><v>2</v></c>"
        "<c r=\"ZZZZZZZZZ1\"><v>3</v></c></row><row r=\"1048577\"><c><v>4</v></c><c><v>5</v></c></row>"
        "<row r=\"2\"><c><v>6</v></c></row></sheetData>");
    const PackageRead read = readParts(parts);
    const razad::Sheet& sheet = read.workbook.sheets[0];
    EXPECT_EQ(sheet.cellStorage().size(), 2u);
    EXPECT_EQ(sheet.value("XFD1"), CellValue::integer(1));
    EXPECT_EQ(sheet.value("A2"), CellValue::integer(6));
    ASSERT_EQ(read.warnings.size(), 1u);
    // The four dropped cells share one warning: it names the first three and gives the rest as a
    // total, so a file with many such cells doesn't flood the list.
    EXPECT_EQ(read.warnings[0].description(),
              "Sheet1: what lies past column XFD or row 1,048,576 was dropped, as no sheet has room for it: XFE1, "
              "ZZZZZZZZZ1, A1048577, \u2026 (4 in all)");
    EXPECT_EQ(read.warnings[0].kind, ConversionWarning::Kind::dropped);

    // The streamed read has to leave out the same cells, so its references are listed in the order
    // they arrive and compared as a whole.
    const auto reader = XLSXStreamingReader::open(packageOf(parts), {});
    std::vector<std::string> streamed;
    reader->forEachRow("Sheet1", 0, {}, [&](const razad::StreamedRow& row) {
        for (const auto& cell : row.cells) streamed.push_back(cell.ref.a1Text());
    });
    EXPECT_EQ(streamed, (std::vector<std::string>{"XFD1", "A2"}));
}

// A merge only lists its range: the cells it covers keep the values and
// styles the file gives them (producers keep what lay there, and show it
// again after an unmerge), with no warning, and a copy writes them back.
TEST(PackageReader, CellsUnderAMergeKeepTheirValuesAndStylesThroughACopy) {
    auto parts = minimalParts(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>top</t></is></c><c r=\"B1\"><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" s=\"1\"><f>B1*2</f><v>4</v></c></row>"
        "<row r=\"4\"><c r=\"C4\"><v>7</v></c></row></sheetData>"
        "<mergeCells count=\"2\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"C3:D4\"/></mergeCells>");
    parts["xl/styles.xml"] =
        "<styleSheet><fonts><font/><font><b/></font></fonts><fills><fill/></fills><borders><border/></borders>"
        "<cellXfs><xf/><xf fontId=\"1\" applyFont=\"1\"/></cellXfs></styleSheet>";
    // The same checks run on the first read and on the copy, and the trace names which one failed.
    // The lambda must return nothing, because an `ASSERT_` leaves its function with a plain
    // `return`; a failure thus ends this call, not the test.
    const auto expectCovered = [](const PackageRead& read, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(read.warnings, std::vector<ConversionWarning>{});
        ASSERT_EQ(read.workbook.sheets.size(), 1u);
        const razad::Sheet& sheet = read.workbook.sheets[0];
        EXPECT_EQ(sheet.merges(), (std::vector<razad::CellRange>{*razad::CellRange::fromA1("A1:B2"),
                                                                  *razad::CellRange::fromA1("C3:D4")}));
        EXPECT_EQ(sheet.value("A1"), CellValue::text("top"));
        EXPECT_EQ(sheet.value("B1"), CellValue::integer(2));
        EXPECT_EQ(sheet.value("A2"), CellValue::boolean(true));
        EXPECT_EQ(sheet.value("C4"), CellValue::integer(7));
        // `cell` returns an optional, so its presence is asserted before the two lines below look
        // inside.
        ASSERT_TRUE(sheet.cell("B2"));
        // B2 lies under the merge and has a formula, a cached result of 4 (B1 is 2) and a bold
        // style. All three must survive, which makes it the strictest of the covered cells.
        EXPECT_EQ(sheet.cell("B2")->value(), CellValue::formula("B1*2", razad::SheetFormat::xlsx, CellValue::integer(4)));
        EXPECT_TRUE(sheet.cell("B2")->style().font.bold);
        EXPECT_EQ(sheet.cell("C3"), std::nullopt);  // nothing is made where the file holds nothing
    };
    const PackageRead read = readParts(parts);
    expectCovered(read, "read");
    // Writes the model just read and reads the bytes back, so a loss in either direction shows up
    // in the second run of the checks.
    const auto copy = sheetxlsx::WorkbookWriter::writeWorkbookPackage(read.workbook, false, {});
    expectCovered(readPackage(copy.data, {}), "copied");
}
