// libFuzzer entry: the first byte picks one of the readers of the parts a
// worksheet carries beside it (notes, VML boxes, threads, persons, pivot
// table and cache definitions, drawing, chart, cell metadata, extension
// list); the rest is the part. Checks what callers rely on: no reader fails
// other than by SheetError, and a pivot definition read from well-formed XML
// is written back as XML that parses again.

#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Comments/ThreadedComments.h"
#include "SheetXLSX/Comments/VMLShapes.h"
#include "SheetXLSX/Drawings/ChartReader.h"
#include "SheetXLSX/Drawings/DrawingReader.h"
#include "SheetXLSX/Extensions/DynamicArrayMetadata.h"
#include "SheetXLSX/Extensions/Sparklines.h"
#include "SheetXLSX/Extensions/X14ConditionalFormats.h"
#include "SheetXLSX/Pivots/PivotCacheParser.h"
#include "SheetXLSX/Pivots/PivotTableParser.h"
#include "SheetXLSX/Pivots/PivotWriters.h"

#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace sheetxlsx;

void check(bool condition, const char* invariant) {
    if (condition) return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

struct Quiet final : razad::SAXHandler {
    void startElement(std::string_view, const razad::XMLAttributes&) override {}
    void characters(std::string_view) override {}
    void endElement(std::string_view) override {}
};

bool parses(const std::string& xml) {
    Quiet quiet;
    try {
        razad::SAXDriver::parse(razad::asBytes(xml), "written", quiet);
        return true;
    } catch (const razad::SheetError&) {
        return false;
    }
}

void pivots(razad::ByteView part) {
    const auto cache = readPivotCacheDefinition(part, "c.xml", "rId1", 1);
    const auto table = readPivotTablePart(part, "t.xml", "rId1", {}, "S");
    if (cache.cache) check(parses(pivotCacheDefinitionXML(*cache.cache, std::string("rId1"))), "cache written back parses");
    if (table.table) check(parses(pivotTableDefinitionXML(*table.table, 1)), "table written back parses");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const razad::ByteView part(data + 1, size - 1);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 10) {
        case 0: readSheetNotes(part, "c.xml", part, "S"); break;
        case 1: VMLShapes::hasNonNoteShapes(part); break;
        case 2: importThreadedComments(part, "t.xml", {{"{P}", "Ann"}}, "S"); break;
        case 3: readPersons(part, "p.xml"); break;
        case 4: pivots(part); break;
        case 5: {
            razad::ZipWriter writer;
            writer.add("xl/media/image1.png", part);
            const auto archive = razad::ZipArchive::open(writer.finish());
            importDrawing(part, "xl/drawings/drawing1.xml",
                          {{"rId1", "image", "../media/image1.png", std::nullopt},
                           {"rId2", "chart", "../media/image1.png", std::nullopt}},
                          razad::Sheet("S"), archive);
            break;
        }
        case 6: {
            ChartPartParser parser;
            razad::SAXDriver::parse(part, "chart.xml", parser);
            parser.result();
            break;
        }
        case 7: DynamicArrayMetadata::readMetadataPart(part, "xl/metadata.xml"); break;
        case 8: readSparklineGroups({{"extLst", text}}); break;
        case 9: {
            std::vector<razad::ConditionalFormatting> none;
            applyConditionalExtensions({{"extLst", text}}, none);
            break;
        }
        }
    } catch (const razad::SheetError&) {
    }
    return 0;
}
