/*
 * Checks the checklist commands: toggling, checking, moving and deleting items, and counting
 * progress. The commands return an optional edit that apply carries out on the same text; an empty
 * result means there is nothing to do at that position.
 */
#include "ScrivletCore/Document/MarkdownFormatting.h"

#include "FormattingTestSupport.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::MarkdownFormatting;
using mdtest::Applied;
using mdtest::apply;

namespace {
Applied run(ChecklistAction action, const char* s, TextRange selection) {
    const QString text = QString::fromUtf8(s);
    const auto e = checklist(action, text, selection);
    EXPECT_TRUE(e) << s;
    // The failed expectation does not stop the test, so an empty result stands in for the missing
    // edit.
    return e ? apply(text, *e) : Applied{};
}
}  // namespace

TEST(MarkdownChecklist, ToggleChecked) {
    // The selection of 10 characters reaches into the second line. With one item still open, both
    // end up checked; only when both are checked are they cleared.
    EXPECT_EQ(run(ChecklistAction::toggleChecked, "- [x] a\n- [ ] b\n", {0, 10}).text, "- [x] a\n- [x] b\n");
    EXPECT_EQ(run(ChecklistAction::toggleChecked, "- [x] a\n- [x] b\n", {0, 10}).text, "- [ ] a\n- [ ] b\n");
    EXPECT_EQ(run(ChecklistAction::toggleChecked, "a\nb", {0, 3}).text, "- [ ] a\n- [ ] b");
}

TEST(MarkdownChecklist, BlockActions) {
    // A checked item takes its nested lines along, even an unchecked child.
    EXPECT_EQ(run(ChecklistAction::moveCheckedToBottom, "- [x] a\n  - [ ] a1\n- [ ] b\n", {0, 0}).text,
              "- [ ] b\n- [x] a\n  - [ ] a1\n");
    // The capital X counts as checked, and the caret moves from inside the deleted items to where
    // they began, at 3.
    EXPECT_EQ(run(ChecklistAction::deleteChecked, "x\n\n- [x] a\n- [X] b\n\ny", {5, 0}),
              (Applied{"x\n\n\ny", {3, 0}}));
    // The indented note belongs to its item, so the run goes on to the next one; below, an
    // unindented plain line ends it.
    EXPECT_EQ(run(ChecklistAction::checkAll, "- [ ] a\n\tnote\n* [ ] b", {0, 0}).text, "- [x] a\n\tnote\n* [x] b");
    EXPECT_EQ(run(ChecklistAction::uncheckAll, "1. [x] a\nplain\n- [x] b", {0, 0}).text, "1. [ ] a\nplain\n- [x] b");
    EXPECT_FALSE(checklist(ChecklistAction::checkAll, u"plain\n- [ ] a", {0, 0}));
}

TEST(MarkdownChecklist, ToggleCheckbox) {
    const QString one = QStringLiteral("- [ ] milk");
    EXPECT_EQ(apply(one, *toggleCheckbox(3, one, false)), (Applied{"- [x] milk", {0, 0}}));
    EXPECT_FALSE(toggleCheckbox(0, u"- milk", false));
    const QString two = QStringLiteral("- [ ] a\n- [ ] b\n");
    // With true as the last argument, a newly checked item moves below the open ones; an unchecked
    // one stays in place.
    EXPECT_EQ(apply(two, *toggleCheckbox(0, two, true)), (Applied{"- [ ] b\n- [x] a\n", {0, 0}}));
    const QString checked = QStringLiteral("- [x] a\n- [ ] b\n");
    EXPECT_EQ(apply(checked, *toggleCheckbox(0, checked, true)), (Applied{"- [ ] a\n- [ ] b\n", {0, 0}}));
}

TEST(MarkdownChecklist, Progress) {
    // Numbered items count too, but a missing space after the dash or empty brackets make no
    // checkbox, leaving 1 of 2.
    EXPECT_EQ(checklistProgress(u"1. [X] done\n- [ ] a\n-[ ] x\n- [] y"), (ChecklistProgress{1, 2}));
    EXPECT_EQ(checklistProgress(u"nothing"), (ChecklistProgress{0, 0}));
    EXPECT_EQ(checklistProgress(u"- [x] a\r\n- [ ] b\r\n- [x] c\r- [ ] d"), (ChecklistProgress{2, 4}));
}
