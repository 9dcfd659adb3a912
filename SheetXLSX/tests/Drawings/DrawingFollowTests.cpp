// Charts, pictures and shapes follow the rows and columns inserted and
// deleted under them, in the library's edits and so in every save: a drawing
// made in memory, and one read from a file whose drawing part is kept with
// an object the model cannot read. openpyxl reads the anchors back
// (openpyxl_anchors.py through Debian's /usr/bin/python3).
#include "SheetXLSX/Drawings/DrawingWriter.h"
#include "SheetXLSX/Package/XLSXCodec.h"
#include "SheetXLSX/Writing/PackageWriter.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"

#include "DrawingTestSupport.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace sheetxlsx {
namespace {

// A sheet with a chart over J2:N10, a picture at D3 with its own size and
// one stretched over F5:G7; the chart shows numbers of the sheet itself, or
// with `apart` of another sheet (so that an edit of the drawn sheet leaves
// the chart's part as it was).
razad::Workbook drawnWorkbook(bool apart = false) {
    std::vector<razad::Sheet> sheets{razad::Sheet("Data")};
    if (apart) sheets.push_back(razad::Sheet("Numbers"));
    razad::Workbook book(std::move(sheets));
    book.sheets.modify(apart ? 1 : 0, [](razad::Sheet& sheet) {
        for (std::int64_t row = 1; row <= 10; ++row) sheet.setValue(razad::CellValue::integer(row), row, 2);
    });
    book.sheets.modify(0, [apart](razad::Sheet& sheet) {
        razad::Chart chart(razad::Chart::Kind::column(), std::string("Sales"));
        chart.addSeries(apart ? "Numbers!$B$1:$B$5" : "Data!$B$1:$B$5");
        sheet.addChart(std::move(chart), "J2:N10");
        sheet.addImage(razad::SheetImage(testing::png(40, 30)), 3, 4, razad::ImagePlacement{razad::ImagePlacement::Original{}});
        sheet.addImage(razad::SheetImage(testing::png(40, 30)), "F5:G7");
    });
    return book;
}

// The package of the workbook, which every save here writes without a loss.
razad::Bytes written(const razad::Workbook& book) {
    razad::WriteResult result = WorkbookWriter::writeWorkbookPackage(book, false, {});
    for (const auto& warning : result.warnings) ADD_FAILURE() << warning.description();
    return std::move(result.data);
}

// The package with a group of two shapes over B16:D18 added to its drawing:
// an object the model does not read, which only the kept part holds.
razad::Bytes withGroup(const razad::Bytes& package) {
    const auto archive = razad::ZipArchive::open(package);
    razad::ZipWriter writer;
    const std::string group =
        "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row>"
        "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>18"
        "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"90\" name=\"Group\"/>"
        "<xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr/><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"91\" name=\"One\"/>"
        "<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp>"
        "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"92\" name=\"Two\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom "
        "prst=\"ellipse\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp></xdr:grpSp><xdr:clientData/></xdr:twoCellAnchor>";
    for (const std::string& name : archive.names()) {
        razad::Bytes bytes = archive.extract(name);
        if (name == "xl/drawings/drawing1.xml") bytes = *spliceAnchorsIntoDrawing({group}, bytes);
        writer.add(name, bytes);
    }
    return writer.finish();
}

// What openpyxl reads of the package's anchors, a line each.
std::string openpyxlAnchors(const razad::Bytes& package) {
    char folder[] = "/tmp/drawing-follow-XXXXXX";
    if (!mkdtemp(folder)) return "(no folder)";
    const std::filesystem::path file = std::filesystem::path(folder) / "follow.xlsx";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(package.data()),
                                                std::streamsize(package.size()));
    const std::string command =
        std::string(OB_PYTHON " ") + OB_OPENPYXL_ANCHORS + " '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
        out += "exit " + std::to_string(pclose(pipe));
    }
    std::filesystem::remove_all(folder);
    return out;
}

bool haveOpenpyxl() { return std::system(OB_PYTHON " -c 'import openpyxl' >/dev/null 2>&1") == 0; }

}  // namespace

// A row inserted at 2 and a column at B move every object one row down and
// one column right, with the chart's data range, whether the drawing was made
// in memory or read from a file.
TEST(XlsxDrawingFollow, AChartAndPicturesFollowAnInsertedRowAndColumn) {
    OB_REQUIRE_PEER(haveOpenpyxl(), "openpyxl (" OB_PYTHON ")");
    const razad::Bytes before = written(drawnWorkbook());
    EXPECT_EQ(openpyxlAnchors(before), "picture twoCell None F5:H8\n"
                                       "chart twoCell None J2:O11\n"
                                       "picture oneCell D3\n"
                                       "exit 0");
    const char* const moved = "picture twoCell None G6:I9\n"
                              "chart twoCell None K3:P12\n"
                              "picture oneCell E4\n"
                              "exit 0";
    razad::Workbook read = XLSXCodec::read(before).workbook;
    read.insertRows("Data", 2, 1);
    read.insertColumns("Data", 2, 1);
    const razad::Bytes copy = written(read);
    EXPECT_EQ(openpyxlAnchors(copy), moved);
    // Read again, the chart and pictures stand where the file says, and the
    // chart's series moved with its cells.
    const razad::Workbook again = XLSXCodec::read(copy).workbook;
    EXPECT_EQ(*again.sheets[0].charts.at(0).drawingAnchor(), *read.sheets[0].charts.at(0).drawingAnchor());
    EXPECT_EQ(again.sheets[0].images, read.sheets[0].images);
    EXPECT_EQ(again.sheets[0].charts.at(0).series.at(0).values, "Data!$C$1:$C$6");

    razad::Workbook inMemory = drawnWorkbook();
    inMemory.insertRows("Data", 2, 1);
    inMemory.insertColumns("Data", 2, 1);
    EXPECT_EQ(openpyxlAnchors(written(inMemory)), moved);
}

// A drawing kept from the file, with a group of shapes the model does not
// read: its part is written again with every anchor moved, the group's too,
// and nothing lost.
TEST(XlsxDrawingFollow, AKeptDrawingMovesEveryAnchorItHolds) {
    OB_REQUIRE_PEER(haveOpenpyxl(), "openpyxl (" OB_PYTHON ")");
    const razad::Bytes before = withGroup(written(drawnWorkbook(true)));
    EXPECT_EQ(openpyxlAnchors(before), "picture twoCell None F5:H8\n"
                                       "chart twoCell None J2:O11\n"
                                       "group twoCell None B16:E19\n"
                                       "picture oneCell D3\n"
                                       "exit 0");
    razad::Workbook read = XLSXCodec::read(before).workbook;
    ASSERT_EQ(read.sheets[0].preserved.drawingUnmodelled.size(), 1u);
    read.insertRows("Data", 2, 1);
    read.insertColumns("Data", 2, 1);
    const razad::Bytes copy = written(read);
    EXPECT_EQ(openpyxlAnchors(copy), "picture twoCell None G6:I9\n"
                                     "chart twoCell None K3:P12\n"
                                     "group twoCell None C17:F20\n"
                                     "picture oneCell E4\n"
                                     "exit 0");

    // Rows deleted under the drawing: the picture over their lines goes with
    // them, the chart that covers more loses them, the rest moves up.
    razad::Workbook shortened = XLSXCodec::read(before).workbook;
    shortened.deleteRows("Data", 5, 4);  // rows 5 to 8
    const razad::Bytes smaller = written(shortened);
    EXPECT_EQ(shortened.sheets[0].images.size(), 1u);
    EXPECT_EQ(openpyxlAnchors(smaller), "chart twoCell None J2:O7\n"
                                        "group twoCell None B12:E15\n"
                                        "picture oneCell D3\n"
                                        "exit 0");
}

}  // namespace sheetxlsx
