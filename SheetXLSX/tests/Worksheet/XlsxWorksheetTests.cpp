/*
 * Builds sheets in memory, passes them through the worksheet writer and checks the XML,
 * relationships, extra parts and warnings that come out. Every test fills a Written by calling
 * write with a sheet and, where needed, options; these carry the planned tables, drawing and
 * notes, and say whether the sheet still comes from the package it was read from. That flag
 * decides if content kept from the source file may be written back. Two rules recur: new
 * relationship ids must not collide with kept ones, and content that cannot be written is reported
 * as a message. Many checks compare literal text, so attribute order and spacing matter.
 */
#include "WorksheetTestSupport.h"

#include "SheetXLSX/Worksheet/KeptParts.h"
#include "SheetXLSX/Writing/NotePlans.h"

#include "../Writing/WritingTestSupport.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::worksheettest;
using razad::CellValue;

namespace {

// Common start of the relationship types used here; the suffixes added to it begin with a slash,
// as in "/hyperlink".
constexpr std::string_view R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Makes a kept relationship as if read from a file. The default target serves tests that look at
// ids and types and not at where the link leads.
razad::Relationship rel(std::string id, std::string_view suffix, std::string target = "x.xml") {
    return {std::move(id), std::string(R) + std::string(suffix), std::move(target), std::nullopt};
}

// Builds a table whose column ids count from 1 within the table, while the names use the sheet's
// column numbers. For D1:E3 that gives id 1 "Col4" and id 2 "Col5". Both references must parse, as
// the range is dereferenced unchecked.
razad::StructuredTable table(std::string name, std::string_view ref, std::optional<std::string_view> filter) {
    const auto range = *razad::CellRange::fromA1(ref);
    std::vector<razad::StructuredTableColumn> columns;
    for (auto c = range.minColumn; c <= range.maxColumn; ++c) {
        columns.push_back({c - range.minColumn + 1, "Col" + std::to_string(c), {}, {}, {}, {}});
    }
    return razad::StructuredTable(name, range, columns, name, 1, 0, true, std::nullopt,
                                  filter ? razad::CellRange::fromA1(*filter) : std::nullopt, {}, {}, {});
}

// Options for a sheet that still belongs to its source package, so kept content may be written.
// The image plan is held by pointer and must outlive the write call.
Options fromPackage(const WorkbookWriter::ImagePlan* image = nullptr) {
    Options options;
    options.fromPackage = true;
    options.image = image;
    return options;
}

TEST(XlsxWorksheet, AMinimalSheetHasTheSixChildrenInOrderAndParses) {
    razad::Sheet sheet("Empty");
    Written w;
    write(w, sheet);
    // The comparison is exact, so any new default attribute or element shows up here. Even with no
    // cells the sheet gets a dimension of A1:A1 and an empty sheetData.
    EXPECT_EQ(w.text,
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/></sheetPr><dimension ref=\"A1:A1\"/>"
              "<sheetViews><sheetView workbookViewId=\"0\"><selection activeCell=\"A1\" sqref=\"A1\"/></sheetView>"
              "</sheetViews><sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/><sheetData></sheetData>"
              "<pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>"
              "</worksheet>");
    // The head stops before sheetData and the tail starts after it, so the rows can be put between
    // the two.
    EXPECT_TRUE(w.part.head.ends_with("<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/>"));
    EXPECT_TRUE(w.part.tail.starts_with("<pageMargins"));
    // Nothing in this sheet points to another part, so there must be no relationships part at all,
    // not an empty one.
    EXPECT_FALSE(w.part.rels);
    EXPECT_TRUE(w.warnings.warnings().empty());
}

// A cell may have metadata and no value, and it still counts towards the used range. With B2 and
// D5 filled and metadata on F9, the top left comes from B2 and the bottom right from F9, giving
// B2:F9.
TEST(XlsxWorksheet, TheDimensionCoversCellsAndMetadataOnlyCells) {
    struct Case {
        std::vector<std::string> cells;
        std::vector<std::string> metadataOnly;
        std::string ref;
    };
    const Case cases[] = {
        {{"C3"}, {}, "C3:C3"}, {{"B2", "D5"}, {}, "B2:D5"}, {{"B2", "D5"}, {"F9"}, "B2:F9"}, {{}, {"F9"}, "F9:F9"}};
    for (const auto& c : cases) {
        razad::Sheet sheet("S");
        for (const auto& ref : c.cells) sheet.setValue(CellValue::integer(1), ref);
        Options options;
        for (const auto& ref : c.metadataOnly) options.cellMetadata[*razad::CellRef::fromA1(ref)] = {"1", {}};
        Written w;
        write(w, sheet, options);
        EXPECT_NE(w.text.find("<dimension ref=\"" + c.ref + "\"/>"), std::string::npos) << c.ref;
        for (const auto& ref : c.metadataOnly) {
            // A cell with metadata alone is written as an empty element, since the cm attribute
            // has no other place to go.
            EXPECT_NE(w.text.find("<c r=\"" + ref + "\" cm=\"1\"/>"), std::string::npos) << w.text;
        }
    }
}

TEST(XlsxWorksheet, FurtherTablesAreReportedOnce) {
    razad::Sheet sheet("Grid");
    sheet.addTable("Second", razad::CellRef{1, 10});
    sheet.addTable("Third", razad::CellRef{1, 20});
    // A new sheet already has one table, so two added ones make three. The first is written, and
    // the other two share one message instead of getting one each.
    ASSERT_EQ(sheet.tables.size(), 3u);
    Written w;
    write(w, sheet);
    EXPECT_EQ(w.messages(), std::vector<std::string>{"2 other table(s) not written: a worksheet holds a single grid "
                                                     "(write .numbers to keep them)"});
}

// A sheet as if read from a file, used by several tests. The kept ids leave gaps, rId2 and rId7,
// to show where new numbers go. The fragments are listed out of schema order, with an unknown
// element in the middle, to show that the writer places them itself.
razad::Sheet sheetWithKeptParts() {
    razad::Sheet sheet("Kept");
    sheet.preserved.fragments = {{"phoneticPr", "<phoneticPr fontId=\"1\"/>"},
                                 {"x14:unknown", "<unknownThing/>"},
                                 {"ignoredErrors", "<ignoredErrors/>"}};
    sheet.preserved.relationships = {rel("rId2", "/printerSettings", "../printerSettings/printerSettings1.bin"),
                                     rel("rId7", "/vmlDrawing", "../drawings/vmlDrawing9.vml")};
    // The plain attribute comes before the declarations it depends on. The writer is expected to
    // put the namespace declarations first, sorted by prefix, and mc:Ignorable last.
    sheet.preserved.rootAttributes = {{"mc:Ignorable", "x14ac"},
                                      {"xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                                      {"xmlns:x14ac", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"}};
    sheet.preserved.pageSetupRelationshipId = "rId2";
    // By the schema, merged cells come before phoneticPr and conditional formats after it, so the
    // kept element has to land between two that come from the model.
    sheet.mergeCells("A1:B2");
    razad::ConditionalFormatting format;
    format.ranges = *razad::MultiCellRange::parseRanges("A1");
    sheet.conditionalFormatting.push_back(format);
    return sheet;
}

// The new link gets rId8, one above the highest kept id, although rId1 and rId3 are unused. Kept
// XML may refer to kept ids, so those must stay as they are.
TEST(XlsxWorksheet, KeptElementsTakeTheirSchemaPlaceAndNewRelationshipsNumberAroundKeptOnes) {
    auto sheet = sheetWithKeptParts();
    razad::Hyperlink link;
    link.target = "https://example.com/?a=1&b=2";
    sheet.setCell(razad::Cell(CellValue::text("site"), razad::CellStyle::standard(), link), 3, 3);
    Written w;
    write(w, sheet, fromPackage());
    const auto merge = w.text.find("<mergeCells");
    const auto phonetic = w.text.find("<phoneticPr");
    const auto format = w.text.find("<conditionalFormatting");
    const auto unknown = w.text.find("<unknownThing/>");
    EXPECT_TRUE(merge < phonetic && phonetic < format) << w.text;
    // ignoredErrors has a place in the schema, while the unknown element has none and goes last,
    // although it was listed earlier.
    EXPECT_TRUE(w.text.ends_with("<ignoredErrors/><unknownThing/></worksheet>")) << w.text;
    EXPECT_NE(unknown, std::string::npos);
    // The sheet sets no page options of its own. The element is still needed, because it holds the
    // reference to the kept printer settings.
    EXPECT_NE(w.text.find("<pageSetup r:id=\"rId2\"/>"), std::string::npos) << w.text;
    EXPECT_TRUE(
        w.text.starts_with("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                           "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
                           "mc:Ignorable=\"x14ac\">"))
        << w.text;
    EXPECT_NE(w.text.find("<hyperlink ref=\"C3\" r:id=\"rId8\"/>"), std::string::npos) << w.text;
    ASSERT_TRUE(w.part.rels);
    // A web address lives in the relationships part and not in the sheet, so its ampersand must be
    // escaped there. The External mode tells readers that the target is no part of the package.
    EXPECT_NE(w.part.rels->find("Id=\"rId8\" Type=\"" + std::string(R) +
                                "/hyperlink\" Target=\"https://example.com/?a=1&amp;b=2\" TargetMode=\"External\""),
              std::string::npos)
        << *w.part.rels;
    // Nothing in the sheet's kept fragments refers to rId7, yet the relationship is carried over.
    EXPECT_NE(w.part.rels->find("Id=\"rId7\""), std::string::npos);
}

// Uses the same sheet as the previous test but leaves out the flag. Kept ids would then point at
// parts of a package that is no longer the source, so fragments, root attributes, page setup and
// relationships all stay out.
TEST(XlsxWorksheet, WithoutAPackageSourceNothingKeptIsWritten) {
    const auto sheet = sheetWithKeptParts();
    Written w;
    write(w, sheet, Options{});
    EXPECT_EQ(w.text.find("phoneticPr"), std::string::npos);
    EXPECT_EQ(w.text.find("unknownThing"), std::string::npos);
    EXPECT_EQ(w.text.find("mc:Ignorable"), std::string::npos);
    EXPECT_EQ(w.text.find("<pageSetup"), std::string::npos);
    EXPECT_FALSE(w.part.rels);
    // The count is the three fragments. The kept relationships and root attributes are dropped
    // without being counted.
    EXPECT_EQ(w.messages(), std::vector<std::string>{"3 element(s) kept from the sheet's source file not written: "
                                                     "the workbook no longer comes from that xlsx package"});
}

// A planned table id is a wish. The first table asks for rId3, which the printer settings hold,
// and moves to rId4; the second asks for rId5, which is free, and gets it. The ids in the sheet
// and in the relationships must agree.
TEST(XlsxWorksheet, TableIdsAvoidKeptOnesAndTargetsLeaveTheSheetFolder) {
    razad::Sheet sheet("T");
    sheet.preserved.partPath = "xl/worksheets/sheet3.xml";
    sheet.preserved.relationships = {rel("rId3", "/printerSettings")};
    Options options = fromPackage();
    options.tables.push_back({table("First", "A1:B3", std::nullopt), "xl/tables/table1.xml", "rId3", 1});
    // This path lies below the sheet's own folder, xl/worksheets, so its target can be relative:
    // inner/table2.xml. The first table is outside that folder and is named from the package root
    // with a leading slash.
    options.tables.push_back({table("Second", "D1:E3", std::nullopt), "xl/worksheets/inner/table2.xml", "rId5", 2});
    Written w;
    write(w, sheet, options);
    EXPECT_NE(w.text.find("<tableParts count=\"2\"><tablePart r:id=\"rId4\"/><tablePart r:id=\"rId5\"/></tableParts>"),
              std::string::npos)
        << w.text;
    ASSERT_TRUE(w.part.rels);
    EXPECT_NE(w.part.rels->find("Id=\"rId4\" Type=\"" + std::string(R) + "/table\" Target=\"/xl/tables/table1.xml\""),
              std::string::npos);
    EXPECT_NE(w.part.rels->find("Id=\"rId5\" Type=\"" + std::string(R) + "/table\" Target=\"inner/table2.xml\""),
              std::string::npos);
    ASSERT_EQ(w.part.parts.size(), 2u);
    EXPECT_EQ(w.part.parts[0].first, "xl/tables/table1.xml");
}

// A sheet filter and a table filter over the same range would describe one filter twice. When
// exactly one table covers the range, the sheet's criteria move into that table's part and the
// sheet writes no filter.
TEST(XlsxWorksheet, ASheetFilterOverExactlyOneTableIsTheTables) {
    auto sheet = [] {
        razad::Sheet s("F");
        s.autoFilter = razad::CellRange::fromA1("A1:B3");
        razad::FilterColumn column;
        column.columnOffset = 1;
        column.values = {"x"};
        s.filterColumns = {column};
        // The kept form holds an extension list that the model cannot express. It cannot be merged
        // into the table, so the first write must report it.
        s.preserved.fragments = {{"autoFilter", "<autoFilter ref=\"A1:B3\"><extLst/></autoFilter>"}};
        return s;
    }();
    Options one = fromPackage();
    one.tables.push_back({table("T1", "A1:B3", "A1:B3"), "xl/tables/table1.xml", "", 1});
    Written owned;
    write(owned, sheet, one);
    EXPECT_EQ(owned.text.find("<autoFilter"), std::string::npos) << owned.text;
    EXPECT_EQ(owned.messages(), std::vector<std::string>{"an unmodelled worksheet filter over a named table could not "
                                                         "be merged; the table filter was kept"});
    const std::string tablePart(owned.part.parts[0].second.begin(), owned.part.parts[0].second.end());
    // The criterion on the second column, offset 1 with value x, was set on the sheet and must now
    // be found in the table's part.
    EXPECT_NE(tablePart.find("<autoFilter ref=\"A1:B3\"><filterColumn colId=\"1\"><filters><filter val=\"x\"/>"),
              std::string::npos)
        << tablePart;

    // With two tables over the same range there is no single owner, so the filter stays in the
    // sheet. The kept fragment is cleared first so that the filter written here comes from the
    // model alone.
    Options two = one;
    two.tables.push_back({table("T2", "A1:B3", "A1:B3"), "xl/tables/table2.xml", "", 2});
    sheet.preserved.fragments.clear();
    Written shared;
    write(shared, sheet, two);
    EXPECT_NE(shared.text.find("<autoFilter ref=\"A1:B3\"><filterColumn colId=\"1\">"), std::string::npos);
}

TEST(XlsxWorksheet, KeptNotesStayLinkedUnlessEveryNoteWasDeleted) {
    razad::Sheet sheet("N");
    sheet.preserved.relationships = {rel("rId1", "/comments"), rel("rId2", "/vmlDrawing")};
    sheet.preserved.fragments = {{"legacyDrawing", "<legacyDrawing r:id=\"rId2\"/>"}};
    razad::CellNote note;
    note.text = "hello";
    note.author = "me";
    // Records the note as it was read, at row 1, column 1. The cell gets an equal note below, so
    // nothing counts as changed and the kept note parts can stay linked.
    sheet.preserved.comments[{1, 1}] = note;
    razad::Cell cell;
    cell.setNote(note);
    sheet.setCell(cell, 1, 1);
    Written kept;
    write(kept, sheet, fromPackage());
    EXPECT_NE(kept.text.find("<legacyDrawing r:id=\"rId2\"/>"), std::string::npos);
    EXPECT_NE(kept.part.rels->find("/comments"), std::string::npos);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(kept.warnings.warnings().empty()) << kept.messages().front();

    // The record of what was read still holds the note, but no cell does. The drawing element and
    // both relationships must go, which leaves nothing to relate and therefore no relationships
    // part.
    sheet.removeCell(1, 1);
    Written deleted;
    write(deleted, sheet, fromPackage());
    EXPECT_EQ(deleted.text.find("legacyDrawing"), std::string::npos);
    EXPECT_FALSE(deleted.part.rels) << *deleted.part.rels;
}

TEST(XlsxWorksheet, AGivenUpDrawingLeavesARelationshipsPartEvenWhenEmpty) {
    razad::Sheet sheet("D");
    sheet.preserved.relationships = {rel("rId1", "/drawing")};
    sheet.preserved.fragments = {{"drawing", "<drawing r:id=\"rId1\"/>"}};
    // The plan brings no drawing and sets the flag that gives up the kept one. This differs from
    // passing no plan at all.
    const WorkbookWriter::ImagePlan plan{std::nullopt, true};
    Written w;
    write(w, sheet, fromPackage(&plan));
    EXPECT_EQ(w.text.find("<drawing"), std::string::npos);
    // Unlike the deleted notes above, this case must still give a relationships part, one with no
    // entries in it.
    ASSERT_TRUE(w.part.rels);
    EXPECT_EQ(*w.part.rels,
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>");
}

// Head and tail are not well formed on their own: the root opens in one and closes in the other,
// and prefixes declared in the head are used in the tail. Parsing the joined text checks that the
// pieces fit, with kept fragments, frozen panes and an escaped cell text all present.
TEST(XlsxWorksheet, HeadRowsAndTailMakeOneWellFormedDocument) {
    auto sheet = sheetWithKeptParts();
    sheet.setValue(CellValue::text("a<b"), "A1");
    sheet.setFreezePanes(razad::CellRef{2, 2});
    Written w;
    write(w, sheet, fromPackage());
    EXPECT_EQ(writingtest::xmlProblem(w.text), std::nullopt) << w.text;
    EXPECT_EQ(writingtest::xmlProblem(*w.part.rels), std::nullopt);
}

TEST(XlsxWorksheet, WhatTheWriterCannotCarryIsReportedNotLost) {
    razad::Sheet sheet("Lost");
    razad::CellNote note;
    note.text = "remember";
    note.author = "me";
    razad::Cell cell(CellValue::integer(1));
    cell.setNote(note);
    sheet.setCell(cell, 1, 1);
    sheet.sparklines.emplace_back(razad::SparklineGroup::Kind::line(), "Lost!A1:E1", razad::CellRef{1, 6});
    const std::uint8_t gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                                0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    sheet.images.emplace_back(razad::Bytes(std::begin(gif), std::end(gif)));
    // Resizing adds default entries, since the message needs just their number. The same is done
    // with the conditional formats below.
    sheet.dataValidations.resize(2);
    // Kept blocks win over the model: both are written back as they were read, and the model's two
    // validations and three formats are reported in their place.
    sheet.preserved.fragments = {{"dataValidations", "<dataValidations count=\"1\"/>"},
                                 {"conditionalFormatting", "<conditionalFormatting sqref=\"A1\"/>"}};
    sheet.conditionalFormatting.resize(3);
    Written w;
    write(w, sheet, fromPackage());
    // The whole list is compared, so the order of the messages counts too. The note and the
    // picture are reported because the options hold no plan for either.
    EXPECT_EQ(w.messages(),
              (std::vector<std::string>{
                  "3 conditional format(s) not written: this sheet was read from a file whose own rules the model "
                  "could not say, and those are written back unchanged",
                  "2 data validation(s) not written: this sheet was read from a file that carries its own, which is "
                  "written back unchanged",
                  "1 note(s) and comment thread(s) not written: no notes part was planned for them",
                  "1 picture(s), chart(s) and shape(s) not written: no drawing was planned for them"}));
    // Sparklines have a place in the file, so they are written and must not appear among the
    // messages.
    EXPECT_NE(w.text.find("<extLst>"), std::string::npos) << "the sparklines go into the extension list";
    EXPECT_NE(w.text.find("sparklineGroups"), std::string::npos);
    EXPECT_TRUE(w.text.ends_with("</extLst></worksheet>"));
    EXPECT_EQ(writingtest::xmlProblem(w.text), std::nullopt) << w.text;
    EXPECT_NE(w.text.find("<dataValidations count=\"1\"/>"), std::string::npos);
    EXPECT_NE(w.text.find("<conditionalFormatting sqref=\"A1\"/>"), std::string::npos);
}

// Ids are given out in a different order from the one the elements have in the sheet. The link
// gets rId1, the table rId2 and the drawing rId3, yet the drawing element stands before
// tableParts, as the schema demands.
TEST(XlsxWorksheet, ANewSheetNumbersHyperlinksThenTablesThenTheDrawing) {
    razad::Sheet sheet("Ids");
    razad::Hyperlink link;
    link.target = "https://example.com";
    sheet.setCell(razad::Cell(CellValue::text("site"), razad::CellStyle::standard(), link), 9, 1);
    Options options;
    options.tables.push_back({table("T", "A1:B3", std::nullopt), "xl/tables/table1.xml", "", 1});
    // The plan's three texts are the drawing's path, its XML and the XML of its relationships. The
    // path of the relationships part is not given and has to be derived from the first.
    const WorkbookWriter::ImagePlan image{std::tuple<std::string, std::string, std::string>{
                                              "xl/drawings/drawing1.xml", "<xdr:wsDr/>", "<Relationships/>"},
                                          false};
    options.image = &image;
    Written w;
    write(w, sheet, options);
    ASSERT_TRUE(w.part.rels);
    const auto hyperlink = w.part.rels->find("Id=\"rId1\" Type=\"" + std::string(R) + "/hyperlink\"");
    const auto tablePart = w.part.rels->find("Id=\"rId2\" Type=\"" + std::string(R) + "/table\"");
    // This looks for the relative spelling of the target, which must be absent; the check after it
    // finds the same part named from the root.
    const auto drawing =
        w.part.rels->find("Id=\"rId3\" Type=\"" + std::string(R) + "/drawing\" Target=\"../drawings/drawing1.xml\"");
    EXPECT_TRUE(hyperlink != std::string::npos && tablePart != std::string::npos) << *w.part.rels;
    EXPECT_EQ(drawing, std::string::npos) << "a part outside the sheet folder is named from the root";
    EXPECT_NE(w.part.rels->find("Target=\"/xl/drawings/drawing1.xml\""), std::string::npos) << *w.part.rels;
    EXPECT_NE(w.text.find("<drawing r:id=\"rId3\"/><tableParts count=\"1\"><tablePart r:id=\"rId2\"/>"),
              std::string::npos)
        << w.text;
    // One table part, then the drawing, then the drawing's relationships, whose name is the
    // drawing's file name with .rels added in a _rels folder beside it.
    ASSERT_EQ(w.part.parts.size(), 3u);
    EXPECT_EQ(w.part.parts[1].first, "xl/drawings/drawing1.xml");
    EXPECT_EQ(w.part.parts[2].first, "xl/drawings/_rels/drawing1.xml.rels");
}

TEST(XlsxWorksheet, HostileTextsStillGiveWellFormedParts) {
    // Mixes bytes that are not valid UTF-8, markup characters, control characters, line ends,
    // U+FFFE and the sequence that closes a CDATA section. XML 1.0 forbids some of these even as
    // character references, so escaping alone is not enough and the writer has to drop or replace
    // them.
    const std::string hostile = std::string("a\xFF\xFE<&\"'>\x01\x7F\r\n\t") + "\xEF\xBF\xBE" + "]]>";
    razad::Sheet sheet("Hostile");
    sheet.setValue(CellValue::text(hostile), "A1");
    sheet.setValue(CellValue::formula(hostile, razad::SheetFormat::xlsx, CellValue::text(hostile)), "A2");
    razad::DataValidation validation;
    validation.ranges = *razad::MultiCellRange::parseRanges("B1");
    validation.prompt = hostile;
    validation.formula1 = hostile;
    sheet.dataValidations = {validation};
    sheet.headerFooter.oddHeader = hostile;
    sheet.view.activeCell = hostile;
    sheet.properties.codeName = hostile;
    razad::Hyperlink link;
    link.target = hostile;
    link.tooltip = hostile;
    sheet.setCell(razad::Cell(CellValue::text("x"), razad::CellStyle::standard(), link), 3, 3);
    razad::Scenario scenario;
    scenario.name = hostile;
    scenario.cells = {{razad::CellRef{1, 1}, hostile, false, false, std::nullopt}};
    sheet.scenarios.append(scenario);
    // The table name, a column name and a kept attribute all get the text, because a table goes
    // into its own part and not through the sheet's XML.
    auto t = table(hostile, "E1:F3", "E1:F3");
    t.columns[0].name = hostile;
    // A space cannot stand in an attribute name. No escape exists for that, so the part can parse
    // only if the name is not written as it is.
    t.otherAttributes = {{"xr:uid", hostile}, {"bad name", "x"}};
    Options options;
    options.tables.push_back({t, "xl/tables/table1.xml", "", 1});
    Written w;
    write(w, sheet, options);
    // The checks ask for well-formed parts and leave open what takes the place of the forbidden
    // characters.
    EXPECT_EQ(writingtest::xmlProblem(w.text), std::nullopt) << w.text;
    ASSERT_TRUE(w.part.rels);
    EXPECT_EQ(writingtest::xmlProblem(*w.part.rels), std::nullopt) << *w.part.rels;
    const std::string tablePart(w.part.parts[0].second.begin(), w.part.parts[0].second.end());
    EXPECT_EQ(writingtest::xmlProblem(tablePart), std::nullopt) << tablePart;
    // Cell texts are stored in the shared strings and not in the sheet, so that part needs a check
    // of its own.
    EXPECT_EQ(writingtest::xmlProblem(w.strings.xml(w.styles)), std::nullopt);
}

// A plan for the notes means that the note parts are written anew. The old comments and drawing
// links, rId1 and rId2, are dropped while the unrelated rId3 stays, and their numbers are not used
// again.
TEST(XlsxWorksheet, PlannedNotesReplaceTheKeptNotePartsWithTheirOwn) {
    razad::Sheet sheet("N");
    sheet.preserved.relationships = {rel("rId1", "/comments"), rel("rId2", "/vmlDrawing"), rel("rId3", "/hyperlink")};
    sheet.preserved.fragments = {{"legacyDrawing", "<legacyDrawing r:id=\"rId2\"/>"}};
    razad::CellNote note;
    note.text = "new";
    note.author = "me";
    WorkbookWriter::CommentPlan plan{"xl/comments/comment1.xml", "xl/drawings/commentsDrawing1.vml",
                                     {{razad::CellRef{1, 1}, note}}, std::nullopt, std::nullopt};
    Options options = fromPackage();
    options.comments = &plan;
    Written w;
    write(w, sheet, options);
    // The kept links give way to the plan's: comments, then the note drawing, after the kept rId3.
    EXPECT_NE(w.text.find("<legacyDrawing r:id=\"rId5\"/>"), std::string::npos) << w.text;
    EXPECT_EQ(w.text.find("rId2"), std::string::npos);
    ASSERT_TRUE(w.part.rels);
    EXPECT_NE(w.part.rels->find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                "relationships/comments\" Target=\"/xl/comments/comment1.xml\""),
              std::string::npos)
        << *w.part.rels;
    // This is a substring search, so it would also match rId10; the ids here stay below ten.
    EXPECT_EQ(w.part.rels->find("rId1"), std::string::npos);
    EXPECT_NE(w.part.rels->find("rId3"), std::string::npos);
    ASSERT_EQ(w.part.parts.size(), 2u);
    EXPECT_EQ(w.part.parts[0].first, "xl/comments/comment1.xml");
    EXPECT_EQ(w.part.parts[1].first, "xl/drawings/commentsDrawing1.vml");
    const std::string comments(w.part.parts[0].second.begin(), w.part.parts[0].second.end());
    EXPECT_NE(comments.find("<author>me</author>"), std::string::npos) << comments;
    EXPECT_EQ(writingtest::xmlProblem(comments), std::nullopt) << comments;
    // A planned note is written in full, so the message that a note without a plan brings must not
    // appear.
    EXPECT_EQ(w.messages(), std::vector<std::string>{});
}

// The kept filter holds an extension the model cannot express, so it is written back whatever the
// model says. While both name A1:B9 there is nothing to tell; once they differ, the user must
// learn that the change had no effect.
TEST(XlsxWorksheet, AKeptFilterThatNoLongerMatchesTheModelIsReported) {
    razad::Sheet sheet("F");
    sheet.preserved.fragments = {{"autoFilter", "<autoFilter ref=\"A1:B9\"><extLst/></autoFilter>"}};
    sheet.autoFilter = razad::CellRange::fromA1("A1:B9");
    Written same;
    write(same, sheet, fromPackage());
    EXPECT_TRUE(same.warnings.warnings().empty());
    EXPECT_NE(same.text.find("<autoFilter ref=\"A1:B9\"><extLst/></autoFilter>"), std::string::npos);

    // Covers a filter that was removed and one that was widened to column C. The first entry
    // spells out its type because the elements of the list must all have the same one.
    for (const auto& changed : {std::optional<razad::CellRange>{}, razad::CellRange::fromA1("A1:C9")}) {
        sheet.autoFilter = changed;
        Written w;
        write(w, sheet, fromPackage());
        EXPECT_EQ(w.messages(), std::vector<std::string>{"the sheet's filter was changed, but the filter read from "
                                                         "the file holds settings the model cannot, and it is "
                                                         "written back unchanged"});
    }
}

TEST(XlsxWorksheet, UnmatchedExcel2010FormatsAreReportedWhenTheirExtensionIsRegenerated) {
    const std::string lost =
        "2 conditional format(s) of Excel 2010's extension dropped: the rules were regenerated, and those had no "
        "2007 form the model could carry";
    razad::Sheet sheet("X");
    // Counts the rules of the kept extension that had no counterpart the model could hold.
    // Regenerating the extension loses them, so this number goes into the message.
    sheet.preserved.unmatchedConditionalExtensions = 2;
    sheet.preserved.fragments = {
        {"extLst", "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
                   "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                   "<x14:conditionalFormattings/></ext></extLst>"}};
    Written regenerated;
    // No conditional formatting block is kept, so the rules come from the model. The sheet has
    // none, and the whole extension disappears from the text.
    write(regenerated, sheet, fromPackage());
    EXPECT_EQ(regenerated.messages(), std::vector<std::string>{lost});
    EXPECT_EQ(regenerated.text.find("78C0D931"), std::string::npos) << regenerated.text;

    Written made;
    write(made, sheet, Options{});
    const auto madeMessages = made.messages();
    // Kept content dropped for want of a package has a message of its own, so this looks for the
    // one text and does not demand an empty list.
    EXPECT_EQ(std::count(madeMessages.begin(), madeMessages.end(), lost), 0);

    // A kept block of rules keeps the extension list as read: nothing is lost.
    sheet.preserved.fragments.push_back({"conditionalFormatting", "<conditionalFormatting sqref=\"A1\"/>"});
    Written kept;
    write(kept, sheet, fromPackage());
    EXPECT_EQ(kept.messages(), std::vector<std::string>{});
    EXPECT_NE(kept.text.find("78C0D931"), std::string::npos);
}

}  // namespace
