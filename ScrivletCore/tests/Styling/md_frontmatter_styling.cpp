// Frontmatter: properties read from the block, the chips they give and their
// picture, the pass that shows the picture in place of the source, and the
// source's colouring while the caret is in it.

#include "StylingTestSupport.h"

#include "ScrivletCore/Styling/FrontmatterProperties.h"
#include "ScrivletCore/Styling/PictureDrawing.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

using Chip = FrontmatterProperties::Chip;

// Runs the two stages together, parse and then chips, so each case compares the final chips
// without drawing anything.
QList<Chip> chipsOf(const QString& content) {
    return FrontmatterProperties::chips(FrontmatterProperties::parse(content));
}

// Each case feeds the text between the delimiter lines, without the "---" lines themselves, and
// compares the whole list of chips, so their order counts as well as their content.
TEST(FrontmatterProperties, ChipsFromTheBlock) {
    struct Case {
        const char* name;
        QString content;
        QList<Chip> chips;
    };
    // The order of the chips is not the order of the source: pinned comes first, then the tags,
    // then the other properties as written. In the first case title is the first line but the last
    // chip. Empty pieces are dropped, so "a, b  c,,d" gives four tags and "[\"one\", two,]" gives
    // two. Quotes go only as a matching pair, and a key ends at the first colon even inside
    // quotes. PINNED: TRUE and pinned: true together still give one pinned chip.
    const QList<Case> cases = {
        {"pinned, tags, then properties", "title: Notes\ntags: [\"one\", two,]\npinned: True\n",
         {Chip::pinned(), Chip::tag("one"), Chip::tag("two"), Chip::property("title", "Notes")}},
        {"block list under tags", "tags:\n  - alpha\n  - \"#beta\"\n  - #gamma\n",
         {Chip::tag("alpha"), Chip::tag("beta"), Chip::tag("gamma")}},
        {"scalar tags split at commas and spaces", "tag: a, b  c,,d", {Chip::tag("a"), Chip::tag("b"), Chip::tag("c"), Chip::tag("d")}},
        {"pinned other than true is a property", "pinned: yes\nPINNED: TRUE\npinned: true",
         {Chip::pinned(), Chip::property("pinned", "yes")}},
        {"indented non-items under an open key are ignored", "key:\n  note\nother: 1",
         {Chip::property("key", ""), Chip::property("other", "1")}},
        {"a line without a colon ends the list", "list:\n- a\nstray\n- b\n", {Chip::property("list", "a")}},
        {"quotes", "a: \"x\"\nb: 'y'\nc: \"z'\nd: \"", {Chip::property("a", "x"), Chip::property("b", "y"),
                                                        Chip::property("c", "\"z'"), Chip::property("d", "\"")}},
        {"quoted key with a colon", "\"a:b\": c", {Chip::property("\"a", "b\": c")}},
        {"flow list of another key", "authors: [Ann, 'Bo']\nempty: []", {Chip::property("authors", "Ann, Bo"),
                                                                           Chip::property("empty", "")}},
        {"only comments", "# nothing\n  # here", {Chip::empty()}},
        {"blank", "\n\n", {Chip::empty()}},
        {"CR LF lines", "a: 1\r\nb: 2\r\n", {Chip::property("a", "1"), Chip::property("b", "2")}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after one differs, and the streamed
    // name tells which one it was.
    for (const Case& c : cases)
        EXPECT_EQ(chipsOf(c.content), c.chips) << c.name;
    // A repeated key is kept as a second property; the later line neither replaces nor joins the
    // earlier one.
    EXPECT_EQ(FrontmatterProperties::parse(u"k: v\nk: w").properties.size(), 2);
}

// The expected sizes are worked out here from font metrics instead of fixed numbers, because the
// system font differs from one machine to another.
TEST(FrontmatterChips, RowsWrapOnlyAfterTheFirstChip) {
    const QFont base = MarkdownPlatform::font(QStringLiteral("system"), 14);
    const MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    // Chips are lettered at 0.78 of the text size, rounded to a whole point: 14 * 0.78 is 10.92,
    // so 11. The metrics must come from this font, since those of the base font would give chips
    // that are too large.
    const QFont chipFont = MarkdownPlatform::withPointSize(base, std::round(14 * 0.78));
    const QFontMetricsF metrics(chipFont);
    // The text height is rounded up before the 6 of vertical padding is added. Rounding the sum of
    // unrounded parts in another order could differ from the drawn height by one.
    const double chipHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 6;

    // With 600 to fill, a single short chip leaves the picture only as wide as itself: the width
    // passed in is a limit, not the size of the result.
    const QImage one = MarkdownStyler::renderFrontmatterChips({Chip::tag("a")}, 600, base, theme, Appearance::light);
    EXPECT_EQ(one.deviceIndependentSize().height(), chipHeight);
    EXPECT_EQ(one.deviceIndependentSize().width(),
              std::ceil(metrics.horizontalAdvance(QStringLiteral("#a"))) + 16);  // its label and padding

    // Twelve equal chips in 300 cannot share one row, so the picture has to wrap. Equal chips also
    // keep all rows the same height, which the row count below relies on.
    const QList<Chip> many(12, Chip::property("status", "in review"));
    const QImage rows = MarkdownStyler::renderFrontmatterChips(many, 300, base, theme, Appearance::light);
    EXPECT_LE(rows.deviceIndependentSize().width(), 300);
    // With n rows of height h and gaps of 6 between them, the height is n * h + (n - 1) * 6.
    // Adding one more gap makes it n * (h + 6), so the division gives n. For h = 20 and three
    // rows: (72 + 6) / 26 = 3.
    const double rowCount = (rows.deviceIndependentSize().height() + 6) / (chipHeight + 6);
    EXPECT_GT(rowCount, 1);
    // A whole quotient is what proves the gap and the row height: with any other gap between
    // several rows the division would leave a fraction.
    EXPECT_EQ(rowCount, std::round(rowCount));

    // Below 40 a chip still takes 40, so the row is wider than asked.
    const QImage narrow = MarkdownStyler::renderFrontmatterChips({Chip::property("long key", "long value")}, 20, base,
                                                                 theme, Appearance::light);
    EXPECT_EQ(narrow.deviceIndependentSize().width(), 40);

    // A tag past 40 characters is cut to 39 and an ellipsis; one of 40 stays whole.
    const auto width = [&](const QString& tag) {
        // The limit of 2000 is wide enough that only the cut by character count can shorten the
        // label, not the width of the picture.
        return MarkdownStyler::renderFrontmatterChips({Chip::tag(tag)}, 2000, base, theme, Appearance::light)
            .deviceIndependentSize()
            .width();
    };
    // The 39 letters and the ellipsis make 40 characters, which is within the limit, so the
    // right-hand tag is drawn uncut and serves as the expected picture.
    EXPECT_EQ(width(QString(45, u'x')), width(QString(39, u'x') + QChar(0x2026)));
    // The "#" put before the tag does not count towards the 40: this label has 41 characters and
    // is still measured in full.
    EXPECT_EQ(width(QString(40, u'x')), std::ceil(metrics.horizontalAdvance(u'#' + QString(40, u'x'))) + 16);
}

// The picture hangs on one character, the anchor, as attributes. Everything else in the block is
// hidden by styling alone, so the text of the document keeps its length and positions.
TEST(FrontmatterStyling, TheBlockIsOnePictureOfChipsWithItsSourceHidden) {
    const QString text = QStringLiteral("---\ntitle: Plan\ntags: [work]\n---\n# Heading\n");
    DocumentView view(text);
    view.restyle();
    // Restyling must not touch the characters, because every position used below is taken from the
    // text as typed.
    EXPECT_EQ(view.string(), text);
    // The anchor is the first character after the opening delimiter line, position 4 here.
    const qsizetype anchor = view.indexOf(QStringLiteral("title"));
    // This has to stop the test when it fails, because the image and its size are read from the
    // same attribute below.
    ASSERT_TRUE(view.at(anchor).custom.contains(MarkdownAttributeKey::latexRenderedImage));
    EXPECT_TRUE(isTrueFlag(view.at(anchor).value(MarkdownAttributeKey::latexIsBlock)));
    const QImage image = view.at(anchor).value(MarkdownAttributeKey::latexRenderedImage).value<QImage>();
    // The anchor's line is as tall as the picture, but never less than a normal line of the base
    // font, so a picture of one small row of chips does not squeeze the line.
    EXPECT_EQ(view.at(anchor).paragraphStyle->minimumLineHeight,
              std::max(image.deviceIndependentSize().height(),
                       QFontMetricsF(view.baseFont()).ascent() + QFontMetricsF(view.baseFont()).descent() +
                           QFontMetricsF(view.baseFont()).leading()));
    EXPECT_EQ(view.at(anchor).paragraphStyle->paragraphSpacing, 8);
    // These are the opening delimiter, the rest of the anchor's own line, the second property and
    // the closing delimiter. The search for the last starts at 4, since from 0 it would find the
    // opening "---" again.
    for (const qsizetype p : {qsizetype(0), anchor + 1, view.indexOf(QStringLiteral("tags")), view.indexOf(QStringLiteral("---"), 4)})
        EXPECT_TRUE(hidden(view.at(p))) << p;
    // Hidden characters alone would still leave an empty line of normal height above the picture,
    // so the delimiter's line is also capped at a height of 1.
    EXPECT_EQ(view.at(0).paragraphStyle->maximumLineHeight, 1);
    EXPECT_EQ(view.at(0).spellingState, 0);
    // The hiding ends with the closing delimiter; the heading right after it, with no blank line
    // between, stays visible.
    EXPECT_FALSE(hidden(view.at(view.indexOf(QStringLiteral("Heading")))));

    // Blank content: everything from the opening delimiter hides, its first "-" the anchor.
    DocumentView blank(QStringLiteral("---\n\n---\ntext\n"));
    // A block with no properties still gives the chip for an empty one, so there is a picture to
    // show even though no key exists to carry it.
    blank.restyle();
    EXPECT_TRUE(blank.at(0).custom.contains(MarkdownAttributeKey::latexRenderedImage));
    // Position 6 is the second dash of the closing delimiter: the opening line takes 0 to 3 and
    // the blank line is 4.
    EXPECT_TRUE(hidden(blank.at(6)));
}

// Two independent conditions are checked: the caret in the block turns the picture into coloured
// source, and bounds that lie wholly after the block make the pass return no entries.
TEST(FrontmatterStyling, WithTheCaretInsideTheSourceIsColouredAndAScopeElsewhereGivesNothing) {
    const QString text = QStringLiteral("---\n# note\nkey: value\nlist:\n  - item\n---\nbody\n");
    DocumentView view(text);
    // The caret is put in a value and not at an edge of the block, so the whole block, delimiters
    // included, has to switch to source.
    view.restyle(int(text.indexOf(QStringLiteral("value"))));
    const MarkdownEditorTheme& theme = view.config.theme;
    EXPECT_FALSE(view.at(4).custom.contains(MarkdownAttributeKey::latexRenderedImage));
    EXPECT_EQ(view.at(0).foregroundColor, theme.mutedText);
    // Three characters in is the "o" of "note", which shows that the comment is muted to its end
    // and not just its "#".
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("# note")) + 3).foregroundColor, theme.mutedText);
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("key"))).foregroundColor, view.config.source.keyColor);
    // The colon takes the muted colour of the punctuation, apart from the key before it and the
    // value after it, so one line carries three colours.
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral(": value"))).foregroundColor, theme.mutedText);
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("value"))).foregroundColor, theme.bodyText);
    // In a list item the dash is muted like a delimiter while the item's text takes the body
    // colour, just as a value after a colon does.
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("- item"))).foregroundColor, theme.mutedText);
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("item"))).foregroundColor, theme.bodyText);

    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    // The context is built directly, with no active tokens and bounds over "body" only. The block
    // would show as chips here, so an empty result comes from the bounds and not from the caret.
    const MarkdownStyler::StylingContext elsewhere = MarkdownStyler::StylingContext::make(
        text, tokens, {}, view.baseFont(), view.fontName, nullptr, view.config,
        TextRange{text.indexOf(QStringLiteral("body")), 4});
    EXPECT_TRUE(MarkdownStyler::styleFrontmatter(elsewhere).empty());
}


// A frontmatter of many lines restyled a few lines at a time, as a long text is
// in slices and a key is: what each restyle gives for the lines it reaches is
// what the whole restyle gives there, shown as chips and with the caret inside,
// and it gives nothing for the lines it does not reach.
TEST(FrontmatterStyling, ARestyleOfSomeLinesOfALongFrontmatterGivesThoseLinesAsTheWholeDoes) {
    // As many lines as are still shown as chips.
    const qsizetype lines = MarkdownStyler::frontmatterChipsAtMost;
    QString text = QStringLiteral("---\n");
    // Both places of %1 take the same number, so each line has its own key and value and an entry
    // given for the wrong line cannot pass unnoticed.
    for (qsizetype i = 0; i < lines; ++i)
        text += QStringLiteral("key%1: value %1\n").arg(i);
    text += QStringLiteral("---\n\nThe body.\n");
    const DocumentView view(text);
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    ASSERT_FALSE(tokens.isEmpty());
    // The active set below names tokens by their index, so {0} means the frontmatter only as long
    // as it is the first token.
    ASSERT_EQ(tokens.front().kind, MarkdownTokenKind::frontmatter);
    // Builds a fresh context for each call, so the whole and the partial pass differ in nothing
    // but their bounds. No bounds means the whole text.
    const auto entries = [&](const QSet<qsizetype>& active, std::optional<TextRange> bounds) {
        return MarkdownStyler::styleFrontmatter(MarkdownStyler::StylingContext::make(
            text, tokens, active, view.baseFont(), view.fontName, nullptr, view.config, bounds));
    };
    // The colon is part of the search so that a shorter number is not found inside a longer one,
    // as "key5" would be in "key50".
    const qsizetype middle = text.indexOf(QStringLiteral("key%1:").arg(lines / 2));
    // The bounds run from the start of one key to the start of the key two lines on, which is
    // exactly two full lines with their newlines.
    const TextRange bounds{middle, text.indexOf(QStringLiteral("key%1:").arg(lines / 2 + 2)) - middle};
    for (const QSet<qsizetype>& active : {QSet<qsizetype>{}, QSet<qsizetype>{0}}) {
        SCOPED_TRACE(active.isEmpty() ? "shown as chips" : "the caret inside");
        const StyleEntries whole = entries(active, std::nullopt);
        const StyleEntries some = entries(active, bounds);
        StyleEntries wholeThere;
        for (const StyleEntry& entry : whole) {
            // Ranges are half-open, so an entry that only touches the bounds does not count: one
            // of 10 + 5 ends at 15 and does not meet bounds that start at 15.
            if (entry.range.location < bounds.end() && bounds.location < entry.range.end())
                wholeThere.push_back(entry);
        }
        // The delimiter lines are the one exception to staying within the bounds: a partial pass
        // may restyle them too. They are recognised by having exactly the range of one of the
        // token's markers.
        const auto meetsOrIsAMarker = [&](const StyleEntry& entry) {
            return (entry.range.location < bounds.end() && bounds.location < entry.range.end()) ||
                   std::find(tokens.front().markerRanges.begin(), tokens.front().markerRanges.end(), entry.range) !=
                       tokens.front().markerRanges.end();
        };
        for (const StyleEntry& entry : some)
            EXPECT_TRUE(meetsOrIsAMarker(entry)) << entry.range.location << "+" << entry.range.length;
        // Marker entries outside the bounds are left out again here, so that both lists hold only
        // what meets the bounds and can be compared one to one.
        StyleEntries someThere;
        for (const StyleEntry& entry : some) {
            if (entry.range.location < bounds.end() && bounds.location < entry.range.end())
                someThere.push_back(entry);
        }
        // The sizes have to agree before the loop, which uses one index for both lists. The
        // comparison is in order, so the same entries in another order would fail.
        ASSERT_EQ(someThere.size(), wholeThere.size());
        for (size_t i = 0; i < someThere.size(); ++i) {
            EXPECT_EQ(someThere[i].range, wholeThere[i].range);
            EXPECT_TRUE(someThere[i].attributes == wholeThere[i].attributes) << someThere[i].range.location;
        }
    }
}

// A frontmatter of more chips or characters than its bounds shows as its
// source, coloured as with the caret inside, and its text stays as it is; one
// at its bounds is a picture of chips.
TEST(FrontmatterStyling, PastItsBoundsAFrontmatterShowsAsItsSource) {
    // Makes a block with an exact number of properties and an exact length. It can only lengthen:
    // a contentLength below the unpadded length, 9 for each line, would be exceeded without
    // notice.
    const auto frontmatter = [](qsizetype count, qsizetype contentLength) {
        // `count` lines "kNNNN: vvv…", their values padded so that the text
        // between the delimiter lines is `contentLength` long.
        QStringList lines;
        // Four digits with leading zeros keep every unpadded line at 8 characters, "k0000: v", as
        // long as there are at most 10000 of them.
        for (qsizetype i = 0; i < count; ++i)
            lines.append(QStringLiteral("k%1: v").arg(i, 4, 10, QChar(u'0')));
        // Each line counts with its newline, the last one too, because the newline before the
        // closing delimiter belongs to the content.
        qsizetype length = 0;
        for (const QString& line : lines)
            length += line.size() + 1;
        // The padding goes round the lines one "v" at a time. With 10 lines the start is 90
        // characters, so a length of 93 would lengthen the first three lines by one each.
        for (qsizetype i = 0; length < contentLength; i = (i + 1) % count, ++length)
            lines[i] += u'v';
        return QStringLiteral("---\n") + lines.join(u'\n') + QStringLiteral("\n---\n\nThe body.\n");
    };
    constexpr qsizetype chips = MarkdownStyler::frontmatterChipsAtMost;
    constexpr qsizetype characters = MarkdownStyler::frontmatterShownAtMost;
    struct Case {
        const char* name;
        QString text;
        bool chipsShown;
    };
    // The first pair steps over the limit on chips at 12 characters a line. The second keeps ten
    // chips and steps over the limit on length by a single character. The limits themselves are
    // still inside: only more than the limit shows the source.
    const QList<Case> cases = {
        {"as many chips as the bound", frontmatter(chips, chips * 12), true},
        {"one chip more", frontmatter(chips + 1, (chips + 1) * 12), false},
        {"as long as the bound", frontmatter(10, characters), true},
        {"one character longer", frontmatter(10, characters + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentView view(c.text);
        view.restyle();
        EXPECT_EQ(view.string(), c.text);
        const qsizetype key = view.indexOf(QStringLiteral("k0000"));
        // The opening delimiter has no newline before it, so the first "\n---" is the closing one
        // and the character before that ends the last value.
        const qsizetype last = view.indexOf(QStringLiteral("\n---")) - 1;
        EXPECT_EQ(view.at(key).custom.contains(MarkdownAttributeKey::latexRenderedImage), c.chipsShown);
        // The first key and the last value are checked together, so the block has to switch as a
        // whole, with no picture above source that is still visible.
        EXPECT_EQ(hidden(view.at(last)), c.chipsShown);
        // The colours below belong to visible source only; with chips shown those characters are
        // hidden.
        if (c.chipsShown)
            continue;
        EXPECT_EQ(view.at(key).foregroundColor, view.config.source.keyColor);
        EXPECT_EQ(view.at(view.indexOf(QStringLiteral(": v"))).foregroundColor, view.config.theme.mutedText);
        EXPECT_EQ(view.at(0).foregroundColor, view.config.theme.mutedText);
        EXPECT_FALSE(hidden(view.at(0)));
    }
}

// Every chip of a frontmatter too long for one band of its picture is drawn:
// the last row as much as the first.
TEST(FrontmatterChips, APictureOfManyRowsHoldsEveryRow) {
    const QFont base = MarkdownPlatform::font(QStringLiteral("system"), 14);
    const MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    // Enough chips to make the picture several bands high, so there are band edges for rows to be
    // lost at.
    const QList<Chip> many(3000, Chip::property("status", "in review"));
    const QImage picture = MarkdownStyler::renderFrontmatterChips(many, 300, base, theme, Appearance::light);
    // With more than three bands there is at least one that is neither the first nor the last, and
    // a picture that stopped early could not pass as complete.
    ASSERT_GT(picture.height(), 3 * pictureBandRows);
    // A row counts as inked when one of its pixels is not fully transparent. This works because
    // the space around the chips is left transparent.
    const auto inked = [&](int row) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, row)) > 0)
                return true;
        }
        return false;
    };
    // height() and pixel() count device pixels while chip sizes are in device-independent units.
    // At a ratio of 2, a distance of 10 is 20 pixel rows.
    const double scale = picture.devicePixelRatio();
    // Ten units from either edge lies within the outermost row of chips, which is its text height
    // and 6 of padding tall, so neither check lands in a gap.
    const int firstRowMiddle = int(10 * scale);
    const int lastRowMiddle = picture.height() - int(10 * scale);
    EXPECT_TRUE(inked(firstRowMiddle));
    EXPECT_TRUE(inked(lastRowMiddle));
    // Every band holds chips: each band's middle row, or one near it, is inked.
    for (int top = 0; top < picture.height(); top += pictureBandRows) {
        // The last band may be shorter than the others, and its nominal middle could then lie past
        // the picture, so it is held to the last row.
        const int middle = std::min(picture.height() - 1, top + pictureBandRows / 2);
        bool any = false;
        // A single row could fall in the gap of 6 between two rows of chips, so up to 30 units on
        // either side are tried, far more than a gap. The range is clamped to the picture, and the
        // search stops at the first inked row.
        for (int row = std::max(0, middle - int(30 * scale)); !any && row < std::min(picture.height(), middle + int(30 * scale)); ++row)
            any = inked(row);
        EXPECT_TRUE(any) << "band at " << top;
    }
}

}  // namespace
