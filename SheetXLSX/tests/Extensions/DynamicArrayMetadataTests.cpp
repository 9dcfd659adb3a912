/*
 * Checks how the workbook's cell metadata part is read for dynamic-array markers and how those
 * markers are assigned again on writing. The reading tests build small metadata parts as strings
 * and compare three sets of block indices: dynamic, pure and recognized. The rewriting tests start
 * from a preservation store holding such sets, and from sheets whose tables list dynamic-array
 * origins. The link between the halves is purity: only a pure block may be given to a new origin
 * or taken from a removed one. Whatever cannot be kept faithfully is expected to fail with an
 * exact message.
 */
#include "SheetXLSX/Extensions/DynamicArrayMetadata.h"

#include "../Comments/Fixtures.h"

#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

namespace DA = DynamicArrayMetadata;
using razad::CellRef;
using razad::XLSXCellMetadata;

const std::string mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string daNS = "http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray";

// XLDAPR is deliberately the second metadata type. A record's t counts types from one, so t="2"
// names it and t="1" names OTHER, while v counts the future blocks from zero.
std::string part(const std::string& future, const std::string& cells, const std::string& root = "metadata") {
    return "<" + root + " xmlns=\"" + mainNS + "\" xmlns:xda=\"" + daNS +
           "\"><metadataTypes><metadataType name=\"OTHER\"/><metadataType name=\"XLDAPR\"/></metadataTypes>"
           "<futureMetadata name=\"XLDAPR\">" + future + "</futureMetadata><cellMetadata>" + cells +
           "</cellMetadata></" + root + ">";
}

std::string futureBlock(const std::string& properties, const std::string& uri = "{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}") {
    return "<bk><extLst><ext uri=\"" + uri + "\"><xda:dynamicArrayProperties " + properties + "/></ext></extLst></bk>";
}

// Cases that go through here must read without a warning. A missing classification turns into an
// empty one, so the caller sees three empty sets either way.
DA::Classification classify(const std::string& xml) {
    const auto read = DA::readMetadataPart(razad::asBytes(xml), "xl/metadata.xml");
    EXPECT_FALSE(read.warning);
    return read.classification.value_or(DA::Classification{});
}

using Set = std::set<std::int64_t>;

TEST(XlsxDynamicArrayMetadata, LibxlsxwriterPartReadsAsOnePureDynamicBlockAndIsWhatANewPartHolds) {
    const auto package = testing::openFixture("lxw-dynamic.xlsx");
    const auto bytes = package.extract("xl/metadata.xml");
    const auto read = classify(testing::text(bytes));
    EXPECT_EQ(read.dynamicIndices, Set{1});
    EXPECT_EQ(read.pureDynamicIndices, Set{1});
    EXPECT_EQ(read.recognizedIndices, Set{1});
    // A newly created part must match the fixture's bytes exactly, so any change in attribute
    // order or whitespace fails here.
    EXPECT_EQ(DA::newPartXML(), testing::text(bytes));
}

TEST(XlsxDynamicArrayMetadata, BlocksAreClassifiedByWhatTheyHold) {
    struct Case {
        std::string name;
        std::string xml;
        Set dynamic, pure, recognized;
    };
    // This block is pure by itself. The cases that use it therefore lose purity, or recognition,
    // only through what the cell metadata or the root element adds.
    const std::string pureFuture = futureBlock("fDynamic=\"1\" fCollapsed=\"0\"");
    // Expected numbers are one-based positions of bk elements in cellMetadata. In the out-of-range
    // case the first four blocks name another type, a missing type, a missing future block and
    // nothing at all, yet each still takes a number; the fifth, whose "+2" reads as 2, is
    // therefore index 5. An fDynamic of 0 is recognized without being dynamic, while a collapsed
    // flag, an extra attribute or a second record leaves a block dynamic but no longer pure.
    const std::vector<Case> cases{
        {"upper-case uri", part(futureBlock("fDynamic=\"1\"", "{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}"), "<bk><rc t=\"2\" v=\"0\"/></bk>"), {1}, {1}, {1}},
        {"TRUE is no known flag", part(futureBlock("fDynamic=\"TRUE\""), "<bk><rc t=\"2\" v=\"0\"/></bk>"), {}, {}, {}},
        {"legacy array", part(futureBlock("fDynamic=\"0\""), "<bk><rc t=\"2\" v=\"0\"/></bk>"), {}, {}, {1}},
        {"collapsed", part(futureBlock("fDynamic=\"1\" fCollapsed=\"1\""), "<bk><rc t=\"2\" v=\"0\"/></bk>"), {1}, {}, {1}},
        {"attribute on bk", part(pureFuture, "<bk x=\"1\"><rc t=\"2\" v=\"0\"/></bk>"), {1}, {}, {1}},
        {"two records", part(pureFuture, "<bk><rc t=\"2\" v=\"0\"/><rc t=\"1\" v=\"0\"/></bk>"), {1}, {}, {1}},
        {"type and value out of range",
         part(pureFuture, "<bk><rc t=\"1\" v=\"0\"/></bk><bk><rc t=\"3\" v=\"0\"/></bk><bk><rc t=\"2\" v=\"1\"/></bk>"
                          "<bk/><bk><rc t=\"+2\" v=\"0\"/></bk>"),
         {5}, {5}, {5}},
        {"negative value", part(pureFuture, "<bk><rc t=\"2\" v=\"-1\"/></bk>"), {}, {}, {}},
        {"other root", part(pureFuture, "<bk><rc t=\"2\" v=\"0\"/></bk>", "notMetadata"), {}, {}, {}},
        {"two properties", part("<bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\"><xda:dynamicArrayProperties"
                                " fDynamic=\"1\"/><xda:dynamicArrayProperties fDynamic=\"1\"/></ext></extLst></bk>",
                                "<bk><rc t=\"2\" v=\"0\"/></bk>"),
         {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto read = classify(c.xml);
        EXPECT_EQ(read.dynamicIndices, c.dynamic) << c.name;
        EXPECT_EQ(read.pureDynamicIndices, c.pure) << c.name;
        EXPECT_EQ(read.recognizedIndices, c.recognized) << c.name;
    }
}

TEST(XlsxDynamicArrayMetadata, NestingIsLimitedTo256Elements) {
    auto nested = [](int depth) {
        // The root counts as a level: the loops start at 1 and add depth - 1 inner elements, so
        // nested(256) is exactly 256 deep.
        std::string xml = "<metadata xmlns=\"" + mainNS + "\">";
        for (int i = 1; i < depth; ++i) xml += "<a>";
        for (int i = 1; i < depth; ++i) xml += "</a>";
        return xml + "</metadata>";
    };
    EXPECT_TRUE(DA::readMetadataPart(razad::asBytes(nested(256)), "xl/metadata.xml").classification);
    // One level more gives a warning in place of a classification, not an exception, so the caller
    // still gets a result to work with.
    const auto deep = DA::readMetadataPart(razad::asBytes(nested(257)), "xl/metadata.xml");
    EXPECT_FALSE(deep.classification);
    ASSERT_TRUE(deep.warning);
    EXPECT_EQ(deep.warning->context->code, razad::ConversionWarning::Code::formulasDynamicArrayMetadata());
    EXPECT_EQ(deep.warning->context->part, "xl/metadata.xml");
}

// Builds a sheet with one origin whose array range runs four rows down from it. With formula set
// to false the cell holds text while the range and the origin stay, which breaks the rule that an
// origin holds a formula.
razad::Sheet sheetWithOrigin(const std::string& name, CellRef origin, bool formula = true) {
    razad::Sheet sheet(name);
    sheet.modifyPrimaryTable([&](razad::Table& table) {
        table.setValue(formula ? razad::CellValue::formula("SORT(A1:A4)", razad::SheetFormat::xlsx)
                               : razad::CellValue::text("x"),
                       origin);
        table.arrayFormulas[origin] = razad::CellRange{origin.row, origin.column, origin.row + 3, origin.column};
        table.dynamicArrayOrigins.insert(origin);
    });
    return sheet;
}

// Returns the error's detail, or an empty string when nothing was thrown, so a call that wrongly
// succeeds fails the comparison with the expected message.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const razad::SheetError& error) {
        return error.detail();
    }
    return "";
}

TEST(XlsxDynamicArrayMetadata, ANewWorkbookGetsANewPartAndItsOriginsTheMarker) {
    razad::PreservationStore store;
    std::map<std::string, razad::OpaquePart> kept;
    const auto plain = DA::rewrite({razad::Sheet("A")}, store, false, kept);
    EXPECT_FALSE(plain.newPartPath);
    // The result has one map for each sheet, in sheet order, even when there is nothing to mark.
    EXPECT_EQ(plain.sheets, (std::vector<std::map<CellRef, XLSXCellMetadata>>{{}}));
    const auto result = DA::rewrite({razad::Sheet("A"), sheetWithOrigin("B", CellRef{1, 3})}, store, false, kept);
    EXPECT_EQ(result.newPartPath, "xl/metadata.xml");
    // The marker is "1" because the new part holds a single block and block indices count from
    // one.
    EXPECT_EQ(result.sheets[1].at(CellRef{1, 3}).cell, "1");
    // With the usual name already taken among the kept parts, the new part must get a numbered
    // name instead of replacing the kept one.
    kept.emplace("xl/metadata.xml", razad::OpaquePart::bytes({}));
    EXPECT_EQ(DA::rewrite({sheetWithOrigin("B", CellRef{1, 3})}, store, false, kept).newPartPath, "xl/metadata1.xml");
    EXPECT_EQ(failure([&] { DA::rewrite({sheetWithOrigin("B", CellRef{2, 2}, false)}, store, false, kept); }),
              "dynamic array origin B!B2 must hold a formula at the top-left of its array range");
}

TEST(XlsxDynamicArrayMetadata, AReadWorkbookReusesItsPureBlockOrSaysWhyItCannot) {
    razad::PreservationStore store;
    store.sourceFormat = razad::SheetFormat::xlsx;
    store.cellMetadataPath = "xl/metadata.xml";
    store.cellMetadataSourceID = razad::MetadataSourceIdentity::fresh();
    // Blocks 2 and 3 are both dynamic, but only 3 is pure. Block 2 thus stands for a marker that
    // shares its block with other records.
    store.dynamicArrayMetadataIndices = {2, 3};
    store.pureDynamicArrayMetadataIndices = {3};
    const std::map<std::string, razad::OpaquePart> kept{{"xl/metadata.xml", razad::OpaquePart::bytes({})}};
    // Starts from a sheet with a formula and array range at its first cell, then replaces the
    // metadata and the origins. Copying the store's source ID makes the metadata count as coming
    // from the same read; without it the indices would be treated as foreign.
    auto read = [&](std::map<CellRef, XLSXCellMetadata> metadata, std::set<CellRef> origins) {
        razad::Sheet sheet = sheetWithOrigin("S", CellRef{1, 1});
        sheet.modifyPrimaryTable([&](razad::Table& table) {
            table.xlsxCellMetadata = std::move(metadata);
            table.xlsxCellMetadataSourceID = store.cellMetadataSourceID;
            table.dynamicArrayOrigins = std::move(origins);
        });
        return sheet;
    };
    // A removed origin loses its pure marker and keeps its value metadata; a new one takes block 3.
    const auto moved = DA::rewrite({read({{CellRef{5, 5}, {"3", "7"}}}, {CellRef{1, 1}})}, store, true, kept);
    EXPECT_FALSE(moved.newPartPath);
    EXPECT_EQ(moved.sheets[0].at(CellRef{5, 5}), (XLSXCellMetadata{std::nullopt, "7"}));
    EXPECT_EQ(moved.sheets[0].at(CellRef{1, 1}).cell, "3");
    // The origin is gone, but clearing block 2 would also drop the other records it holds, so the
    // rewrite refuses.
    EXPECT_EQ(failure([&] { DA::rewrite({read({{CellRef{5, 5}, {"2", {}}}}, {})}, store, true, kept); }),
              "cannot remove dynamic-array metadata at S!E5: its cell metadata block also holds unknown records in "
              "xl/metadata.xml");
    // Index 9 is in neither set, so nothing is known about that block and it may not be
    // overwritten by a marker.
    EXPECT_EQ(failure([&] { DA::rewrite({read({{CellRef{1, 1}, {"9", {}}}}, {CellRef{1, 1}})}, store, true, kept); }),
              "cannot replace unknown cell metadata at S!A1 with dynamic-array metadata");
    // A copy of the store keeps its dynamic blocks but has no pure one to hand to the new origin.
    auto impure = store;
    impure.pureDynamicArrayMetadataIndices.clear();
    EXPECT_EQ(failure([&] { DA::rewrite({read({}, {CellRef{1, 1}})}, impure, true, kept); }),
              "cannot add dynamic-array metadata at S!A1: the existing metadata part has no reusable pure "
              "dynamic-array block");
    // Metadata of another read can come along only as a pure marker.
    razad::Sheet foreign = read({{CellRef{2, 2}, {std::nullopt, "1"}}}, {});
    // A fresh identity differs from the store's, so the value index "1" points into a part this
    // workbook does not have.
    foreign.modifyPrimaryTable([](razad::Table& table) { table.xlsxCellMetadataSourceID = razad::MetadataSourceIdentity::fresh(); });
    EXPECT_EQ(failure([&] { DA::rewrite({foreign}, store, true, kept); }),
              "cannot import cell metadata at S!B2: its unknown or value metadata belongs to another workbook");
}

}  // namespace
}  // namespace sheetxlsx
