// What a file shares stays shared, on read and on copy, and what lies past
// the cell limit costs nothing: each package is read (and copied) in a child
// process whose memory is capped, so a reader that holds a shared part once
// per user, or keeps what the limit cuts until the end, fails here.
//   - a picture named by thousands of anchors, in the drawings of many sheets;
//   - pivot tables by the hundred on one cache of large fields or records;
//   - notes and drawing objects by the hundred thousand past the cell limit.
#include "SheetXLSX/Package/PackageReader.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/tests/Package/HostileChild.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::ReadOptions;

namespace {

// A PNG of `width` by `height` pixels padded to `size` bytes: its header is
// what a picture is known by, and the zeros compress to almost nothing.
std::string paddedPicture(std::size_t size) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\0\0\0\0", 33);
    png.resize(size, '\0');
    return png;
}

std::string pictureAnchor(std::int64_t row) {
    const std::string r = std::to_string(row);
    return "<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + r +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"152400\" cy=\"152400\"/><xdr:pic>"
           "<xdr:nvPicPr><xdr:cNvPr id=\"" + std::to_string(row + 2) + "\" name=\"P\"/><xdr:cNvPicPr/></xdr:nvPicPr>"
           "<xdr:blipFill><a:blip r:embed=\"rId1\"/></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr>"
           "</xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
}

std::string shapeAnchor(std::int64_t row) {
    return "<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
           std::to_string(row) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"9525\" cy=\"9525\"/>"
           "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"" + std::to_string(row + 2) + "\" name=\"s" + widthOf(row) +
           "\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr><xdr:txBody>"
           "<a:bodyPr/><a:p><a:r><a:t>" + widthOf(row) + "</a:t></a:r></a:p></xdr:txBody></xdr:sp>"
           "<xdr:clientData/></xdr:oneCellAnchor>";
}

std::string drawingPart(std::int64_t anchors, const std::function<std::string(std::int64_t)>& anchor) {
    return "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           repeated(anchors, anchor) + "</xdr:wsDr>";
}

// `sheets` sheets, each with a drawing of its own of `anchors` pictures, all
// of one picture part of `size` bytes.
razad::Bytes sheetsOfOnePicture(int sheets, std::int64_t anchors, std::size_t size) {
    std::map<std::string, std::string> parts{{"xl/media/image1.png", paddedPicture(size)}};
    const std::string drawing = drawingPart(anchors, pictureAnchor);
    for (int i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        parts["xl/drawings/drawing" + n + ".xml"] = drawing;
        parts["xl/drawings/_rels/drawing" + n + ".xml.rels"] =
            "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
            "/image\" Target=\"../media/image1.png\"/></Relationships>";
    }
    return sheetsNaming(
        sheets,
        [](int i) {
            return std::vector<std::pair<std::string, std::string>>{
                {"/drawing", "../drawings/drawing" + std::to_string(i) + ".xml"}};
        },
        std::move(parts));
}

// "N pictures on M buffers of K MiB": how many pictures the sheets hold, on
// how many distinct byte buffers, of what size.
std::string picturesHeld(const razad::Workbook& workbook) {
    std::size_t pictures = 0, largest = 0;
    std::set<const std::uint8_t*> buffers;
    for (const auto& sheet : workbook.sheets) {
        for (const auto& image : sheet.images) {
            ++pictures;
            buffers.insert(image.data().data());
            largest = std::max(largest, image.data().size());
        }
    }
    return std::to_string(pictures) + " pictures on " + std::to_string(buffers.size()) + " buffers of " +
           std::to_string(largest / MiB) + " MiB";
}

// "N under PREFIX (K MiB)": the entries of a package whose names start with
// `prefix`, and their uncompressed bytes.
std::string entriesUnder(const razad::Bytes& package, const std::string& prefix) {
    const auto archive = razad::ZipArchive::open(package);
    std::size_t count = 0;
    std::int64_t bytes = 0;
    for (const auto& [name, entry] : archive.entries()) {
        if (!name.starts_with(prefix)) continue;
        ++count;
        bytes += entry.uncompressedSize;
    }
    return std::to_string(count) + " under " + prefix + " (" + std::to_string(bytes / MiB) + " MiB)";
}

// `sheets` sheets of `perSheet` pivot tables each, every table on the one
// cache whose definition holds one field of `items` shared items and
// `extra` (children after the fields), with `records` records when given.
razad::Bytes pivotTablesOnOneCache(int sheets, int perSheet, std::int64_t items, const std::string& extra,
                                   std::int64_t records) {
    std::map<std::string, std::string> parts;
    int table = 0;
    for (int i = 1; i <= sheets; ++i) {
        std::string rels;
        for (int k = 1; k <= perSheet; ++k) {
            const std::string n = std::to_string(++table);
            rels += "<Relationship Id=\"rId" + std::to_string(k) + "\" Type=\"" + officeRelationships +
                    "/pivotTable\" Target=\"../pivotTables/pivotTable" + n + ".xml\"/>";
            parts["xl/pivotTables/pivotTable" + n + ".xml"] =
                "<pivotTableDefinition name=\"P" + n + "\" cacheId=\"1\"><location ref=\"A3:B4\" firstHeaderRow=\"1\" "
                "firstDataRow=\"1\" firstDataCol=\"1\"/><pivotFields count=\"1\"><pivotField axis=\"axisRow\" "
                "showAll=\"0\"><items count=\"1\"><item t=\"default\"/></items></pivotField></pivotFields>"
                "<rowFields count=\"1\"><field x=\"0\"/></rowFields></pivotTableDefinition>";
        }
        parts["xl/worksheets/_rels/sheet" + std::to_string(i) + ".xml.rels"] = "<Relationships>" + rels + "</Relationships>";
    }
    const std::string recordsRelationship = records > 0 ? " r:id=\"rId1\" xmlns:r=\"r\"" : "";
    parts["xl/pivotCache/pivotCacheDefinition1.xml"] =
        "<pivotCacheDefinition" + recordsRelationship + " recordCount=\"" + std::to_string(records) +
        "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:A400001\" sheet=\"S1\"/></cacheSource>"
        "<cacheFields count=\"1\"><cacheField name=\"n\"><sharedItems count=\"" + std::to_string(items) + "\">" +
        repeated(items, [](std::int64_t i) { return "<s v=\"item " + std::to_string(i) + "\"/>"; }) +
        "</sharedItems></cacheField></cacheFields>" + extra + "</pivotCacheDefinition>";
    if (records > 0) {
        parts["xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"] =
            "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
            "/pivotCacheRecords\" Target=\"pivotCacheRecords1.xml\"/></Relationships>";
        parts["xl/pivotCache/pivotCacheRecords1.xml"] =
            "<pivotCacheRecords count=\"" + std::to_string(records) + "\">" +
            repeated(records, [](std::int64_t i) { return "<r><n v=\"" + widthOf(i) + "\"/></r>"; }) +
            "</pivotCacheRecords>";
    }
    razad::Bytes package = sheetsNaming(sheets, [](int) { return std::vector<std::pair<std::string, std::string>>{}; },
                                        std::move(parts));
    // The workbook names the cache.
    auto archive = razad::ZipArchive::open(package);
    std::map<std::string, std::string> all;
    for (const auto& name : archive.names()) {
        const razad::Bytes bytes = archive.extract(name);
        all[name] = std::string(bytes.begin(), bytes.end());
    }
    std::string& workbook = all["xl/workbook.xml"];
    workbook.insert(workbook.rfind("</workbook>"), "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId99999\"/></pivotCaches>");
    std::string& rels = all["xl/_rels/workbook.xml.rels"];
    rels.insert(rels.rfind("</Relationships>"), "<Relationship Id=\"rId99999\" Type=\"" + officeRelationships +
                                                   "/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/>");
    return packageOf(all);
}

// "N pivot tables on M copies of the fields": how many tables, and how many
// distinct field lists they hold.
std::string pivotTablesHeld(const razad::Workbook& workbook) {
    std::size_t tables = 0;
    std::set<const void*> fields;
    for (const auto& sheet : workbook.sheets) {
        for (const auto& pivot : sheet.pivotTables) {
            ++tables;
            fields.insert(&pivot.cache.fields[0]);
        }
    }
    return std::to_string(tables) + " pivot tables on " + std::to_string(fields.size()) + " copies of the fields";
}

}  // namespace

// 20 sheets of 200 anchors on one 5 MiB picture (a package of under 100 KB):
// read once per anchor, that is 20 GB; the picture is read once and every
// picture holds the same bytes, within 128 MiB of address space. A copy
// writes the picture once, as the file had it; a drawing written afresh
// (one of its pictures moved) writes it once more for all its anchors, and
// the drawings kept as they came still find the part they share; when every
// drawing is written afresh the picture is written once for all. 2,000
// anchors in one sheet likewise.
TEST(SharedParts, APictureNamedByThousandsOfAnchorsIsReadAndWrittenOnce) {
    struct Case {
        int sheets;
        std::int64_t anchors;
        const char* expected;
    };
    const Case cases[] = {
        {20, 200,
         "4000 pictures on 1 buffers of 5 MiB; 0 warnings; copy: 1 under xl/media/ (5 MiB); one moved: 2 under "
         "xl/media/ (10 MiB), read again 4000 pictures on 2 buffers of 5 MiB, 0 warnings; all moved: 1 under "
         "xl/media/ (5 MiB)"},
        {1, 2'000,
         "2000 pictures on 1 buffers of 5 MiB; 0 warnings; copy: 1 under xl/media/ (5 MiB); one moved: 1 under "
         "xl/media/ (5 MiB), read again 2000 pictures on 1 buffers of 5 MiB, 0 warnings; all moved: 1 under "
         "xl/media/ (5 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sheets) + " sheets of " + std::to_string(c.anchors) + " anchors");
        const razad::Bytes package = sheetsOfOnePicture(c.sheets, c.anchors, 5 * MiB);
        EXPECT_LT(package.size(), 100'000u);
        const ChildOutcome outcome = runWithin(128 * MiB, [&] {
            PackageRead read = readPackage(package, oneWorker());
            std::string text = picturesHeld(read.workbook) + "; " + std::to_string(read.warnings.size()) + " warnings";
            const auto copy = WorkbookWriter::writeWorkbookPackage(read.workbook, false, {});
            text += "; copy: " + entriesUnder(copy.data, "xl/media/");
            const auto move = [&](std::int64_t sheet) {
                read.workbook.sheets.modify(sheet, [](razad::Sheet& moved) {
                    moved.images.front().setAnchor(
                        razad::SheetImage::Anchor::cell({3, 3}, razad::SheetImage::Sizing::original()));
                });
            };
            // One sheet's drawing written afresh beside the others kept as
            // they came: those still find the picture they share.
            move(0);
            const auto one = WorkbookWriter::writeWorkbookPackage(read.workbook, false, {});
            const PackageRead again = readPackage(one.data, oneWorker());
            text += "; one moved: " + entriesUnder(one.data, "xl/media/") + ", read again " +
                    picturesHeld(again.workbook) + ", " + std::to_string(again.warnings.size()) + " warnings";
            for (std::int64_t i = 1; i < std::int64_t(read.workbook.sheets.size()); ++i) move(i);
            const auto moved = WorkbookWriter::writeWorkbookPackage(read.workbook, false, {});
            text += "; all moved: " + entriesUnder(moved.data, "xl/media/");
            return text;
        }, 120);
        ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
        EXPECT_EQ(outcome.text, c.expected);
    }
}

// Pivot tables on one cache hold its fields once (its records already were),
// and a copy writes one cache for them, as the file had, so that they still
// refresh together: 200 tables on a cache whose definition carries a 20 MB
// extension (4 GB when copied per table), 2,000 on 20,000 shared items, 200
// on 400,000 records (a copy of 4.6 MB holding 1.36 GB of parts when each
// table had its own). The copy reads back within the same memory.
TEST(SharedParts, PivotTablesOnOneCacheShareItOnReadAndOnCopy) {
    const std::string extension =
        "<extLst><ext uri=\"{725AE2AE-9491-48be-B2B4-4EB974FC3084}\"><x:data xmlns:x=\"x\">" +
        repeated(3'000'000, [](std::int64_t i) { return widthOf(i) + " "; }) + "</x:data></ext></extLst>";
    struct Case {
        const char* what;
        int sheets, perSheet;
        std::int64_t items;
        std::string extra;
        std::int64_t records;
        const char* expected;
    };
    const Case cases[] = {
        {"a 20 MB extension", 20, 10, 1, extension, 0,
         "200 pivot tables on 1 copies of the fields; copy: 1 under xl/pivotCache/pivotCacheDefinition (19 MiB), 0 "
         "under xl/pivotCache/pivotCacheRecords (0 MiB); read again: 200 pivot tables on 1 copies of the fields"},
        {"20,000 items", 20, 100, 20'000, "", 0,
         "2000 pivot tables on 1 copies of the fields; copy: 1 under xl/pivotCache/pivotCacheDefinition (0 MiB), 0 "
         "under xl/pivotCache/pivotCacheRecords (0 MiB); read again: 2000 pivot tables on 1 copies of the fields"},
        {"400,000 records", 200, 1, 1, "", 400'000,
         "200 pivot tables on 1 copies of the fields; copy: 1 under xl/pivotCache/pivotCacheDefinition (0 MiB), 1 "
         "under xl/pivotCache/pivotCacheRecords (8 MiB); read again: 200 pivot tables on 1 copies of the fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const razad::Bytes package = pivotTablesOnOneCache(c.sheets, c.perSheet, c.items, c.extra, c.records);
        const ChildOutcome outcome = runWithin(256 * MiB, [&] {
            std::string text;
            razad::Bytes copy;
            {
                const PackageRead read = readPackage(package, oneWorker());
                text = pivotTablesHeld(read.workbook);
                copy = WorkbookWriter::writeWorkbookPackage(read.workbook, false, {}).data;
            }
            text += "; copy: " + entriesUnder(copy, "xl/pivotCache/pivotCacheDefinition") + ", " +
                    entriesUnder(copy, "xl/pivotCache/pivotCacheRecords");
            return text + "; read again: " + pivotTablesHeld(readPackage(copy, oneWorker()).workbook);
        }, 120);
        ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
        EXPECT_EQ(outcome.text, c.expected);
    }
}

// Notes and drawing objects past the cell limit are counted as they are
// read and kept nowhere: a sheet of 1,000,000 notes or 200,000 shapes under a
// limit of 20,000 costs its part's bytes and what is kept, not what the
// part holds (each note or shape kept until the end cost 150 bytes and
// more, each shape's inspection objects more again).
TEST(SharedParts, NotesAndDrawingObjectsPastTheCellLimitCostNothing) {
    struct Case {
        const char* what;
        std::string type, target, part, text;
        std::int64_t budget;
        const char* expected;
    };
    const Case cases[] = {
        {"1,000,000 notes", "/comments", "../comments1.xml", "xl/comments1.xml", notesPart(1'000'000), 200 * MiB,
         "20000 cells, 19999 notes, 0 shapes, 19999 inspected; 980001 of the sheet's notes"},
        {"200,000 shapes", "/drawing", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml",
         drawingPart(200'000, shapeAnchor), 256 * MiB,
         "1 cells, 0 notes, 19999 shapes, 19999 inspected; 180001 of the sheet's notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const razad::Bytes package = sheetsNaming(
            1, [&](int) { return std::vector<std::pair<std::string, std::string>>{{c.type, c.target}}; },
            {{c.part, c.text}});
        ReadOptions options = oneWorker();
        options.cellLimit = 20'000;
        const ChildOutcome outcome = runWithin(c.budget, [&] {
            const PackageRead read = readPackage(package, options);
            const razad::Sheet& sheet = read.workbook.sheets[0];
            std::int64_t notes = 0;
            for (const auto& [ref, cell] : sheet.cellStorage()) notes += cell.note() ? 1 : 0;
            std::string text = std::to_string(sheet.cellStorage().size()) + " cells, " + std::to_string(notes) +
                               " notes, " + std::to_string(sheet.shapes.size()) + " shapes, " +
                               std::to_string(sheet.drawingInfo ? sheet.drawingInfo->objects.size() : notes) +
                               " inspected; ";
            for (const auto& warning : read.warnings)
                if (warning.kind == razad::ConversionWarning::Kind::truncated) text += warning.message;
            return text;
        }, 120);
        ASSERT_EQ(outcome.kind, ChildOutcome::returned) << outcome.text;
        EXPECT_TRUE(outcome.text.starts_with(c.expected)) << outcome.text;
    }
}

