// Values through reading and writing, against the producers and readers a
// person meets: every class of double (subnormal, tiny, huge, the largest,
// negative zero), every control character, literal "_x0041_" escapes,
// hyperlinks with a place inside their target and split panes.
//   - Files made by openpyxl, libxlsxwriter and LibreOffice (data/values-*.xlsx,
//     made by data/producers/make-value-fixtures.sh) read as each producer
//     wrote them; where a producer wrote something else than it was given,
//     the table below says what and why.
//   - What we write reads back as written, is read by openpyxl as written,
//     and survives a LibreOffice re-save, apart from LibreOffice's own
//     fifteen-digit numbers.
// A value that changes on our side does so only with a warning (the writer's
// warnings are checked empty here; those it gives are tested beside the sheet
// data writer). A negative zero is the one change without one: spreadsheet
// programs show and compute it as 0 and the model holds none, so a "-0" in a
// file reads as a zero of positive sign and a cell given -0.0 is written "0".
#include "SheetXLSX/Package/XLSXCodec.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/Relationships.h"
#include "SheetXLSX/Reading/StylesPart.h"
#include "SheetXLSX/Writing/PackageWriter.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipWriter.h"

#include "../Writing/WritingTestSupport.h"

#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/NumberFormatter.h"
#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/Sheet/ReferenceText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"
#include "RazadUved/XML/SAXDriver.h"

#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <regex>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace sheetxlsx;
using namespace sheetxlsx::writingtest;
using razad::CellValue;

namespace {

using Pane = razad::SheetView::Pane;

struct Entry {
    std::string label;
    CellValue value;
};

// The values every producer was given, in the order of the fixtures' rows:
// label in column A, value in column B of the sheet "Values".
std::vector<Entry> numbers() {
    return {
        {"smallest subnormal", CellValue::fromDouble(4.9406564584124654e-324)},
        {"negative subnormal", CellValue::fromDouble(-4.9406564584124654e-324)},
        {"largest subnormal", CellValue::fromDouble(2.2250738585072009e-308)},
        {"smallest normal", CellValue::fromDouble(2.2250738585072014e-308)},
        {"tiny", CellValue::fromDouble(1e-300)},
        {"negative tiny", CellValue::fromDouble(-1e-300)},
        {"huge", CellValue::fromDouble(1e300)},
        {"largest", CellValue::fromDouble(DBL_MAX)},
        {"negative largest", CellValue::fromDouble(-DBL_MAX)},
        {"negative zero", CellValue::fromDouble(-0.0)},
        {"one third", CellValue::fromDouble(1.0 / 3)},
        {"a tenth", CellValue::fromDouble(0.1)},
    };
}

std::vector<Entry> literalEscapes() {
    return {{"literal escape", CellValue::text("_x0041_")},
            {"literal escaped underscore", CellValue::text("_x005F_")},
            {"escape inside", CellValue::text("x_x00e9_y")}};
}

std::string controlLabel(int c) {
    char label[8];
    std::snprintf(label, sizeof label, "U+%04X", c);
    return label;
}

std::vector<Entry> controlCharacters() {
    std::vector<Entry> out;
    for (int c = 1; c < 0x20; ++c) out.push_back({controlLabel(c), CellValue::text(std::string("c") + char(c) + "d")});
    return out;
}

std::vector<Entry> allValues() {
    std::vector<Entry> out = numbers();
    for (auto* more : {literalEscapes, controlCharacters})
        for (auto& entry : more()) out.push_back(std::move(entry));
    return out;
}

// The value in column B beside each label of column A.
std::map<std::string, std::optional<CellValue>> valuesByLabel(const razad::Sheet& sheet) {
    std::map<std::string, std::optional<CellValue>> out;
    for (std::int64_t row = 1; row <= 200; ++row) {
        const auto label = sheet.value(row, 1);
        if (label && label->plainText()) out[*label->plainText()] = sheet.value(row, 2);
    }
    return out;
}

// A value as the table compares it: a number by its double (a whole number
// reads back as an integer, which is the same number; a zero shows its sign),
// anything else by its kind and text, control characters spelt out.
std::string shown(const std::optional<CellValue>& value) {
    if (!value) return "(none)";
    if (value->isNumeric()) {
        const double number = *value->doubleValue();
        return "number " + (number == 0 && std::signbit(number) ? "-0" : razad::shortestNumberText(number));
    }
    std::string text = value->displayText();
    static const char* const kinds[] = {"text",     "integer", "number", "boolean", "date",
                                        "time",     "duration", "formula", "error", "richText"};
    std::string out = std::string(kinds[int(value->kind())]) + " ";
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The number a producer that writes `digits` significant digits puts in the
// file for x, as a reader makes of it: beyond the double range it is #NUM!.
// What a producer writing `digits` digits makes of x, read back: a text past
// the largest double (the largest, rounded up) reads as the largest.
CellValue writtenWithDigits(double x, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    const double read = std::strtod(text, nullptr);
    if (std::isinf(read) && std::isfinite(x)) return CellValue::fromDouble(std::copysign(DBL_MAX, x));
    return CellValue::fromDouble(read);
}

// What a reader makes of the number `entry` was given, written by a producer
// with `digits` digits: a negative zero, whatever its text in the file, reads
// as a zero of positive sign. Not taken from the value given, so a model or
// reader that kept the sign would not agree with itself here.
CellValue readBack(const Entry& entry, int digits) {
    if (entry.label == "negative zero") return CellValue::fromDouble(0.0);
    return writtenWithDigits(*entry.value.doubleValue(), digits);
}

// The text of the <v> of the cell `reference` in a sheet part, or "(none)".
std::string cellNumberText(const std::string& part, const std::string& reference) {
    const std::size_t cell = part.find("<c r=\"" + reference + "\"");
    if (cell == std::string::npos) return "(none)";
    const std::size_t tagEnd = part.find('>', cell);
    if (tagEnd == std::string::npos || part[tagEnd - 1] == '/') return "(none)";  // <c r="A1" s="6"/>
    const std::size_t end = part.find("</c>", cell);
    const std::size_t value = part.find("<v>", cell);
    if (value == std::string::npos || value > end) return "(none)";
    return part.substr(value + 3, part.find("</v>", value) - value - 3);
}

std::string sheetPart(const std::filesystem::path& package, const std::string& name) {
    const razad::Bytes bytes = razad::ZipArchive::open(std::make_shared<razad::FileByteSource>(package)).extract(name);
    return std::string(bytes.begin(), bytes.end());
}

std::int64_t rowOf(const std::string& label) {
    const std::vector<Entry> values = allValues();
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].label == label) return std::int64_t(i + 1);
    return 0;
}

razad::Workbook readFile(const std::filesystem::path& file, std::vector<razad::ConversionWarning>* warnings = nullptr) {
    auto result = XLSXCodec::readFile(file);
    if (warnings) *warnings = result.warnings;
    return std::move(result.workbook);
}

// --- Files made by the producers --------------------------------------------

struct Producer {
    const char* file;
    int digits;                                   // the significant digits it writes doubles with
    std::map<std::string, CellValue> wrote;       // values it wrote otherwise than given (besides digits)
    std::vector<int> controls;                    // the control characters its file holds
    std::optional<razad::Hyperlink> otherFile;    // what it made of the link to a cell of another file
    std::optional<razad::SheetView::Split> split;
    const char* negativeZero;                     // what it wrote for -0.0
};

std::vector<int> every(int first, int last) {
    std::vector<int> out;
    for (int c = first; c <= last; ++c) out.push_back(c);
    return out;
}

const std::vector<Producer>& producers() {
    static const std::vector<Producer> list{
        // openpyxl writes doubles with "%.16g" (the largest double becomes a
        // text beyond the double range, read as the largest with a warning),
        // escapes nothing (so a literal "_x0041_" reads as "A"), refuses
        // control characters other than tab and line breaks, and writes -0.0
        // as "-0".
        {"values-openpyxl.xlsx",
         16,
         {{"literal escape", CellValue::text("A")},
          {"literal escaped underscore", CellValue::text("_")},
          {"escape inside", CellValue::text("x\xC3\xA9y")}},
         {0x09, 0x0A, 0x0D},
         razad::Hyperlink{"other.xlsx", std::nullopt, std::nullopt, false, "'Sheet 2'!B3"},
         razad::SheetView::Split{3000, 2000, razad::CellRef{5, 4}, Pane::bottomRight},
         "-0"},
        // libxlsxwriter: the same digits and unescaped literals; every
        // control character escaped; a split without its active pane.
        {"values-libxlsxwriter.xlsx",
         16,
         {{"literal escape", CellValue::text("A")},
          {"literal escaped underscore", CellValue::text("_")},
          {"escape inside", CellValue::text("x\xC3\xA9y")}},
         every(1, 0x1F),
         razad::Hyperlink{"other.xlsx", std::nullopt, std::nullopt, false, "'Sheet 2'!B3"},
         razad::SheetView::Split{3110, 1500, razad::CellRef{5, 4}, Pane::topLeft},
         "-0"},
        // LibreOffice, re-saving the libxlsxwriter file: fifteen digits, the
        // largest double rounded up read as an infinity and written "INF"
        // (#NUM!), its own reading of the unescaped literals (it decodes only
        // _x005F_ and control characters), a link target relative to the
        // folder above and a location in its own spelling; the split is
        // dropped, and it writes the zero it read as "0".
        {"values-libreoffice.xlsx",
         15,
         {{"literal escaped underscore", CellValue::text("_")},
          {"largest", CellValue::error("#NUM!")},
          {"negative largest", CellValue::error("#NUM!")}},
         every(1, 0x1F),
         razad::Hyperlink{"../other.xlsx", std::nullopt, "cell of another file", false, "'Sheet%202'!B3"},
         std::nullopt,
         "0"},
    };
    return list;
}

TEST(XlsxValueRoundTrip, ProducerFilesReadAsEachProducerWroteThem) {
    for (const Producer& producer : producers()) {
        SCOPED_TRACE(producer.file);
        std::vector<razad::ConversionWarning> warnings;
        const razad::Workbook book = readFile(std::filesystem::path(OB_VALUE_FIXTURES) / producer.file, &warnings);
        // openpyxl and libxlsxwriter wrote the largest double and its
        // negative rounded past it, LibreOffice infinities.
        std::vector<razad::ConversionWarning> pastLargest;
        if (!producer.wrote.contains("largest"))
            pastLargest.push_back(razad::numbersPastLargestWarning("Values", 2, {"B8", "B9"}));
        else
            pastLargest.push_back(razad::numbersNotFiniteWarning("Values", 2, {"B8", "B9"}));
        EXPECT_EQ(warnings, pastLargest) << (warnings.empty() ? "" : warnings.front().description());
        const auto read = valuesByLabel(*book.sheets.named("Values"));
        std::vector<Entry> expected = numbers();
        for (Entry& entry : expected) entry.value = readBack(entry, producer.digits);
        for (auto& entry : literalEscapes()) expected.push_back(std::move(entry));
        for (const int c : producer.controls) expected.push_back(controlCharacters()[std::size_t(c - 1)]);
        for (Entry& entry : expected) {
            if (const auto other = producer.wrote.find(entry.label); other != producer.wrote.end())
                entry.value = other->second;
            const auto found = read.find(entry.label);
            ASSERT_NE(found, read.end()) << entry.label;
            EXPECT_EQ(shown(found->second), shown(entry.value)) << entry.label;
        }

        // The row of the negative zero reads what the producer wrote for it.
        EXPECT_EQ(cellNumberText(sheetPart(std::filesystem::path(OB_VALUE_FIXTURES) / producer.file,
                                           "xl/worksheets/sheet1.xml"),
                                 "B" + std::to_string(rowOf("negative zero"))),
                  producer.negativeZero);

        const razad::Sheet& links = *book.sheets.named("Links");
        const auto fragment = links.cell(1, 1)->hyperlink();
        ASSERT_TRUE(fragment);
        EXPECT_EQ(fragment->target, "https://example.com/page");
        EXPECT_EQ(fragment->locationInTarget, "section-2");
        EXPECT_EQ(links.cell(2, 1)->hyperlink(), producer.otherFile);
        EXPECT_EQ(links.cell(3, 1)->hyperlink()->location(), "Values!A1");
        EXPECT_EQ(book.sheets.named("Split")->view.split, producer.split);
    }
}

// --- What we write ------------------------------------------------------------

// Every value, in cells, in the cached values of formulas (written inline), in
// a note and in names; links with a place inside their target; a split window.
razad::Workbook ourWorkbook() {
    razad::Workbook book(std::vector<razad::Sheet>{razad::Sheet("Values"), razad::Sheet("Links"),
                                                   razad::Sheet("Split"), razad::Sheet("Tab_x0041_\x01")});
    const std::vector<Entry> values = allValues();
    book.sheets.modify(0, [&](razad::Sheet& sheet) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto row = std::int64_t(i + 1);
            sheet.setValue(CellValue::text(values[i].label), row, 1);
            sheet.setValue(values[i].value, row, 2);
            sheet.setValue(CellValue::formula("B" + std::to_string(row), razad::SheetFormat::xlsx, values[i].value),
                           row, 3);
        }
        razad::Cell noted = *sheet.cell(1, 1);
        noted.setNote(razad::CellNote("note\x01_x0041_\x1f", "Ann_x005F_"));
        sheet.setCell(noted, 1, 1);
    });
    book.sheets.modify(1, [](razad::Sheet& sheet) {
        const razad::Hyperlink links[] = {
            {"https://example.com/page", std::nullopt, std::nullopt, false, "section-2"},
            {"other.xlsx", "tip", "cell of another file", false, "'Sheet 2'!B3"},
            {"Values!A1", std::nullopt, std::nullopt, true, std::nullopt},
        };
        for (std::int64_t row = 1; row <= 3; ++row) {
            razad::Cell cell(CellValue::text("link " + std::to_string(row)));
            cell.setHyperlink(links[row - 1]);
            sheet.setCell(cell, row, 1);
        }
    });
    book.sheets.modify(2, [](razad::Sheet& sheet) {
        sheet.setValue(CellValue::text("split"), "A1");
        sheet.view.split = razad::SheetView::Split{3000, 2000, razad::CellRef{5, 4}, Pane::bottomRight};
        sheet.view.paneSelections = {{Pane::topRight, "E1", "E1"}, {Pane::bottomLeft, "A7", "A7:B8"}};
        sheet.view.activeCell = "F9";
        sheet.view.selectedRanges = "F9:G10";
    });
    book.definedNames["_x0041_"] = "Values!$B$1";
    return book;
}

std::filesystem::path written(const razad::Workbook& book) {
    const razad::WriteResult result = WorkbookWriter::writeWorkbookPackage(book, false, {});
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front().description();
    const auto file = writeFile(scratchFolder() / "values.xlsx", result.data);
    keepForInspection(file);
    return file;
}

void expectSameValues(const razad::Workbook& read, const razad::Workbook& wrote) {
    const razad::Sheet& values = *read.sheets.named("Values");
    const razad::Sheet& original = *wrote.sheets.named("Values");
    for (std::int64_t row = 1; row <= std::int64_t(allValues().size()); ++row) {
        for (std::int64_t column = 1; column <= 3; ++column) {
            const auto back = values.value(row, column);
            const auto sent = original.value(row, column);
            EXPECT_EQ(shown(back), shown(sent)) << row << ":" << column;
            // Formulas come back with their cached values.
            if (sent && sent->cachedValue()) {
                EXPECT_EQ(shown(back->resolvedValue()), shown(sent->resolvedValue())) << row << ":" << column;
            }
        }
    }
}

TEST(XlsxValueRoundTrip, OurOwnReaderGetsBackEveryValueWeWrite) {
    const razad::Workbook book = ourWorkbook();
    std::vector<razad::ConversionWarning> warnings;
    const razad::Workbook read = readFile(written(book), &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front().description();
    expectSameValues(read, book);
    EXPECT_EQ(read.sheets.named("Values")->cell(1, 1)->note(), book.sheets[0].cell(1, 1)->note());
    EXPECT_EQ(read.sheets.names(), book.sheets.names());
    EXPECT_EQ(read.definedNames, book.definedNames);
    for (std::int64_t row = 1; row <= 3; ++row)
        EXPECT_EQ(read.sheets[1].cell(row, 1)->hyperlink(), book.sheets[1].cell(row, 1)->hyperlink()) << row;
    EXPECT_EQ(read.sheets[2].view, book.sheets[2].view);
}

// A cell given -0.0, and a formula's cached -0.0, are written as a plain "0"
// and read back as a zero of positive sign.
TEST(XlsxValueRoundTrip, ANegativeZeroIsWrittenAndReadAsAPlainZero) {
    const auto file = written(ourWorkbook());
    const std::string part = sheetPart(file, "xl/worksheets/sheet1.xml");
    const std::string row = std::to_string(rowOf("negative zero"));
    EXPECT_EQ(cellNumberText(part, "B" + row), "0");
    EXPECT_EQ(cellNumberText(part, "C" + row), "0");
    const razad::Workbook read = readFile(file);
    const auto value = read.sheets.named("Values")->value(std::stoll(row), 2);
    EXPECT_EQ(shown(value), "number 0");
}

TEST(XlsxValueRoundTrip, OpenpyxlReadsWhatWeWrite) {
    OB_REQUIRE_PEER(runCommand(OB_PYTHON " -c 'import openpyxl'").status == 0, "openpyxl");
    const auto file = written(ourWorkbook());
    const auto result = runCommand(std::string(OB_PYTHON " ") + OB_OPENPYXL_VALUES + " '" + file.string() + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    // openpyxl keeps the escapes of control characters as it reads them, so
    // those cells show the escape, and it decodes _x005F_ wherever it stands,
    // so the literal "_x005F_" (written "_x005F_x005F_") reads as "_"; every
    // other value comes back as written.
    const char* expected[] = {
        "value 'smallest subnormal' float 5e-324\n",
        "value 'negative subnormal' float -5e-324\n",
        "value 'largest subnormal' float 2.225073858507201e-308\n",
        "value 'smallest normal' float 2.2250738585072014e-308\n",
        "value 'tiny' float 1e-300\n",
        "value 'negative tiny' float -1e-300\n",
        "value 'huge' float 1e+300\n",
        "value 'largest' float 1.7976931348623157e+308\n",
        "value 'negative largest' float -1.7976931348623157e+308\n",
        "value 'negative zero' int 0\n",
        "value 'one third' float 0.3333333333333333\n",
        "value 'a tenth' float 0.1\n",
        "value 'literal escape' str '_x0041_'\n",
        "value 'literal escaped underscore' str '_'\n",
        "value 'escape inside' str 'x_x00e9_y'\n",
        "value 'U+0001' str 'c_x0001_d'\n",
        "value 'U+0009' str 'c\\td'\n",
        "value 'U+000A' str 'c\\nd'\n",
        "value 'U+000D' str 'c\\rd'\n",
        "value 'U+001F' str 'c_x001F_d'\n",
        "link A1 'https://example.com/page' 'section-2'\n",
        "link A2 'other.xlsx' \"'Sheet 2'!B3\"\n",
        "link A3 None 'Values!A1'\n",
        "pane 3000.0 2000.0 D5 bottomRight split\n",
        "selection topRight E1 E1\nselection bottomLeft A7 A7:B8\nselection bottomRight F9 F9:G10\n",
    };
    for (const char* line : expected) EXPECT_NE(result.output.find(line), std::string::npos) << line << result.output;
}

// LibreOffice opens what we write and saves it again as xlsx; our reader finds
// every value and record in its file, numbers at LibreOffice's fifteen digits
// (the largest double excepted, which it keeps from rounding past the range).
// Its headless conversion writes no window of its own, so panes are not
// compared here.
TEST(XlsxValueRoundTrip, ALibreOfficeResaveKeepsWhatWeWrite) {
    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    const razad::Workbook book = ourWorkbook();
    const auto file = written(book);
    const auto folder = file.parent_path();
    const auto result = runCommand("cd '" + folder.string() + "' && HOME='" + folder.string() +
                                   "' timeout 300 soffice -env:UserInstallation=file://" + folder.string() +
                                   "/profile --headless --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir out " +
                                   file.filename().string());
    ASSERT_EQ(result.status, 0) << result.output;
    const razad::Workbook read = readFile(folder / "out" / file.filename());
    const auto values = valuesByLabel(*read.sheets.named("Values"));
    for (const Entry& entry : allValues()) {
        CellValue expected = entry.value;
        if (entry.value.kind() == CellValue::Kind::number && std::fabs(*entry.value.doubleValue()) != DBL_MAX)
            expected = readBack(entry, 15);
        const auto found = values.find(entry.label);
        ASSERT_NE(found, values.end()) << entry.label;
        EXPECT_EQ(shown(found->second), shown(expected)) << entry.label;
    }
    EXPECT_EQ(read.sheets.names(), book.sheets.names());
    EXPECT_EQ(read.sheets[1].cell(1, 1)->hyperlink()->locationInTarget, "section-2");
    // LibreOffice spells the space of a sheet name in another file as %20.
    EXPECT_EQ(read.sheets[1].cell(2, 1)->hyperlink()->locationInTarget, "'Sheet%202'!B3");
    EXPECT_EQ(read.sheets[1].cell(3, 1)->hyperlink()->location(), "Values!A1");
}

// --- Numbers under date and time formats --------------------------------------

double doubleOf(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

const std::string officeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Our copy of a read workbook, and the text of each sheet part of it by sheet name.
std::map<std::string, std::string> copiedSheetParts(const razad::Workbook& book) {
    const razad::WriteResult result = WorkbookWriter::writeWorkbookPackage(book, false, {});
    const auto copy = XLSXCodec::read(result.data);
    const auto archive = razad::ZipArchive::open(result.data);
    std::map<std::string, std::string> parts;
    for (const razad::Sheet& sheet : copy.workbook.sheets) {
        if (!sheet.preserved.partPath) continue;
        const razad::Bytes bytes = archive.extract(*sheet.preserved.partPath);
        parts[sheet.name] = std::string(bytes.begin(), bytes.end());
    }
    return parts;
}

// A workbook of one cell, A1, holding `serial` under the number format `format`.
razad::Bytes dateFormattedPackage(const std::string& serial, const std::string& format, bool system1904) {
    const auto parts = std::map<std::string, std::string>{
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + std::string(officeRelationships) +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", std::string("<workbook xmlns:r=\"r\">") +
                                (system1904 ? "<workbookPr date1904=\"1\"/>" : "") +
                                "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" +
                                           std::string(officeRelationships) +
                                           "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/styles.xml", std::string("<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"") + format +
                              "\"/></numFmts><fonts><font/></fonts><fills><fill/></fills><borders><border/></borders>"
                              "<cellXfs><xf/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml", std::string("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>") +
                                         serial + "</v></c></row></sheetData></worksheet>"},
    };
    razad::ZipWriter writer;
    for (const auto& [name, text] : parts) writer.add(name, razad::Bytes(text.begin(), text.end()));
    return writer.finish();
}

// A number under a date, time or elapsed-time format is a day serial: the
// date or time it shows is read from it, and a copy writes the double the
// file held, bit for bit, whatever the date or time keeps of it (whole
// milliseconds; the 1900 system's 29 February, serial 60, is no day). The
// 1904 system's serial 0 is its first day.
TEST(XlsxValueRoundTrip, DateFormattedNumbersAreCopiedBitForBit) {
    struct Case {
        const char* serial;
        const char* format;
        bool system1904;
        const char* shown;  // the value the reader gives
    };
    const Case cases[] = {
        {"0.123456789012", "h:mm:ss", false, "time 02:57:46"},
        {"45356.000000001", "yyyy-mm-dd", false, "date 2024-03-05 00:00:00"},
        {"1e-10", "h:mm", false, "time 00:00:00"},
        {"45356.29732638889", "yyyy-mm-dd h:mm:ss", false, "date 2024-03-05 07:08:09"},
        {"60", "yyyy-mm-dd", false, ""},
        {"59.75", "yyyy-mm-dd h:mm", false, "date 1900-02-28 18:00:00"},
        {"1.0000000001", "[h]:mm:ss", false, ""},
        {"0", "yyyy-mm-dd", true, "date 1904-01-01 00:00:00"},
        {"0.25", "yyyy-mm-dd h:mm", true, "date 1904-01-01 06:00:00"},
        {"0.25", "h:mm", true, "time 06:00:00"},
        {"45356.5", "yyyy-mm-dd h:mm", false, "date 2024-03-05 12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " under " + c.format + (c.system1904 ? " (1904)" : ""));
        const auto read = XLSXCodec::read(dateFormattedPackage(c.serial, c.format, c.system1904));
        const auto value = read.workbook.sheets[0].value(1, 1);
        ASSERT_TRUE(value);
        EXPECT_TRUE(value->isTemporal()) << shown(value);
        if (*c.shown) { EXPECT_EQ(shown(value), c.shown); }
        const std::string copied = cellNumberText(copiedSheetParts(read.workbook).at("Sheet1"), "A1");
        EXPECT_TRUE(sameBits(doubleOf(copied), doubleOf(c.serial))) << copied;
    }
}

// The number cells of a sheet part as written: reference, style index and
// the text of the "v", for cells of no "t" or "n".
class NumberCellsParser final : public razad::SAXHandler {
public:
    struct NumberCell {
        std::string reference;
        std::int64_t style = 0;
        std::string text;
    };
    std::vector<NumberCell> cells;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override {
        if (name == "c") {
            const auto type = attributes.get("t");
            open_ = !type || *type == "n";
            current_ = {std::string(attributes.get("r").value_or("")),
                        std::strtoll(std::string(attributes.get("s").value_or("0")).c_str(), nullptr, 10), {}};
        } else if (name == "v" && open_) {
            inV_ = true;
        }
    }
    void characters(std::string_view text) override {
        if (inV_) current_.text += text;
    }
    void endElement(std::string_view name) override {
        if (name == "v" && inV_) {
            inV_ = false;
            cells.push_back(current_);
        } else if (name == "c") {
            open_ = false;
        }
    }

private:
    NumberCell current_;
    bool open_ = false, inV_ = false;
};

// The styles part of a package, parsed, through the workbook's relationship to it.
std::unique_ptr<StylesParser> stylesOf(const razad::ZipArchive& archive) {
    RelsParser rels;
    razad::SAXDriver::parse(archive.extract("xl/_rels/workbook.xml.rels"), "xl/_rels/workbook.xml.rels", rels);
    auto styles = std::make_unique<StylesParser>();
    for (const auto& relationship : rels.rels) {
        if (!relationship.type.ends_with("/styles")) continue;
        const std::string path = resolvePartPath(relationship.target, "xl");
        razad::SAXDriver::parse(archive.extract(path), path, *styles);
        styles->resolveNamedStyles();
    }
    return styles;
}

// Every number the files other programs made hold under a date, time or
// elapsed-time format (the corpus the reader is compared with openpyxl on,
// and the producers' value files, out-of-range and negative serials among
// them) is in the copy, bit for bit: found from the original parts, so that
// a number the reader dropped or turned into text counts too.
TEST(XlsxValueRoundTrip, EveryDateFormattedNumberOfTheCorporaCopiesBitForBit) {
    const std::filesystem::path data(OB_VALUE_FIXTURES);
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {data, data / "corpus"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto extension = entry.path().extension();
            if (extension == ".xlsx" || extension == ".xlsm") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::int64_t checked = 0;
    std::set<std::string> filesWithSome;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto read = XLSXCodec::readFile(file);
        const auto archive = razad::ZipArchive::open(std::make_shared<razad::FileByteSource>(file));
        const auto styles = stylesOf(archive);
        const auto copies = copiedSheetParts(read.workbook);
        for (const razad::Sheet& sheet : read.workbook.sheets) {
            if (!sheet.preserved.partPath || sheet.preserved.foreignSheet) continue;
            NumberCellsParser original;
            razad::SAXDriver::parse(archive.extract(*sheet.preserved.partPath), *sheet.preserved.partPath, original);
            for (const auto& cell : original.cells) {
                if (styles->numericKind(cell.style) == StylesParser::NumericKind::plain) continue;
                const std::string after = cellNumberText(copies.at(sheet.name), cell.reference);
                EXPECT_TRUE(after != "(none)" && sameBits(doubleOf(after), doubleOf(cell.text)))
                    << sheet.name << "!" << cell.reference << ": " << cell.text << " became " << after;
                ++checked;
                filesWithSome.insert(file.filename().string());
            }
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(filesWithSome.contains("values-dates-openpyxl.xlsx"));
    EXPECT_TRUE(filesWithSome.contains("values-dates-libreoffice.xlsx"));
}

// A number under a date, time or elapsed-time format that names no day of
// the file's calendar (below 0, past 9999-12-31, an elapsed time past what
// milliseconds count) stays the number the file wrote: read as that number, written back
// bit for bit, and shown as "###" (as Excel shows it; LibreOffice shows the
// number, or a day before 1900 for a negative one), an elapsed time below 0
// with its sign. openpyxl reads the out-of-range ones as #VALUE! with a
// warning and the negative ones as days before 1900.
TEST(XlsxValueRoundTrip, NumbersNoCalendarHoldsStayTheNumbersTheFileWrote) {
    struct Case {
        const char* serial;
        const char* format;
        bool system1904;
        const char* value;  // what the reader gives
        const char* shown;  // through the format
    };
    const Case cases[] = {
        {"1e15", "yyyy-mm-dd", false, "number 1000000000000000", "###"},
        {"1e19", "yyyy-mm-dd", false, "number 1e+19", "###"},
        {"-1e19", "yyyy-mm-dd h:mm", false, "number -1e+19", "###"},
        {"1e300", "d-mmm-yy", false, "number 1e+300", "###"},
        {"-1", "yyyy-mm-dd", false, "number -1", "###"},
        {"-1000.5", "yyyy-mm-dd h:mm", false, "number -1000.5", "###"},
        {"-0.25", "h:mm:ss", false, "number -0.25", "###"},
        {"-0.25", "h:mm", true, "number -0.25", "###"},
        {"-1", "yyyy-mm-dd", true, "number -1", "###"},
        {"1.2e11", "h:mm:ss", false, "number 120000000000", "###"},
        {"1.2e11", "[h]:mm:ss", false, "number 120000000000", "###"},
        {"1e15", "[mm]:ss.00", false, "number 1000000000000000", "###"},
        {"-1e15", "[h]:mm", false, "number -1000000000000000", "###"},
        {"1.0e300", "[ss]", false, "number 1e+300", "###"},
        {"2958466", "yyyy-mm-dd", false, "number 2958466", "###"},
        {"2957004.5", "yyyy-mm-dd h:mm", true, "number 2957004.5", "###"},
        // In range: still a time, a duration, a date.
        {"-1.5", "[h]:mm:ss", false, "duration -2 days, 12:00:00", "-36:00:00"},
        {"2957003", "yyyy-mm-dd", true, "date 9999-12-31 00:00:00", "9999-12-31"},
        {"2958465", "yyyy-mm-dd", false, "date 9999-12-31 00:00:00", "9999-12-31"},
        {"0.5", "h:mm", false, "time 12:00:00", "12:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " under " + c.format + (c.system1904 ? " (1904)" : ""));
        const auto read = XLSXCodec::read(dateFormattedPackage(c.serial, c.format, c.system1904));
        const auto value = read.workbook.sheets[0].value(1, 1);
        EXPECT_EQ(shown(value), c.value);
        EXPECT_TRUE(read.warnings.empty()) << read.warnings.front().description();
        if (value) {
            const razad::DateEpoch epoch =
                c.system1904 ? razad::DateEpoch::system1904() : razad::DateEpoch::system1900();
            EXPECT_EQ(razad::formatCellValue(*value, c.format, epoch).value.text, c.shown);
        }
        const std::string copied = cellNumberText(copiedSheetParts(read.workbook).at("Sheet1"), "A1");
        EXPECT_TRUE(sameBits(doubleOf(copied), doubleOf(c.serial))) << copied;
    }
}

// A number cell whose text is no number ("0x1p3", which LibreOffice reads as
// 0 and openpyxl refuses) keeps its text, with a warning that names it.
TEST(XlsxValueRoundTrip, ANumberCellThatHoldsNoNumberKeepsItsText) {
    for (const char* format : {"General", "yyyy-mm-dd"}) {
        SCOPED_TRACE(format);
        const auto read = XLSXCodec::read(dateFormattedPackage("0x1p3", format, false));
        EXPECT_EQ(shown(read.workbook.sheets[0].value(1, 1)), "text 0x1p3");
        ASSERT_EQ(read.warnings.size(), 1u);
        EXPECT_EQ(read.warnings[0].description(), "Sheet1: a number cell whose text is no number was kept as that text: A1");
    }
}

// --- Date cells ("t" of "d") ---------------------------------------------------

// A workbook of one sheet whose column A holds `cells`: a "t" of "d" or of
// none, and the text of the "v", one a row.
razad::Bytes typedCellsPackage(const std::vector<std::pair<std::string, std::string>>& cells) {
    std::string rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string r = std::to_string(i + 1);
        const std::string type = cells[i].first.empty() ? "" : " t=\"" + cells[i].first + "\"";
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"" + type + "><v>" + cells[i].second + "</v></c></row>";
    }
    const auto parts = std::map<std::string, std::string>{
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
         "PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + std::string(officeRelationships) +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"" + std::string(officeRelationships) +
                                "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                       "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                           std::string(officeRelationships) +
                                           "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                     "<sheetData>" + rows + "</sheetData></worksheet>"},
    };
    razad::ZipWriter writer;
    for (const auto& [name, text] : parts) writer.add(name, razad::Bytes(text.begin(), text.end()));
    return writer.finish();
}

// The moment a LibreOffice day number names: whole days from 1899-12-30
// (LibreOffice's serials have no 29 February 1900), to the millisecond.
razad::CivilDateTime libreOfficeMoment(double serial) {
    const double days = std::floor(serial);
    const auto ms = std::int64_t(std::llround((serial - days) * 86'400'000.0));
    return razad::CivilDateTime{
        razad::CivilDate::fromDaysSince1970(razad::CivilDate{1899, 12, 30}.daysSince1970() + std::int64_t(days) +
                                            ms / 86'400'000),
        razad::TimeOfDay::fromMilliseconds(ms % 86'400'000)};
}

// A date or time read, to the millisecond, as "yyyy-mm-dd hh:mm:ss.fff" (a
// time alone on day 1899-12-30, as LibreOffice counts it).
std::string momentText(razad::CivilDateTime moment) {
    const std::int64_t ms = moment.time.nanosecond / 1'000'000 +
                            1000 * (moment.time.second + 60 * (moment.time.minute + 60 * moment.time.hour));
    char text[96];
    std::snprintf(text, sizeof text, "%lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(moment.date.year), static_cast<long long>(moment.date.month),
                  static_cast<long long>(moment.date.day), static_cast<long long>(ms / 3'600'000),
                  static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::string momentOf(const std::optional<CellValue>& value) {
    if (!value) return "(none)";
    if (value->kind() == CellValue::Kind::date) return momentText(*value->dateValue());
    if (value->kind() == CellValue::Kind::time) return momentText({{1899, 12, 30}, *value->timeValue()});
    return shown(value);
}

// Every date text of the format's forms reads as LibreOffice reads it: dates
// and date-times of any year with four digits or more, fractions of any
// length, 24:00:00, offsets moved to UTC; a text that names no day (an
// impossible date, a stray form) is kept as the text it is, with a warning
// naming the cells, and written back as that text, never as an empty cell.
// LibreOffice's readings are in the table, and LibreOffice is asked again
// here; where the reader departs from it the table says why.
TEST(XlsxValueRoundTrip, DateCellsReadAsLibreOfficeReadsThem) {
    struct Case {
        const char* text;
        const char* libreOffice;  // its raw value: a day number, or the text it kept
        const char* departure;    // why our reading is another, or null
        const char* ours;         // our reading where it departs
    };
    const char* const aTime = "a time alone is a time of day, of which the format's date forms have one";
    const char* const aFraction = "the fraction of a second is kept (LibreOffice drops it)";
    const char* const halfHours = "an offset counts its minutes (LibreOffice takes the whole hours below it)";
    const Case cases[] = {
        {"2024-03-05T10:20:30+02:00", "45356.3475694445", nullptr, nullptr},
        {"2024-03-05T10:20:30-05:00", "45356.6392361111", nullptr, nullptr},
        {"2024-03-05T10:20:30.5-05:30", "45356.6809027778", halfHours, "2024-03-05 15:50:30.500"},
        {"2024-03-05T10:20:30+05:30", "45356.2225694445", halfHours, "2024-03-05 04:50:30.000"},
        {"2024-03-05+02:00", "45355.9166666667", nullptr, nullptr},
        {"2024-03-05T10:20:30+14:00", "45355.8475694445", nullptr, nullptr},
        {"2024-03-05T10:20:30-12:00", "45356.9309027778", nullptr, nullptr},
        {"2024-03-05T10:20:30Z", "45356.4309027778", nullptr, nullptr},
        {"2024-03-05t10:20:30", "45356.4309027778", nullptr, nullptr},
        {"2024-03-05T10:20:30", "45356.4309027778", nullptr, nullptr},
        {"2024-03-05T10:20:30.123456", "45356.4309027778", aFraction, "2024-03-05 10:20:30.123"},
        {"2024-03-05T24:00:00", "45357", nullptr, nullptr},
        {"  2024-03-05  ", "45356", nullptr, nullptr},
        {"2024-03-05", "45356", nullptr, nullptr},
        {"9999-12-31T23:59:59.999", "2958465.99998843", aFraction, "9999-12-31 23:59:59.999"},
        {"10000-01-01", "2958466", nullptr, nullptr},
        {"-0001-01-01", "-694324", nullptr, nullptr},
        {"1899-12-30", "0", nullptr, nullptr},
        {"1900-01-01", "2", nullptr, nullptr},
        {"1904-01-01", "1462", nullptr, nullptr},
        {"2024-02-30", "2024-02-30", nullptr, nullptr},
        {"notadate", "notadate", nullptr, nullptr},
        {"0000-01-01", "0000-01-01", nullptr, nullptr},
        {"1900-02-29", "1900-02-29", nullptr, nullptr},
        {"2024-3-5", "2024-3-5", nullptr, nullptr},
        {"20240305", "20240305", nullptr, nullptr},
        {"2024-03-05T10", "2024-03-05T10", nullptr, nullptr},
        {"2024-03-05T10:20:30+15:00", "2024-03-05T10:20:30+15:00", nullptr, nullptr},
        {"2024-03-05T10:20:30+0200", "2024-03-05T10:20:30+0200", nullptr, nullptr},
        {"2024-03-05T10:20:60", "2024-03-05T10:20:60", nullptr, nullptr},
        {"2024-13-01", "2024-13-01", nullptr, nullptr},
        {"2024-W10-2", "2024-W10-2", nullptr, nullptr},
        {"T10:20:30", "T10:20:30", aTime, "1899-12-30 10:20:30.000"},
        {"10:20:30.25", "10:20:30.25", aTime, "1899-12-30 10:20:30.250"},
        {"10:20:30+02:00", "10:20:30+02:00", aTime, "1899-12-30 08:20:30.000"},
        {"T10:20", "T10:20", aTime, "1899-12-30 10:20:00.000"},
        {"2024-03-05T10:20", "2024-03-05T10:20", "a time to the minute is an ISO 8601 time, as this reader has read it",
         "2024-03-05 10:20:00.000"},
        {"PT1H30M", "PT1H30M", "the duration form this reader has read", "duration 1:30:00"},
    };
    std::vector<std::pair<std::string, std::string>> cells;
    for (const Case& c : cases) cells.push_back({"d", c.text});
    const razad::Bytes package = typedCellsPackage(cells);
    const auto read = XLSXCodec::read(package);
    const razad::Sheet& sheet = read.workbook.sheets[0];

    std::vector<std::string> keptAsText;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        const auto value = sheet.value(std::int64_t(i + 1), 1);
        const bool libreOfficeKeptText = std::string(c.libreOffice) == c.text;
        if (c.departure) {
            EXPECT_EQ(momentOf(value), c.ours) << c.departure;
        } else if (libreOfficeKeptText) {
            EXPECT_EQ(shown(value), std::string("text ") + c.text);
            keptAsText.push_back("A" + std::to_string(i + 1));
        } else {
            EXPECT_EQ(momentOf(value), momentText(libreOfficeMoment(std::stod(c.libreOffice))));
        }
    }
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0].description(),
              "Sheet1: " + std::to_string(keptAsText.size()) +
                  " date cells whose texts are no dates were kept as those texts: " + keptAsText[0] + ", " +
                  keptAsText[1] + ", " + keptAsText[2] + ", \u2026");

    // A copy holds every cell: the texts as texts, the dates as dates.
    const razad::WriteResult copy = WorkbookWriter::writeWorkbookPackage(read.workbook, false, {});
    const auto back = XLSXCodec::read(copy.data);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        const auto before = sheet.value(std::int64_t(i + 1), 1);
        const auto after = back.workbook.sheets[0].value(std::int64_t(i + 1), 1);
        ASSERT_TRUE(after);
        // Past the calendar a date is written as its day number, which reads as that number.
        if (before->kind() == CellValue::Kind::date && after->isNumeric())
            EXPECT_EQ(*after->doubleValue(), razad::serialOfCellValue(read.workbook.epoch, *before));
        else
            EXPECT_EQ(momentOf(after), momentOf(before));
    }

    OB_REQUIRE_PEER(haveProgram("soffice"), "LibreOffice");
    const auto file = writeFile(scratchFolder() / "dates.xlsx", package);
    const auto sheets = libreOfficeSheets({file});
    ASSERT_TRUE(sheets.contains(file)) << "LibreOffice converted nothing";
    std::istringstream lines(sheets.at(file).begin()->second);
    std::string line;
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(lines, line)) << c.text;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '"') line = line.substr(1, line.size() - 2);
        EXPECT_EQ(line, c.libreOffice) << "LibreOffice's reading of " << c.text;
    }
}

// A number cell whose text is not-a-number or an infinity reads as #NUM!, as
// no cell holds such a number, and the read says so.
TEST(XlsxValueRoundTrip, ANumberCellOfNoFiniteNumberIsNamedInAWarning) {
    const auto read = XLSXCodec::read(typedCellsPackage({{"", "nan"}, {"", "-inf"}, {"n", "inf"}, {"", "7"}}));
    for (std::int64_t row = 1; row <= 3; ++row)
        EXPECT_EQ(shown(read.workbook.sheets[0].value(row, 1)), "error #NUM!") << row;
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0].description(), "Sheet1: 3 number cells that hold no finite number (nan or an "
                                              "infinity) were read as the error #NUM!: A1, A2, A3");
}

// A strict file (strict namespaces, conformance="strict", strict relationship
// types) is copied as a transitional package throughout: this writer's
// relationships and parts are transitional, so nothing strict is kept but
// the parts kept verbatim, whose relationships take the transitional types.
TEST(XlsxValueRoundTrip, AStrictFileIsCopiedAsATransitionalPackage) {
    const std::string main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const std::string rels = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    const std::map<std::string, std::string> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rels + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                        "</Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rels + "\" conformance=\"strict\">"
                            "<workbookPr dateCompatibility=\"0\"/><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                            "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"" + rels + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rels +
         "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + rels +
         "/customXml\" Target=\"../customXml/item1.xml\"/></Relationships>"},
        {"customXml/item1.xml", "<kept xmlns=\"" + main + "\"/>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + main + "\"><fonts><font/></fonts><fills><fill/></fills><borders>"
                          "<border/></borders><cellXfs><xf/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rels + "\"><sheetData><row r=\"1\">"
                                     "<c r=\"A1\"><v>7</v></c><c r=\"B1\" s=\"1\"><v>45356.5</v></c></row></sheetData>"
                                     "</worksheet>"},
    };
    razad::ZipWriter writer;
    for (const auto& [name, text] : parts) writer.add(name, razad::Bytes(text.begin(), text.end()));
    const auto read = XLSXCodec::read(writer.finish());
    ASSERT_EQ(read.workbook.sheets[0].value(1, 1), CellValue::integer(7));
    const razad::WriteResult copy = WorkbookWriter::writeWorkbookPackage(read.workbook, false, {});
    const auto archive = razad::ZipArchive::open(copy.data);
    for (const auto& [name, entry] : archive.entries()) {
        const razad::Bytes bytes = archive.extract(name);
        const std::string text(bytes.begin(), bytes.end());
        if (name == "customXml/item1.xml") {
            EXPECT_EQ(text, parts.at(name));
            continue;
        }
        EXPECT_EQ(text.find("purl.oclc.org"), std::string::npos) << name << ": " << text;
        EXPECT_EQ(text.find("conformance"), std::string::npos) << name << ": " << text;
    }
    const razad::Bytes workbookRels = archive.extract("xl/_rels/workbook.xml.rels");
    EXPECT_NE(std::string(workbookRels.begin(), workbookRels.end())
                  .find("Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml\" "
                        "Target=\"../customXml/item1.xml\""),
              std::string::npos);
    const auto again = XLSXCodec::read(copy.data);
    EXPECT_EQ(again.workbook.sheets[0].value(1, 1), CellValue::integer(7));
    EXPECT_EQ(shown(again.workbook.sheets[0].value(1, 2)), "date 2024-03-05 12:00:00");
}

}  // namespace
