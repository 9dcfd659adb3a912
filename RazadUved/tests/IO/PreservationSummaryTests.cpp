// What a workbook carries beyond its model: kept parts classified by path, the
// counts over a workbook's sheets, and the two texts built from them.
#include "RazadUved/IO/PreservationSummary.h"
#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

TEST(PreservationSummary, KeptPartsClassifyByTheirPath) {
    // A path has three possible outcomes: a named kind, "other" for a path that matches nothing
    // known, and none for a part that should not be counted. None often goes to a companion: the
    // chart counts but its style does not, and the pivot cache definition counts but its records
    // do not. Matching is exact in case and expects no leading slash, so "XL/media/image1.png" and
    // "/xl/media/image1.png" both end as "other".
    const struct {
        const char* path;
        // Matters for the theme alone in this table: the same theme path gives "theme" when false
        // and none when true.
        bool themeIsModelled;
        const char* kind;  // "" for none
    } cases[] = {
        {"xl/charts/chart1.xml", false, "chart"},
        {"xl/charts/style1.xml", false, ""},
        {"xl/chartsheets/sheet1.xml", false, ""},
        {"xl/drawings/drawing1.xml", false, "drawing"},
        {"xl/drawings/vmlDrawing1.vml", false, "drawing"},
        {"xl/drawings/commentsDrawing1.vml", false, ""},
        {"xl/media/image1.png", false, "image"},
        {"xl/diagrams/data1.xml", false, "smartArt"},
        {"xl/diagrams/layout1.xml", false, ""},
        {"xl/vbaProject.bin", false, "vbaProject"},
        {"xl/vbaProjectSignature.bin", false, ""},
        {"xl/vbaData.xml", false, ""},
        {"xl/theme/theme1.xml", false, "theme"},
        {"xl/theme/theme1.xml", true, ""},
        {"xl/slicers/slicer1.xml", false, "slicer"},
        {"xl/slicerCaches/slicerCache1.xml", false, "slicer"},
        {"xl/connections.xml", false, "dataConnection"},
        {"xl/queryTables/queryTable1.xml", false, "dataConnection"},
        {"xl/model/item.data", false, "dataConnection"},
        {"xl/threadedComments/threadedComment1.xml", false, ""},
        {"xl/persons/person.xml", false, ""},
        {"xl/comments1.xml", false, ""},
        {"xl/embeddings/oleObject1.bin", false, "embeddedObject"},
        {"xl/activeX/activeX1.xml", false, "embeddedObject"},
        {"xl/activeX/activeX1.bin", false, ""},
        {"xl/ctrlProps/ctrlProp1.xml", false, ""},
        {"xl/externalLinks/externalLink1.xml", false, "externalLink"},
        {"xl/pivotCache/pivotCacheDefinition1.xml", false, "pivot"},
        {"xl/pivotCache/pivotCacheRecords1.xml", false, ""},
        {"xl/pivotTables/pivotTable1.xml", false, "pivot"},
        {"xl/tables/table1.xml", false, "table"},
        {"xl/printerSettings/printerSettings1.bin", false, "printerSettings"},
        {"xl/calcChain.xml", false, "other"},
        {"customXml/item1.xml", false, "customXML"},
        {"customXml/itemProps1.xml", false, ""},
        {"customXml/_rels/item1.xml.rels", false, "customXML"},  // the summary skips it as a relationships part
        {"Pictures/1000.png", false, "image"},
        {"Object 1/content.xml", false, "embeddedObject"},
        {"Object 1/styles.xml", false, ""},
        {"ObjectReplacements/Object 1", false, ""},
        {"Configurations2/accelerator/current.xml", false, ""},
        {"Thumbnails/thumbnail.png", false, ""},
        {"Basic/Standard/Module1.xml", false, "script"},
        {"Basic/Standard/script-lb.xml", false, ""},
        {"Basic/script-lc.xml", false, ""},
        {"docProps/custom.xml", false, "other"},
        {"XL/media/image1.png", false, "other"},
        {"/xl/media/image1.png", false, "other"},
    };
    for (const auto& c : cases) {
        const auto kind = classifyPreservedPart(c.path, c.themeIsModelled);
        // A missing kind is turned into empty text to match the table, and the path in the message
        // tells which row failed.
        EXPECT_EQ(kind ? kind->rawValue : "", c.kind) << c.path << (c.themeIsModelled ? " (theme modelled)" : "");
    }
}

TEST(PreservationSummary, AWorkbookMadeInMemoryHoldsNothing) {
    const PreservationStore store;
    const std::vector<Sheet> sheets{Sheet("Sheet1")};
    EXPECT_TRUE(preservationCounts(store, sheets, false).empty());
    EXPECT_EQ(holdingsText(store, sheets, false), "");
    // This line takes the store without the sheets and states the VBA project even when the answer
    // is no, unlike the holdings text, which is empty when there is nothing to list.
    EXPECT_EQ(contentsLine(store), "VBA project: no");
    // The first three fields are the source format, the number of kept parts and whether there is
    // a VBA project.
    EXPECT_EQ(PreservationSummary::of(store, sheets, false), (PreservationSummary{std::nullopt, 0, false, {}}));
}

TEST(PreservationSummary, AVBAProjectAloneIsNotAHolding) {
    PreservationStore store;
    store.sourceFormat = SheetFormat::xlsm;
    // Empty bytes are enough, as a part is classified by its path and not by its content.
    store.parts.emplace("xl/vbaProject.bin", OpaquePart::bytes(Bytes()));
    const std::vector<Sheet> sheets;
    EXPECT_EQ(preservationCounts(store, sheets, false),
              (std::map<PreservedPartKind, std::int64_t>{{PreservedPartKind::vbaProject(), 1}}));
    // The project is in the counts but left out of the holdings text, because the contents line
    // already reports it. A store with nothing else therefore gives empty text.
    EXPECT_EQ(holdingsText(store, sheets, false), "");
    EXPECT_EQ(contentsLine(store), "VBA project: yes");
    const auto summary = PreservationSummary::of(store, sheets, false);
    EXPECT_TRUE(summary.hasVBAProject);
    EXPECT_EQ(summary.opaquePartCount, 1);
    EXPECT_EQ(summary.sourceFormat, SheetFormat::xlsm);
}

TEST(PreservationSummary, SheetsCoverTheirPartsAndNameTheirObjects) {
    PreservationStore store;
    // Sixteen parts, chosen so that some are covered by the first sheet below, some have no sheet,
    // and some are relationship parts, which the counts by kind pass over.
    for (const char* path : {"xl/charts/chart1.xml", "xl/charts/chart2.xml", "xl/charts/_rels/chart1.xml.rels",
                             "xl/drawings/drawing1.xml", "xl/drawings/drawing2.xml", "xl/drawings/vmlDrawing1.vml",
                             "xl/drawings/vmlDrawing2.vml", "xl/comments1.xml", "xl/worksheets/_rels/sheet1.xml.rels",
                             "_rels/.rels", "xl/vbaProject.bin", "xl/media/image1.png", "xl/diagrams/data1.xml",
                             "xl/tables/table1.xml", "xl/theme/theme1.xml", "xl/customThing.bin"})
        store.parts.emplace(path, OpaquePart::bytes(Bytes()));

    Sheet first("Sheet1");
    // The sheet's own path gives the folder, xl/worksheets, against which its relationship targets
    // are resolved.
    first.preserved.partPath = "xl/worksheets/sheet1.xml";
    // Drawing 1 and chart 1 now belong to this sheet, so they are not counted among the kept parts
    // by kind. Drawing 2 and chart 2 are named by no sheet and still count.
    first.preserved.drawingPath = "xl/drawings/drawing1.xml";
    first.preserved.drawingParts = {"xl/charts/chart1.xml"};
    first.preserved.comments[CellRef{1, 1}] = CellNote{};
    // The first target climbs from xl/worksheets to xl/drawings/vmlDrawing1.vml, so that part is
    // covered and vmlDrawing2.vml is left to count. The image is named here too but is still
    // counted.
    first.preserved.relationships = {
        Relationship{"rId1", "http://x/relationships/vmlDrawing", "../drawings/vmlDrawing1.vml", std::nullopt},
        Relationship{"rId2", "http://x/relationships/comments", "/xl/comments1.xml", std::nullopt},
        Relationship{"rId3", "http://x/relationships/image", "../media/image1.png", std::nullopt},
    };
    // Objects named by a phrase add to the counts without a part of their own. The group gives
    // shapeGroup 1, and the embedded object and the AlternateContent one give drawingObject 2.
    // SmartArt stays at 1 although the store also holds a diagram part, so it is not counted
    // twice.
    first.preserved.drawingUnmodelled = {"SmartArt", "a group of shapes", "an embedded object",
                                         "an object in AlternateContent"};
    Sheet macro("Macro1");
    // A sheet with a foreign body counts as a chartSheet whatever its root is, so this macro sheet
    // and the unread worksheet below make chartSheet 2.
    macro.preserved.foreignSheet = ForeignSheet{"macrosheet", "t", "c", Bytes()};
    Sheet unread("Sheet3");
    unread.preserved.foreignSheet = ForeignSheet{"worksheet", "t", "c", Bytes()};
    unread.preserved.isUnread = true;
    const std::vector<Sheet> sheets{first, macro, unread};

    // The drawings left are drawing2.xml and vmlDrawing2.vml, and customThing.bin is the one
    // "other". There is no theme entry because the call below says the theme is modelled.
    const std::map<std::string, std::int64_t> expected{
        {"chart", 1},       {"chartSheet", 2}, {"drawing", 2}, {"drawingObject", 2}, {"image", 1},
        {"other", 1},       {"shapeGroup", 1}, {"smartArt", 1}, {"table", 1},        {"vbaProject", 1},
    };
    // Keyed by the kind's text so that the table above can be written with plain names.
    std::map<std::string, std::int64_t> counted;
    for (const auto& [kind, count] : preservationCounts(store, sheets, true)) counted[kind.rawValue] = count;
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(holdingsText(store, sheets, true),
              "; what they hold: chart 1, chartSheet 2, drawing 2, drawingObject 2, image 1, other 1, shapeGroup 1, "
              "smartArt 1, table 1");
    // Without a theme of its own the workbook's kept theme counts too.
    EXPECT_EQ(preservationCounts(store, sheets, false).at(PreservedPartKind::theme()), 1);
    // Built from the store alone, so what a sheet covers makes no difference and both charts and
    // both XML drawings count. The 8 other parts are three relationship parts, two VML drawings,
    // the diagram, the theme and customThing.bin. With the 8 parts named before them they make up
    // all 16.
    EXPECT_EQ(contentsLine(store),
              "VBA project: yes / charts: 2 / drawings: 2 / tables: 1 / comments: 1 / images: 1 / other parts: 8");
    // The total takes in relationship parts and covered parts too, so it is not the sum of the
    // counts by kind.
    EXPECT_EQ(PreservationSummary::of(store, sheets, true).opaquePartCount, 16);
}

TEST(PreservationSummary, HoldingsListKindsInCodePointOrder) {
    // The kinds are given out of order on purpose, and a VBA project is among them to show that
    // this overload leaves it out as well.
    const std::map<PreservedPartKind, std::int64_t> counts{{PreservedPartKind::drawing(), 1},
                                                           {PreservedPartKind::chart(), 2},
                                                           {PreservedPartKind::vbaProject(), 1},
                                                           {PreservedPartKind::customXML(), 3},
                                                           {PreservedPartKind::dataConnection(), 1}};
    // Kinds are ordered by their text: "chart" comes before "customXML" because h is below u.
    EXPECT_EQ(holdingsText(counts), "; what they hold: chart 2, customXML 3, dataConnection 1, drawing 1");
    EXPECT_EQ(holdingsText({{PreservedPartKind::chart(), 2}, {PreservedPartKind::drawing(), 1}}),
              "; what they hold: chart 2, drawing 1");
    // A kind whose text is the start of another sorts first.
    EXPECT_LT(PreservedPartKind::chart(), PreservedPartKind::chartSheet());
    // A kind can be made from any text, which it gives back unchanged.
    EXPECT_EQ(PreservedPartKind{"anything"}.description(), "anything");
}

TEST(PreservationSummary, TargetsResolveAgainstTheirFolder) {
    // One step up from xl/worksheets leaves xl, to which the rest of the target is added.
    EXPECT_EQ(resolvePartTarget("xl/worksheets", "../drawings/vmlDrawing1.vml"), "xl/drawings/vmlDrawing1.vml");
    // A leading slash means the target starts at the package root: the folder is ignored and the
    // slash dropped, as part paths are kept without one.
    EXPECT_EQ(resolvePartTarget("xl/worksheets", "/xl/comments1.xml"), "xl/comments1.xml");
    // Empty and "." segments vanish, and ".." cancels the "a" before it, leaving b.xml in
    // xl/worksheets.
    EXPECT_EQ(resolvePartTarget("xl//worksheets/", "./a/../b.xml"), "xl/worksheets/b.xml");
    // The first step up uses up xl and the two further ones have nothing to remove, so they are
    // ignored.
    EXPECT_EQ(resolvePartTarget("xl", "../../../x.xml"), "x.xml");
    EXPECT_EQ(resolvePartTarget("", "a.xml"), "a.xml");
}

}  // namespace
}  // namespace razad
