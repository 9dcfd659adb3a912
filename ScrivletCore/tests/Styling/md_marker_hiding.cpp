// Marker hiding, bare addresses and unfinished links.

#include "StylingTestSupport.h"

#include "ScrivletCore/Styling/LinkDetector.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// Checks which characters of formatted text disappear and which get link colours or addresses.
// Most tests restyle a short document, with or without a caret, and look at single character
// positions, so the indices depend on the exact source strings. Markers count as collapsed when
// they match the 0.1 point font built here, while link destinations are tested with hidden()
// instead. The detector test calls detectLinks() directly, without a view.
QFont markerFont() { return MarkdownPlatform::font(QStringLiteral("system"), 0.1); }

TEST(MarkerHiding, EmphasisMarkersShowOnlyWhileTheCaretTouchesIt) {
    // The emphasis covers positions 0 to 7. A caret at 8, just behind the closing stars, still
    // touches it and keeps the markers visible; 9 is the start of the next line, and -1 stands for
    // no caret.
    const struct {
        qsizetype caret;
        bool collapsedMarkers;
    } cases[] = {{-1, true}, {0, false}, {4, false}, {8, false}, {9, true}, {11, true}};
    for (const auto& c : cases) {
        DocumentView view(QStringLiteral("**bold**\nxy"));
        view.restyle(c.caret);
        EXPECT_EQ(collapsed(view.at(0), markerFont()), c.collapsedMarkers) << c.caret;
        EXPECT_EQ(collapsed(view.at(7), markerFont()), c.collapsedMarkers) << c.caret;
        EXPECT_FALSE(collapsed(view.at(3), markerFont()));
    }
}

TEST(MarkerHiding, LinksHideTheirSyntaxUnlessTheCaretIsInside) {
    DocumentView view(QStringLiteral("go [*a*](b) now"));
    view.restyle();
    for (const qsizetype i : {3, 7, 8, 10})  // "[", "]", "(", ")"
        EXPECT_TRUE(collapsed(view.at(i), markerFont())) << i;
    EXPECT_TRUE(hidden(view.at(9)));  // the destination
    EXPECT_TRUE(collapsed(view.at(4), markerFont()));  // the nested emphasis
    EXPECT_FALSE(hidden(view.at(5)));
    // The caret is in the nested emphasis, which lies inside the link, so the markers of both must
    // come back, along with the destination.
    view.restyle(5);
    for (const qsizetype i : {3, 4, 7, 8, 9, 10})
        EXPECT_FALSE(collapsed(view.at(i), markerFont()) || hidden(view.at(i))) << i;
}

TEST(MarkerHiding, ImagesAndEscapesCollapseTheirMarkers) {
    // In the text this is one backslash and a star: the backslash at 2 collapses, the star at 3
    // stays as content.
    DocumentView view(QStringLiteral("a \\* b ![alt](x.png)"));
    view.restyle();
    EXPECT_TRUE(collapsed(view.at(2), markerFont()));
    EXPECT_FALSE(collapsed(view.at(3), markerFont()));
    EXPECT_TRUE(collapsed(view.at(view.indexOf(QStringLiteral("!["))), markerFont()));
}

TEST(MarkerHiding, BareAddressesAreLinkedOutsideCode) {
    DocumentView view(QStringLiteral("see www.example.com, `http://a.b` and mail@example.org.\n```\nhttp://c.d\n```\n"));
    view.restyle();
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("www"))).link, QUrl(QStringLiteral("http://www.example.com")));
    EXPECT_FALSE(view.at(view.indexOf(QStringLiteral(", `"))).link.has_value());
    EXPECT_FALSE(view.at(view.indexOf(QStringLiteral("http://a"))).link.has_value());
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("mail@"))).link, QUrl(QStringLiteral("mailto:mail@example.org")));
    EXPECT_FALSE(view.at(view.indexOf(QStringLiteral("http://c"))).link.has_value());
}

TEST(MarkerHiding, LinkDetectorLeavesOutTrailingPunctuation) {
    // A closing parenthesis belongs to the address only if its partner does: of the two at the end
    // of "wiki_(b))" the first is kept and the second dropped. An empty "found" means that no link
    // is expected.
    const struct {
        const char* text;
        const char* found;
        const char* url;
    } cases[] = {
        {"at https://a.example/x.", "https://a.example/x", "https://a.example/x"},
        {"(see https://a.example/wiki_(b))", "https://a.example/wiki_(b)", "https://a.example/wiki_(b)"},
        {"(www.a.example)", "www.a.example", "http://www.a.example"},
        {"write to me@a.example!", "me@a.example", "mailto:me@a.example"},
        {"no address here", "", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QList<DetectedLink> links = detectLinks(text, {0, text.size()});
        if (!*c.found) {
            EXPECT_TRUE(links.isEmpty()) << c.text;
            continue;
        }
        ASSERT_EQ(links.size(), 1) << c.text;
        EXPECT_EQ(text.mid(links[0].range.location, links[0].range.length), QString::fromUtf8(c.found));
        EXPECT_EQ(links[0].url, QUrl(QString::fromUtf8(c.url)));
    }
    // Nothing outside the searched range is seen.
    const QString text = QStringLiteral("www.example.com");
    EXPECT_EQ(detectLinks(text, {0, 8}).front().range, TextRange(0, 8));
}

TEST(MarkerHiding, UnfinishedLinksAreColouredAndTaskBoxesAreNot) {
    const MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    const MarkdownColor faded = theme.incompleteLink.withAlphaComponent(0.7);
    // The character at "bracket" must have the muted colour, and the one at "word", where given,
    // the faded link colour. Empty brackets have no word to check.
    const struct {
        const char* text;
        qsizetype bracket;
        std::optional<qsizetype> word;
    } cases[] = {
        {"a []", 2, std::nullopt},
        {"a [[]]", 3, std::nullopt},
        {"a [text", 2, 3},
        {"a [text](", 7, 3},
        {"a [text]()", 8, 3},
        {"a [text] b", 7, 3},
    };
    for (const auto& c : cases) {
        DocumentView view(QString::fromUtf8(c.text));
        view.restyle();
        EXPECT_EQ(view.at(c.bracket).foregroundColor, theme.mutedText) << c.text;
        if (c.word) {
            EXPECT_EQ(view.at(*c.word).foregroundColor, faded) << c.text;
        }
    }
    // A task box, code and a finished link look similar but must not take the faded colour at any
    // position.
    for (const char* text : {"- [ ] task", "`[text`", "[text](x)"}) {
        DocumentView view(QString::fromUtf8(text));
        view.restyle();
        for (qsizetype i = 0; i < view.string().size(); ++i)
            EXPECT_NE(view.at(i).foregroundColor, faded) << text << " at " << i;
    }
}

}  // namespace
