// What the layout fragments draw and where: the geometry rules as case tables,
// then drawings checked on their pixels.

#include "../Styling/StylingTestSupport.h"

#include "ScrivletCore/Layout/FragmentGeometry.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;
namespace geometry = scrivlet::FragmentGeometry;

namespace {

TEST(FragmentGeometry, CheckboxSizes) {
    // The size is the smaller of two floors, and at least 1. In the first row 13 + 3.4 rounds up
    // to 17, and 17 * 1.2 gives 20, while the marker gives 18, so 18 wins. The last row has a
    // negative font height, which the lower bound catches.
    const struct {
        double ascender, depth, marker, heightFactor, widthFactor, size;
    } cases[] = {
        {13, 3.4, 15.1, 1.2, 1.2, 18},   // the marker decides: floor(18.12)
        {13, 3.4, 15.1, 0.9, 1.2, 15},   // the application's factor: floor(17 × 0.9)
        {13, 3.4, 40, 1.2, 1.2, 20},     // the font decides: floor(17 × 1.2)
        {-2, -1, 0.5, 1.2, 1.2, 1},      // never below 1
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(geometry::checkboxSize(c.ascender, c.depth, c.marker, c.heightFactor, c.widthFactor), c.size);
    // With a 14-point font, as the desktop lays out "[ ]".
    const QFontMetricsF metrics(MarkdownPlatform::font(QStringLiteral("system"), 14));
    // Real metrics differ between machines, so the expected size is worked out from the same font
    // here instead of being a fixed number.
    const double marker = metrics.horizontalAdvance(QStringLiteral("[ ]"));
    EXPECT_DOUBLE_EQ(geometry::checkboxSize(metrics.ascent(), metrics.descent(), marker, 0.9, 1.2),
                     std::min(std::floor(std::ceil(metrics.ascent() + metrics.descent()) * 0.9), std::floor(1.2 * marker)));
}

TEST(FragmentGeometry, CheckboxPlacement) {
    // The box of 14 is centred in the marker's 16: 10 + 1 = 11. The line runs from 50 - 13 = 37 to
    // 50 + 3 = 53, so its middle is 45 and the box starts at 38. An inset of 0.14, a hundredth of
    // the size, on each side leaves 13.72.
    EXPECT_EQ(geometry::checkboxIconRect({10, 50}, 13, 3, 16, 14, 2), QRectF(11.14, 38.14, 13.72, 13.72));
    // A box wider than the marker grows to the left: 10 + 16 - 20 = 6. Growing to the right would
    // cover the item's text.
    EXPECT_EQ(geometry::checkboxIconRect({10, 50}, 13, 3, 16, 20, 2)->x(), 6 + 0.2);  // ends where the marker ends
    // 10.3 + 1 = 11.3 moves to the nearest half point, 11.5, before the inset is added.
    EXPECT_EQ(geometry::checkboxIconRect({10.3, 50}, 13, 3, 16, 14, 2)->x(), 11.5 + 0.14);  // snapped at scale 2
    EXPECT_EQ(geometry::checkboxIconRect({10, 50}, 13, 3, 16, 0, 2), std::nullopt);
}

TEST(FragmentGeometry, BarsRulesBandsAndPictures) {
    // Bars are 3 wide and 18 apart, starting at 4.5. Level 0 has none.
    const QList<QRectF> bars = geometry::blockquoteBars(0, 10, 17, 3);
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[0], QRectF(4.5, 10, 3, 17));
    EXPECT_EQ(bars[1].x(), 22.5);
    EXPECT_EQ(bars[2].x(), 40.5);
    EXPECT_TRUE(geometry::blockquoteBars(0, 10, 17, 0).isEmpty());
    // A quote nested past what a person can tell apart draws the bars of the
    // deepest level it shows, not one per level.
    const QList<QRectF> deep = geometry::blockquoteBars(0, 10, 17, 10000);
    ASSERT_EQ(deep.size(), 20);
    EXPECT_EQ(deep.back(), geometry::blockquoteBars(0, 10, 17, 20).back());
    // The middle of the line is 20 + 8.5 = 28.5; the rule starts on the whole point above it and
    // is 1 high.
    EXPECT_EQ(geometry::ruleRect(0, 20, 17, 600), QRectF(0, 28, 600, 1));
    // The band runs from 10.3 to 30.4 and grows outwards to whole device pixels: 10 to 30.5 at
    // scale 2, 10 to 31 at scale 1. Rounding inwards would leave gaps between the bands of
    // neighbouring lines.
    EXPECT_EQ(geometry::codeBand(0, 10.3, 20.1, 600, 2), QRectF(0, 10, 600, 20.5));
    EXPECT_EQ(geometry::codeBand(0, 10.3, 20.1, 600, 1), QRectF(0, 10, 600, 21));
    // An inline picture with a baseline offset of 4 reaches 4 below the baseline.
    const QRectF inline_ = geometry::inlineImageRect({5, 100}, QRectF(0, 4, 20, 12));
    // The bottom is at 100 + 4 = 104, and a height of 12 puts the top at 92.
    EXPECT_EQ(inline_, QRectF(5, 92, 20, 12));
    // Block pictures: centred in the first line, or placed by their offset.
    EXPECT_EQ(geometry::blockImageRect({3, 30}, 16, QRectF(0, 10, 100, 30), std::nullopt, QRectF(0, 0, 50, 20), std::nullopt),
              QRectF(3, 15, 50, 20));
    // In the case before, the first line spans 10 to 40, so its centre is 25 and a picture 20 high
    // starts at 15. With a second rectangle and an offset passed, that centring no longer applies.
    EXPECT_EQ(geometry::blockImageRect({3, 30}, 16, QRectF(0, 10, 100, 30), QRectF(0, 40, 100, 20), QRectF(0, 0, 50, 20), 8.0),
              QRectF(3, 38, 50, 20));
    // With no line rectangle, the 16 above the baseline stand in for the line: 34 to 50, centre
    // 42, top 32.
    EXPECT_EQ(geometry::blockImageRect({3, 50}, 16, std::nullopt, std::nullopt, QRectF(0, 0, 50, 20), std::nullopt),
              QRectF(3, 32, 50, 20));
    // The glyph of width 5 is centred in the marker's 8, which adds 1.5, and its top is 12 above
    // the baseline. In the next case the marker is narrower than the glyph, and the bullet stays
    // at 10 instead of moving left.
    EXPECT_EQ(geometry::bulletOrigin({10, 40}, 8, 5, 12), QPointF(11.5, 28));
    EXPECT_EQ(geometry::bulletOrigin({10, 40}, 4, 5, 12), QPointF(10, 28));
}

// A highlighter with a vivid band, so that it can be told apart on pixels.
class BandHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) const override { return MarkdownPlatform::systemFont(size, true); }
    MarkdownColor backgroundColor() const override { return MarkdownColor(QColor(0, 200, 0)); }
    // With no highlighted text returned, this highlighter contributes just its font and its band
    // colour.
    std::optional<AttributedText> highlight(const QString&, const std::optional<QString>&) const override {
        return std::nullopt;
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
};

// A finished drawing with the two questions the tests ask of its pixels. isBand wants the exact
// colour of BandHighlighter, so a blended pixel does not count; the two colours must be changed
// together.
struct Drawn {
    QImage image;
    bool isBand(int x, int y) const { return image.pixelColor(x, y) == QColor(0, 200, 0); }
    // Counts pixels with a grey value below 110. The light blue of a selection stays above that,
    // but the green band has grey 100 and would count as ink, so this does not suit views that use
    // BandHighlighter.
    int darkPixels(const QRectF& area) const {
        int dark = 0;
        // The area grows to whole pixels and is then cut to the image, so pixel() is not asked for
        // a point outside it.
        const QRect r = area.toAlignedRect().intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 110;
        return dark;
    }
};

// Lays out the whole document and paints it on a white image 600 wide, optionally with a
// selection. The layout comes first because the image's height is taken from the document size.
Drawn draw(DocumentView& view, TextRange selected = {}) {
    view.layout->ensureLayout(1e9);
    Drawn drawn{QImage(600, int(view.layout->documentSize().height()) + 40, QImage::Format_RGB32)};
    // A new QImage holds undefined pixels; without the fill, the counts would depend on leftover
    // memory.
    drawn.image.fill(Qt::white);
    QPainter painter(&drawn.image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    // An empty range adds no selection. It does not clear view.selection either, so a view drawn
    // with a selection keeps it for later calls; the tests draw the plain picture first.
    if (selected.length > 0) {
        QTextCursor cursor(&view.document);
        cursor.setPosition(int(selected.location));
        cursor.setPosition(int(selected.end()), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(QColor(180, 210, 255));
        format.setForeground(Qt::black);
        context.selections.append({cursor, format});
        // The selection is given twice: the paint context carries the cursor and colours for the
        // highlight, and the view holds the range as its own selection.
        view.selection = {selected};
    }
    view.layout->draw(&painter, context);
    return drawn;
}

// Gives the point of character i in document coordinates, by handing the fragment the top left of
// its own frame. The y is on the baseline, which is why callers subtract the ascent to reach the
// top of the line. The character must exist, since the optional is dereferenced unchecked.
QPointF pointOf(DocumentView& view, qsizetype i) {
    const MarkdownTextLayoutFragment piece = view.layout->fragment(view.document.findBlock(int(i)));
    return *piece.characterPoint(i, piece.layoutFragmentFrame().topLeft());
}

TEST(FragmentDrawing, CodeBandsJoinAcrossLinesAndLeaveTheEmptyLastLine) {
    DocumentView view(QStringLiteral("```\nfirst\nsecond\nthird\n```\n"));
    // The highlighter has to be in place before restyle(), which applies the styling that the
    // drawing then uses.
    view.config.services.syntaxHighlighter = std::make_shared<BandHighlighter>();
    view.restyle();
    const Drawn drawn = draw(view);
    const QRectF first = view.layout->blockBoundingRect(view.document.firstBlock());
    // Block 4 is the closing fence; block 5 is the empty line after the final newline.
    const QRectF last = view.layout->blockBoundingRect(view.document.findBlockByNumber(4));
    // Column 595 lies far right of the short code text, so green there means the band spans the
    // container. The scan crosses the line borders, where a rounding gap would show as white.
    for (int y = int(first.top()) + 1; y < int(last.bottom()) - 1; ++y)
        ASSERT_TRUE(drawn.isBand(595, y)) << "gap at y " << y;
    const QRectF extra = view.layout->blockBoundingRect(view.document.lastBlock());
    EXPECT_FALSE(drawn.isBand(595, int(extra.center().y())));
    EXPECT_FALSE(drawn.isBand(595, int(last.bottom()) + 2));
    // A selection shows through the band.
    const qsizetype second = view.indexOf(QStringLiteral("second"));
    // Three characters are selected, and the point of the second one is well inside them. Three
    // above the baseline its background is the selection's, while at column 595 of the same line
    // the band is still visible.
    const Drawn selected = draw(view, {second, 3});
    const QPointF point = pointOf(view, second + 1);
    EXPECT_FALSE(selected.isBand(int(point.x()), int(point.y()) - 3));
    EXPECT_TRUE(selected.isBand(595, int(point.y()) - 3));
}

TEST(FragmentDrawing, BoxesAndBulletsInsideASelectionAreNotDrawn) {
    DocumentView view(QStringLiteral("- [x] done\n- item\n"));
    view.restyle();
    const QFontMetricsF metrics(view.baseFont());
    const double boxWidth = metrics.horizontalAdvance(QStringLiteral("[x]"));
    // Short of the marker's end, where the strikethrough of "done" begins.
    const QRectF box(pointOf(view, 2) - QPointF(0, metrics.ascent()), QSizeF(boxWidth - 2, metrics.height()));
    // Character 11 is the dash of the second item: "- [x] done" takes 0 to 9 and the line break
    // 10.
    const QRectF bullet(pointOf(view, 11) - QPointF(0, metrics.ascent()),
                        QSizeF(metrics.horizontalAdvance(QStringLiteral("-")), metrics.height()));
    const Drawn plain = draw(view);
    EXPECT_GT(plain.darkPixels(box), 10);
    EXPECT_GT(plain.darkPixels(bullet), 2);
    const Drawn caret = draw(view, {2, 0});
    EXPECT_GT(caret.darkPixels(box), 10);
    // The range covers characters 0 to 13 and so both markers. A count of zero means that nothing
    // dark at all is left in either place.
    const Drawn selected = draw(view, {0, 14});
    EXPECT_EQ(selected.darkPixels(box), 0);
    EXPECT_EQ(selected.darkPixels(bullet), 0);
}

// The drawn bullet keeps a clear gap (0.4 em) before the item's text, whatever
// the width of its glyph against the hidden marker's.
TEST(FragmentDrawing, ABulletKeepsItsGapFromTheText) {
    for (const double size : {12.0, 15.0, 24.0}) {
        DocumentView view(QStringLiteral("- item\n"));
        view.fontSize = size;
        view.restyle();
        const Drawn drawn = draw(view);
        const QPointF text = pointOf(view, 2);
        const QFontMetricsF metrics(MarkdownPlatform::font(view.fontName, size));
        // Stays -1 if no ink is found, so a missing bullet fails with its own message instead of
        // passing the gap check.
        int right = -1;
        // Searches from the top of the line to the baseline, left of the text, for the rightmost
        // dark pixel: the bullet's right edge.
        for (int y = int(text.y() - metrics.ascent()); y <= int(text.y()); ++y) {
            for (int x = 0; x < int(text.x()); ++x) {
                if (qGray(drawn.image.pixel(x, y)) < 110)
                    right = std::max(right, x);
            }
        }
        ASSERT_GE(right, 0) << size << ": no bullet drawn";
        // At size 15 the gap is 6 points, and the extra 1 allows for pixel rounding, so the bullet
        // must end at least 5 points before the text.
        EXPECT_LE(right, text.x() - 0.4 * size + 1) << size;
    }
}

TEST(FragmentDrawing, RulesAndBarsReachTheContainerEdgeAndMistypedKeysDrawNothing) {
    DocumentView view(QStringLiteral("    indented\n> > > deep\n"));
    view.restyle();
    TextAttributes rule;
    rule.custom.insert(MarkdownAttributeKey::thematicBreak, true);
    // The attribute covers just the four leading spaces, yet the rule is expected across the full
    // width of the container.
    view.layout->textStorage().addAttributes({0, 4}, rule);
    const Drawn drawn = draw(view);
    const MarkdownTextLayoutFragment first = view.layout->fragment(view.document.firstBlock());
    // A line box is relative to its fragment, so the frame's origin is added to get image
    // coordinates.
    const QRectF box = first.lineBox(0).translated(first.layoutFragmentFrame().topLeft());
    const int ruleY = int(box.y() + box.height() * 0.5);
    EXPECT_NE(drawn.image.pixelColor(1, ruleY), QColor(Qt::white));
    EXPECT_NE(drawn.image.pixelColor(598, ruleY), QColor(Qt::white));
    EXPECT_EQ(first.renderingSurfaceBounds(FragmentEnvironment::of(&view)).x(), 0);
    EXPECT_EQ(first.renderingSurfaceBounds(FragmentEnvironment::of(&view)).width(), 600);
    const QPointF deep = pointOf(view, view.indexOf(QStringLiteral("deep")));
    // The three quote levels give bars at these positions, each 3 wide; int(x) + 1 lands inside
    // the bar, for example on pixel 5 for 4.5 to 7.5.
    for (const double x : {4.5, 22.5, 40.5})
        EXPECT_NE(drawn.image.pixelColor(int(x) + 1, int(deep.y()) - 4), QColor(Qt::white)) << x;

    // Ten leading blanks keep the text away from column 5, where a first quote bar would be.
    // Column 598 would show a rule.
    DocumentView mistyped(QStringLiteral("          rule\n          quoted\n"));
    TextAttributes wrong;
    // An int stands where the rule above used a bool, and the level below is a double. Values of
    // the wrong type must be ignored, not converted.
    wrong.custom.insert(MarkdownAttributeKey::thematicBreak, 1);
    mistyped.layout->textStorage().addAttributes({0, 14}, wrong);
    TextAttributes wrongLevel;
    wrongLevel.custom.insert(MarkdownAttributeKey::blockquoteLevel, 2.0);
    mistyped.layout->textStorage().addAttributes({15, 16}, wrongLevel);
    const Drawn none = draw(mistyped);
    for (int y = 0; y < none.image.height(); ++y) {
        ASSERT_EQ(none.image.pixelColor(598, y), QColor(Qt::white)) << y;
        ASSERT_EQ(none.image.pixelColor(5, y), QColor(Qt::white)) << y;
    }
}

TEST(FragmentDrawing, ScrollableBlocksAreLeftToTheViews) {
    DocumentView view(QStringLiteral("x\n"));
    TextAttributes block;
    // The picture is 900 wide in a container of 600, and the clear text colour hides the source
    // character, so dark pixels can come from the picture alone.
    block.custom.insert(MarkdownAttributeKey::latexRenderedImage, picture(900, 40, Qt::black));
    block.custom.insert(MarkdownAttributeKey::latexIsBlock, true);
    // The presence of this key is what keeps the fragment from drawing the picture, and its
    // surface then stays narrower than the container.
    block.custom.insert(MarkdownAttributeKey::scrollableBlockNaturalWidth, 900.0);
    block.foregroundColor = MarkdownColor::clearColor();
    view.layout->textStorage().setAttributes({0, 1}, block);
    const Drawn drawn = draw(view);
    EXPECT_EQ(drawn.darkPixels(QRectF(0, 0, 600, 40)), 0);
    const MarkdownTextLayoutFragment piece = view.layout->fragment(view.document.firstBlock());
    EXPECT_LT(piece.renderingSurfaceBounds(FragmentEnvironment::of(&view)).width(), 600);

    // The same picture without the key is drawn by the fragment, and the surface bounds grow to
    // its full 900 even though the container ends at 600.
    block.custom.remove(MarkdownAttributeKey::scrollableBlockNaturalWidth);
    view.layout->textStorage().setAttributes({0, 1}, block);
    EXPECT_GT(draw(view).darkPixels(QRectF(0, 0, 600, 40)), 100);
    EXPECT_GE(view.layout->fragment(view.document.firstBlock()).renderingSurfaceBounds(FragmentEnvironment::of(&view)).width(), 900);
}

TEST(FragmentDrawing, OtherViewsDrawWithTheDefaults) {
    // A null view is valid input here and yields the default theme, checkbox style and scale, with
    // no selection.
    const FragmentEnvironment environment = FragmentEnvironment::of(nullptr);
    EXPECT_EQ(environment.theme, MarkdownEditorTheme::defaults());
    EXPECT_EQ(environment.checkbox.shape, CheckboxStyle::Shape::square);
    EXPECT_EQ(environment.checkbox.sizeFromFontHeightFactor, 1.2);
    EXPECT_EQ(environment.checkbox.sizeFromMarkerWidthFactor, 1.2);
    EXPECT_EQ(environment.checkbox.cornerRadiusFactor, 0.22);
    EXPECT_EQ(environment.scale, 2);
    EXPECT_TRUE(environment.selectedRanges.isEmpty());
    EXPECT_FALSE(MarkdownTextLayoutFragment::extraLineFragmentAttributes(nullptr).has_value());

    DocumentView view(QStringLiteral("text\n"));
    const std::optional<TextAttributes> extra = MarkdownTextLayoutFragment::extraLineFragmentAttributes(&view);
    ASSERT_TRUE(extra.has_value());
    const QFontMetricsF metrics(view.baseFont());
    EXPECT_EQ(extra->font, view.baseFont());
    // The base line height is the rounded-up sum of ascent, descent and leading, plus 2.
    EXPECT_DOUBLE_EQ(extra->paragraphStyle->minimumLineHeight,
                     std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 2);
    // The empty last line takes them: the caret there is a base line high.
    view.layout->ensureLayout(1e9);
    EXPECT_DOUBLE_EQ(view.layout->fragment(view.document.lastBlock()).lineBox(0).height(),
                     extra->paragraphStyle->minimumLineHeight);
}

TEST(LayoutBridge, RangesAndRectangles) {
    DocumentView view(QStringLiteral("first line\nsecond line\n"));
    view.restyle();
    const LayoutBridge& bridge = *view.bridge;
    // The text has 11 + 12 = 23 characters. An empty range is accepted, and a range may end
    // exactly at 23, but one ending at 24 or starting at 30 gives nothing instead of being
    // shortened.
    EXPECT_EQ(bridge.textRange({3, 0}), (TextRange{3, 0}));
    EXPECT_EQ(bridge.textRange({20, 3}), (TextRange{20, 3}));
    EXPECT_EQ(bridge.textRange({22, 2}), std::nullopt);
    EXPECT_EQ(bridge.textRange({30, 0}), std::nullopt);
    // Characters 2 to 13 cross the line break at 10, so the rectangle must join the pieces of both
    // lines.
    const QRectF both = bridge.boundingRect({2, 12});
    const QRectF first = bridge.boundingRect({0, 5});
    const QRectF second = bridge.boundingRect({11, 6});
    EXPECT_TRUE(both.contains(first.center()));
    EXPECT_TRUE(both.contains(second.center()));
    EXPECT_GT(second.top(), first.top());
    // An empty range and one beyond the text both give a null rectangle, not an error.
    EXPECT_EQ(bridge.boundingRect({4, 0}), QRectF());
    EXPECT_EQ(bridge.boundingRect({40, 2}), QRectF());
    EXPECT_EQ(LayoutBridge(nullptr).textRange({0, 0}), std::nullopt);
}

}  // namespace

namespace {

// Each paragraph is laid out in its own direction: one that starts in a
// right-to-left script stands at the right edge, and a list item of such text
// keeps its indent and its bullet on the right, clear of its first word.
TEST(FragmentDrawing, RightToLeftParagraphsAndItemsStandAtTheRightWithTheirBullet) {
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");
    // The value of "first" skips the marker: 2 characters for "- " and 6 for "- [x] ". Zero means
    // there is no marker, and the loop uses that to skip the indent and bullet checks.
    const struct {
        const char* name;
        QString text;
        qsizetype first;  // the first character of the text after any marker
        bool rightToLeft;
    } cases[] = {
        {"Hebrew paragraph", hebrew + u'\n', 0, true},
        {"English paragraph", QStringLiteral("hello world\n"), 0, false},
        {"Arabic item", QStringLiteral("- ") + arabic + u'\n', 2, true},
        {"Hebrew item", QStringLiteral("- ") + hebrew + u'\n', 2, true},
        {"Hebrew task", QStringLiteral("- [x] ") + hebrew + u'\n', 6, true},
    };
    for (const auto& c : cases) {
        DocumentView view(c.text);
        view.restyle();
        const Drawn drawn = draw(view);
        const QPointF start = pointOf(view, c.first);
        if (!c.rightToLeft) {
            EXPECT_LT(start.x(), 100) << c.name;
            continue;
        }
        // The text begins at the right, short of the edge by the item's indent.
        EXPECT_GT(start.x(), 450) << c.name;
        // A paragraph without a marker has no indent, so it begins within 20 of the right edge at
        // 600.
        if (c.first == 0) {
            EXPECT_GT(start.x(), 580) << c.name;
            continue;
        }
        // An item must leave room at the right for its marker.
        EXPECT_LT(start.x(), 590) << c.name;
        const QFontMetricsF metrics(view.baseFont());
        // The bullet: ink right of the text's start, clear of it by a gap.
        int left = 10000;
        // The mirror image of the left-to-right search: the text runs left from start.x, so the
        // bullet or box is sought to its right, and the leftmost dark pixel is its near edge. The
        // starting value of 10000 is beyond the image and fails the check below if no ink is
        // found.
        for (int y = int(start.y() - metrics.ascent()); y <= int(start.y()); ++y) {
            for (int x = int(start.x()) + 1; x < 600; ++x) {
                if (qGray(drawn.image.pixel(x, y)) < 110)
                    left = std::min(left, x);
            }
        }
        ASSERT_LT(left, 600) << c.name << ": no bullet or box drawn";
        // The same gap of 0.4 em as for left-to-right items, again with 1 allowed for rounding.
        EXPECT_GE(left, start.x() + 0.4 * view.fontSize - 1) << c.name;
    }
}

}  // namespace
