/*
 * Builds small workbooks, writes them as XLSX packages, then reopens the bytes as a ZIP archive
 * and compares part text, entry order, warnings and errors with literal expectations. Two routes
 * lead into the writer. Book gathers loose fields and hands writePackage a source of pointers into
 * itself, while razad::Workbook goes through writeWorkbookPackage or writeWorkbookPackageFile, the
 * route on which overlong sheet names are shortened rather than refused. Parts kept from an
 * earlier read are imitated by filling the preserved store by hand. The later tests pass packages
 * to outside programs or an XML check instead of comparing strings. No workbook is shared between
 * tests.
 */
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/Writing/ThemePart.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "WritingTestSupport.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

using namespace sheetxlsx;
using namespace sheetxlsx::WorkbookWriter;
using namespace sheetxlsx::writingtest;
using razad::CellValue;

namespace {

// The fields of a workbook the package writer reads, owned here.
struct Book {
    // Owned here, while source() hands out the address of each element. Adding or removing sheets
    // can move the elements, so a PackageSource taken earlier must not be used afterwards.
    std::vector<razad::Sheet> sheets;
    razad::DocumentProperties metadata;
    razad::CustomDocumentProperties custom;
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
    std::map<std::string, std::string> definedNames;
    razad::CalculationSettings calculation;
    std::vector<std::string> indexedColors;
    // Empty by default, in which case the writer emits its own default theme part; a value makes
    // it write or copy a theme instead.
    std::optional<razad::Theme> theme;
    razad::WorkbookProtection protection;
    // Starts with the normal style rather than empty, so a Book that sets no styles still hands
    // the writer one named style.
    std::vector<razad::NamedStyle> namedStyles{razad::NamedStyle::normal()};
    std::vector<razad::DifferentialStyle> differentialStyles;
    razad::PreservationStore preserved;
    // Zero-based position in sheets, unlike the sheetId attributes in the written workbook part,
    // which start at 1.
    std::int64_t active = 0;

    // Without an argument there is one sheet, "Sheet1". An explicitly empty vector gives a book
    // with no sheets, which is how the refusal of such a workbook is reached.
    explicit Book(std::vector<std::string> names = {"Sheet1"}) {
        for (auto& name : names) sheets.emplace_back(std::move(name));
    }
    // Fills a view of this Book: apart from the epoch and the active index, the fields are passed
    // by address. The result is valid only while the Book lives and its sheets vector keeps its
    // elements in place.
    PackageSource source() const {
        PackageSource s;
        for (const auto& sheet : sheets) s.sheets.push_back(&sheet);
        s.metadata = &metadata;
        s.customProperties = &custom;
        s.epoch = epoch;
        s.definedNames = &definedNames;
        s.calculationSettings = &calculation;
        s.indexedColors = &indexedColors;
        s.theme = &theme;
        s.protection = &protection;
        s.namedStyles = &namedStyles;
        s.differentialStyles = &differentialStyles;
        s.preserved = &preserved;
        s.activeSheetIndex = active;
        return s;
    }
    // Takes a new source() on every call, so a test can write, change a field and write again, and
    // the second result reflects the change. The temporary source lives until writePackage
    // returns.
    razad::WriteResult write(bool macroEnabled = false) const { return writePackage(source(), macroEnabled, {}); }
};

razad::ZipArchive archiveOf(const razad::WriteResult& result) { return razad::ZipArchive::open(result.data); }

// Builds the string from the whole byte range, so zero bytes inside a part survive and the
// comparison covers its full length.
std::string text(const razad::ZipArchive& archive, const std::string& name) {
    const auto bytes = archive.extract(name);
    return std::string(bytes.begin(), bytes.end());
}

// Makes a kept part out of literal text. The content need not be valid for the path it is stored
// under, as the tests only look at whether the part is carried over, dropped or replaced.
razad::OpaquePart plain(std::string_view text) { return razad::OpaquePart::bytes(razad::copyBytes(razad::asBytes(text))); }

// Pins the smallest package: no text cells, no custom properties, no kept parts. Most other tests
// check how one added feature changes this baseline.
TEST(PackageWriter, ANewOneSheetWorkbookHasTheNineFixedEntriesInOrder) {
    Book book;
    const auto result = book.write();
    const auto archive = archiveOf(result);
    // Comparing the complete list catches a missing entry, an extra one and a changed order at
    // once. Other tests rely on these positions, such as index 8 for the entry after the theme.
    EXPECT_EQ(archive.names(),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                        "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                        "xl/theme/theme1.xml", "xl/styles.xml"}));
    // Common prefix of the relationship types below. The core-properties type lies under the
    // package namespace instead, so it is spelled out in full.
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    EXPECT_EQ(text(archive, "_rels/.rels"),
              std::string(xmlDeclaration) +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" Type=\"" + r + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                  "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
                  "metadata/core-properties\" Target=\"docProps/core.xml\"/>"
                  "<Relationship Id=\"rId3\" Type=\"" + r + "/extended-properties\" Target=\"docProps/app.xml\"/>"
                  "</Relationships>");
    EXPECT_EQ(text(archive, "docProps/app.xml"),
              std::string(xmlDeclaration) +
                  "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                  "<Application>Gridwell</Application><AppVersion>2.1</AppVersion></Properties>");
    // Ids do not follow the order of the list: with one sheet, the sheet has rId1, styles rId2 and
    // theme rId3, yet the theme is listed before the styles. The exact comparison fixes both the
    // numbers and the order.
    EXPECT_EQ(text(archive, "xl/_rels/workbook.xml.rels"),
              std::string(xmlDeclaration) +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId3\" Type=\"" + r + "/theme\" Target=\"theme/theme1.xml\"/>"
                  "<Relationship Id=\"rId2\" Type=\"" + r + "/styles\" Target=\"styles.xml\"/></Relationships>");
    const std::string types = text(archive, "[Content_Types].xml");
    // One search string spans the two defaults and the start of the first override, so it also
    // proves that nothing stands between them and that docProps/app.xml is the first override.
    EXPECT_NE(types.find("<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                         "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<Override PartName=\"/docProps/app.xml\""),
              std::string::npos)
        << types;
    // Without text cells the shared strings part is left out altogether, and so must its content
    // type be.
    EXPECT_EQ(types.find("sharedStrings"), std::string::npos);
    EXPECT_EQ(text(archive, "xl/theme/theme1.xml"), std::string(xmlDeclaration) + defaultThemePartText());
    // An ordinary workbook must be written silently; a warning here would mean the writer reports
    // a loss where nothing was lost.
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_FALSE(result.suggestion);
}

// A custom property adds one part and one package relationship. The part goes in at index 1,
// between the content types and _rels/.rels, which moves the later entries down by one.
TEST(PackageWriter, CustomPropertiesComeSecondWithAFourthRelationship) {
    Book book;
    book.custom.set("Project", razad::CustomDocumentProperty::Value::text("Orvel"));
    const auto archive = archiveOf(book.write());
    // Stops the test before names()[1] and names()[2] are read from a list that is too short.
    ASSERT_GE(archive.names().size(), 3u);
    EXPECT_EQ(archive.names()[1], "docProps/custom.xml");
    EXPECT_EQ(archive.names()[2], "_rels/.rels");
    // The three fixed package relationships hold rId1 to rId3, so the optional one is numbered
    // rId4 and leaves their ids unchanged.
    EXPECT_NE(text(archive, "_rels/.rels").find("<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/"
                                                 "officeDocument/2006/relationships/custom-properties\" "
                                                 "Target=\"docProps/custom.xml\"/>"),
              std::string::npos);
    EXPECT_NE(text(archive, "[Content_Types].xml").find("<Override PartName=\"/docProps/custom.xml\""),
              std::string::npos);
}

TEST(PackageWriter, AWorkbookWithoutSheetsIsRefused) {
    // The empty vector has to be passed explicitly, because the default argument would create
    // "Sheet1".
    Book book(std::vector<std::string>{});
    try {
        book.write();
        // Reached only if write() returns. FAIL records the failure and leaves the test; the
        // handler below then checks the exact message of the expected error.
        FAIL() << "a workbook without sheets was written";
    } catch (const razad::SheetError& error) {
        EXPECT_EQ(error.message(), "invalid workbook: a workbook needs at least one sheet");
    }
}

// A cell past column XFD or row 1,048,576 has no place in the format (one
// reader drops it, another refuses the file): the write is refused, naming
// the first such cell of the first sheet that has one, and no file is made.
TEST(PackageWriter, ACellPastTheGridIsRefusedByName) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> cells;  // row, column on the second sheet
        std::string message;
    };
    // The cells are set out of order on purpose. In the first case column 20,000 is set before
    // 16,385, yet XFE1 is named, as 16,385 is the first column after XFD (24*676 + 6*26 + 4 =
    // 16,384). In the last case XFT2 is named although rows 3 and 1,048,577 were set earlier: the
    // search goes by row, then column, not by insertion.
    const Case cases[] = {
        {"a column past XFD", {{1, 1}, {1, 16'384}, {1, 20'000}, {1, 16'385}},
         "invalid workbook: cell XFE1 of sheet \"Wide\" lies past column XFD, the last of the 16384 columns this "
         "format holds"},
        {"a row past the last", {{1'048'576, 1}, {1'048'577, 2}, {2'000'000, 1}},
         "invalid workbook: cell B1048577 of sheet \"Wide\" lies past row 1048576, the last this format holds"},
        {"the first row by row", {{3, 16'390}, {1'048'577, 1}, {2, 16'400}},
         "invalid workbook: cell XFT2 of sheet \"Wide\" lies past column XFD, the last of the 16384 columns this "
         "format holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        razad::Workbook workbook(std::vector<razad::Sheet>{razad::Sheet("Fits"), razad::Sheet("Wide")});
        // The first sheet fills the very last permitted cell, so it must pass the check. The error
        // then has to name "Wide", which shows that the limits are inclusive and that later sheets
        // are looked at too.
        workbook.sheets.modify(0, [](razad::Sheet& sheet) { sheet.setValue(CellValue::integer(1), 1'048'576, 16'384); });
        workbook.sheets.modify(1, [&](razad::Sheet& sheet) {
            for (const auto& [row, column] : c.cells) sheet.setValue(CellValue::integer(row), row, column);
        });
        // The same workbook is tried on both routes, first in memory, where kind and message are
        // compared, and then into a file, where only the throw and the absence of the file are
        // checked.
        try {
            writeWorkbookPackage(workbook, false, {});
            ADD_FAILURE() << "a cell past the grid was written";
        } catch (const razad::SheetError& error) {
            EXPECT_EQ(error.kind(), razad::SheetError::Kind::invalidWorkbook);
            EXPECT_EQ(error.message(), c.message);
        }
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "past-grid-test.xlsx";
        // Clears what an earlier run or case may have left at this fixed path; otherwise the
        // existence check below could fail for a file this call did not create.
        std::filesystem::remove(path);
        EXPECT_THROW(writeWorkbookPackageFile(workbook, false, {}, path), razad::SheetError);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The last cell of the grid is written.
    razad::Workbook corner(std::vector<razad::Sheet>{razad::Sheet("Corner")});
    corner.sheets.modify(0, [](razad::Sheet& sheet) { sheet.setValue(CellValue::integer(7), 1'048'576, 16'384); });
    const std::string sheet = text(archiveOf(writeWorkbookPackage(corner, false, {})), "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<c r=\"XFD1048576\"><v>7</v></c>"), std::string::npos) << sheet;
}

// Follows a whole Workbook, rather than a Book, into its parts: sheet order, active tab, a defined
// name, the title and a text cell on the second sheet.
TEST(PackageWriter, AWorkbookIsWrittenWithItsSheetsActiveTabAndRecords) {
    razad::Workbook workbook(std::vector<razad::Sheet>{razad::Sheet("Plan"), razad::Sheet("Actuals")});
    // Arguments are value, row, column, so 2, 3 is cell C2, the cell that the defined name below
    // refers to and that is searched for in sheet2.xml.
    workbook.sheets.modify(1, [](razad::Sheet& sheet) { sheet.setValue(CellValue::text("spent"), 2, 3); });
    workbook.setActiveSheetIndex(1);
    workbook.metadata.title = "Budget";
    workbook.definedNames["Total"] = "Actuals!$C$2";
    const auto archive = archiveOf(writeWorkbookPackage(workbook, false, {}));
    const std::string book = text(archive, "xl/workbook.xml");
    // The search string runs from bookViews to definedNames without a gap, so it checks the order
    // of these elements as well. activeTab is zero-based, so 1 selects "Actuals", whose sheetId is
    // 2.
    EXPECT_NE(book.find("<bookViews><workbookView activeTab=\"1\"/></bookViews><sheets><sheet name=\"Plan\" "
                        "sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Actuals\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                        "<definedNames><definedName name=\"Total\">Actuals!$C$2</definedName></definedNames>"),
              std::string::npos)
        << book;
    EXPECT_NE(text(archive, "docProps/core.xml").find("<dc:title>Budget</dc:title>"), std::string::npos);
    // The cell holds an index instead of its text: "spent" is the only text in the workbook, so it
    // is entry 0 of the shared strings.
    EXPECT_NE(text(archive, "xl/worksheets/sheet2.xml").find("<c r=\"C2\" t=\"s\"><v>0</v></c>"), std::string::npos);

    // The macro flag is true here, so the refusal of a workbook without sheets is also covered for
    // macro-enabled output.
    EXPECT_THROW(writeWorkbookPackage(razad::Workbook(std::vector<razad::Sheet>{}), true, {}), razad::SheetError);
}

// A name past the format's 31 characters is cut by a rename that formulas
// and names follow; a cut name already taken is numbered.
TEST(PackageWriter, SheetNamesLongerThanTheFormatHoldsAreShortenedWithAWarning) {
    const std::string longName = "Quarterly results by region and month";  // 37 characters
    // Has the same first 31 characters as longName, so cutting both gives a clash. The second is
    // resolved by dropping one more character and adding a digit: 30 characters plus "2" is again
    // 31.
    const std::string sibling = "Quarterly results by region and week";
    razad::Workbook workbook(
        std::vector<razad::Sheet>{razad::Sheet(longName), razad::Sheet(sibling), razad::Sheet("Sum")});
    // The formula on the third sheet refers to both long names, so the check on sheet3.xml shows
    // that the plain cut and the numbered name are both carried into formulas.
    workbook.sheets.modify(2, [&](razad::Sheet& sheet) {
        sheet.setValue(CellValue::formula("'" + longName + "'!A1+'" + sibling + "'!A1", razad::SheetFormat::xlsx), "A1");
    });
    workbook.definedNames["First"] = "'" + longName + "'!$A$1";
    const auto result = writeWorkbookPackage(workbook, false, {});
    // Guards the two indexed reads below. The bound is a minimum, so further warnings would not
    // fail the test.
    ASSERT_GE(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0].message,
              "sheet \"" + longName + "\" is written as \"Quarterly results by region and\": this format holds at "
              "most 31 characters in a sheet name; the formulas and names of the workbook follow the new name");
    // The warning's sheet field carries the shortened name, the one a user finds in the written
    // file, not the name in the model.
    EXPECT_EQ(result.warnings[1].sheet, "Quarterly results by region an2");
    const auto archive = archiveOf(result);
    const std::string book = text(archive, "xl/workbook.xml");
    EXPECT_NE(book.find("<sheet name=\"Quarterly results by region and\" sheetId=\"1\""), std::string::npos) << book;
    EXPECT_NE(book.find("<sheet name=\"Quarterly results by region an2\" sheetId=\"2\""), std::string::npos) << book;
    EXPECT_NE(book.find("<definedName name=\"First\">'Quarterly results by region and'!$A$1</definedName>"),
              std::string::npos)
        << book;
    EXPECT_NE(text(archive, "xl/worksheets/sheet3.xml")
                  .find("<f>'Quarterly results by region and'!A1+'Quarterly results by region an2'!A1</f>"),
              std::string::npos);
    EXPECT_EQ(workbook.sheets[0].name, longName);  // the workbook itself is untouched

    // A caller that hands the sheets over directly is refused instead.
    Book direct({longName});
    EXPECT_THROW(direct.write(), razad::SheetError);
}

// Written into a file, the package has the bytes it has in memory (and as
// many warnings), and is never held whole: the peak grows by the compressor's
// blocks in flight, not by the package.
TEST(PackageWriter, AFileGetsTheBytesOfTheWriteInMemoryWithoutHoldingThemAll) {
    const std::string longName = "Quarterly results by region and month";
    razad::Workbook workbook(std::vector<razad::Sheet>{razad::Sheet(longName), razad::Sheet("Texts")});
    // A fixed seed makes mt19937 give the same sequence on every run, so the size and content of
    // the package stay the same.
    std::mt19937 random(3);
    // This sheet brings variety rather than size: its long name causes a warning, its texts repeat
    // from at most 500 different values over 2,000 rows, and its hyperlink adds an external
    // target.
    workbook.sheets.modify(0, [&](razad::Sheet& sheet) {
        for (int row = 1; row <= 2'000; ++row) {
            sheet.setValue(CellValue::integer(row), row, 1);
            sheet.setValue(CellValue::text("item " + std::to_string(random() % 500)), row, 2);
        }
        razad::Cell linked(CellValue::text("report"));
        razad::Hyperlink link;
        link.target = "https://example.org/report";
        linked.setHyperlink(link);
        sheet.setCell(std::move(linked), 1, 3);
    });
    // About 16 MB of package: texts of letters and digits deflate to three quarters.
    workbook.sheets.modify(1, [&](razad::Sheet& sheet) {
        // 62 equally likely characters carry just under 6 bits each, so deflate cannot get far
        // below three quarters. 14,000 rows of 1,500 characters are 21,000,000 bytes, or roughly
        // 15.7 million compressed, just above the 15,000,000 demanded below.
        const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int row = 1; row <= 14'000; ++row) {
            std::string text(1'500, ' ');
            for (char& c : text) c = alphabet[random() % alphabet.size()];
            sheet.setValue(CellValue::text(std::move(text)), row, 1);
        }
    });
    // Each write in a child whose peak is measured, the package left in a file.
    const auto streamed = scratchFolder() / "streamed.xlsx";
    const auto held = scratchFolder() / "held.xlsx";
    // The number returned by the inner lambda arrives as toFile->value. A result that carries
    // package bytes gives -1, which no warning count can equal, so the comparison with
    // inMemory->value checks two things at once.
    const auto toFile = peakGrowthOf([&] {
        return [&] {
            const razad::WriteResult result = writeWorkbookPackageFile(workbook, false, {}, streamed);
            return result.data.empty() ? long(result.warnings.size()) : -1L;
        };
    });
    // The package is saved from the returned bytes, so the two routes can be compared as files
    // after both measurements are done.
    const auto inMemory = peakGrowthOf([&] {
        return [&] {
            const razad::WriteResult result = writeWorkbookPackage(workbook, false, {});
            writeFile(held, result.data);
            return long(result.warnings.size());
        };
    });
    // Both measurements must have produced a value before they are dereferenced below.
    ASSERT_TRUE(toFile && inMemory);
    EXPECT_EQ(toFile->value, inMemory->value) << "-1: the file's result carries data";
    const auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return razad::Bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    };
    const razad::Bytes written = bytesOf(streamed);
    // Keeps the memory comparison meaningful: with a small package the difference would vanish in
    // allocator noise. The margin asked for below is half the package in KB, for 15,700,000 bytes
    // about 7,666 KB, which leaves the other half for variation between the two runs.
    ASSERT_GT(written.size(), 15'000'000u);
    // Compared inside EXPECT_TRUE so that a mismatch prints the message rather than megabytes of
    // bytes, as EXPECT_EQ would attempt.
    EXPECT_TRUE(written == bytesOf(held)) << "the file differs from the package in memory";
    // Both grow by what the compressor and the allocator take; the package
    // held in memory adds its size on top.
    EXPECT_LT(toFile->grownKB + long(written.size() / 1024 / 2), inMemory->grownKB)
        << "into a file " << toFile->grownKB << " KB, in memory " << inMemory->grownKB << " KB, for a package of "
        << written.size() << " bytes";
}

// A single text cell adds the shared strings part. It goes in after the theme at index 8 and moves
// the styles from 8 to 9; its relationship takes rId4, after the sheet, styles and theme, so their
// ids stay as they were.
TEST(PackageWriter, TextValuesBringTheSharedStringsPart) {
    Book book;
    book.sheets[0].setValue(CellValue::text("hello"), 1, 1);
    const auto archive = archiveOf(book.write());
    EXPECT_EQ(archive.names()[8], "xl/sharedStrings.xml");
    EXPECT_EQ(archive.names()[9], "xl/styles.xml");
    EXPECT_NE(text(archive, "xl/_rels/workbook.xml.rels")
                  .find("<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"),
              std::string::npos);
}

TEST(PackageWriter, PartsKeptFromAnotherFormatAreDroppedWithOneWarning) {
    Book book;
    // The kept parts count as coming from an ODS file. It is this format, not the paths or
    // contents of the parts, that stops them from being carried over.
    book.preserved.sourceFormat = razad::SheetFormat::ods;
    book.preserved.parts = {{"Pictures/a.png", plain("png")}, {"Basic/Module1.xml", plain("x")},
                            {"settings.xml", plain("<s/>")}};
    const auto result = book.write();
    // Three parts, one warning: the loss is summed up with a count instead of being reported part
    // by part.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(result.warnings[0].message.starts_with(
        "3 part(s) preserved from the ods file cannot be carried into XLSX"))
        << result.warnings[0].message;
    EXPECT_EQ(result.warnings[0].kind, razad::ConversionWarning::Kind::dropped);
    EXPECT_EQ(result.warnings[0].subject, razad::ConversionWarning::Subject::objects);
    // Nine is the size of the baseline package, so none of the three parts got in.
    EXPECT_EQ(archiveOf(result).names().size(), 9u);
}

// Imitates a book read from an .xlsm file. Next to the macro parts it holds entries that have to
// be filtered out: a relationship and an override whose parts are not in the store, and a default
// for "xml" that conflicts with the writer's own. The two macro tests write the same book with the
// flag off and on.
Book macroBook() {
    Book book;
    auto& store = book.preserved;
    store.sourceFormat = razad::SheetFormat::xlsm;
    store.parts = {{"xl/vbaProject.bin", plain("VBA")}, {"xl/vbaProjectSignature.bin", plain("SIG")},
                   {"customXml/item1.xml", plain("<item/>")}};
    // The last field is the target mode. rId9 points to a part that is not in the store, while
    // rId10 is External, so its target is not expected among the parts. rId10 also sets the
    // highest number in use, so generated ids start at rId11.
    store.relationships["xl/workbook.xml"] = {
        {"rId7", "http://schemas.microsoft.com/office/2006/relationships/vbaProject", "vbaProject.bin", std::nullopt},
        {"rId8", "http://schemas.microsoft.com/office/2006/relationships/vbaProjectSignature",
         "vbaProjectSignature.bin", std::nullopt},
        {"rId9", "http://example.com/gone", "missing.xml", std::nullopt},
        {"rId10", "http://example.com/link", "http://example.com/", "External"}};
    store.relationships["_rels/.rels"] = {
        {"rId5", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml",
         "customXml/item1.xml", std::nullopt}};
    // "xml" is deliberately given another type here; the output must still declare application/xml
    // for it. "bin" has no such conflict and is carried over.
    store.contentTypeDefaults = {{"bin", "application/vnd.ms-office.vbaProject"}, {"xml", "text/xml"}};
    store.contentTypeOverrides = {{"customXml/item1.xml", "application/xml"},
                                  {"xl/gone.xml", "application/x-gone"}};
    // Gives the sheet the path, relationship id and sheet id of its source, as a read would, so
    // that it keeps rId1 beside the kept relationships.
    book.sheets[0].preserved.partPath = "xl/worksheets/sheet1.xml";
    book.sheets[0].preserved.relationshipId = "rId1";
    book.sheets[0].preserved.sheetId = 1;
    return book;
}

TEST(PackageWriter, AMacroProjectIsDroppedFromXlsxWithOneWarning) {
    const auto result = macroBook().write(false);
    // The project and its signature are two parts, but their loss is one event for the user and is
    // reported once.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].message,
              "VBA project dropped: macros cannot be kept in .xlsx (write .xlsm to keep them)");
    EXPECT_EQ(result.warnings[0].subject, razad::ConversionWarning::Subject::macros);
    // The result does more than warn: it suggests the format that would keep the macros.
    ASSERT_TRUE(result.suggestion);
    EXPECT_EQ(result.suggestion->format, razad::SheetFormat::xlsm);
    const auto archive = archiveOf(result);
    EXPECT_FALSE(archive.entry("xl/vbaProject.bin"));
    EXPECT_FALSE(archive.entry("xl/vbaProjectSignature.bin"));
    const std::string rels = text(archive, "xl/_rels/workbook.xml.rels");
    // The relationships must go together with their parts, or the package would point to entries
    // it does not contain. The search text is the start of both names, so it covers the project
    // and the signature.
    EXPECT_EQ(rels.find("vbaProject"), std::string::npos) << rels;
    EXPECT_EQ(rels.find("missing.xml"), std::string::npos) << rels;
    // The external link stays even in .xlsx, as its target lies outside the package and does not
    // depend on a part being present.
    EXPECT_NE(rels.find("TargetMode=\"External\""), std::string::npos) << rels;
    EXPECT_NE(text(archive, "[Content_Types].xml").find("spreadsheetml.sheet.main+xml"), std::string::npos);
}

TEST(PackageWriter, AMacroProjectIsKeptInXlsmWithItsRelationshipsAndContentTypes) {
    const auto result = macroBook().write(true);
    // With the macro flag set nothing is lost, so no warning is expected, even though the dangling
    // relationship and override are left out.
    EXPECT_TRUE(result.warnings.empty());
    const auto archive = archiveOf(result);
    EXPECT_EQ(text(archive, "xl/vbaProject.bin"), "VBA");
    EXPECT_EQ(text(archive, "xl/vbaProjectSignature.bin"), "SIG");
    const std::string rels = text(archive, "xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("<Relationship Id=\"rId7\" Type=\"http://schemas.microsoft.com/office/2006/relationships/"
                        "vbaProject\" Target=\"vbaProject.bin\"/>"),
              std::string::npos)
        << rels;
    // New ids continue after the highest kept number.
    EXPECT_NE(rels.find("<Relationship Id=\"rId11\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/styles\""),
              std::string::npos)
        << rels;
    const std::string types = text(archive, "[Content_Types].xml");
    // The kept "bin" default comes directly before the "rels" default, so the extensions are
    // merged into one list instead of the kept ones being appended at the end.
    EXPECT_NE(types.find("<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
                         "<Default Extension=\"rels\""),
              std::string::npos)
        << types;
    // The writer's own type for "xml" wins over the kept "text/xml". An extension may have only
    // one default in the content types, so both cannot be written.
    EXPECT_NE(types.find("<Default Extension=\"xml\" ContentType=\"application/xml\"/>"), std::string::npos);
    // An override is kept only if its part is written: the one for customXml/item1.xml stays, the
    // one for xl/gone.xml goes.
    EXPECT_NE(types.find("<Override PartName=\"/customXml/item1.xml\" ContentType=\"application/xml\"/>"),
              std::string::npos);
    EXPECT_EQ(types.find("x-gone"), std::string::npos);
    EXPECT_NE(types.find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), std::string::npos);
    const std::string packageRels = text(archive, "_rels/.rels");
    // Package relationships are numbered apart from those of the workbook: the highest kept id
    // here is rId5, so the first generated one is rId6, while the workbook part goes on at rId11.
    EXPECT_TRUE(packageRels.find("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                 "2006/relationships/customXml\" Target=\"customXml/item1.xml\"/>"
                                 "<Relationship Id=\"rId6\" ") != std::string::npos)
        << packageRels;
    // The kept parts come last, in path order.
    const auto& names = archive.names();
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"customXml/item1.xml", "xl/vbaProject.bin", "xl/vbaProjectSignature.bin"}));
}

TEST(PackageWriter, AKeptThemeEqualToTheModelsIsCopiedUnchanged) {
    Book book;
    book.preserved.sourceFormat = razad::SheetFormat::xlsx;
    // Not a usable theme, on purpose: the marker attribute could not come out of the model, so
    // finding it again proves that the bytes were copied rather than generated.
    book.preserved.parts = {{"xl/theme/theme1.xml", plain("<a:theme kept=\"1\"/>")}};
    // The theme as it was at reading time. The writer compares it with book.theme and copies the
    // kept part only while the two are equal.
    book.preserved.theme = razad::Theme::standard();
    book.theme = razad::Theme::standard();
    auto archive = archiveOf(book.write());
    EXPECT_EQ(text(archive, "xl/theme/theme1.xml"), "<a:theme kept=\"1\"/>");
    // A copied theme goes with the kept parts at the end of the archive, not to the place before
    // the styles where a generated one is put.
    EXPECT_EQ(archive.names().back(), "xl/theme/theme1.xml");
    EXPECT_EQ(text(archive, "xl/_rels/workbook.xml.rels").find("/theme\""), std::string::npos);

    auto colors = razad::Theme::standard().colors();
    // Entry 4 is written as accent1. Changing it makes the model differ from the kept theme, so
    // the part is generated anew; the leading FF is left out and FF123456 comes out as 123456.
    colors[4] = "FF123456";
    book.theme = razad::Theme(colors, std::nullopt, std::nullopt);
    archive = archiveOf(book.write());
    EXPECT_NE(text(archive, "xl/theme/theme1.xml").find("<a:accent1><a:srgbClr val=\"123456\"/>"), std::string::npos);
}

TEST(PackageWriter, AnUnsupportedDateOriginIsWrittenAsThe1900System) {
    Book book;
    // An origin that is neither of the two the format knows. The write still succeeds, and the
    // warning is of kind degraded, not dropped, since the dates keep their day.
    book.epoch = razad::DateEpoch{{1900, 1, 1}};
    const auto result = book.write();
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].message,
              "the date origin 1900-01-01 is written as the 1900 system: Excel knows only 1899-12-30 and 1904-01-01 "
              "(dates keep their day; a raw serial formatted as a date shifts)");
    EXPECT_EQ(result.warnings[0].kind, razad::ConversionWarning::Kind::degraded);
}

TEST(PackageWriter, ForeignSheetsAndUnreadSheetsAreReported) {
    // The two sheets stand for different losses: the first was a chart sheet with no grid, the
    // second was skipped when reading. Both are written twice below, first without and then with
    // an XLSX source format.
    Book book({"Chart", "Unread"});
    razad::ForeignSheet chart;
    chart.root = "chartsheet";
    chart.relationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
    chart.contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
    chart.body = razad::copyBytes(razad::asBytes("<chartsheet/>"));
    book.sheets[0].preserved.foreignSheet = chart;
    // A cell set on a sheet that has no grid. It matters in the second write, where the chart
    // sheet goes back as it arrived and the cell has to be reported as not saved.
    book.sheets[0].setValue(CellValue::integer(1), 1, 1);
    book.sheets[1].preserved.isUnread = true;
    auto result = book.write();
    ASSERT_EQ(result.warnings.size(), 2u);
    // Warnings are not in sheet order: the one for the unread second sheet comes before the one
    // for the first.
    EXPECT_EQ(result.warnings[0].message,
              "the sheet was never read (ReadOptions.sheets left it out) and is written empty");
    EXPECT_EQ(result.warnings[1].message,
              "a chart sheet cannot be rebuilt from the model; the sheet is written as an empty worksheet");

    // Only the source format changes. The kept chart sheet now belongs to the format being
    // written, so its body can go back unchanged instead of being replaced by an empty worksheet.
    book.preserved.sourceFormat = razad::SheetFormat::xlsx;
    result = book.write();
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[1].message,
              "1 cell(s) written into a chart sheet are not saved: it has no grid, and the sheet is written back as "
              "it arrived");
    const auto archive = archiveOf(result);
    EXPECT_EQ(text(archive, "xl/worksheets/sheet1.xml"), "<chartsheet/>");
    // The kept relationship and content type must go back along with the body; otherwise a reader
    // would take the part for an ordinary worksheet. The part path is still the generated one
    // under worksheets.
    EXPECT_NE(text(archive, "xl/_rels/workbook.xml.rels").find("relationships/chartsheet\" Target=\"worksheets/sheet1"),
              std::string::npos);
    EXPECT_NE(text(archive, "[Content_Types].xml")
                  .find("<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml\"/>"),
              std::string::npos);
}

// Whatever texts the model holds, every part parses and the package opens.
TEST(PackageWriter, HostileTextsGiveSoundPackages) {
    OB_REQUIRE_PEER(haveProgram("unzip") && haveProgram("xmllint"), "unzip and xmllint");
    Book book({"<&\"'>", "\xff\xfe bad", "\xef\xbf\xbf"});
    // The second entry is given its length because a plain literal would end at the zero byte. The
    // others mix markup, control characters, an incomplete UTF-8 sequence and a noncharacter,
    // which XML 1.0 either forbids or requires to be escaped in some places.
    const std::vector<std::string> texts{"]]>", std::string("a\0b", 3), "\x01\x02", "\xc3", "<!--", "&amp;",
                                         "\r\n\t x ", "\xef\xbf\xbe"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Rows count from 1, hence i + 1. Each text is used in several roles, as text, error code,
        // font name, number format and colour, because these end up in element content or in
        // attributes, where the escaping rules differ.
        book.sheets[0].setValue(CellValue::text(texts[i]), std::int64_t(i) + 1, 1);
        book.sheets[0].setValue(CellValue::error(texts[i]), std::int64_t(i) + 1, 2);
        razad::CellStyle style;
        style.font.name = texts[i];
        style.numberFormat = texts[i];
        style.font.color = razad::Color::rgb(texts[i]);
        book.sheets[1].setCell(razad::Cell(CellValue::integer(std::int64_t(i)), style), std::int64_t(i) + 1, 1);
    }
    book.metadata.title = texts[0] + texts[3];
    book.metadata.creator = texts[1];
    book.custom.set(texts[2] + "name", razad::CustomDocumentProperty::Value::text(texts[4]));
    book.definedNames = {{"N" + texts[6], texts[7]}};
    // The range passes the eight texts as theme colours, so none of them is a valid hex value.
    book.theme = razad::Theme({texts.begin(), texts.end()}, texts[0], texts[1]);
    book.indexedColors = texts;
    const auto file = writeFile(scratchFolder() / "hostile.xlsx", book.write().data);
    // Comparing with an empty list makes gtest print the problems found, which a plain count would
    // hide.
    EXPECT_EQ(packageProblems(file), std::vector<std::string>{});
    keepForInspection(file);
    const std::string dump = openpyxlDump(file);
    EXPECT_EQ(dump.find("refused"), std::string::npos) << dump;
}

TEST(PackageWriter, OutsideReadersSeeTheWrittenValues) {
    OB_REQUIRE_PEER(haveProgram("unzip") && haveProgram("xmllint"), "unzip and xmllint");
    Book book({"Data", "Second"});
    auto& data = book.sheets[0];
    data.setValue(CellValue::text("name"), 1, 1);
    // The number goes through Decimal rather than a double, and must reach the reader as exactly
    // 12.5.
    data.setValue(CellValue::number(*razad::Decimal::parse("12.5")), 1, 2);
    data.setValue(CellValue::integer(-7), 1, 3);
    data.setValue(CellValue::boolean(true), 1, 4);
    data.setValue(CellValue::date(razad::CivilDate{2026, 3, 1}), 2, 1);
    // The third argument is the stored result, 12.5 * 2 = 25. One reader below reports the formula
    // text and the other the value, so both halves of the cell are checked.
    data.setValue(CellValue::formula("B1*2", razad::SheetFormat::xlsx, CellValue::integer(25)), 2, 2);
    // Repeats the text of A1, so that two cells with the same string are both read back correctly.
    data.setValue(CellValue::text("name"), 2, 3);
    razad::CellStyle bold;
    bold.font.bold = true;
    data.setCell(razad::Cell(CellValue::text("bold"), bold), 3, 1);
    book.sheets[1].state = razad::SheetState::hidden;
    const auto file = writeFile(scratchFolder() / "values.xlsx", book.write().data);
    keepForInspection(file);
    EXPECT_EQ(packageProblems(file), std::vector<std::string>{});
    const std::string dump = openpyxlDump(file);
    // Fragments are searched for one by one instead of comparing the whole dump, so a failure
    // names the missing value. The date cell has no explicit style, yet a date format is expected,
    // as without one the reader would see a bare number.
    for (const char* expected :
         {R"("ref": "A1", "value": ["text", "name"]})", R"("ref": "B1", "value": ["number", 12.5]})",
          R"("ref": "C1", "value": ["number", -7]})", R"("ref": "D1", "value": ["bool", true]})",
          R"("format": "yyyy-mm-dd", "italic": false, "ref": "A2", "value": ["temporal", "2026-03-01T00:00:00"]})",
          R"("ref": "B2", "value": ["text", "=B1*2"]})", R"("ref": "C2", "value": ["text", "name"]})",
          R"({"bold": true, "fill": null, "format": "General", "italic": false, "ref": "A3", "value": ["text", "bold"]})",
          R"("state": "hidden", "title": "Second")", R"("active": "Data")", R"("warnings": [])"}) {
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    }
    // Asked for only here, so the checks above do not depend on LibreOffice being installed.
    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    const auto sheets = libreOfficeSheets({file});
    ASSERT_TRUE(sheets.contains(file)) << "LibreOffice did not open the package";
    // Rows are padded to the widest one, four columns, hence the trailing commas. The hidden sheet
    // is exported too, as a single empty line.
    EXPECT_EQ(sheets.at(file), (std::map<std::string, std::string>{
                                   {"Data", "name,12.5,-7,TRUE\n2026-03-01,25,name,\nbold,,,\n"}, {"Second", "\n"}}));
}

}  // namespace

namespace {

// Texts as a damaged or hostile file may hand them over: markup characters,
// control characters, lone and overlong UTF-8 bytes, encoded surrogates,
// noncharacters and CDATA ends, in random mixes.
std::string randomText(std::mt19937& random) {
    // Static, so the list is built once. The zero byte needs the count constructor, since the
    // literal "\0" would become an empty string. Joining pieces makes further cases: the lone
    // bytes \xc3 and \x80 are invalid alone but form a valid character side by side.
    static const std::vector<std::string> pieces{
        "<", ">", "&", "\"", "'", "]]>", "<!--", "&amp;", "&#0;", "=", " ", "\t", "\r\n", "\n", "a", "Z9",
        std::string(1, '\0'), "\x01", "\x08", "\x0b", "\x1f", "\x7f", "\x80", "\xbf", "\xc0\xaf", "\xc3", "\xc3\xa9",
        "\xed\xa0\x80", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xf4\x90\x80\x80", "\xf0\x9f\x98\x80", "\xff", "xmlns:x",
        "r:id", "!", "$A$1:$B$2", "'", "_x0000_", "FF00FF00", "#", "@", "\\", "/", ":"};
    std::string out;
    // Both bounds are inclusive, so the result can be empty, a case the callers must allow for.
    // For the same reason the index below ends at size() - 1.
    const int count = std::uniform_int_distribution<int>(0, 6)(random);
    for (int i = 0; i < count; ++i) out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return out;
}

}  // namespace

// Every text field a read can fill, from the model and from the kept source,
// filled with random hostile texts: every XML part of every package parses.
TEST(PackageWriter, RandomHostileTextsInEveryFieldGiveWellFormedParts) {
    // One generator runs through all rounds, so a round depends on the draws before it; adding or
    // removing a draw changes the texts that follow. The standard does not fix the algorithm of
    // uniform_int_distribution, so another standard library may give other texts for the same
    // seed.
    std::mt19937 random(20261216);
    for (int round = 0; round < 150; ++round) {
        // Adds the round number to failure messages, since the random texts alone do not tell
        // which round failed.
        SCOPED_TRACE("round " + std::to_string(round));
        // The suffixes keep the names non-empty and different from each other even when randomText
        // returns nothing or the same text twice.
        Book book({randomText(random) + "A", randomText(random) + "B"});
        auto& sheet = book.sheets[0];
        for (std::int64_t row = 1; row <= 4; ++row) {
            razad::CellStyle style;
            style.font.name = randomText(random);
            style.font.color = razad::Color::rgb(randomText(random));
            style.numberFormat = randomText(random);
            sheet.setCell(razad::Cell(CellValue::text(randomText(random)), style), row, 1);
            sheet.setValue(CellValue::error(randomText(random)), row, 2);
        }
        // The fixed letter keeps the key non-empty; the value may well be empty. The sheet's own
        // names and those of the book are filled separately, as they come from different fields.
        sheet.definedNames[randomText(random) + "n"] = randomText(random);
        book.definedNames[randomText(random) + "g"] = randomText(random);
        book.metadata.creator = randomText(random);
        book.metadata.title = randomText(random);
        book.metadata.keywords = randomText(random);
        book.custom.set(randomText(random) + "p", razad::CustomDocumentProperty::Value::text(randomText(random)));
        book.indexedColors = {randomText(random), randomText(random)};
        std::vector<std::string> colours;
        for (int i = 0; i < 12; ++i) colours.push_back(randomText(random));
        book.theme = razad::Theme(colours, randomText(random), randomText(random));
        book.protection.passwordHash = randomText(random);
        book.protection.algorithmName = randomText(random);

        // Odd rounds, 75 of the 150, add a kept source; even rounds leave the store at its
        // defaults, so generated output is also checked on its own.
        if (round % 2 == 1) {
            // As if read from an xlsx file whose kept attributes and links hold the texts.
            auto& store = book.preserved;
            store.sourceFormat = razad::SheetFormat::xlsx;
            store.workbookRootAttributes = {{"xmlns:x", "urn:x"}, {"conformance", randomText(random)}};
            store.workbookPrAttributes = {{"defaultThemeVersion", randomText(random)}};
            store.calcPrAttributes = {{"calcId", randomText(random)}, {"calcMode", randomText(random)}};
            store.parts = {{"xl/externalLinks/externalLink1.xml", plain("<externalLink/>")}};
            store.contentTypeDefaults = {{"bin", randomText(random)}};
            store.contentTypeOverrides = {{"xl/externalLinks/externalLink1.xml", randomText(random)}};
            // The first target is fixed to the part stored above, because a relationship to a part
            // that is not there would be dropped and its random type never written. The second is
            // External, so its target may be random as well.
            store.relationships["xl/workbook.xml"] = {
                {"rId7", randomText(random), "externalLinks/externalLink1.xml", std::nullopt},
                {"rId8" + randomText(random), randomText(random), randomText(random), std::string("External")}};
            store.relationships["_rels/.rels"] = {{"rId9", randomText(random), randomText(random), std::string("External")}};
        }
        // Declared outside the macro, because ASSERT_NO_THROW puts its statement into a block of
        // its own and the result is needed afterwards.
        razad::WriteResult result;
        ASSERT_NO_THROW(result = book.write());
        const auto archive = archiveOf(result);
        for (const auto& name : archive.names()) {
            // Relationship parts are XML too, although their names end in .rels.
            if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
            const auto bytes = archive.extract(name);
            // The view carries an explicit size, so a zero byte that slipped into a part would be
            // passed to the check instead of cutting the text short.
            const auto problem = xmlProblem(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            // An empty optional means that the part parsed. The assertion ends the test at the
            // first bad part and prints that part in full, which is enough to find the field that
            // was written wrongly.
            ASSERT_EQ(problem, std::nullopt) << name << ":\n" << std::string(bytes.begin(), bytes.end());
        }
    }
}
