// Images shown as pictures: the four presentations, sizes and alignment, and the
// cases that leave the source with dimmed markers.

#include "StylingTestSupport.h"

#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// A view whose pictures come from a provider with known sizes. Its three names are the only ones
// given a size, so any other source stands for a picture that cannot be had. The provider is set
// before the first restyle, which is when it is asked.
struct ImageView : DocumentView {
    explicit ImageView(const QString& text) : DocumentView(text) {
        provider->sizes = {{QStringLiteral("pic.png"), QSizeF(1000, 500)},
                           {QStringLiteral("small.png"), QSizeF(30, 30)},
                           {QStringLiteral("logo.png"), QSizeF(200, 100)}};
        config.services.images = provider;
    }
    // Held here as well as in the configuration, so that a test can read the recorded requests
    // after restyling.
    std::shared_ptr<RecordingImageProvider> provider = std::make_shared<RecordingImageProvider>();

    bool hasImage(qsizetype i) const { return at(i).custom.contains(MarkdownAttributeKey::latexRenderedImage); }
    QRectF bounds(qsizetype i) const { return at(i).value(MarkdownAttributeKey::latexImageBounds).toRectF(); }
    // Leading is included here, as a line of text takes it up. Inline pictures are held to ascent
    // and descent alone, so those tests do not use this height.
    double lineHeight() const {
        const QFontMetricsF metrics(baseFont());
        return metrics.ascent() + metrics.descent() + metrics.leading();
    }
};

// The picture takes the place of the source: one character carries it, the rest is hidden, and the
// line gets the picture's height.
TEST(ImageStyling, AnImageAloneOnItsLineReplacesItsSource) {
    ImageView view(QStringLiteral("![a](pic.png)\nnext"));
    view.restyle();
    ASSERT_TRUE(view.hasImage(2));  // the alt text's first character
    // The width is cut from 1000 to 590 and the height follows in proportion, 500 * 0.59 = 295.
    EXPECT_EQ(view.bounds(2), QRectF(0, 0, 590, 295));  // at most the container less its padding
    EXPECT_TRUE(isTrueFlag(view.at(2).value(MarkdownAttributeKey::latexIsBlock)));
    const TextParagraphStyle& line = *view.at(2).paragraphStyle;
    // Minimum and maximum are both the picture's height, so the line can be neither lower nor
    // higher than it, whatever the font.
    EXPECT_DOUBLE_EQ(line.minimumLineHeight, 295);
    EXPECT_DOUBLE_EQ(line.maximumLineHeight, 295);
    EXPECT_DOUBLE_EQ(line.paragraphSpacingBefore, 8);
    EXPECT_DOUBLE_EQ(line.paragraphSpacing, 8);
    EXPECT_DOUBLE_EQ(line.headIndent, 0);
    // The source "![a](pic.png)" is 13 characters long, 0 to 12, and all but the anchor have to be
    // hidden or bits of it would show beside the picture.
    for (qsizetype i = 0; i < 13; ++i) {
        if (i != 2) {
            EXPECT_TRUE(hidden(view.at(i))) << i;
        }
    }
    // An offset is what moves a picture below its source line; here the picture stands in the line
    // itself and must have none.
    EXPECT_FALSE(view.at(2).custom.contains(MarkdownAttributeKey::latexBlockOffsetY));
    // Laid out, the anchor's line is as tall as the picture.
    const MarkdownTextLayoutFragment piece = view.layout->fragment(view.document.firstBlock());
    EXPECT_DOUBLE_EQ(piece.lineBox(0).height(), 295);
}

TEST(ImageStyling, WithTheCaretInsideTheSourceStaysAndThePictureIsDrawnBelowIt) {
    ImageView view(QStringLiteral("![a](pic.png)\nnext"));
    // Position 6 is inside the file name, so the caret is within the image's source.
    view.restyle(6);
    EXPECT_FALSE(hidden(view.at(6)));
    // Here the picture is set on the whole source, first character to last, and not on one anchor,
    // since no character has to make way for it.
    EXPECT_TRUE(view.hasImage(0));
    EXPECT_TRUE(view.hasImage(12));
    // The offset is measured from the top of the source line: the height of that line and then a
    // gap of 8.
    EXPECT_DOUBLE_EQ(floatValue(view.at(0).value(MarkdownAttributeKey::latexBlockOffsetY)).value(),
                     view.lineHeight() + 8);
    // The source line keeps its own height, so the room for the picture comes from the spacing
    // after the paragraph: 8 above the picture, 295 for it and 8 below, 311 in all.
    EXPECT_DOUBLE_EQ(view.at(0).paragraphStyle->paragraphSpacing, 295 + 8 + 8);
    EXPECT_EQ(view.at(0).foregroundColor, view.config.theme.mutedText);
    // The picture starts one gap below the source line.
    const MarkdownTextLayoutFragment piece = view.layout->fragment(view.document.firstBlock());
    const QPointF origin = piece.layoutFragmentFrame().topLeft();
    // The range is the 13 characters that carry the picture, and the frame is in the same
    // coordinates as the origin passed in.
    const QRectF drawn = *piece.blockImageFrame(0, 13, origin);
    EXPECT_NEAR(drawn.top(), piece.lineFrame(0, origin)->bottom() + 8, 0.01);
    // The picture lies outside the line's own box, so the fragment's drawing surface has to reach
    // down to it. That surface is relative to the fragment, hence the origin is taken off the
    // picture's frame.
    EXPECT_GE(piece.renderingSurfaceBounds(FragmentEnvironment::of(&view)).bottom(), drawn.bottom() - origin.y() - 0.01);
}

// An image in a sentence flows with the text as its picture, no taller than the
// line, and none of its source shows; the caret in it shows the source again.
TEST(ImageStyling, AnImageSharingItsParagraphFlowsAsItsPicture) {
    ImageView view(QStringLiteral("Text ![a](pic.png) more"));
    view.restyle();
    // Within text the anchor is the "!" that opens the source, not the alt text's first character
    // as for an image alone on its line.
    ASSERT_TRUE(view.hasImage(5));
    EXPECT_FALSE(view.at(5).custom.contains(MarkdownAttributeKey::latexIsBlock));
    const QFontMetricsF metrics(view.baseFont());
    EXPECT_LE(view.bounds(5).height(), metrics.ascent() + metrics.descent() + 1e-9);
    // The source runs from 5 to 17, so this is all of it after the anchor, and 19 is the first
    // letter of "more".
    for (qsizetype i = 6; i < 18; ++i)
        EXPECT_TRUE(hidden(view.at(i))) << i;
    EXPECT_FALSE(hidden(view.at(19)));

    // The caret in the file name brings the source back without a picture below it, unlike an
    // image that stands alone.
    view.restyle(10);
    EXPECT_FALSE(view.hasImage(5));
    EXPECT_EQ(view.at(5).foregroundColor, view.config.theme.mutedText);
    EXPECT_FALSE(hidden(view.at(10)));
}

// The .icon class gives the height of a line of text without leading, and the width follows the
// picture's own proportions.
TEST(ImageStyling, AnIconFlowsInTheTextOneLineHigh) {
    ImageView view(QStringLiteral("x ![a](logo.png){.icon} y"));
    view.restyle();
    ASSERT_TRUE(view.hasImage(2));
    const QFontMetricsF metrics(view.baseFont());
    const double height = metrics.ascent() + metrics.descent();
    // The logo is 200 by 100, so at the height of the text it is twice as wide as high.
    EXPECT_NEAR(view.bounds(2).width(), height * 2, 1e-9);
    EXPECT_NEAR(view.bounds(2).height(), height, 1e-9);
    // The offset equals the descent, so the icon's bottom edge reaches as far below the baseline
    // as the letters do and its top meets the ascent.
    EXPECT_NEAR(view.bounds(2).y(), metrics.descent(), 1e-9);
    EXPECT_FALSE(view.at(2).custom.contains(MarkdownAttributeKey::latexIsBlock));
    EXPECT_TRUE(hidden(view.at(8)));
    // The icon takes exactly its width in the line.
    const MarkdownTextLayoutFragment piece = view.layout->fragment(view.document.firstBlock());
    const QPointF origin = piece.layoutFragmentFrame().topLeft();
    const qsizetype after = view.indexOf(QStringLiteral(" y"));
    // From the anchor to the text after the source there must be exactly the icon's width, so the
    // hidden characters, the attribute block included, add nothing of their own.
    EXPECT_NEAR(piece.characterPoint(after, origin)->x() - piece.characterPoint(2, origin)->x(), height * 2, 0.05);

    view.restyle(4);
    EXPECT_FALSE(view.hasImage(2));
    EXPECT_EQ(view.at(2).foregroundColor, view.config.theme.mutedText);
}

// An image that is a link's text is the link's picture: a block when the link
// stands alone in its paragraph, else inline no taller than a line; every other
// character of the link is hidden until the caret enters it. In a table the
// table draws the cell.
TEST(ImageStyling, ALinkedImageIsTheLinksPicture) {
    // A caret of -1 means there is none. The anchor is 3 in each case with a picture but for
    // different reasons: alone in its paragraph it is the alt text's "a", beside text it is the
    // "!".
    const struct Case {
        const char* what;
        QString text;
        qsizetype caret;
        qsizetype anchor;  // -1: no picture anywhere
        bool block;
    } cases[] = {
        {"alone in its paragraph", QStringLiteral("[![a](pic.png)](https://x.org)\nnext"), -1, 3, true},
        {"beside text", QStringLiteral("x [![a](pic.png)](https://x.org) y"), -1, 3, false},
        {"a small one beside text", QStringLiteral("x [![a](small.png)](https://x.org) y"), -1, 3, false},
        {"the caret in the link's address", QStringLiteral("x [![a](pic.png)](https://x.org) y"), 22, -1, false},
        {"in a table", QStringLiteral("| h |\n|---|\n| x [![a](pic.png)](https://x.org) |\n"), -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageView view(c.text);
        view.restyle(c.caret);
        const qsizetype image = view.indexOf(QStringLiteral("![a]"));
        // ".org)" is 5 characters long, so this is the position just past the link's closing
        // bracket.
        const qsizetype linkEnd = view.indexOf(QStringLiteral(".org)")) + 5;
        // With no picture expected, every character is checked, because a picture on another
        // character than the usual anchor would be just as wrong.
        if (c.anchor < 0) {
            for (qsizetype i = image; i < linkEnd; ++i)
                EXPECT_FALSE(view.hasImage(i)) << i;
            continue;
        }
        const qsizetype anchor = c.anchor;
        ASSERT_TRUE(view.hasImage(anchor));
        EXPECT_EQ(isTrueFlag(view.at(anchor).value(MarkdownAttributeKey::latexIsBlock)), c.block);
        const QFontMetricsF font(view.baseFont());
        if (!c.block) {
            EXPECT_LE(view.bounds(anchor).height(), font.ascent() + font.descent() + 1e-9);
        }
        // Starts one before the image to take in the link's own opening bracket, and runs through
        // the address to the closing one.
        for (qsizetype i = image - 1; i < linkEnd; ++i) {
            if (i != anchor) {
                // A character that carries a kern is accepted as well, as it takes part in setting
                // the width of the hidden source.
                EXPECT_TRUE(hidden(view.at(i)) || view.at(i).kern) << i;
            }
        }
    }
}

// Three ways to have no picture: an empty address and an image inside code never reach the
// provider, while an unknown name is asked for once and then stays as source.
TEST(ImageStyling, SourcesThatGiveNoPictureLeaveDimmedMarkers) {
    ImageView empty(QStringLiteral("![a]()"));
    empty.restyle();
    EXPECT_TRUE(empty.provider->requests.isEmpty());
    ImageView missing(QStringLiteral("![a](missing.png)"));
    missing.restyle();
    ASSERT_EQ(missing.provider->requests.size(), 1);
    EXPECT_EQ(missing.provider->requests[0].source, QStringLiteral("missing.png"));
    EXPECT_FALSE(missing.hasImage(2));
    // Position 4 is the opening bracket of the address, one of the markers that are dimmed while
    // the source stays in view.
    EXPECT_EQ(missing.at(4).foregroundColor, missing.config.theme.mutedText);
    ImageView code(QStringLiteral("`![a](pic.png)`"));
    code.restyle();
    EXPECT_TRUE(code.provider->requests.isEmpty());
}

TEST(ImageStyling, SizesHintsAttributesAndTheAnchorOfAnEmptyAlt) {
    // Small pictures are enlarged to 50, so 30 by 30 becomes 50 by 50. A width after "|" or in the
    // braces sets the width and the height follows: 320 gives 160, 300 gives 150. With an empty
    // alt text there is no letter to carry the picture, so the "[" does.
    const struct {
        const char* text;
        qsizetype anchor;
        QSizeF size;
    } cases[] = {
        {"![a](small.png)", 2, {50, 50}},
        {"![a|320](pic.png)", 2, {320, 160}},
        {"![a](pic.png){width=300 .small}", 2, {300, 150}},
        {"![](pic.png)", 1, {590, 295}},
    };
    for (const auto& c : cases) {
        ImageView view(QString::fromUtf8(c.text));
        view.restyle();
        ASSERT_TRUE(view.hasImage(c.anchor)) << c.text;
        EXPECT_EQ(view.bounds(c.anchor).size(), c.size) << c.text;
    }
    ImageView attributed(QStringLiteral("![a](pic.png){.small #id}"));
    attributed.restyle();
    ASSERT_EQ(attributed.provider->requests.size(), 1);
    // The provider is handed the attributes along with the source, the class without its dot and
    // without the id among the classes.
    EXPECT_EQ(attributed.provider->requests[0].attributes.classes(), QStringList{QStringLiteral("small")});
}

TEST(ImageStyling, AlignmentOffsetsAndTheWidthWithoutALayout) {
    const struct {
        const char* block;
        double offset;
    } cases[] = {{"{.center}", 199}, {"{.right}", 399}, {"{.left}", 0}, {"{}", 0}, {"{.right .center}", 199}};
    // A picture of 201 in 600 leaves 399: all of it for the right, and half rounded down, 199, for
    // the centre. When both classes are present the centre wins, even when written second.
    for (const auto& c : cases) {
        const MarkdownAttributes attributes = MarkdownAttributes::fromSource(QString::fromUtf8(c.block)).value();
        EXPECT_DOUBLE_EQ(MarkdownStyler::imageAlignmentOffset(attributes, 600, 201), c.offset) << c.block;
    }
    // A picture wider than the room would give 100 - 201 = -101; the offset stops at 0, so the
    // picture never starts left of the text.
    EXPECT_DOUBLE_EQ(MarkdownStyler::imageAlignmentOffset(MarkdownAttributes::fromSource(u"{.right}").value(), 100, 201), 0);

    ImageView centred(QStringLiteral("![a](logo.png){.center}"));
    centred.restyle();
    EXPECT_DOUBLE_EQ(centred.at(2).paragraphStyle->headIndent, 195);  // floor((590 − 200) / 2)

    const QString text = QStringLiteral("![a](pic.png)");
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    auto provider = std::make_shared<RecordingImageProvider>();
    provider->sizes = {{QStringLiteral("pic.png"), QSizeF(1000, 500)}};
    config.services.images = provider;
    const QFont base = MarkdownPlatform::font(QStringLiteral("system"), 14);
    // The pass is called directly with a null layout, so there is no container whose width could
    // limit the picture.
    const StyleEntries entries = MarkdownStyler::styleImages(MarkdownStyler::StylingContext::make(
        text, MarkdownTokenizer::tokenize(text), {}, base, QStringLiteral("system"), nullptr, config, std::nullopt));
    // The anchor is found by what it carries, since the pass also returns entries for the hidden
    // characters.
    const auto anchor = std::find_if(entries.begin(), entries.end(), [](const StyleEntry& e) {
        return e.attributes.custom.contains(MarkdownAttributeKey::latexImageBounds);
    });
    ASSERT_NE(anchor, entries.end());
    // Without a layout the limit is a fixed 650, so the picture of 1000 is cut to that rather than
    // left at its full width.
    EXPECT_EQ(anchor->attributes.custom.value(MarkdownAttributeKey::latexImageBounds).toRectF().width(), 650);
}

}  // namespace
