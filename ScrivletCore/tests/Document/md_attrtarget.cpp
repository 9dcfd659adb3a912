/*
 * Checks how an image, link or bare URL is found at a text position and how its attribute block is
 * edited. The tests call target with a position and the kinds wanted, hand the result to edit
 * together with a change such as setSize, and apply the returned replacement. Ranges are offsets
 * into the text that target was given, so after an edit the target has to be looked up again in
 * the new text.
 */
#include "ScrivletCore/Document/MarkdownAttributeEditing.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::MarkdownAttributeEditing;
using Kind = MarkdownAttributeTarget::Kind;

namespace {

const QList<Kind> all{Kind::image, Kind::link, Kind::bareURL};

// Expects the same text the target was found in, since the edit's range counts from its start.
QString apply(const QString& text, const MarkdownAttributeEdit& e) {
    QString out = text;
    out.replace(e.range.location, e.range.length, e.replacement);
    return out;
}

}  // namespace

TEST(MarkdownAttributeTargets, FindsImagesAndLinksAtTheirEnds) {
    const QString text = QStringLiteral("see ![a](pic.png){.small} and [l](u)\n");
    // The image spans 4 to 17 and its block 17 to 25, so position 25, just past the closing brace,
    // still finds it.
    for (qsizetype at : {4, 10, 24, 25}) {
        const auto t = target(at, text, all);
        ASSERT_TRUE(t) << at;
        EXPECT_EQ(t->kind, Kind::image) << at;
        EXPECT_EQ(t->range, (TextRange{4, 13}));
        EXPECT_EQ(t->attributesRange, (TextRange{17, 8}));
        EXPECT_EQ(t->fullRange(), (TextRange{4, 21}));
        EXPECT_EQ(t->destination, "pic.png");
        EXPECT_EQ(t->attributes.size(), MarkdownAttributes::Size::small);
    }
    const auto link = target(36, text, all);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, Kind::link);
    EXPECT_FALSE(target(2, text, all));
    EXPECT_FALSE(target(-1, text, all));
    EXPECT_FALSE(target(text.size() + 1, text, all));
}

TEST(MarkdownAttributeTargets, BoundaryBetweenTwoImagesGoesToTheSecond) {
    const QString text = QStringLiteral("![a](1)![b](2)");
    // Position 7 is both the end of the first image and the start of the second.
    const auto t = target(7, text, all);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->destination, "2");
}

TEST(MarkdownAttributeTargets, KindsFilterAndExclusions) {
    // Leaving a kind out does not expose what lies inside it: the address within an image is not
    // offered as a bare URL.
    EXPECT_FALSE(target(3, u"![a](http://x.y)", {Kind::link, Kind::bareURL}));
    const auto inLink = target(3, u"[a http://x.y](u)", {Kind::bareURL});
    EXPECT_FALSE(inLink);
    EXPECT_FALSE(target(3, u"`http://x.y`", all));
    EXPECT_FALSE(target(3, u"$http://x.y$", all));
    const auto inEmphasis = target(3, u"*http://x.y/p*", all);
    ASSERT_TRUE(inEmphasis);
    EXPECT_EQ(inEmphasis->kind, Kind::bareURL);
    EXPECT_EQ(inEmphasis->destination, "http://x.y/p");
    EXPECT_FALSE(target(3, u"HTTP://X.Y", all));
    // The full stop that ends the sentence is not part of the address, and no scheme is added to
    // it.
    const auto www = target(20, u"go to www.example.com.", all);
    ASSERT_TRUE(www);
    EXPECT_EQ(www->destination, "www.example.com");
    const auto crlf = target(4, u"x\r\nwww.a.b\r\n", all);
    ASSERT_TRUE(crlf);
    // The address starts at 3, after x and CRLF, and its 7 characters stop before the next
    // carriage return.
    EXPECT_EQ(crlf->range, (TextRange{3, 7}));
}

TEST(MarkdownAttributeTargets, EditsRewriteTheBlock) {
    const QString plain = QStringLiteral("![a](p.png) x");
    const auto image = target(1, plain, all);
    const auto add = edit(*image, setSize(MarkdownAttributes::Size::large));
    ASSERT_TRUE(add);
    EXPECT_EQ(apply(plain, *add), "![a](p.png){.large} x");
    // The result range covers the whole target and not just the inserted block: 11 characters of
    // image plus 8 of {.large}.
    EXPECT_EQ(add->resultRange, (TextRange{0, 19}));
    const QString withBlock = apply(plain, *add);
    const auto again = target(1, withBlock, all);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->attributes.size(), MarkdownAttributes::Size::large);
    EXPECT_EQ(again->fullRange(), add->resultRange);

    const auto remove = edit(*again, setSize(std::nullopt));
    ASSERT_TRUE(remove);
    EXPECT_EQ(apply(withBlock, *remove), plain);
    // A size class already asks for a preview, so nothing would change and no edit is returned.
    EXPECT_FALSE(edit(*again, setPreview(true)));

    const QString bare = QStringLiteral("see https://a.b/c now");
    const auto url = target(6, bare, all);
    ASSERT_TRUE(url);
    const auto preview = edit(*url, setPreview(true));
    ASSERT_TRUE(preview);
    // A bare URL cannot carry a block itself, so it is first wrapped in a link with the address as
    // its label.
    EXPECT_EQ(apply(bare, *preview), "see [https://a.b/c](https://a.b/c){.preview} now");
    EXPECT_EQ(preview->resultRange, (TextRange{4, preview->replacement.size()}));
    EXPECT_FALSE(edit(*url, setAlignment(std::nullopt)));
}
