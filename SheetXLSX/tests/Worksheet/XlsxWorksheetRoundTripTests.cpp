// Whole packages with worksheet features, written and read back by programs
// that are not ours: openpyxl and LibreOffice.

#include "SheetXLSX/Writing/PackageWriter.h"

#include "../Writing/WritingTestSupport.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Sheet/Sheet.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace sheetxlsx;
using namespace sheetxlsx::writingtest;
using razad::CellValue;

namespace {

// The parse result is dereferenced unchecked, so pass only literals known to parse, such as
// "B2:B3".
razad::MultiCellRange ranges(std::string_view sqref) { return *razad::MultiCellRange::parseRanges(sqref); }

// The font sets nothing but bold, since a differential style carries just what a rule changes. It
// is the one such style in the package, so the openpyxl dump expects it under dxfId 0.
razad::DifferentialStyle boldStyle() {
    razad::DifferentialStyle style;
    razad::DifferentialFont font;
    font.bold = true;
    style.font = font;
    return style;
}

// A sheet that needs quoting in references ("Q1 Data"), with every feature
// the worksheet writer models.
razad::Sheet featureSheet() {
    // The space in the name is what forces the quoting: a reference to this sheet has to read 'Q1
    // Data'!A1. Without it the quoted forms expected by the tests below would go unexercised.
    razad::Sheet sheet("Q1 Data");
    sheet.setValue(CellValue::text("Region"), "A1");
    sheet.setValue(CellValue::text("Sales"), "B1");
    sheet.setValue(CellValue::text("North"), "A2");
    sheet.setValue(CellValue::integer(120), "B2");
    sheet.setValue(CellValue::text("South"), "A3");
    sheet.setValue(CellValue::integer(80), "B3");
    sheet.setValue(CellValue::text("Kind"), "D1");
    sheet.setValue(CellValue::text("Qty"), "E1");
    sheet.setValue(CellValue::text("a"), "D2");
    sheet.setValue(CellValue::integer(1), "E2");

    // The choices are a string literal in formula syntax, so the inner quotes belong to the
    // formula and must survive the trip. Without them, Yes,No would not read as a literal list.
    auto list = razad::DataValidation::listValidation("\"Yes,No\"", ranges("F2:F9"), false, false);
    razad::DataValidation whole;
    whole.kind = razad::DataValidation::Kind::whole;
    whole.op = razad::DataValidation::Operator::between;
    // A between rule needs both bounds, here 1 and 10, and both are looked for in the dump.
    whole.formula1 = "1";
    whole.formula2 = "10";
    whole.ranges = ranges("G2:G9");
    whole.showsInputMessage = true;
    whole.promptTitle = "Quantity";
    // The line break sits inside an attribute in the file, where a raw newline would be normalised
    // to a space on reading. The tests expect two lines back, so it has to be written escaped.
    whole.prompt = "First line\nsecond line";
    sheet.dataValidations = {list, whole};

    sheet.autoFilter = razad::CellRange::fromA1("A1:B3");
    razad::FilterColumn column;
    // The offset counts from the left edge of the filter range, not from column A of the sheet.
    // Here A1:B3 starts at A, so 0 means column A and returns as colId 0.
    column.columnOffset = 0;
    column.values = {"North"};
    sheet.filterColumns = {column};
    razad::SortState sort;
    // The sort range leaves out the header row that the filter range includes: A2:B3 against
    // A1:B3. Its condition names a single column, B2:B3, and the true flag comes back beside it in
    // the dump.
    sort.range = *razad::CellRange::fromA1("A2:B3");
    sort.conditions = {{*razad::CellRange::fromA1("B2:B3"), true}};
    sheet.sortState = sort;

    razad::ConditionalFormatting above;
    above.ranges = ranges("B2:B3");
    above.rules.push_back(razad::ConditionalFormattingRule::cellValueRule(
        razad::ConditionalFormattingRule::Operator::greaterThan, "100", boldStyle(), 1));
    razad::ConditionalFormatting scale;
    scale.ranges = ranges("E2:E9");
    // The second rule takes priority 2, after the cell rule's 1. The dump must show both numbers
    // in that order across the two separate blocks.
    razad::ConditionalFormattingRule rule(razad::ConditionalFormattingRule::Kind::colorScale, 2);
    rule.colorScale = razad::ColorScale::twoColor(razad::Color::rgb("FFFF0000"), razad::Color::rgb("FF00FF00"));
    scale.rules.push_back(rule);
    sheet.conditionalFormatting = {above, scale};

    // The column names repeat the texts set in D1 and E1. Excel expects a table's column names to
    // match its header cells, so change both together.
    auto table = razad::StructuredTable::build("Stock", *razad::CellRange::fromA1("D1:E2"),
                                               {CellValue::text("Kind"), CellValue::text("Qty")}, std::nullopt, 0,
                                               razad::TableStyleInfo::standard());
    table.autoFilter = razad::CellRange::fromA1("D1:E2");
    // These stand for attributes kept from a file that was read. They use the prefixes xr and xr3
    // without declaring them, which leaves the declarations to the writer.
    table.otherAttributes = {{"mc:Ignorable", "xr xr3"}, {"xr:uid", "{00000000-0001-0000-0000-000000000000}"}};
    sheet.structuredTables = {table};

    // Positions are given as row, then column, both from 1, so {2, 2} is B2: row 1 and column A
    // stay in view. The setCell calls below use the same order, and 5, 1 is A5.
    sheet.setFreezePanes(razad::CellRef{2, 2});
    sheet.mergeCells("H1:I2");
    sheet.setColumnWidth(20.5, "A");
    // Hiding a column must not give it a width: C is expected back hidden at openpyxl's default of
    // 13, while A keeps its 20.5.
    sheet.modifyColumnDimension("C", [](razad::ColumnDimension& d) { d.hidden = true; });
    sheet.protection = razad::SheetProtection();
    // The file format stores the opposite sense, what is locked, so this permission returns as
    // "formatCells": false in the dump. A default-constructed protection is itself expected back
    // as switched on.
    sheet.protection.allowsFormattingCells = true;

    razad::Hyperlink external;
    external.target = "https://example.com/report?id=1&x=2";
    razad::Hyperlink internal;
    // An internal target is a place in the workbook and comes back as a location, with no address.
    // The external one comes back the other way round, as an address with no location.
    internal.target = "'Q1 Data'!A1";
    internal.isInternal = true;
    sheet.setCell(razad::Cell(CellValue::text("web"), razad::CellStyle::standard(), external), 5, 1);
    sheet.setCell(razad::Cell(CellValue::text("top"), razad::CellStyle::standard(), internal), 6, 1);
    sheet.pageMargins.left = 0.5;
    sheet.pageMargins.top = 1.25;
    sheet.printOptions.gridLines = true;
    sheet.printOptions.horizontalCentered = true;
    // &C opens the centre section and &P is the page number. openpyxl splits off the section code,
    // which is why the dump is expected to hold just "Page &P".
    sheet.headerFooter.oddFooter = "&CPage &P";
    return sheet;
}

// One cell per kind of value, and the formulas whose cached values other
// programs show.
razad::Sheet valueSheet() {
    razad::Sheet sheet("Values");
    // The outer spaces are part of the value, and XML readers may drop them unless the text is
    // marked to preserve space. The ampersand checks escaping in the same cell.
    sheet.setValue(CellValue::text(" lead & trail "), "A1");
    // Neither run has a font, and other programs are expected to see the joined text "rich text".
    sheet.setValue(CellValue::richText({{"rich", std::nullopt, std::nullopt}, {" text", std::nullopt, std::nullopt}}),
                   "A2");
    sheet.setValue(CellValue::integer(-42), "A3");
    sheet.setValue(CellValue::number(*razad::Decimal::parse("1234.5")), "A4");
    sheet.setValue(CellValue::boolean(true), "A5");
    // This is the first day after the 29 February 1900 that Excel's calendar wrongly includes. Its
    // serial is 61; a writer that left out the extra day would store 60 and the date would read
    // back wrong.
    sheet.setValue(CellValue::date(razad::CivilDate{1900, 3, 1}), "A6");
    sheet.setValue(CellValue::time({12, 0, 0, 0}), "A7");
    sheet.setValue(CellValue::error("#DIV/0!"), "A8");
    // openpyxl does not calculate, so the cached value has to be in the file for a data read to
    // find it. It agrees with A3: -42 * 2 = -84.
    sheet.setValue(CellValue::formula("A3*2", razad::SheetFormat::xlsx, CellValue::integer(-84)), "B1");
    sheet.setValue(CellValue::formula("\"x\"", razad::SheetFormat::xlsx, CellValue::text("x")), "B2");
    sheet.setValue(CellValue::formula("ROW(C1:C3)", razad::SheetFormat::xlsx, CellValue::integer(1)), "C1");
    // The range of an array formula is held apart from the cell, keyed by the row and column of
    // its first cell: {1, 3} is C1. Without this entry C1 would hold an ordinary formula and not
    // span three rows.
    sheet.modifyPrimaryTable([](razad::Table& t) { t.arrayFormulas[{1, 3}] = *razad::CellRange::fromA1("C1:C3"); });
    razad::Font rubyFont;
    rubyFont.name = "Meiryo";
    // The span 0 to 2 counts characters, not bytes: the text it covers has two characters in six
    // UTF-8 bytes. The reading must stay out of the cell's value, and the dump expects A9 to hold
    // the two characters alone.
    const razad::PhoneticText guide{{{"\xE3\x81\xA8\xE3\x81\x86\xE3\x81\x8D\xE3\x82\x87\xE3\x81\x86", 0, 2}},
                                    razad::PhoneticText::Kind::hiragana,
                                    razad::PhoneticText::Alignment::left,
                                    rubyFont};
    razad::Cell tokyo(CellValue::text("\xE6\x9D\xB1\xE4\xBA\xAC"));  // Tokyo, with its reading
    tokyo.setPhonetic(guide);
    sheet.setCell(tokyo, 9, 1);
    return sheet;
}

// Constructing one builds both sheets, writes the package and leaves its path in file, so a test
// needs no further set-up. The source passed to the writer holds pointers to these members, which
// are initialised before the constructor body runs.
struct Written {
    razad::Sheet sheet = featureSheet();
    razad::Sheet values = valueSheet();
    razad::DocumentProperties metadata;
    razad::CustomDocumentProperties custom{{"Project", razad::CustomDocumentProperty::Value::text("Orvel")},
                                           {"Big", razad::CustomDocumentProperty::Value::integer(5'000'000'000)}};
    std::map<std::string, std::string> names;
    std::filesystem::path file;

    Written() {
        metadata.title = "Quarterly & more";
        metadata.creator = "Tester";
        // The name belongs to the sheet and its formula gives no sheet. The writer has to add the
        // quoted sheet name and the sheet's index.
        sheet.definedNames["Sales"] = "$B$2:$B$3";
        WorkbookWriter::PackageSource source;
        // The order sets the sheet indexes: the feature sheet comes first, which is why its
        // defined name is expected with localSheetId 0.
        source.sheets = {&sheet, &values};
        source.metadata = &metadata;
        source.customProperties = &custom;
        const auto result = WorkbookWriter::writePackage(source, false, {});
        file = writeFile(scratchFolder() / "features.xlsx", result.data);
        keepForInspection(file);
    }
};

// Runs the openpyxl script on the package and returns what it prints. A non-zero exit status is
// turned into a "refused: " prefix, which the caller tests for before it looks for any feature.
std::string features(const std::filesystem::path& file) {
    const auto result =
        runCommand(std::string(OB_PYTHON " ") + OB_OPENPYXL_FEATURES + " '" + file.string() + "'");
    return result.status == 0 ? result.output : "refused: " + result.output;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads a whole file and unpacks one named part as text. Both .xlsx and .ods files are zip
// archives, so the same helper serves the written package and LibreOffice's result.
std::string entry(const std::filesystem::path& file, const std::string& name) {
    // Binary mode keeps the platform from translating line ends, which would corrupt the archive.
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto archive = razad::ZipArchive::open(razad::copyBytes(razad::asBytes(data)));
    const auto bytes = archive.extract(name);
    return std::string(bytes.begin(), bytes.end());
}

TEST(XlsxWorksheetRoundTrip, OpenpyxlReadsBackEveryFeature) {
    OB_REQUIRE_PEER(haveProgram(OB_PYTHON), OB_PYTHON " with openpyxl");
    const Written written;
    EXPECT_EQ(packageProblems(written.file), std::vector<std::string>{});
    const std::string dump = features(written.file);
    // Stopping here gives one clear failure. Going on would report every expected piece as missing
    // from an error message.
    ASSERT_FALSE(dump.starts_with("refused")) << dump;
    // These are literal pieces of the script's JSON output, found by substring search. The order
    // of keys and the spacing therefore count, and a change to how the script prints breaks them.
    const char* expected[] = {
        // validations: quoted choices and a two-line prompt come back as written
        R"("formula1": "\"Yes,No\"")",
        R"("prompt": "First line\nsecond line")",
        R"("formula1": "1", "formula2": "10")",
        // the sheet's filter with its values and sort state
        R"("autoFilter": {"columns": [{"blank": false, "colId": 0, "values": ["North"]}], "ref": "A1:B3", "sort": {"conditions": [["B2:B3", true]], "ref": "A2:B3"}})",
        // conditional formats: ranges, kinds, renumbered priorities, a dxf
        R"("sqref": "B2:B3")",
        R"("dxfId": 0, "formula": ["100"], "operator": "greaterThan", "priority": 1, "type": "cellIs")",
        R"("priority": 2, "type": "colorScale")",
        // the table, its filter and columns
        R"("columns": ["Kind", "Qty"], "displayName": "Stock", "name": "Stock", "ref": "D1:E2")",
        R"("freezePanes": "B2")",
        R"("merged": ["H1:I2"])",
        R"("A": [20.5, false])",
        R"("C": [13.0, true])",
        R"("formatCells": false, "objects": false, "selectLockedCells": false, "sheet": true, "sort": true)",
        R"(["A5", "https://example.com/report?id=1&x=2", null])",
        R"(["A6", null, "'Q1 Data'!A1"])",
        R"("title": "Quarterly & more")",
        R"("creator": "Tester")",
        R"("Big": ["i8", "5000000000"])",
        R"("Project": ["lpwstr", "Orvel"])",
        R"("margins": [0.5, 1.25, 0.5])",
        R"("printOptions": [true, true])",
        R"("oddFooter": "Page &P")",
        // cell values as written, formulas as their text and, read for data, their cached values
        R"x("cells": {"A1": " lead & trail ", "A2": "rich text", "A3": -42, "A4": 1234.5, "A5": true, "A6": "1900-03-01 00:00:00", "A7": "12:00:00", "A8": "#DIV/0!", "A9": "\u6771\u4eac", "B1": "=A3*2", "B2": "=\"x\"", "C1": "=ROW(C1:C3)"})x",
        R"x("cached": {"A1": " lead & trail ", "A2": "rich text", "A3": -42, "A4": 1234.5, "A5": true, "A6": "1900-03-01 00:00:00", "A7": "12:00:00", "A8": "#DIV/0!", "A9": "\u6771\u4eac", "B1": -84, "B2": "x", "C1": 1})x",
        R"("warnings": [])",
    };
    // A missing piece does not end the loop, so one run names all that are absent.
    for (const char* part : expected) EXPECT_TRUE(contains(dump, part)) << part << "\n in " << dump;
}

// The table carries xr:uid, and a prefix with no declaration makes a part that namespace-aware
// parsers refuse. The test looks for the declaration and then parses the whole part.
TEST(XlsxWorksheetRoundTrip, TablePartsBindTheNamespacesOfTheirKeptAttributes) {
    const Written written;
    const std::string table = entry(written.file, "xl/tables/table1.xml");
    EXPECT_TRUE(contains(table, "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\""))
        << table;
    EXPECT_TRUE(contains(table, "mc:Ignorable=\"xr xr3\"")) << table;
    EXPECT_EQ(xmlProblem(table), std::nullopt);
    const std::string workbook = entry(written.file, "xl/workbook.xml");
    // The sheet stored "$B$2:$B$3"; the written name must add the quoted sheet and the scope
    // index.
    EXPECT_TRUE(contains(workbook, "localSheetId=\"0\">'Q1 Data'!$B$2:$B$3</definedName>")) << workbook;
}

// LibreOffice converts the package to OpenDocument; its content shows what it took.
TEST(XlsxWorksheetRoundTrip, LibreOfficeKeepsValidationsFiltersFormatsTablesAndProperties) {
    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    const Written written;
    const auto folder = written.file.parent_path();
    // HOME and the profile folder both point into the scratch folder, so the user's own
    // LibreOffice settings play no part. After 120 seconds timeout ends the program with a
    // non-zero status, which the next check turns into a failure.
    const auto result = runCommand("cd '" + folder.string() + "' && HOME='" + folder.string() +
                                   "' timeout 120 soffice -env:UserInstallation=file://" + folder.string() +
                                   "/profile --headless --convert-to ods --outdir out features.xlsx");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string content = entry(folder / "out" / "features.ods", "content.xml");
    const std::string meta = entry(folder / "out" / "features.ods", "meta.xml");
    EXPECT_TRUE(contains(content, "<table:content-validation")) << "validations";
    EXPECT_TRUE(contains(content, "<text:p>First line</text:p><text:p>second line</text:p>")) << "two-line prompt";
    EXPECT_TRUE(contains(content, "table:condition=\"of:cell-content-is-in-list(&quot;Yes&quot;;&quot;No&quot;)\"") ||
                contains(content, "cell-content-is-in-list"))
        << "list validation";
    EXPECT_TRUE(contains(content, "table:name=\"Stock\"")) << "table as database range";
    // An apostrophe inside an attribute may be written plainly or as &apos;. Both mean the same in
    // XML, so either spelling passes.
    EXPECT_TRUE(contains(content, "table:target-range-address=\"'Q1 Data'.A1:'Q1 Data'.B3\"") ||
                contains(content, "table:target-range-address=\"&apos;Q1 Data&apos;.A1:&apos;Q1 Data&apos;.B3\""))
        << "sheet filter";
    EXPECT_TRUE(contains(content, "<table:filter-condition")) << "filter criteria";
    EXPECT_TRUE(contains(content, "<calcext:conditional-format")) << "conditional formats";
    EXPECT_TRUE(contains(content, "<calcext:color-scale")) << "colour scale";
    // OpenDocument collapses white space at the start of a paragraph, so a kept leading space
    // shows up as a text:s element. The single trailing space stays a plain character.
    EXPECT_TRUE(contains(content, "<text:p><text:s/>lead &amp; trail </text:p>")) << "spaces kept";
    EXPECT_TRUE(contains(content, "table:formula=\"of:=[.A3]*2\" office:value-type=\"float\" office:value=\"-84\""))
        << "a formula with its cached value";
    // The three spanned rows show that C1:C3 was taken as one array formula and not as a single
    // cell.
    EXPECT_TRUE(contains(content, "table:number-matrix-rows-spanned=\"3\" table:formula=\"of:=ROW([.C1:.C3])\""))
        << "an array formula over its range";
    EXPECT_TRUE(contains(meta, "<dc:title>Quarterly &amp; more</dc:title>")) << meta;
    EXPECT_TRUE(contains(meta, "meta:name=\"Project\"")) << meta;
}

}  // namespace
