#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/DifferentialStyle.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace razad;

TEST(CellStyleDefaults, EqualityAndNamedStyles) {
    EXPECT_EQ(CellStyle(), CellStyle::standard());
    EXPECT_EQ(std::hash<CellStyle>{}(CellStyle()), std::hash<CellStyle>{}(CellStyle::standard()));
    EXPECT_TRUE(CellStyle::standard().protection.locked);
    EXPECT_FALSE(CellStyle::standard().protection.hidden);
    CellStyle lower;
    lower.numberFormat = "general";
    EXPECT_NE(lower, CellStyle::standard());
    CellStyle named;
    named.namedStyle = "Normal";
    EXPECT_NE(named, CellStyle::standard());
    CellStyle negativeZeroTint;
    negativeZeroTint.font.color = Color::theme(1, -0.0);
    EXPECT_EQ(negativeZeroTint, CellStyle::standard());
    EXPECT_EQ(std::hash<CellStyle>{}(negativeZeroTint), std::hash<CellStyle>{}(CellStyle::standard()));

    EXPECT_EQ(NamedStyle::normal().style, CellStyle::standard());
    EXPECT_EQ(NamedStyle::normal().builtinID, 0);
    EXPECT_EQ(NamedStyle::normal().cellStyle(), named);
    NamedStyle hidden = NamedStyle::normal();
    hidden.hidden = true;
    EXPECT_NE(hidden, NamedStyle::normal());
}

TEST(DifferentialStyles, EmptinessAndColours) {
    EXPECT_TRUE(DifferentialStyle::withColors(std::nullopt, std::nullopt).isEmpty());
    const auto fillOnly = DifferentialStyle::withColors(Color::rgb("FFFF0000"), std::nullopt);
    ASSERT_TRUE(fillOnly.fill);
    EXPECT_EQ(fillOnly.fill->patternFill()->foregroundColor, Color::rgb("FFFF0000"));
    EXPECT_EQ(fillOnly.fill->patternFill()->backgroundColor, Color::rgb("FFFF0000"));
    EXPECT_FALSE(fillOnly.font);
    DifferentialFont notBold;
    notBold.bold = false;
    EXPECT_FALSE(notBold.isEmpty());
    EXPECT_NE(notBold, DifferentialFont{});
    DifferentialStyle noneFill;
    noneFill.fill = Fill::none();
    EXPECT_FALSE(noneFill.isEmpty());
}

TEST(CellStyleHolders, DefaultStyleKeepsNoHolder) {
    Cell cell;
    CellStyle bold;
    bold.font.bold = true;
    cell.setStyle(bold);
    EXPECT_TRUE(cell.hasStyle());
    cell.setStyle(CellStyle::standard());
    EXPECT_FALSE(cell.styleRef());
    EXPECT_FALSE(cell.hasStyle());
    cell.setStyle(bold);
    cell.setFont(Font::standard());
    EXPECT_FALSE(cell.styleRef());

    Cell viaRef;
    viaRef.setStyleRef(StyleRef::make(CellStyle::standard()));
    EXPECT_EQ(viaRef, Cell());
    EXPECT_EQ(viaRef.hash(), Cell().hash());
    EXPECT_TRUE(viaRef.isBlank());
}

TEST(CellTemporalFormat, DefaultCodesAndSharing) {
    Cell midnight(CellValue::date(CivilDate{2024, 1, 2}));
    EXPECT_EQ(midnight.numberFormat(), "yyyy-mm-dd");
    Cell afternoon(CellValue::date(CivilDateTime{{2024, 1, 2}, {13, 5, 0, 0}}));
    EXPECT_EQ(afternoon.numberFormat(), "yyyy-mm-dd h:mm:ss");
    EXPECT_EQ(Cell(CellValue::time({1, 2, 3, 0})).numberFormat(), "h:mm:ss");
    EXPECT_EQ(Cell(CellValue::duration(Duration::fromSeconds(5))).numberFormat(), "[hh]:mm:ss");
    Cell other(CellValue::date(CivilDate{1999, 5, 6}));
    EXPECT_EQ(midnight.styleRef().get(), other.styleRef().get());

    EXPECT_FALSE(Cell(CellValue::formula("A1", SheetFormat::xlsx, CellValue::date(CivilDate{2024, 1, 2}))).styleRef());
    EXPECT_FALSE(Cell(CellValue::integer(3)).styleRef());

    Cell shortTime;
    shortTime.setNumberFormat("h:mm");
    shortTime.setValue(CellValue::date(CivilDate{2024, 1, 2}));
    EXPECT_EQ(shortTime.numberFormat(), "h:mm");

    Cell boldDecimal;
    Font bold = Font::standard();
    bold.bold = true;
    boldDecimal.setFont(bold);
    boldDecimal.setNumberFormat("0.00");
    boldDecimal.setValue(CellValue::date(CivilDate{2024, 1, 2}));
    EXPECT_EQ(boldDecimal.numberFormat(), "yyyy-mm-dd");
    EXPECT_TRUE(boldDecimal.font().bold);

    midnight.setValue(CellValue::text("later"));
    EXPECT_EQ(midnight.numberFormat(), "yyyy-mm-dd");
}

TEST(CellAnnotations, HoldersAndHyperlinkText) {
    const Hyperlink link{"https://example.org", std::nullopt, std::nullopt, false};
    Cell empty;
    empty.setHyperlink(link);
    EXPECT_EQ(empty.value(), CellValue::text("https://example.org"));
    Cell five(CellValue::integer(5));
    five.setHyperlink(link);
    EXPECT_EQ(five.value(), CellValue::integer(5));
    Cell none;
    none.setHyperlink(std::nullopt);
    EXPECT_FALSE(none.value());
    EXPECT_EQ(Cell(std::nullopt, CellStyle::standard(), link).value(), CellValue::text("https://example.org"));

    Cell noted;
    noted.setNote(CellNote("n", "a"));
    noted.setControl(CellControl::checkboxPreset());
    const auto before = noted.extras();
    noted.setNote(std::nullopt);
    ASSERT_TRUE(noted.extras());
    EXPECT_TRUE(before->note);  // the old holder is untouched
    noted.setControl(std::nullopt);
    EXPECT_FALSE(noted.extras());

    Cell styledNote;
    CellStyle bold;
    bold.font.bold = true;
    styledNote.setStyle(bold);
    styledNote.setNote(CellNote("n", "a"));
    EXPECT_TRUE(styledNote.isEmpty());
    EXPECT_FALSE(styledNote.isBlank());
}

TEST(CellDateLike, ByValueThenFormat) {
    Cell emptyDated;
    emptyDated.setNumberFormat("yyyy-mm-dd");
    EXPECT_TRUE(emptyDated.isDateLike());
    Cell textDated = emptyDated;
    textDated.setValue(CellValue::text("x"));
    EXPECT_FALSE(textDated.isDateLike());
    Cell numberDated = emptyDated;
    numberDated.setValue(CellValue::integer(45000));
    EXPECT_TRUE(numberDated.isDateLike());
    EXPECT_TRUE(Cell(CellValue::time({})).isDateLike());
    EXPECT_FALSE(Cell(CellValue::boolean(true)).isDateLike());
}

TEST(CellThreads, DefaultHoldersAndErrorCodesAreBuiltOnce) {
    // Several threads ask for the shared constants at once; each must see one object.
    std::vector<const SharedStyle*> holders(8);
    std::vector<const void*> codes(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &holders, &codes] {
            Cell cell(CellValue::date(CivilDate{2024, 1, 1 + t}));
            holders[std::size_t(t)] = cell.styleRef().get();
            codes[std::size_t(t)] = &CellValue::knownErrorCodes();
            (void)CellStyle::standard();
            (void)NamedStyle::normal();
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < 8; ++t) {
        EXPECT_EQ(holders[std::size_t(t)], holders[0]);
        EXPECT_EQ(codes[std::size_t(t)], codes[0]);
    }
    EXPECT_EQ(CellValue::knownErrorCodes().size(), 7u);
}
