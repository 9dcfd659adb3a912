// Formatted-mode block and inline styling: headings, quotes, list items with
// bullets and checkboxes, code fences, comments, rules, code spans, emphasis,
// links and strikethrough, each with and without the caret.

#include "StylingTestSupport.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// The font that `collapsed` checks compare against, built from the view's own family and the
// configured hidden marker size, so the expectations follow the configuration instead of a fixed
// number.
QFont markerFont(const DocumentView& view) {
    return MarkdownPlatform::font(view.fontName, view.config.markers.hiddenMarkerFontSize);
}

// Gives 0 when the attributes carry no font, so a missing font fails a size expectation instead of
// reading an empty value.
double pointSize(const TextAttributes& attributes) {
    return attributes.font ? MarkdownPlatform::pointSize(*attributes.font) : 0;
}

// The end of a range counts as touched only when the range does not end in a line break. In
// "ab\ncd" caret 2 touches {0, 2}, but caret 3 does not touch {0, 3}, because after the "\n" it
// already stands on the next line. Caret -1 stands for no caret, and an empty range is not touched
// even at its own location.
TEST(BlockStyling, CaretTouchesInsideOrAtTheEndOfALine) {
    const QString text = QStringLiteral("ab\ncd");
    const struct {
        TextRange range;
        qsizetype caret;
        bool touches;
    } cases[] = {
        {{0, 2}, 0, true},  {{0, 2}, 1, true},  {{0, 2}, 2, true},   // at the end, after "b"
        {{3, 2}, 3, true},  {{0, 3}, 3, false},                      // at the end, after "\n"
        {{0, 2}, -1, false}, {{0, 0}, 0, false}, {{3, 2}, 5, true},  {{0, 2}, 3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownASTStyler::caretTouches(c.range, c.caret, text), c.touches)
            << c.range.location << "+" << c.range.length << " caret " << c.caret;
}

// Caret 8 is the first position of "next", one past the line break, so it must leave the heading
// as collapsed as no caret at all does. Caret 7, before the break, still belongs to the heading.
TEST(BlockStyling, HeadingMarkersCollapseUnlessTheCaretTouchesTheHeading) {
    DocumentView view(QStringLiteral("# Title\nnext"));
    for (const qsizetype caret : {qsizetype(-1), qsizetype(8)}) {
        view.restyle(caret);
        EXPECT_TRUE(collapsed(view.at(0), markerFont(view))) << caret;
        EXPECT_TRUE(collapsed(view.at(1), markerFont(view))) << caret;
        // The marker keeps its theme colour even while it is collapsed.
        EXPECT_EQ(*view.at(0).foregroundColor, view.config.theme.headingMarker);
    }
    view.restyle(7);  // at the end of "# Title"
    EXPECT_FALSE(collapsed(view.at(0), markerFont(view)));
    // Once shown, the marker has the size of the heading, 14 × 2 = 28, and not that of the body
    // text.
    EXPECT_DOUBLE_EQ(pointSize(view.at(0)), 28);

    const TextAttributes& title = view.at(3);
    EXPECT_TRUE(title.font->bold());
    EXPECT_DOUBLE_EQ(pointSize(title), 14 * 2.0);
    // The expected height comes from the heading font itself: ascent, descent and leading, rounded
    // up, plus 1. Equal minimum and maximum heights pin the line to that value.
    const QFontMetricsF metrics(*title.font);
    EXPECT_DOUBLE_EQ(title.paragraphStyle->minimumLineHeight,
                     std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 1);
    EXPECT_DOUBLE_EQ(title.paragraphStyle->maximumLineHeight, title.paragraphStyle->minimumLineHeight);
    // The space above scales with the heading's size, not the body's: 28 × 0.35 = 9.8.
    EXPECT_DOUBLE_EQ(title.paragraphStyle->paragraphSpacingBefore, 28 * 0.35);
}

// Level six has no entry in a list of three multipliers, so the last one applies: 14 × 1.25 =
// 17.5. Offset 8 is the "i" of "Six", past the six signs and the blank.
TEST(BlockStyling, HeadingLevelsBeyondTheMultiplierListTakeItsLastValue) {
    DocumentView view(QStringLiteral("###### Six"));
    view.config.headings.fontMultipliers = {2.0, 1.5, 1.25};
    view.restyle();
    EXPECT_DOUBLE_EQ(pointSize(view.at(8)), 14 * 1.25);
}

// The indent is 18 for each level plus 9, so two levels give 45 and three give 63. From the
// twentieth level on it stays at 20 × 18 + 9 = 369, while the level attribute goes on counting to
// 40. Four leading blanks make indented code, which has no quote level.
TEST(BlockStyling, QuoteLevelsIndentsAndBars) {
    const struct {
        const char* text;
        std::optional<int> level;
        double indent;
    } cases[] = {
        {"> > quote", 2, 45},
        {">text", 1, 27},
        {"> > > three", 3, 63},
        {"    > indented", std::nullopt, 0},
        // Past the levels shown the text stands where the deepest shown one
        // does, with room to wrap, and keeps its level.
        {">>>>>>>>>>>>>>>>>>>> twenty", 20, 20 * 18 + 9},
        {">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> forty", 40, 20 * 18 + 9},
    };
    for (const auto& c : cases) {
        DocumentView view(QString::fromUtf8(c.text));
        view.restyle();
        // The last character lies in the quoted words, so the attributes read here are those of
        // the text and not of a ">" marker.
        const qsizetype last = view.string().size() - 1;
        const std::optional<qint64> level = integerValue(view.at(last).value(MarkdownAttributeKey::blockquoteLevel));
        EXPECT_EQ(level, c.level) << c.text;
        // The row without a level has no quote style to measure; its indent of 0 is only a filler.
        if (c.level) {
            EXPECT_DOUBLE_EQ(view.at(last).paragraphStyle->headIndent, c.indent) << c.text;
        }
    }
    // Offset 1 is in the first line and offset 6 is the "b" of the second. Only the closing line
    // gets space after it, so the lines of one quote stay together.
    DocumentView view(QStringLiteral("> a\n> b\n"));
    view.restyle();
    EXPECT_EQ(view.at(1).paragraphStyle->paragraphSpacing, 0);
    EXPECT_GT(view.at(6).paragraphStyle->paragraphSpacing, 0);  // the last line of the quote
    EXPECT_TRUE(hidden(view.at(0)));
    // With the caret in the first line its ">" comes back, in the muted colour rather than that of
    // the text.
    view.restyle(2);
    EXPECT_FALSE(hidden(view.at(0)));
    EXPECT_EQ(*view.at(0).foregroundColor, view.config.theme.mutedText);
}

// The marker is the hyphen with its blank, offsets 0 and 1. Caret 2 is already at the first letter
// of "item", so the bullet stays drawn and typing in the words does not bring the hyphen back.
TEST(BlockStyling, BulletsAreDrawnUnlessTheCaretIsOnTheMarker) {
    const struct {
        qsizetype caret;
        bool bullet;
    } cases[] = {{-1, true}, {0, false}, {1, false}, {2, true}, {6, true}};
    for (const auto& c : cases) {
        DocumentView view(QStringLiteral("- item"));
        view.restyle(c.caret);
        EXPECT_EQ(isTrueFlag(view.at(0).value(MarkdownAttributeKey::bulletListMarker)), c.bullet) << c.caret;
        EXPECT_EQ(hidden(view.at(0)), c.bullet) << c.caret;
    }
    // An ordered item keeps its number as text: it is neither hidden nor flagged for a drawn
    // bullet.
    DocumentView numbered(QStringLiteral("1. one"));
    numbered.restyle();
    EXPECT_FALSE(hidden(numbered.at(0)));
    EXPECT_FALSE(numbered.at(0).custom.contains(MarkdownAttributeKey::bulletListMarker));
}

TEST(BlockStyling, TaskCheckboxesStrikeCheckedItemsAndGiveOpenOnesRoom) {
    DocumentView view(QStringLiteral("- [x] done\n- [ ] todo\n1. [ ] task\n- [X] \t late\n- [x] \n"));
    view.restyle();
    const qsizetype todo = view.indexOf(QStringLiteral("- [ ]"));
    const qsizetype task = view.indexOf(QStringLiteral("1."));
    // The attribute holds the state of the box, so an open box is an explicit false, which differs
    // from having no attribute at all.
    EXPECT_TRUE(isTrueFlag(view.at(2).value(MarkdownAttributeKey::taskCheckbox)));
    EXPECT_EQ(view.at(todo + 2).value(MarkdownAttributeKey::taskCheckbox), QVariant(false));
    // The line runs from the first letter through the line break, never through
    // the blanks before the words.
    for (const QString& item : {QStringLiteral("- [x] done\n"), QStringLiteral("- [X] \t late\n")}) {
        const qsizetype start = view.indexOf(item);
        // The search starts behind the box at offset 5, or the "x" inside it would be taken for
        // the first letter. It gives 6 for "- [x] done" and 8 for "- [X] \t late", where a blank,
        // a tab and another blank come first.
        const qsizetype words = item.indexOf(QRegularExpression(QStringLiteral("[a-z]")), 5);
        for (qsizetype i = 5; i < item.size(); ++i)
            EXPECT_EQ(view.at(start + i).strikethroughStyle == 1, i >= words) << item.toStdString() << i;
    }
    // Offset 5 is the blank after the box. With no words to start from, the line must not fall on
    // the blank.
    const qsizetype empty = view.indexOf(QStringLiteral("- [x] \n"));
    EXPECT_FALSE(view.at(empty + 5).strikethroughStyle.has_value()) << "a done task without words";
    EXPECT_FALSE(view.at(todo + 7).strikethroughStyle.has_value());
    EXPECT_TRUE(hidden(view.at(0)));
    // Extra room for the open box only: max(2, ceil(14 × 0.18)) = 3.
    const QFontMetricsF metrics(view.baseFont());
    // A blank and an "x" can differ in width, so each side first takes off the width of its own
    // marker run; what remains differs by the extra room alone.
    EXPECT_DOUBLE_EQ(view.at(todo).paragraphStyle->headIndent - metrics.horizontalAdvance(QStringLiteral("- [ ] ")),
                     view.at(0).paragraphStyle->headIndent - metrics.horizontalAdvance(QStringLiteral("- [x] ")) + 3);
    // The number of an ordered task is hidden, its box drawn.
    EXPECT_TRUE(hidden(view.at(task)));
    EXPECT_EQ(view.at(task + 3).value(MarkdownAttributeKey::taskCheckbox), QVariant(false));
    // The caret on the marker or in the box (its end included) shows the source.
    for (const qsizetype caret : {qsizetype(0), qsizetype(3), qsizetype(5)}) {
        view.restyle(caret);
        EXPECT_FALSE(view.at(2).custom.contains(MarkdownAttributeKey::taskCheckbox)) << caret;
    }
}

// A nested item stands one list step further in than its parent's marker, and
// never left of its parent's text; its own indentation (spaces or tabs) takes no
// room, and wrapped lines start where its text does.
TEST(BlockStyling, NestedItemsIndentByTheListStepAndNeverLeftOfTheirParentsText) {
    const double step = 24;
    const struct {
        const char* name;
        const char* text;
        const char* item;    // the item looked at
        const char* parent;  // its parent's marker run, or null at the top level
        const char* marker;  // its own marker run
    } cases[] = {
        {"top level", "- a\n- b", "- b", nullptr, "- "},
        {"bullet in bullet, two spaces", "- a\n  - b", "  - b", "- ", "- "},
        {"bullet in bullet, a tab", "- a\n\t- b", "\t- b", "- ", "- "},
        {"task in task", "- [ ] a\n  - [ ] b", "  - [ ] b", "- [ ] ", "- [ ] "},
        {"numbered in a checked task", "- [x] a\n    1. b", "    1. b", "- [x] ", "1. "},
        {"past siblings and their children", "- a\n  - b\n    - c\n  - d", "  - d", "- ", "- "},
    };
    for (const auto& c : cases) {
        DocumentView view(QString::fromUtf8(c.text));
        view.config.lists.indentPerLevel = step;
        view.restyle();
        const QFontMetricsF metrics(view.baseFont());
        // The width a marker run takes up before the text, with the same 3 of extra room that an
        // open box gets at size 14.
        const auto room = [&](const char* marker) {
            const QString run = QString::fromUtf8(marker);
            return metrics.horizontalAdvance(run) + (run.contains(QStringLiteral("[ ]")) ? 3 : 0);
        };
        // The needles of nested items begin with their indentation, so this is the start of the
        // line and the loop below can walk over those blanks.
        const qsizetype at = view.string().indexOf(QString::fromUtf8(c.item));
        ASSERT_GE(at, 0) << c.name;
        const SharedParagraphStyle style = view.at(at).paragraphStyle;
        ASSERT_TRUE(style) << c.name;
        // The parent's text starts after its marker, box and blank.
        const double marker = c.parent ? std::max(2 * step, step + room(c.parent)) : step;
        // A top-level marker stands at 24 and a nested one at 48, or further in when the parent's
        // marker is wider than a step: a run of 30 would give max(48, 24 + 30) = 54.
        EXPECT_NEAR(style->firstLineHeadIndent, marker, 0.01) << c.name;
        EXPECT_NEAR(style->headIndent, marker + room(c.marker), 0.01) << c.name;
        for (qsizetype i = at; view.string()[i] == u' ' || view.string()[i] == u'\t'; ++i)
            EXPECT_TRUE(hidden(view.at(i)) && collapsed(view.at(i), markerFont(view))) << c.name << ": the indentation takes no room";
    }
}

// Items nested past what a window can show apart stand where the twentieth level
// does, with room to wrap, as deep quotes do.
TEST(BlockStyling, ItemsNestedPastTwentyLevelsStandAtTheTwentieth) {
    const double step = 24;
    QString text;
    // Two more blanks on each line nest every item in the one before it, which gives forty levels,
    // numbered from 0.
    for (int level = 0; level < 40; ++level)
        text += QString(2 * level, u' ') + QStringLiteral("- item %1\n").arg(level);
    DocumentView view(text);
    view.config.lists.indentPerLevel = step;
    view.restyle();
    const auto indentOf = [&](int level) {
        const SharedParagraphStyle style = view.at(view.indexOf(QStringLiteral("- item %1\n").arg(level))).paragraphStyle;
        return style ? style->firstLineHeadIndent : -1.0;
    };
    // Within the first twenty levels each step still shows. Items 25 and 39 are both past the
    // limit, so they share one indent, at most 20 × 24 = 480.
    EXPECT_GT(indentOf(10), indentOf(9));
    EXPECT_LE(indentOf(39), 20 * step);
    EXPECT_DOUBLE_EQ(indentOf(39), indentOf(25));
}

// Offset 9 is the opening bracket of the second line's box. With the helpers off neither the
// bullet nor the box is flagged, and the text keeps no hanging indent.
TEST(BlockStyling, ListHelpersOffLeaveListsUnstyled) {
    DocumentView view(QStringLiteral("- item\n- [ ] box"));
    view.config.lists.helpersEnabled = false;
    view.restyle();
    EXPECT_FALSE(view.at(0).custom.contains(MarkdownAttributeKey::bulletListMarker));
    EXPECT_FALSE(view.at(9).custom.contains(MarkdownAttributeKey::taskCheckbox));
    EXPECT_DOUBLE_EQ(view.at(0).paragraphStyle->headIndent, 0);
}

// The opening line takes 10 characters with its break, so the body starts at 10. The body counts
// its own last break, "x = 1\n" being 6 long, while the closing fence at 16 leaves its break out.
// A fence with nothing after the backticks has no language, not an empty one.
TEST(BlockStyling, CodeFencesHaveALanguageAndHideUnlessTheCaretTouchesTheBlock) {
    const QString text = QStringLiteral("```python\nx = 1\n```\n");
    const MarkdownASTStyler::CodeFenceParts parts = MarkdownASTStyler::codeFenceParts({0, text.size()}, text);
    EXPECT_EQ(parts.language, QStringLiteral("python"));
    EXPECT_EQ(parts.body, TextRange(10, 6));
    EXPECT_EQ(parts.closingFence, TextRange(16, 3));
    EXPECT_FALSE(MarkdownASTStyler::codeFenceParts({0, 12}, QStringLiteral("```\nx\n```\n")).language.has_value());

    DocumentView view(text);
    view.restyle();
    EXPECT_TRUE(hidden(view.at(0)));
    EXPECT_TRUE(hidden(view.at(17)));
    // Code gets no spelling marks: a state of 0 turns them off, while an unset state would not.
    EXPECT_EQ(view.at(10).spellingState, 0);
    EXPECT_TRUE(view.at(10).backgroundColor.has_value());
    // The caret is in the body here, not on a fence: touching any part of the block is enough to
    // show the opening line.
    view.restyle(11);
    EXPECT_EQ(*view.at(0).foregroundColor, view.config.theme.mutedText);
}

// Without a closing fence the block runs to the end of the document. The last line must have the
// same font family as the first body line, which starts at offset 6.
TEST(BlockStyling, AnUnclosedFenceStylesEveryLineAfterItAsCode) {
    DocumentView view(QStringLiteral("```js\nlet a\nlet b"));
    view.restyle();
    const qsizetype last = view.indexOf(QStringLiteral("let b"));
    EXPECT_TRUE(view.at(last + 2).backgroundColor.has_value());
    EXPECT_EQ(view.at(last + 2).font->family(), view.at(6).font->family());
}

// Offset 1 is in the outer emphasis only, offset 5 in both. The inner span must add bold to the
// italic it finds instead of replacing the font.
TEST(BlockStyling, EmphasisNestsTraits) {
    DocumentView view(QStringLiteral("*a **b** c*"));
    view.restyle();
    const QFont a = *view.at(1).font;
    const QFont b = *view.at(5).font;
    EXPECT_TRUE(a.italic());
    EXPECT_FALSE(a.bold());
    EXPECT_TRUE(b.italic());
    EXPECT_TRUE(b.bold());
}

TEST(BlockStyling, LinksLinkUnlessTheCaretIsInside) {
    DocumentView view(QStringLiteral("[a](WWW.Example.com) and [b](not a url)"));
    view.restyle();
    EXPECT_EQ(view.at(1).link, QUrl(QStringLiteral("https://WWW.Example.com")));
    EXPECT_EQ(view.at(1).underlineStyle, 1);
    EXPECT_EQ(view.at(0).spellingState, 0);
    const qsizetype b = view.indexOf(QStringLiteral("[b]")) + 1;
    EXPECT_FALSE(view.at(b).link.has_value());
    EXPECT_EQ(*view.at(b).foregroundColor, view.config.theme.bodyText);
    // With the caret in the label the link is taken off, and the label keeps the link colour at an
    // opacity of 0.55.
    view.restyle(1);
    EXPECT_FALSE(view.at(1).link.has_value());
    EXPECT_EQ(*view.at(1).foregroundColor, view.config.theme.link.withAlphaComponent(0.55));
}

// A label may hold brackets of its own, escaped or in code, so it does not end at the first "]".
// Each searched word stands in the label before it could occur in the address, so the first match
// is the label's.
TEST(BlockStyling, LinksWhoseLabelsHoldCodeOrEscapesLinkTheirLabel) {
    const struct {
        const char* source;
        const char* labelText;
    } cases[] = {
        {"x [`Vec`](https://doc.rs/Vec) y", "Vec"},
        {"x [\\[1\\]](https://doc.rs/Vec) y", "1"},
        {"x [see `a[0]` here](https://doc.rs/Vec) y", "here"},
    };
    const QUrl target(QStringLiteral("https://doc.rs/Vec"));
    for (const auto& c : cases) {
        DocumentView view(QString::fromUtf8(c.source));
        view.restyle();
        const qsizetype label = view.indexOf(QString::fromUtf8(c.labelText));
        EXPECT_EQ(view.at(label).link, target) << c.source;
        EXPECT_EQ(view.at(label).spellingState, 0) << c.source;
        EXPECT_EQ(*view.at(view.indexOf(QStringLiteral("]("))).foregroundColor, view.config.theme.mutedText)
            << c.source;
    }
}

// Hidden text alone would leave an empty line, so the line height is also held to 1. With the
// caret on it the comment shows at 14 × 0.8 = 11.2.
TEST(BlockStyling, CommentLinesCollapseUnlessTheCaretIsOnThem) {
    DocumentView view(QStringLiteral("<!-- note -->\n\ntext"));
    view.restyle();
    EXPECT_TRUE(hidden(view.at(3)));
    EXPECT_DOUBLE_EQ(view.at(3).paragraphStyle->maximumLineHeight, 1);
    EXPECT_EQ(view.at(3).spellingState, 0);
    view.restyle(5);
    EXPECT_FALSE(hidden(view.at(3)));
    EXPECT_DOUBLE_EQ(pointSize(view.at(3)), 14 * 0.8);

    // A comment that spans two lines is not hidden, even without a caret.
    DocumentView open(QStringLiteral("<!-- open\nclose -->"));
    open.restyle();
    EXPECT_FALSE(hidden(open.at(3)));
}

// Caret 3 stands after the last hyphen but before the break, which still counts as on the rule.
// The flag and the hidden characters go together: the hyphens are out of sight only while the rule
// is flagged.
TEST(BlockStyling, ThematicBreakShowsItsCharactersWithTheCaretAtItsEnd) {
    DocumentView view(QStringLiteral("---\nafter"));
    view.restyle();
    EXPECT_TRUE(isTrueFlag(view.at(1).value(MarkdownAttributeKey::thematicBreak)));
    EXPECT_TRUE(hidden(view.at(1)));
    view.restyle(3);
    EXPECT_FALSE(view.at(1).custom.contains(MarkdownAttributeKey::thematicBreak));
}

// Offset 2 is the opening backtick and offset 3 the first letter of the code. Away from the caret
// the backtick is collapsed and at half opacity; with the caret inside it has its full muted
// colour and size.
TEST(BlockStyling, CodeSpansTakeTheCodeFontAndDimTheirBackticks) {
    DocumentView view(QStringLiteral("a `code` b"));
    view.restyle();
    EXPECT_TRUE(view.at(3).font->fixedPitch());
    EXPECT_TRUE(view.at(3).backgroundColor.has_value());
    EXPECT_TRUE(collapsed(view.at(2), markerFont(view)));
    EXPECT_EQ(*view.at(2).foregroundColor, view.config.theme.mutedText.withAlphaComponent(0.5));
    view.restyle(4);
    EXPECT_FALSE(collapsed(view.at(2), markerFont(view)));
    EXPECT_EQ(*view.at(2).foregroundColor, view.config.theme.mutedText);
}

// Offset 3 lies in the word and offset 0 on the opening tildes, which collapse like other inline
// markers.
TEST(BlockStyling, StrikethroughUsesTheThemeColour) {
    DocumentView view(QStringLiteral("~~gone~~"));
    view.restyle();
    EXPECT_EQ(view.at(3).strikethroughStyle, 1);
    EXPECT_EQ(view.at(3).strikethroughColor, view.config.theme.strikethroughColor);
    EXPECT_TRUE(collapsed(view.at(0), markerFont(view)));
}

}  // namespace
