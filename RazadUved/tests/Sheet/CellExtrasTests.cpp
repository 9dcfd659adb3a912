// The shared, immutable annotation holder of a cell and its records.
#include "RazadUved/Model/Cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace razad;

namespace {

// The tests compare what a cell returns with these by content, so they stay const and every test
// starts from the same records.
const CellNote note("Check the total", "Ana");
const Hyperlink webLink{"https://example.org/a", "tip", std::nullopt, false};

}  // namespace

// Copies share one annotation holder, so a setter must give the written cell a new holder instead
// of changing the shared one, or the note would change in the original too.
TEST(CellExtras, WritingOnACopyLeavesTheOriginalsHolder) {
    Cell original(CellValue::integer(4));
    original.setNote(note);
    Cell copy = original;
    EXPECT_EQ(copy.extras(), original.extras());  // shared until one of them writes

    copy.setNote(CellNote("Changed", "Bo"));
    EXPECT_NE(copy.extras(), original.extras());
    EXPECT_EQ(original.note(), note);
    EXPECT_EQ(copy.note()->text, "Changed");

    // The same rule where there is no holder to share yet: the copy gets its own, and the original
    // still has none.
    Cell bare(CellValue::integer(4));
    Cell bareCopy = bare;
    bareCopy.setNote(note);
    EXPECT_FALSE(bare.note());
    EXPECT_FALSE(bare.extras());
}

// A cell without annotations has a null holder, not an empty one, so extras() alone tells whether
// a cell has any annotation.
TEST(CellExtras, ClearingTheOnlyAnnotationLeavesNoHolderAndOneOfTwoLeavesANewOne) {
    Cell cell;
    cell.setNote(note);
    cell.setNote(std::nullopt);
    EXPECT_FALSE(cell.extras());

    cell.setNote(note);
    cell.setHyperlink(webLink);
    // The old holder is read again after the cell has moved on to a new one, so what extras()
    // returns has to keep it alive by itself.
    const auto both = cell.extras();
    cell.setNote(std::nullopt);
    ASSERT_TRUE(cell.extras());
    EXPECT_NE(cell.extras(), both);
    EXPECT_EQ(cell.hyperlink(), webLink);
    EXPECT_FALSE(cell.note());
    EXPECT_EQ(both->note, note);  // the old holder never changes
}

// A setter does not look whether the new note equals the old one. Different holders therefore do
// not mean different annotations, and the cell still equals its earlier copy.
TEST(CellExtras, RewritingAnEqualNoteStillMakesANewHolder) {
    Cell cell(CellValue::text("x"));
    cell.setNote(note);
    // This copy shares the old holder and keeps it alive, so the new holder cannot turn up at the
    // same address and spoil the check below.
    const Cell before = cell;
    const auto holder = cell.extras();
    cell.setNote(note);
    EXPECT_NE(cell.extras(), holder);
    EXPECT_EQ(cell, before);
}

// The annotations share one holder, so each setter has to carry over those set before it. Reading
// all five only after the last write shows any that was dropped.
TEST(CellExtras, EachAnnotationReadsBackAndKeepsTheOthers) {
    const CellControl control{CellControl::Kind::stepper, 0, 10, 2};
    const PhoneticText phonetic{
        {{"とうきょう", 0, 2}}, PhoneticText::Kind::hiragana, PhoneticText::Alignment::center, std::nullopt};
    const CommentThread thread{"Ana", "Why?", std::nullopt, false, {{"Bo", "Because", std::nullopt}}};
    Cell cell(CellValue::text("東京"));
    cell.setHyperlink(webLink);
    cell.setNote(note);
    cell.setControl(control);
    cell.setPhonetic(phonetic);
    cell.setThread(thread);
    EXPECT_EQ(cell.hyperlink(), webLink);
    EXPECT_EQ(cell.note(), note);
    EXPECT_EQ(cell.control(), control);
    EXPECT_EQ(cell.phonetic(), phonetic);
    EXPECT_EQ(cell.thread(), thread);
    EXPECT_EQ(cell.value(), CellValue::text("東京"));  // the webLink does not replace a value
}

TEST(CellExtras, RecordDefaultsAndThePlaceholderTest) {
    const CellNote fresh("t", "a");
    EXPECT_EQ(fresh.width, 144.0);
    EXPECT_EQ(fresh.height, 79.0);
    // Either sign is enough: a text that starts with the marker, or an author that starts with
    // "tc=".
    EXPECT_TRUE(CellNote("[Threaded comment] see thread", "Ana").isThreadedCommentPlaceholder());
    EXPECT_TRUE(CellNote("text", "tc={1234}").isThreadedCommentPlaceholder());
    // Both signs occur here, but neither at the start, so a search anywhere in the strings would
    // wrongly match.
    EXPECT_FALSE(CellNote("A [Threaded comment]", "Ana tc=").isThreadedCommentPlaceholder());

    const CommentThread thread{"Ana", "Open", std::nullopt, false, {}};
    EXPECT_FALSE(thread.resolved);
    EXPECT_TRUE(thread.replies.empty());
}

// The words are matched by exact case, so a single letter in the wrong case gives no value rather
// than a near match.
TEST(CellExtras, EnumerationsReadTheirExactWordsOnly) {
    EXPECT_EQ(fromRawValue<PhoneticText::Kind>("hiragana"), PhoneticText::Kind::hiragana);
    EXPECT_FALSE(fromRawValue<PhoneticText::Kind>("Hiragana"));
    EXPECT_EQ(fromRawValue<PhoneticText::Alignment>("noControl"), PhoneticText::Alignment::noControl);
    EXPECT_FALSE(fromRawValue<PhoneticText::Alignment>("nocontrol"));
    EXPECT_EQ(fromRawValue<CellControl::Kind>("rating"), CellControl::Kind::rating);
    for (auto kind : allCases<CellControl::Kind>()) EXPECT_EQ(fromRawValue<CellControl::Kind>(rawValue(kind)), kind);
    // The loop above would pass on an empty or shortened list, so the count is pinned as well. A
    // new kind has to be added here.
    EXPECT_EQ(allCases<CellControl::Kind>().size(), 4u);
    EXPECT_EQ(rawValue(PhoneticText::Kind::halfwidthKatakana), "halfwidthKatakana");
}

TEST(CellExtras, RecordsHashAlikeWhenEqualAndMinusZeroIsZero) {
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash taken from the raw bits would
    // break the rule that equal notes hash alike.
    const CellNote a("t", "a", 0.0, 10);
    const CellNote b("t", "a", -0.0, 10);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<CellNote>{}(a), std::hash<CellNote>{}(b));

    const CommentThread::Reply r1{"Bo", "ok", std::nullopt};
    const CommentThread::Reply r2{"Bo", "ok", std::nullopt};
    EXPECT_EQ(std::hash<CommentThread::Reply>{}(r1), std::hash<CommentThread::Reply>{}(r2));
    const PhoneticText::Run run{"よみ", 0, 1};
    EXPECT_EQ(std::hash<PhoneticText::Run>{}(run), std::hash<PhoneticText::Run>{}(PhoneticText::Run{"よみ", 0, 1}));

    // A reply more or less is a different thread, also to the hash.
    const CommentThread one{"Ana", "Q", std::nullopt, false, {r1}};
    const CommentThread two{"Ana", "Q", std::nullopt, false, {r1, r2}};
    EXPECT_NE(one, two);
    // Unequal values may share a hash in general. For this pair the hashes must differ, which
    // catches a hash that leaves the replies out.
    EXPECT_NE(std::hash<CommentThread>{}(one), std::hash<CommentThread>{}(two));
}

// A cell keeps its style's holder and its annotations' holder together in
// one word when it has both kinds; whichever kind a cell holds (none, a
// style, annotations, both), copying, moving and assigning it over a cell of
// any kind gives that cell's holders, shared, and changing one kind keeps
// the other kind's holder.
TEST(CellExtras, StyleAndAnnotationHoldersSurviveCopiesMovesAndChangesOfTheOther) {
    const auto make = [](bool styled, bool noted) {
        Cell cell(CellValue::integer(7));
        if (styled) cell.setNumberFormat("0.000");
        if (noted) cell.setNote(note);
        return cell;
    };
    std::vector<Cell> kinds;
    // Gives four cells in this order: plain, annotated, styled, both.
    for (const bool styled : {false, true})
        for (const bool noted : {false, true}) kinds.push_back(make(styled, noted));
    // Stricter than cell equality: an equal annotation in another holder does not count as the
    // same.
    const auto sameHolders = [](const Cell& a, const Cell& b) {
        return a.styleRef() == b.styleRef() && a.extras() == b.extras() && a.value() == b.value();
    };
    for (const Cell& from : kinds) {
        Cell copy(from);
        EXPECT_TRUE(sameHolders(copy, from));
        Cell moved(std::move(copy));
        EXPECT_TRUE(sameHolders(moved, from));
        EXPECT_FALSE(copy.styleRef() || copy.extras());  // the moved-from cell holds nothing
        // Each kind is assigned over each kind, 16 pairs by copy and by move, so the target's old
        // holders must also give way when the source has none.
        for (const Cell& over : kinds) {
            Cell assigned(over), moveAssigned(over);
            assigned = from;
            EXPECT_TRUE(sameHolders(assigned, from));
            Cell source(from);
            moveAssigned = std::move(source);
            EXPECT_TRUE(sameHolders(moveAssigned, from));
            const Cell& self = assigned;
            // Self-assignment must not release the cell's holders before taking them over again.
            assigned = self;
            EXPECT_TRUE(sameHolders(assigned, from));
        }

        Cell restyled(from);
        restyled.setNumberFormat("0.0");
        EXPECT_EQ(restyled.numberFormat(), "0.0");
        EXPECT_EQ(restyled.extras(), from.extras());
        // Removing the style has to leave the annotation holder untouched, the very same one and
        // not an equal copy.
        restyled.setStyleRef(nullptr);
        EXPECT_FALSE(restyled.styleRef());
        EXPECT_EQ(restyled.extras(), from.extras());
        EXPECT_EQ(restyled.note(), from.note());

        Cell renoted(from);
        renoted.setHyperlink(webLink);
        EXPECT_EQ(renoted.styleRef(), from.styleRef());
        EXPECT_EQ(renoted.hyperlink(), webLink);
        EXPECT_EQ(renoted.note(), from.note());
        renoted.setHyperlink(std::nullopt);
        // For the kinds without a note this clears something already absent, which must do no
        // harm. With the hyperlink gone too, no holder may remain.
        renoted.setNote(std::nullopt);
        EXPECT_FALSE(renoted.extras());
        EXPECT_EQ(renoted.styleRef(), from.styleRef());
        EXPECT_EQ(renoted.numberFormat(), from.numberFormat());
        // The cell made here has its own style, so this comparison is by content, while the checks
        // above compare holders.
        EXPECT_EQ(renoted, make(from.hasStyle(), false));
        EXPECT_EQ(from, make(from.hasStyle(), bool(from.extras())));  // the original never changed
    }
}
