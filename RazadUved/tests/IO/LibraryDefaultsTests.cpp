// The values the library's records start from when a field is left out, read
// from freshly made records.
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/Features/DocumentProperties.h"
#include "RazadUved/Features/HashPrimitives.h"
#include "RazadUved/Features/Protection.h"
#include "RazadUved/Features/Units.h"
#include "RazadUved/Features/WorkbookRecords.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/SheetPreservation.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Sheet/FilterRecords.h"
#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

TEST(LibraryDefaults, ANewSheet) {
    const Sheet sheet("Data");
    // An assertion rather than an expectation, because the next line indexes the first table and
    // must not run on an empty list.
    ASSERT_EQ(sheet.tables.size(), 1u);
    EXPECT_FALSE(sheet.tables[0].name);
    EXPECT_TRUE(sheet.preserved.isEmpty());
    // Checked beside isEmpty() because the two differ: a record can be empty by that test and
    // still hold bookkeeping that makes it unequal to a new one.
    EXPECT_EQ(sheet.preserved, SheetPreservation());

    const SheetView& view = sheet.view;
    EXPECT_TRUE(view.showsGridLines);
    EXPECT_EQ(view.zoomScale, 100);
    EXPECT_FALSE(view.tabSelected);
    EXPECT_EQ(view.activeCell, "A1");
    EXPECT_EQ(view.selectedRanges, "A1");
    // Flags that share a default are joined in one condition. A failure shows the whole expression
    // and not the flag that changed, so look at each operand.
    EXPECT_TRUE(view.showsRowColumnHeaders && view.showsZeros);
    // Passes when neither operand converts to true: the flag is off and no top left cell is held.
    EXPECT_FALSE(view.rightToLeft || view.topLeftCell);
    EXPECT_EQ(view.kind, SheetView::Kind::normal);

    EXPECT_EQ(sheet.sheetFormat.baseColumnWidth, 8);
    EXPECT_FALSE(sheet.sheetFormat.defaultColumnWidth);
    EXPECT_EQ(sheet.sheetFormat.defaultRowHeight, 15.0);
    EXPECT_FALSE(sheet.sheetFormat.customHeight || sheet.sheetFormat.zeroHeight);

    const PageMargins& m = sheet.pageMargins;
    // The order is left, right, top, bottom, header, footer. Comparing lists makes a failure print
    // all six values at once instead of stopping at one name.
    EXPECT_EQ((std::vector<double>{m.left, m.right, m.top, m.bottom, m.header, m.footer}),
              (std::vector<double>{0.75, 0.75, 1.0, 1.0, 0.5, 0.5}));
    // This comparison alone would pass whatever the defaults were, since both sides are made the
    // same way. The next line pins three of the fields to being unset.
    EXPECT_EQ(sheet.pageSetup, PageSetup{});
    EXPECT_FALSE(sheet.pageSetup.orientation || sheet.pageSetup.paperSize || sheet.pageSetup.scale);

    const HeaderFooter& hf = sheet.headerFooter;
    EXPECT_FALSE(hf.oddHeader || hf.oddFooter || hf.evenHeader || hf.evenFooter || hf.firstHeader || hf.firstFooter);
    EXPECT_FALSE(hf.differentOddEven || hf.differentFirst);
    EXPECT_TRUE(hf.scaleWithDoc && hf.alignWithMargins);

    const SheetProperties& p = sheet.properties;
    EXPECT_FALSE(p.tabColor || p.fitsToPage || p.codeName || p.filterMode);
    EXPECT_TRUE(p.summaryBelow && p.summaryRight);

    const SheetProtection& protection = sheet.protection;
    // Protection starts switched off, yet the permissions below already have values. They are what
    // a caller gets who sets enabled and nothing else: selecting cells and editing objects and
    // scenarios allowed, the other listed actions refused.
    EXPECT_FALSE(protection.enabled);
    EXPECT_FALSE(protection.passwordHash || protection.algorithmName || protection.saltedHash ||
                 protection.saltValue || protection.spinCount);
    EXPECT_TRUE(protection.allowsSelectingLockedCells && protection.allowsSelectingUnlockedCells &&
                protection.allowsEditingObjects && protection.allowsEditingScenarios);
    EXPECT_FALSE(protection.allowsFormattingCells || protection.allowsFormattingColumns ||
                 protection.allowsFormattingRows || protection.allowsInsertingColumns ||
                 protection.allowsInsertingRows || protection.allowsInsertingHyperlinks ||
                 protection.allowsDeletingColumns || protection.allowsDeletingRows || protection.allowsSorting ||
                 protection.allowsFiltering || protection.allowsPivotTables);

    EXPECT_TRUE(sheet.scenarios.scenarios.empty());
    EXPECT_FALSE(sheet.scenarios.current || sheet.scenarios.shown || sheet.scenarios.ranges);
}

TEST(LibraryDefaults, WorkbookRecords) {
    const DocumentProperties properties;
    EXPECT_EQ(properties.creator, "Gridwell");
    EXPECT_FALSE(properties.lastModifiedBy || properties.title || properties.created || properties.modified ||
                 properties.lastPrinted || properties.language || properties.version || properties.revision);

    // Day 61 counted from this origin is 1 March 1900, which matches the serial numbers of the
    // 1900 system from there on. That system also counts a 29 February 1900, a day the calendar
    // never had, so an origin one day later would shift every later date.
    EXPECT_EQ(DateEpoch().origin, (CivilDate{1899, 12, 30}));
    EXPECT_TRUE(DateEpoch().isSystem1900());

    const CalculationSettings calculation;
    EXPECT_FALSE(calculation.caseSensitive || calculation.precisionAsShown || calculation.usesRegularExpressions ||
                 calculation.iterationEnabled);
    // These three start on while the flags above start off, so a reader that meets no calculation
    // settings must leave the record alone and not clear it to false.
    EXPECT_TRUE(calculation.searchCriteriaMustApplyToWholeCell && calculation.automaticFindLabels &&
                calculation.usesWildcards);
    EXPECT_FALSE(calculation.nullYear || calculation.iterationSteps || calculation.iterationMaximumDifference ||
                 calculation.calcMode);

    const WorkbookProtection workbook;
    EXPECT_FALSE(workbook.locksStructure || workbook.locksWindows || workbook.locksRevision);
    EXPECT_FALSE(workbook.passwordHash || workbook.revisionsPasswordHash || workbook.algorithmName ||
                 workbook.saltedHash || workbook.saltValue || workbook.spinCount);

    EXPECT_EQ(NamedStyle::normal().name, "Normal");
    // The named style and a plain new CellStyle must stay equal; a changed default in one has to
    // be made in the other.
    EXPECT_EQ(NamedStyle::normal().style, CellStyle());
    EXPECT_TRUE(PreservationStore().isEmpty());
}

TEST(LibraryDefaults, CellsAndStyles) {
    const CellStyle style;
    // With this equality in place, the field checks below describe both CellStyle() and
    // CellStyle::standard().
    EXPECT_EQ(style, CellStyle::standard());
    EXPECT_EQ(style.numberFormat, "General");
    EXPECT_FALSE(style.namedStyle);
    EXPECT_EQ(style.font.name, "Calibri");
    EXPECT_EQ(style.font.size, 11.0);
    // A new fill holds a pattern fill whose type is none, so it is not the absence of a fill. The
    // assertion guards the dereference two lines below.
    ASSERT_TRUE(style.fill.patternFill());
    EXPECT_EQ(style.fill.patternType(), PatternFill::PatternType::none);
    EXPECT_FALSE(style.fill.patternFill()->foregroundColor || style.fill.patternFill()->backgroundColor);
    // Pointers let one loop visit the five sides without copying them.
    for (const Side* side : {&style.border.left, &style.border.right, &style.border.top, &style.border.bottom,
                             &style.border.diagonal})
        EXPECT_TRUE(side->isEmpty());
    EXPECT_FALSE(style.border.diagonalUp || style.border.diagonalDown);
    EXPECT_TRUE(style.border.outline);
    EXPECT_FALSE(style.alignment.horizontal || style.alignment.vertical || style.alignment.wrapsText ||
                 style.alignment.shrinksToFit);
    EXPECT_EQ(style.alignment.indent, 0);
    EXPECT_EQ(style.alignment.textRotation, 0);
    // Cells start locked although a new sheet's protection is off. As in spreadsheets generally,
    // the lock takes effect once the sheet is protected.
    EXPECT_TRUE(style.protection.locked);
    EXPECT_FALSE(style.protection.hidden);

    const CellNote note;
    EXPECT_EQ(note.width, 144);
    EXPECT_EQ(note.height, 79);
    EXPECT_TRUE(DifferentialStyle().isEmpty());
    const FilterColumn column;
    EXPECT_FALSE(column.rank || column.dynamicFilter || column.colorFilter || column.iconFilter);
}

TEST(LibraryDefaults, ContainerUnitsAndHashes) {
    const ZipLimits limits;
    EXPECT_EQ(limits.maxEntries, 100'000);
    // This is 2 to the power 34, or 16 GiB, too large for a 32-bit integer, so the field has to be
    // wider than that.
    EXPECT_EQ(limits.maxExpandedBytes, 17'179'869'184);
    EXPECT_EQ(limits.maxCompressionRatio, 1'000);
    // This is 2 to the power 24, or 16 MiB.
    EXPECT_EQ(limits.ratioFloor, 16'777'216);
    // A read that names no limits works under the same ones as a bare ZipLimits.
    EXPECT_EQ(ReadOptions().limits, limits);

    // Every entry of a written package carries time 0x0000 and date 0x5C21.
    ZipWriter writer;
    writer.add("a.txt", asBytes("a"));
    const Bytes package = writer.finish();
    // The checks below read up to index 13, so at least 14 bytes must be there.
    ASSERT_GE(package.size(), 14u);
    // The package begins with a local file header, which keeps the time at offset 10 and the date
    // at offset 12, low byte first. The shift binds tighter than the bitwise or, so bytes 0x21 and
    // 0x5C join as 0x5C21.
    EXPECT_EQ(package[10] | package[11] << 8, 0x0000);
    EXPECT_EQ(package[12] | package[13] << 8, 0x5C21);

    // The scale is 96 pixels to 72 points, so one pixel is three quarters of a point. Both
    // directions are checked with the same pair.
    EXPECT_EQ(Units::pointsFromPixels(96), 72);
    EXPECT_EQ(Units::pixelsFromPoints(72), 96);

    // FIPS 180-4's initial hash values.
    EXPECT_EQ(SHA1::initialState[0], 0x67452301u);
    // The first SHA-256 word is the upper half of the first SHA-512 word, so these two lines also
    // check each other.
    EXPECT_EQ(SHA256::initialState[0], 0x6A09E667u);
    EXPECT_EQ(SHA512::initialState[0], 0x6A09E667F3BCC908ull);
}

TEST(LibraryDefaults, SharedDefaultsAreBuiltOnceAndCopied) {
    // Equal addresses from two calls show that each function returns a reference to one lasting
    // object and does not build a new one per call.
    EXPECT_EQ(&Font::standard(), &Font::standard());
    EXPECT_EQ(&Border::standard(), &Border::standard());
    EXPECT_EQ(&NamedStyle::normal(), &NamedStyle::normal());
    // Each list holds its own copy of the shared style. Renaming the copy in the first list must
    // reach neither the second list nor the shared object, or one workbook's edit would show in
    // another.
    std::vector<NamedStyle> first{NamedStyle::normal()};
    const std::vector<NamedStyle> second{NamedStyle::normal()};
    first[0].name = "Changed";
    EXPECT_EQ(second[0].name, "Normal");
    EXPECT_EQ(NamedStyle::normal().name, "Normal");
}

}  // namespace
}  // namespace razad
