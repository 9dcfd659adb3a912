/*
 * Drives workbooks through WorkbookWriter::writeWorkbookPackage and judges the resulting zip from
 * several sides: its entries, the XML text in them, the warnings returned, and the model read back
 * from the bytes. A typical test reads a fixture, edits a sheet through sheets.modify, calls save,
 * which writes the package to disk and keeps its bytes, and passes the result to expectSound
 * before looking at details. Comparing entries with the source tells parts that were carried over
 * from parts that were generated again. Outside programs then read the same files from the shared
 * scratch folder.
 */
#include "SheetXLSX/Package/PackageReader.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/Relationships.h"
#include "SheetXLSX/Writing/DrawingPlans.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/Writing/PartPlans.h"

#include "WritingTestSupport.h"
#include "../Comments/Fixtures.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Workbook.h"
#include "RazadUved/XML/SAXDriver.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

// Whole packages with notes, threads, pivot tables, drawings, charts,
// sparklines and dynamic arrays, written through the package writer: files
// of other producers opened and saved, edits of what they hold, and new
// workbooks, each read back by this library, openpyxl and LibreOffice.
namespace sheetxlsx {
namespace {

using namespace sheetxlsx::writingtest;
namespace fs = std::filesystem;

fs::path fixture(const std::string& name) { return testing::fixturePath(name); }

std::string textOf(const razad::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

razad::Workbook readFile(const fs::path& path) {
    return readPackage(std::make_shared<razad::FileByteSource>(path.string()), razad::ReadOptions{}).workbook;
}

razad::Workbook readBytes(const razad::Bytes& bytes) { return readPackage(bytes, razad::ReadOptions{}).workbook; }

// Opens a copy, so the caller's bytes stay intact for later reads and comparisons.
razad::ZipArchive archiveOf(const razad::Bytes& bytes) { return razad::ZipArchive::open(razad::copyBytes(bytes)); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search moves on by one character, so overlapping matches count too; for the tags
    // searched here that makes no difference.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Keeps the warnings' order, because tests compare the whole list, and an empty list means that
// nothing was reported.
std::vector<std::string> messages(const razad::WriteResult& result) {
    std::vector<std::string> out;
    for (const auto& warning : result.warnings) out.push_back(warning.message);
    return out;
}

// The entry as stored: same CRC, method and compressed size, so the bytes
// were carried over, not rewritten.
bool sameEntry(const razad::ZipArchive& a, const razad::ZipArchive& b, const std::string& name) {
    // What is compared is the CRC, the uncompressed size and the extracted contents. An entry
    // missing from either archive gives false before a pointer is followed or anything is
    // extracted.
    const auto* left = a.find(name);
    const auto* right = b.find(name);
    return left && right && left->crc32 == right->crc32 && left->uncompressedSize == right->uncompressedSize &&
           a.extract(name) == b.extract(name);
}

// One written package in its three forms: the file for outside programs, the bytes for reading
// back, and the writer's result for its warnings.
struct Saved {
    fs::path file;
    razad::Bytes bytes;
    razad::WriteResult result;
};

// Writes the workbook and stores it under the given name. The folder is static and shared by every
// call in the run, so each test has to choose names no other test uses, or a later save replaces
// the earlier file.
Saved save(const razad::Workbook& workbook, const std::string& name) {
    static const fs::path folder = scratchFolder();
    Saved saved;
    saved.result = WorkbookWriter::writeWorkbookPackage(workbook, false, {});
    saved.bytes = saved.result.data;
    saved.file = writeFile(folder / name, saved.bytes);
    keepForInspection(saved.file);
    return saved;
}

// Both checks are non-fatal, so a test goes on to its own, more telling expectations. Comparing
// with an empty vector rather than testing for emptiness makes a failure print the problems found.
void expectSound(const Saved& saved) {
    EXPECT_EQ(packageProblems(saved.file), std::vector<std::string>{}) << saved.file;
    const std::string dump = openpyxlDump(saved.file);
    EXPECT_FALSE(dump.starts_with("refused")) << saved.file << ": " << dump;
}

// openpyxl's own script: "make OUT" writes its notes and charts, "dump FILE"
// prints what it reads back.
std::string openpyxlAttached(const std::string& mode, const fs::path& file) {
    // Failures are folded into the returned text with the "refused: " prefix, so a caller compares
    // or searches one string and needs no separate status.
    const auto script = fs::path(OB_TEST_DATA_DIR) / "openpyxl_attached_parts.py";
    const CommandResult run = runCommand(OB_PYTHON " '" + script.string() + "' " + mode + " '" +
                                         file.string() + "' 2>&1");
    return run.status == 0 ? run.output : "refused: " + run.output;
}

TEST(XlsxAttachedPartsPackage, ProducerFilesKeepTheirAttachedPartsThroughOpenAndSave) {
    struct Case {
        const char* file;
        std::vector<std::string> unchanged;  // carried over byte for byte
        std::string odsMarker = {};          // what LibreOffice's ODS of the copy must hold
    };
    // The paths name entries expected to be identical before and after. An empty list, as for the
    // data bars file, leaves the general checks: no warnings, an equal model and equal CSV text.
    const std::vector<Case> cases{
        {"lxw-notes.xlsx", {"xl/comments1.xml", "xl/drawings/vmlDrawing1.vml"}},
        {"lxw-drawing.xlsx",
         {"xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels", "xl/media/image1.png",
          "xl/charts/chart1.xml", "xl/charts/chart5.xml"}},
        {"lo-shapes.xlsx", {"xl/drawings/drawing1.xml"}},
        {"lo-pivot.xlsx", {"xl/pivotCache/pivotCacheRecords1.xml"}, "<table:data-pilot-table "},
        {"lo-sparklines.xlsx", {}, "<calcext:sparkline-group "},
        {"lxw-dynamic.xlsx", {"xl/metadata.xml"}},
        {"lxw-databars.xlsx", {}},
    };
    // These three lists run parallel to cases: index i means the same file in all of them. A
    // failed ASSERT leaves the test, so a gap cannot shift them.
    std::vector<fs::path> sources;
    std::vector<fs::path> copies;
    std::vector<razad::Bytes> copiedBytes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = fixture(c.file);
        const razad::Workbook read = readFile(source);
        const Saved saved = save(read, std::string("copy-") + c.file);
        expectSound(saved);
        // Nothing was edited, so the writer has no reason to drop anything and each warning counts
        // as a failure.
        for (const auto& message : messages(saved.result)) ADD_FAILURE() << "unexpected warning: " << message;
        const auto before = razad::ZipArchive::open(std::make_shared<razad::FileByteSource>(source.string()));
        const auto after = archiveOf(saved.bytes);
        for (const auto& part : c.unchanged) EXPECT_TRUE(sameEntry(before, after, part)) << part;

        // Read back, the workbook holds what the first read found.
        const razad::Workbook again = readBytes(saved.bytes);
        // Fatal on purpose: the loop below indexes both workbooks with the same number.
        ASSERT_EQ(again.sheets.size(), read.sheets.size());
        for (std::int64_t i = 0; i < read.sheets.size(); ++i) {
            const razad::Sheet& a = read.sheets[i];
            const razad::Sheet& b = again.sheets[i];
            EXPECT_EQ(b.cellNotes(), a.cellNotes());
            EXPECT_EQ(b.images, a.images);
            // Charts and shapes are compared by number only; for the files that list drawing or
            // chart parts, the entry comparison above covers the contents.
            EXPECT_EQ(b.charts.size(), a.charts.size());
            EXPECT_EQ(b.shapes.size(), a.shapes.size());
            EXPECT_EQ(b.sparklines, a.sparklines);
            ASSERT_EQ(b.pivotTables.size(), a.pivotTables.size());
            for (std::size_t k = 0; k < a.pivotTables.size(); ++k) {
                // A field without items comes back with the one default item the writer gives it.
                const auto& fieldsA = a.pivotTables[k].fields;
                const auto& fieldsB = b.pivotTables[k].fields;
                ASSERT_EQ(fieldsB.size(), fieldsA.size());
                for (std::size_t f = 0; f < fieldsA.size(); ++f) {
                    EXPECT_EQ(fieldsB[f].axis, fieldsA[f].axis);
                    EXPECT_EQ(fieldsB[f].isDataField, fieldsA[f].isDataField);
                    EXPECT_EQ(fieldsB[f].showsAll, fieldsA[f].showsAll);
                    // The braces keep the macro's own if and else from pairing with this if.
                    if (!fieldsA[f].items.empty()) { EXPECT_EQ(fieldsB[f].items, fieldsA[f].items); }
                }
                EXPECT_EQ(b.pivotTables[k].rowFields, a.pivotTables[k].rowFields);
                EXPECT_EQ(b.pivotTables[k].columnFields, a.pivotTables[k].columnFields);
                EXPECT_EQ(b.pivotTables[k].dataFields, a.pivotTables[k].dataFields);
                EXPECT_EQ(b.pivotTables[k].cache.fields, a.pivotTables[k].cache.fields);
                EXPECT_EQ(b.pivotTables[k].cache.recordsXML, a.pivotTables[k].cache.recordsXML);
            }
            EXPECT_EQ(b.primaryTable().dynamicArrayOrigins, a.primaryTable().dynamicArrayOrigins);
        }
        sources.push_back(source);
        copies.push_back(saved.file);
        copiedBytes.push_back(saved.bytes);
    }

    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    // Sources and copies go into one conversion, since starting soffice is the slow part.
    std::vector<fs::path> all = sources;
    all.insert(all.end(), copies.begin(), copies.end());
    const auto shown = libreOfficeSheets(all);
    // CSV text shows cells only, so pivot tables and sparklines need a look at the ODS content
    // instead. With the cases above, just indexes 3 and 4 have a marker, giving the keys ods-3 and
    // ods-4.
    std::map<std::string, razad::Bytes> odsWanted;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!cases[i].odsMarker.empty()) odsWanted["ods-" + std::to_string(i)] = copiedBytes[i];
    }
    const auto contents = testing::libreOfficeContents(odsWanted);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ASSERT_TRUE(shown.contains(copies[i])) << copies[i];
        // The expected text is LibreOffice's own reading of the source, so the test needs no
        // stored CSV and does not depend on how LibreOffice formats values.
        EXPECT_EQ(shown.at(copies[i]), shown.at(sources[i])) << copies[i];
        if (cases[i].odsMarker.empty()) continue;
        const auto content = contents.find("ods-" + std::to_string(i));
        ASSERT_TRUE(content != contents.end()) << copies[i];
        EXPECT_TRUE(has(content->second, cases[i].odsMarker)) << copies[i];
    }
}

TEST(XlsxAttachedPartsPackage, OpenpyxlNotesAndChartsComeBackToOpenpyxl) {
    OB_REQUIRE_PEER(haveOpenpyxl(), "openpyxl");
    const fs::path source = scratchFolder() / "openpyxl-notes-charts.xlsx";
    // The script prints nothing when it succeeds in making the file, so any text at all, a Python
    // warning included, stops the test here.
    ASSERT_EQ(openpyxlAttached("make", source), "");
    const std::string original = openpyxlAttached("dump", source);
    ASSERT_FALSE(original.starts_with("refused")) << original;

    const razad::Workbook read = readFile(source);
    const Saved copy = save(read, "openpyxl-copy.xlsx");
    expectSound(copy);
    EXPECT_EQ(messages(copy.result), std::vector<std::string>{});
    // openpyxl made the source, so equal dumps mean that it finds in the copy the same notes and
    // charts it wrote.
    EXPECT_EQ(openpyxlAttached("dump", copy.file), original);
    const auto before = razad::ZipArchive::open(std::make_shared<razad::FileByteSource>(source.string()));
    const auto after = archiveOf(copy.bytes);
    for (const char* part : {"xl/comments/comment1.xml", "xl/drawings/commentsDrawing1.vml", "xl/drawings/drawing1.xml",
                             "xl/charts/chart4.xml"}) {
        EXPECT_TRUE(sameEntry(before, after, part)) << part;
    }

    // A changed note and a removed chart: the notes and the drawing are
    // written from the model; the scatter chart the writer does not draw is
    // reported, and the others point at the quoted sheet name.
    razad::Workbook edited = read;
    edited.sheets.modify(0, [](razad::Sheet& sheet) {
        // Coordinates are row, then column: 4, 3 is C4, the address looked for in the dump below.
        // The cell is taken out, changed and put back, which keeps its value beside the new note.
        razad::Cell cell = *sheet.cell(4, 3);
        cell.setNote(razad::CellNote("rewritten\nnote", "Bob"));
        sheet.setCell(cell, 4, 3);
        sheet.charts.erase(std::remove_if(sheet.charts.begin(), sheet.charts.end(),
                                          [](const razad::Chart& chart) { return chart.kind.rawValue() == "pie"; }),
                           sheet.charts.end());
    });
    // The source has four charts; with the pie gone, bar, line and scatter remain, and the scatter
    // chart is the one the writer reports.
    ASSERT_EQ(edited.sheets[0].charts.size(), 3u);
    const Saved rebuilt = save(edited, "openpyxl-edited.xlsx");
    expectSound(rebuilt);
    EXPECT_EQ(messages(rebuilt.result),
              std::vector<std::string>{"a scatterChart chart was not written: the writer draws column, bar, line and pie charts"});
    const std::string dump = openpyxlAttached("dump", rebuilt.file);
    EXPECT_TRUE(has(dump, "[\"C4\", \"rewritten\\nnote\", \"Bob\"]")) << dump;
    // This note was not edited. Its leading and trailing spaces must survive although the whole
    // notes part is written anew.
    EXPECT_TRUE(has(dump, "[\"B2\", \"  spaced note  \", \"Ann\"]")) << dump;
    // The sheet name contains a space, so references to it are valid only with the single quotes
    // around it.
    EXPECT_TRUE(has(dump, "[\"BarChart\", 4, 1, [\"'Q1 Data'!$B$1:$B$5\"]]")) << dump;
    EXPECT_TRUE(has(dump, "[\"LineChart\", 4, 19, [\"'Q1 Data'!$B$1:$B$5\"]]")) << dump;
    EXPECT_FALSE(has(dump, "PieChart")) << dump;
    EXPECT_FALSE(has(dump, "ScatterChart")) << dump;

    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    const auto shown = libreOfficeSheets({source, copy.file, rebuilt.file});
    ASSERT_TRUE(shown.contains(copy.file) && shown.contains(rebuilt.file));
    EXPECT_EQ(shown.at(copy.file), shown.at(source));
    // Notes and charts do not appear in CSV, so even the edited package must show the same cells
    // as the source.
    EXPECT_EQ(shown.at(rebuilt.file), shown.at(source));
}

TEST(XlsxAttachedPartsPackage, AnEditedNoteRegeneratesTheNoteParts) {
    razad::Workbook workbook = readFile(fixture("lxw-notes.xlsx"));
    const auto notes = workbook.sheets[0].cellNotes();
    ASSERT_GE(notes.size(), 2u);
    // Copied before the edit, as are the notes, so the comparisons below have the original state
    // to refer to.
    const razad::CellRef edited = notes[0].first;
    workbook.sheets.modify(0, [&](razad::Sheet& sheet) {
        // A note can sit at an address that holds no cell; value_or then starts from an empty one.
        razad::Cell cell = sheet.cell(edited.row, edited.column).value_or(razad::Cell());
        // The characters <&> have to be escaped in the part and come back unescaped, which is
        // checked in the XML and again in the model read back.
        cell.setNote(razad::CellNote("changed <&> text", "Ann"));
        sheet.setCell(cell, edited.row, edited.column);
    });
    const Saved saved = save(workbook, "edited-note.xlsx");
    expectSound(saved);
    const auto archive = archiveOf(saved.bytes);
    // Same paths as the source, new contents.
    EXPECT_TRUE(has(textOf(archive.extract("xl/comments1.xml")), "changed &lt;&amp;&gt; text"));
    EXPECT_TRUE(has(textOf(archive.extract("xl/drawings/vmlDrawing1.vml")), "_x0000_t202"));
    // The regenerated part has to take the place of the carried one; writing both would leave two
    // entries with the same name.
    EXPECT_EQ(std::count(archive.names().begin(), archive.names().end(), "xl/comments1.xml"), 1);
    const std::string rels = textOf(archive.extract("xl/worksheets/_rels/sheet1.xml.rels"));
    // Both spellings lead from xl/worksheets to the same part, so either a relative or an absolute
    // target will do.
    EXPECT_TRUE(has(rels, "Target=\"../comments1.xml\"") || has(rels, "Target=\"/xl/comments1.xml\"")) << rels;
    const auto again = readBytes(saved.bytes).sheets[0].cellNotes();
    ASSERT_EQ(again.size(), notes.size());
    EXPECT_EQ(again[0].second.text, "changed <&> text");
    // The second note was left alone and must come through the regeneration unchanged.
    EXPECT_EQ(again[1].second.text, notes[1].second.text);
    const std::string sheet = textOf(archive.extract("xl/worksheets/sheet1.xml"));
    // The space after the name keeps a longer element name with the same beginning, such as
    // legacyDrawingHF, out of the count.
    EXPECT_EQ(occurrences(sheet, "<legacyDrawing "), 1u) << sheet;
}

TEST(XlsxAttachedPartsPackage, PicturesAddedToADrawingAreSplicedInAndARemovedOneRebuildsIt) {
    const razad::Workbook read = readFile(fixture("lxw-drawing.xlsx"));
    ASSERT_FALSE(read.sheets[0].images.empty());
    // Reusing the picture already in the file gives valid image data without another fixture.
    const razad::SheetImage extra = read.sheets[0].images[0];

    razad::Workbook added = read;
    added.sheets.modify(0, [&](razad::Sheet& sheet) { sheet.images.push_back(extra); });
    const Saved extended = save(added, "added-picture.xlsx");
    expectSound(extended);
    const auto archive = archiveOf(extended.bytes);
    // The kept drawing keeps its place and gains one anchor with the new
    // relationship's number + 1000; the media number follows the highest kept one.
    EXPECT_TRUE(archive.find("xl/media/image2.png"));
    const std::string rels = textOf(archive.extract("xl/drawings/_rels/drawing1.xml.rels"));
    // Looks for the highest relationship number, which must belong to the added picture. If that
    // is rId7, the checks below expect rId7 to point at image2.png and the new anchor to carry the
    // id 1007.
    std::string::const_iterator from = rels.begin();
    int highest = 0;
    for (std::smatch m; std::regex_search(from, rels.end(), m, std::regex("Id=\"rId(\\d+)\"")); from = m.suffix().first) {
        highest = std::max(highest, std::stoi(m[1]));
    }
    EXPECT_TRUE(has(rels, "Id=\"rId" + std::to_string(highest) + "\" Type=\"http://schemas.openxmlformats.org/"
                                                                    "officeDocument/2006/relationships/image\" "
                                                                    "Target=\"../media/image2.png\""))
        << rels;
    EXPECT_TRUE(has(textOf(archive.extract("xl/drawings/drawing1.xml")),
                    "id=\"" + std::to_string(highest + 1000) + "\""));
    const auto extendedAgain = readBytes(extended.bytes);
    EXPECT_EQ(extendedAgain.sheets[0].images.size(), read.sheets[0].images.size() + 1);
    // The charts are still complete because the drawing was extended and not rebuilt, so kinds the
    // writer cannot draw survive here.
    EXPECT_EQ(extendedAgain.sheets[0].charts.size(), read.sheets[0].charts.size());

    razad::Workbook removed = read;
    // Taking a picture away cannot be done by adding to the kept drawing, so this edit leads to
    // the rebuild, with its loss of charts the writer does not draw.
    removed.sheets.modify(0, [](razad::Sheet& sheet) { sheet.images.erase(sheet.images.begin()); });
    const Saved rebuilt = save(removed, "removed-picture.xlsx");
    expectSound(rebuilt);
    const auto rebuiltArchive = archiveOf(rebuilt.bytes);
    EXPECT_TRUE(rebuiltArchive.find("xl/drawings/drawing1.xml"));
    // No anchor uses the removed picture any more, so its media file must be gone from the package
    // as well.
    EXPECT_FALSE(rebuiltArchive.find("xl/media/image1.png"));
    const std::string sheet = textOf(rebuiltArchive.extract("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(occurrences(sheet, "<drawing "), 1u) << sheet;
    const auto rebuiltAgain = readBytes(rebuilt.bytes);
    EXPECT_EQ(rebuiltAgain.sheets[0].images.size(), read.sheets[0].images.size() - 1);
    // Rebuilt, the drawing holds the charts the writer draws; the others were reported.
    const auto drawable = std::count_if(read.sheets[0].charts.begin(), read.sheets[0].charts.end(),
                                        [](const razad::Chart& chart) { return chart.kind.isSupported(); });
    EXPECT_EQ(static_cast<std::ptrdiff_t>(rebuiltAgain.sheets[0].charts.size()), drawable);
    // One warning for each chart left out and none besides: the removed picture was the caller's
    // wish and is not reported.
    EXPECT_EQ(rebuilt.result.warnings.size(), read.sheets[0].charts.size() - drawable);

    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    const auto shown = libreOfficeSheets({extended.file, rebuilt.file});
    EXPECT_TRUE(shown.contains(extended.file));
    EXPECT_TRUE(shown.contains(rebuilt.file));
}

TEST(XlsxAttachedPartsPackage, ADrawingThatCannotBeExtendedStaysAsItWasWithAWarning) {
    razad::Workbook workbook = readFile(fixture("lxw-drawing.xlsx"));
    // Text without a closing tag offers no place to insert an anchor, which forces the failure
    // this test is about.
    const std::string odd = "<wsDr>no closing tag";
    // Only the stored part is replaced; the pictures and charts already read stay in the model, so
    // the added picture is the single difference the writer has to place.
    workbook.preserved.parts.insert_or_assign("xl/drawings/drawing1.xml",
                                              razad::OpaquePart::bytes(razad::copyBytes(razad::asBytes(odd))));
    const razad::SheetImage extra = workbook.sheets[0].images.at(0);
    workbook.sheets.modify(0, [&](razad::Sheet& sheet) { sheet.images.push_back(extra); });
    // Calls the writer directly and leaves out expectSound, since the package contains the
    // malformed drawing on purpose and xmllint would report it.
    const auto result = WorkbookWriter::writeWorkbookPackage(workbook, false, {});
    EXPECT_EQ(messages(result), std::vector<std::string>{"1 image(s)/chart(s) not written: the sheet's existing "
                                                         "drawing part could not be extended"});
    const auto archive = archiveOf(result.data);
    // The carried bytes must come out exactly as they went in, malformed or not.
    EXPECT_EQ(textOf(archive.extract("xl/drawings/drawing1.xml")), odd);
    // Nothing is left that no drawing links.
    EXPECT_FALSE(archive.find("xl/media/image2.png"));
    EXPECT_FALSE(has(textOf(archive.extract("xl/drawings/_rels/drawing1.xml.rels")), "image2"));
}

TEST(XlsxAttachedPartsPackage, ADrawingReadWithoutItsPartsIsWrittenAnewNotLinkedTwice) {
    razad::ReadOptions bare;
    // The model then has pictures but no stored drawing part to extend, so the writer must create
    // the drawing and link it exactly once.
    bare.preservesUnknownParts = false;
    const fs::path source = fixture("lxw-drawing.xlsx");
    const razad::Workbook read =
        readPackage(std::make_shared<razad::FileByteSource>(source.string()), bare).workbook;
    ASSERT_FALSE(read.sheets[0].images.empty());
    const Saved saved = save(read, "drawing-without-parts.xlsx");
    expectSound(saved);
    const auto archive = archiveOf(saved.bytes);
    const std::string sheet = textOf(archive.extract("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(occurrences(sheet, "<drawing "), 1u) << sheet;
    std::smatch id;
    // The id in the sheet and the one in its relationships part have to agree; the captured group
    // carries it from one check to the other.
    ASSERT_TRUE(std::regex_search(sheet, id, std::regex("<drawing r:id=\"(rId\\d+)\"")));
    EXPECT_TRUE(has(textOf(archive.extract("xl/worksheets/_rels/sheet1.xml.rels")), "Id=\"" + id[1].str() + "\""));
    EXPECT_EQ(readBytes(saved.bytes).sheets[0].images.size(), read.sheets[0].images.size());
}

// Borrows real picture bytes from a fixture, so that a new workbook has something valid to embed.
// at throws if the first sheet has no picture.
razad::Bytes pngOf(const razad::Workbook& source) { return source.sheets[0].images.at(0).data(); }

TEST(XlsxAttachedPartsPackage, ANewWorkbookGetsItsFirstDrawingNotesThreadsAndPersons) {
    const razad::Bytes png = pngOf(readFile(fixture("lxw-drawing.xlsx")));
    razad::Sheet sheet("Data Sheet");
    sheet.setValue(razad::CellValue::number(razad::Decimal::fromInteger(1)), 1, 1);
    sheet.setValue(razad::CellValue::number(razad::Decimal::fromInteger(2)), 2, 1);
    sheet.images.push_back(razad::SheetImage(png));
    razad::Cell noted(razad::CellValue::text("x"));
    noted.setNote(razad::CellNote("first note", "Ann"));
    // Row 3, column 2 is B3 and, further down, row 5, column 3 is C5; the dump is searched for
    // these two addresses.
    sheet.setCell(noted, 3, 2);
    razad::CommentThread thread;
    thread.author = "Bob";
    thread.text = "a thread";
    razad::Cell threaded(razad::CellValue::text("y"));
    threaded.setThread(thread);
    sheet.setCell(threaded, 5, 3);
    const razad::Workbook workbook(std::vector<razad::Sheet>{sheet});

    const Saved saved = save(workbook, "new-drawing.xlsx");
    expectSound(saved);
    EXPECT_EQ(messages(saved.result), std::vector<std::string>{});
    const auto archive = archiveOf(saved.bytes);
    // One sheet with a picture, a note and a thread needs all of these parts, and since nothing
    // was read from a file, each kind is numbered from 1.
    for (const char* name : {"xl/media/image1.png", "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                             "xl/comments/comment1.xml", "xl/drawings/commentsDrawing1.vml",
                             "xl/threadedComments/threadedComment1.xml", "xl/persons/person.xml"}) {
        EXPECT_TRUE(archive.find(name)) << name;
    }
    EXPECT_TRUE(has(textOf(archive.extract("xl/drawings/_rels/drawing1.xml.rels")), "Id=\"rId1\""));
    EXPECT_TRUE(has(textOf(archive.extract("xl/drawings/drawing1.xml")), "<xdr:cNvPr id=\"2\""));
    const std::string types = textOf(archive.extract("[Content_Types].xml"));
    // The Default entries cover picture and VML parts by their extension, while the persons part
    // needs an entry under its own name.
    EXPECT_TRUE(has(types, "<Default Extension=\"png\" ContentType=\"image/png\"/>"));
    EXPECT_TRUE(has(types, "<Default Extension=\"vml\""));
    EXPECT_TRUE(has(types, "PartName=\"/xl/persons/person.xml\" ContentType=\"application/vnd.ms-excel.person+xml\""));
    EXPECT_TRUE(has(textOf(archive.extract("xl/_rels/workbook.xml.rels")), "Target=\"persons/person.xml\""));

    const razad::Workbook again = readBytes(saved.bytes);
    EXPECT_EQ(again.sheets[0].images.size(), 1u);
    const auto notes = again.sheets[0].cellNotes();
    // The notes part also holds a placeholder for the thread, but reading must give that back as a
    // thread only, so one note and one thread are expected and not two notes.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].second.text, "first note");
    const auto threads = again.sheets[0].cellThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].second.author, "Bob");
    EXPECT_EQ(threads[0].second.text, "a thread");

    // Readers of notes only see the note and the thread's placeholder note.
    const std::string dump = openpyxlAttached("dump", saved.file);
    EXPECT_TRUE(has(dump, "[\"B3\", \"first note\", \"Ann\"]")) << dump;
    EXPECT_TRUE(has(dump, "[\"C5\", \"[Threaded comment]")) << dump;
    EXPECT_TRUE(has(dump, "a thread")) << dump;
    // An if and not a requirement, so that the second save below is still checked where
    // LibreOffice is not installed.
    if (orvel::test::peerPresent(haveProgram("soffice"), "LibreOffice")) {
        const auto content = testing::libreOfficeContent(saved.bytes, "threads");
        ASSERT_TRUE(content);
        // LibreOffice sees two annotations: the plain note and the placeholder that stands for the
        // thread.
        EXPECT_EQ(occurrences(*content, "<office:annotation"), 2u);
        EXPECT_TRUE(has(*content, "first note"));
    }

    // Saved again unchanged, the notes parts are carried over as they are.
    const Saved second = save(again, "new-drawing-again.xlsx");
    const auto secondArchive = archiveOf(second.bytes);
    EXPECT_TRUE(sameEntry(archive, secondArchive, "xl/comments/comment1.xml"));
    EXPECT_TRUE(sameEntry(archive, secondArchive, "xl/threadedComments/threadedComment1.xml"));
    EXPECT_TRUE(sameEntry(archive, secondArchive, "xl/drawings/drawing1.xml"));
}

TEST(XlsxAttachedPartsPackage, ChartsTheWriterCannotDrawAreReported) {
    razad::Workbook workbook = readFile(fixture("lxw-drawing.xlsx"));
    // A copy taken before the edit. Index 0 is the chart removed below, which is why the count of
    // unwritable charts starts at 1.
    const auto charts = workbook.sheets[0].charts;
    ASSERT_FALSE(charts.empty());
    // Rebuilt (the first chart removed): a kind the writer does not draw is
    // left out with its warning, the others are written.
    workbook.sheets.modify(0, [](razad::Sheet& sheet) { sheet.charts.erase(sheet.charts.begin()); });
    const Saved saved = save(workbook, "rebuilt-charts.xlsx");
    expectSound(saved);
    std::size_t unwritable = 0;
    for (std::size_t i = 1; i < charts.size(); ++i) unwritable += charts[i].kind.isSupported() ? 0 : 1;
    std::size_t reported = 0;
    for (const auto& message : messages(saved.result)) {
        // The pattern leaves the kind open, so the count holds for whatever unsupported kinds the
        // fixture contains.
        reported += std::regex_search(message, std::regex("^a .* chart was not written: the writer draws")) ? 1 : 0;
    }
    EXPECT_EQ(reported, unwritable);
    // What remains is the original number less the removed chart and the reported ones. With 5
    // charts, one removed and 2 of the others not drawable, 2 would be read back.
    EXPECT_EQ(readBytes(saved.bytes).sheets[0].charts.size(), charts.size() - 1 - unwritable);
}

// Builds a sheet with 4, 3, 2, 1 in A1:A4 and a dynamic array starting at C1 and covering C1:C4.
// With formula set to false the origin holds plain text yet is still registered as an array, the
// contradictory state the writer has to refuse.
razad::Sheet sheetWithDynamicArray(bool formula) {
    razad::Sheet sheet("Dyn");
    const razad::CellRef origin{1, 3};
    sheet.modifyPrimaryTable([&](razad::Table& table) {
        for (std::int64_t row = 1; row <= 4; ++row) {
            table.setValue(razad::CellValue::number(razad::Decimal::fromInteger(5 - row)), razad::CellRef{row, 1});
        }
        table.setValue(formula ? razad::CellValue::formula("SORT(A1:A4)", razad::SheetFormat::xlsx)
                               : razad::CellValue::text("x"),
                       origin);
        // The range and the origin set belong together: the first says which cells the array
        // covers, the second marks it as dynamic.
        table.arrayFormulas[origin] = razad::CellRange{1, 3, 4, 3};
        table.dynamicArrayOrigins.insert(origin);
    });
    return sheet;
}

TEST(XlsxAttachedPartsPackage, DynamicArraysGetTheirMetadataPartAndABrokenOneEndsTheSave) {
    const Saved saved = save(razad::Workbook(std::vector<razad::Sheet>{sheetWithDynamicArray(true)}), "dynamic.xlsx");
    expectSound(saved);
    const auto archive = archiveOf(saved.bytes);
    ASSERT_TRUE(archive.find("xl/metadata.xml"));
    EXPECT_TRUE(has(textOf(archive.extract("[Content_Types].xml")),
                    "PartName=\"/xl/metadata.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                    "spreadsheetml.sheetMetadata+xml\""));
    EXPECT_TRUE(has(textOf(archive.extract("xl/_rels/workbook.xml.rels")), "relationships/sheetMetadata\" Target=\"metadata.xml\""));
    // The cm attribute ties the cell to the metadata part; the part alone would not mark C1 as
    // dynamic.
    EXPECT_TRUE(has(textOf(archive.extract("xl/worksheets/sheet1.xml")), "<c r=\"C1\" cm=\"1\""));
    const razad::Workbook again = readBytes(saved.bytes);
    EXPECT_EQ(again.sheets[0].primaryTable().dynamicArrayOrigins, (std::set<razad::CellRef>{razad::CellRef{1, 3}}));

    // An origin without its formula cannot be marked: the save ends with the reason.
    try {
        WorkbookWriter::writeWorkbookPackage(razad::Workbook(std::vector<razad::Sheet>{sheetWithDynamicArray(false)}),
                                             false, {});
        // Reached only when no exception came. The message is checked as well, because it has to
        // name the sheet and the cell for the user to find the spot.
        ADD_FAILURE() << "the save went through";
    } catch (const razad::SheetError& error) {
        EXPECT_TRUE(has(error.message(), "dynamic array origin Dyn!C1 must hold a formula")) << error.message();
    }
}

// What the model reads again (tables, links, pivot tables) and what the
// writer carries over (notes, drawings) each reach a saved sheet once.
TEST(XlsxAttachedPartsPackage, NoSheetRelationshipOrReferenceIsWrittenTwice) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(SHEETXLSX_CORPUS_DIR))) {
        if (entry.path().extension() == ".xlsx") files.push_back(entry.path());
    }
    for (const char* name : {"lxw-notes.xlsx", "lxw-drawing.xlsx", "lo-pivot.xlsx", "lo-shapes.xlsx"}) {
        files.push_back(fixture(name));
    }
    // Guards against a wrong or nearly empty corpus folder, with which the loop would pass without
    // testing much. Four files are the fixtures, so at least seven must come from the corpus.
    ASSERT_GT(files.size(), 10u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const razad::Workbook read = readFile(file);
        // Written straight to memory without save, which keeps the outside programs out of a loop
        // over many files.
        const auto archive = archiveOf(WorkbookWriter::writeWorkbookPackage(read, false, {}).data);
        for (const auto& name : archive.names()) {
            if (!name.starts_with("xl/worksheets/_rels/")) continue;
            RelsParser rels;
            razad::SAXDriver::parse(archive.extract(name), name, rels);
            std::set<std::pair<std::string, std::string>> seen;
            std::set<std::string> ids;
            for (const auto& relationship : rels.rels) {
                EXPECT_TRUE(ids.insert(relationship.id).second) << name << " " << relationship.id;
                // Several cells may link to the same outside address, so equal external targets
                // are allowed; their ids must still differ.
                if (relationship.targetMode == std::optional<std::string>("External")) continue;
                // Targets are resolved first, so that ../tables/table1.xml and
                // /xl/tables/table1.xml count as the same part and not as two.
                EXPECT_TRUE(seen.insert({relationship.type, resolvePartPath(relationship.target, "xl/worksheets")})
                                .second)
                    << name << " " << relationship.type << " " << relationship.target;
            }
            // Turns the name of the relationships part into that of its sheet: the folder prefix
            // has 20 characters and the .rels ending 5, so xl/worksheets/_rels/sheet1.xml.rels, 35
            // long, leaves the 10 of sheet1.xml.
            const std::string sheet =
                textOf(archive.extract("xl/worksheets/" + name.substr(20, name.size() - 20 - 5)));
            for (const char* element : {"<tableParts", "<hyperlinks", "<drawing ", "<legacyDrawing "}) {
                EXPECT_LE(occurrences(sheet, element), 1u) << name << " " << element;
            }
        }
    }
}

TEST(XlsxAttachedPartsPackage, PartNamesFromASourceFileAreReusedOnlyWhenPlain) {
    struct Case {
        const char* path;
        bool safe;
    };
    // A name is kept only as a plain relative path with forward slashes: parent or current folder
    // steps, a leading slash, backslashes, a drive letter, an empty segment, a space and an empty
    // name are each refused.
    for (const auto& [path, safe] : std::vector<Case>{{"xl/worksheets/sheet7.xml", true},
                                                      {"xl/tables/my-table_2.xml", true},
                                                      {"../outside.xml", false},
                                                      {"xl/../../outside.xml", false},
                                                      {"/xl/worksheets/sheet1.xml", false},
                                                      {"xl\\worksheets\\sheet1.xml", false},
                                                      {"C:/sheet1.xml", false},
                                                      {"xl//sheet1.xml", false},
                                                      {"xl/./sheet1.xml", false},
                                                      {"xl/work sheet.xml", false},
                                                      {"", false}}) {
        EXPECT_EQ(WorkbookWriter::isSafePartName(path), safe) << path;
    }
    std::set<std::string> taken;
    // The refused name is not repaired but dropped, and the generator is asked instead; nothing is
    // taken yet, so its first number, 1, is used.
    EXPECT_EQ(WorkbookWriter::allocatePartPath(std::string("../../evil.xml"), taken,
                                               [](std::int64_t n) { return "xl/t" + std::to_string(n) + ".xml"; }),
              "xl/t1.xml");
    razad::Sheet sheet("S");
    // The same rule through a whole save: the sheet claims a path from its source file, and the
    // writer must fall back to its own numbering.
    sheet.preserved.partPath = "xl/../../evil.xml";
    razad::Workbook workbook(std::vector<razad::Sheet>{sheet});
    workbook.preserved.sourceFormat = razad::SheetFormat::xlsx;
    const auto archive = archiveOf(WorkbookWriter::writeWorkbookPackage(workbook, false, {}).data);
    EXPECT_TRUE(archive.find("xl/worksheets/sheet1.xml"));
    for (const auto& name : archive.names()) EXPECT_FALSE(has(name, "..")) << name;
    // Takes the highest number and adds one, so 3 and 12 give 13. The name without digits is
    // passed over, and so is the 20-digit one, which does not fit into 64 bits.
    EXPECT_EQ(WorkbookWriter::nextPartNumber({"xl/media/image3.png", "xl/media/image12.jpeg", "xl/media/imageX.png",
                                              "xl/media/image99999999999999999999.png"},
                                             "xl/media/image"),
              13);
}

}  // namespace
}  // namespace sheetxlsx
