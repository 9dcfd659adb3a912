// Whole cells compare by value, then the five annotations by content, then style.
#include "RazadUved/Model/Cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace razad;

namespace {

// Each call builds a fresh style, so two cells made from separate calls start from separate but
// equal styles.
CellStyle bold() {
    CellStyle s;
    s.font.bold = true;
    return s;
}

// Passing nullopt as the value gives a cell that carries a note and nothing else.
Cell withNote(std::optional<CellValue> value, CellNote note) {
    Cell c(std::move(value));
    c.setNote(std::move(note));
    return c;
}

// Both sides are factories rather than finished cells, so every comparison builds its operands
// anew, and the two sides of a row come from separate calls.
struct Case {
    std::string name;
    std::function<Cell()> left;
    std::function<Cell()> right;
    bool equal;
};

}  // namespace

TEST(CellEquality, CaseTable) {
    // The factories below capture these records by reference, so the records must live until the
    // loop at the end has called them.
    const Hyperlink link{"https://example.org", std::nullopt, std::nullopt, false};
    const CellControl box = CellControl::checkboxPreset();
    const PhoneticText reading{{{"よみ", 0, 1}}, PhoneticText::Kind::hiragana, PhoneticText::Alignment::left,
                               std::nullopt};
    const CommentThread thread{"Ana", "Q", std::nullopt, false, {}};
    const std::vector<Case> cases{
        {"two empty cells", [] { return Cell(); }, [] { return Cell(); }, true},
        {"absent value against empty text", [] { return Cell(); },
         [] { return Cell(CellValue::text("")); }, false},
        {"equal values", [] { return Cell(CellValue::integer(3)); }, [] { return Cell(CellValue::integer(3)); },
         true},
        {"different values", [] { return Cell(CellValue::integer(3)); },
         [] { return Cell(CellValue::integer(4)); }, false},
        {"no style against the default style held", [] { return Cell(CellValue::integer(1)); },
         [] {
             Cell c(CellValue::integer(1));
             // The other cell of this row was never given a style, so a missing style has to count
             // as the standard one when cells are compared.
             c.setStyleRef(StyleRef::make(CellStyle::standard()));
             return c;
         },
         true},
        {"equal styles in two holders", [] { return Cell(CellValue::integer(1), bold()); },
         [] { return Cell(CellValue::integer(1), bold()); }, true},
        {"different styles", [] { return Cell(CellValue::integer(1), bold()); },
         [] { return Cell(CellValue::integer(1)); }, false},
        {"note against none", [] { return withNote(std::nullopt, CellNote("n", "a")); }, [] { return Cell(); },
         false},
        {"notes differing in width", [] { return withNote(std::nullopt, CellNote("n", "a", 100, 79)); },
         [] { return withNote(std::nullopt, CellNote("n", "a")); }, false},
        {"hyperlinks alike", [&] { return Cell(CellValue::text("x"), CellStyle::standard(), link); },
         [&] { return Cell(CellValue::text("x"), CellStyle::standard(), link); }, true},
        {"control against none",
         [&] { return Cell(std::nullopt, CellStyle::standard(), std::nullopt, std::nullopt, box); },
         [] { return Cell(); }, false},
        {"phonetic alike",
         [&] {
             // The constructor takes annotations by position: hyperlink third, control fifth,
             // phonetic text sixth, thread seventh. Those before the wanted one are passed as
             // nullopt.
             return Cell(std::nullopt, CellStyle::standard(), std::nullopt, std::nullopt, std::nullopt, reading);
         },
         [&] {
             return Cell(std::nullopt, CellStyle::standard(), std::nullopt, std::nullopt, std::nullopt, reading);
         },
         true},
        {"thread against none",
         [&] {
             return Cell(std::nullopt, CellStyle::standard(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         thread);
         },
         [] { return Cell(); }, false},
        {"a date value with its default format against one stored without",
         [] { return Cell(CellValue::date(CivilDate{2024, 3, 1})); },
         [] {
             Cell c(CellValue::date(CivilDate{2024, 3, 1}));
             // A date value brings its number format along at construction. Clearing the holder
             // leaves the same date without that format, and the comparison must not fill it in
             // again.
             c.setStyleRef(nullptr);
             return c;
         },
         false},
    };
    for (const auto& c : cases) {
        // Both directions are checked, because a comparison that handles a missing holder on one
        // side only could pass one way and fail the other.
        EXPECT_EQ(c.left() == c.right(), c.equal) << c.name;
        EXPECT_EQ(c.right() == c.left(), c.equal) << c.name << " (reversed)";
    }
}

TEST(CellEquality, OneSharedStyleHolderIsEqualWithoutLookingInside) {
    // A style holding a NaN is unequal to itself by content; one shared
    // holder is taken as equal all the same.
    CellStyle odd;
    odd.font.size = std::nan("");
    const auto holder = StyleRef::make(odd);
    Cell a(CellValue::integer(1));
    a.setStyleRef(holder);
    Cell b = a;
    EXPECT_EQ(a, b);
    Cell c(CellValue::integer(1));
    // Wrapping the same style again gives a second holder, so here the contents are compared and
    // the NaN size makes them unequal.
    c.setStyleRef(StyleRef::make(odd));
    EXPECT_NE(a, c);
}

// Unlike a style, an annotation gets no shortcut for a shared holder: the notes are compared by
// content, and a NaN width equals nothing, itself included.
TEST(CellEquality, ANoteWithNaNWidthIsUnequalEvenToACopySharingItsHolder) {
    Cell cell = withNote(CellValue::integer(1), CellNote("n", "a", std::nan(""), 79));
    const Cell copy = cell;
    // This must hold first, or the inequality below would say nothing about shared holders.
    ASSERT_EQ(copy.extras(), cell.extras());
    EXPECT_NE(cell, copy);
    EXPECT_FALSE(cell == cell);
}

TEST(CellEquality, ValueIsComparedBeforeStyle) {
    // Unequal values decide even when both share one style holder.
    Cell a(CellValue::integer(1), bold());
    Cell b = a;
    // Changing the value leaves the style holder in place, as the next check confirms, so only the
    // value can make the cells differ.
    b.setValue(CellValue::integer(2));
    EXPECT_EQ(a.styleRef(), b.styleRef());
    EXPECT_NE(a, b);
}
