// highlight.js themes read into formats, and highlight.js's HTML read into the
// editor's attributed text.

#include "ScrivletCodeBlocks/HighlightEngine.h"
#include "ScrivletCodeBlocks/HighlightMarkup.h"
#include "ScrivletCodeBlocks/HighlightTheme.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// One inner list per nested span, outermost first, holding that span's classes. An empty outer
// list asks for the block's plain text.
QColor colour(const HighlightTheme& theme, const QList<QStringList>& classes) {
    return theme.format(classes).foreground().color();
}

// Order matters here. The compound title rule stands before the plain title rule, so it can win
// only by specificity, while the two number rules are equally specific and only their order
// decides. The comment with braces, the media block and the selectors with :hover or [data-x] must
// be passed over without losing the rules after them, which the last rule, for hljs-variable,
// shows.
const QString css = QStringLiteral(R"css(
/* comment with { braces } */
pre code.hljs { display: block; padding: 1em }
.hljs { color: #383a42; background: #fafafa }
.hljs-keyword, .hljs-formula { color: #a626a4 }
.hljs-comment { color: #a0a1a7; font-style: italic }
.hljs-title.class_ { color: #c18401 }
.hljs-title { color: #4078f2 }
.hljs-meta .hljs-string { color: #50a14f }
.hljs-params > .hljs-type { color: rgb(10, 20, 30) }
.hljs-strong { font-weight: 700 } .hljs-emphasis { font-style: oblique 10deg }
.hljs-link { text-decoration: underline }
.hljs-deletion { background-color: #f003; text-decoration: line-through !important }
.hljs-addition { background: url("x.png") rgba(0, 255, 0, 50%) no-repeat }
.hljs-number { color: red } .hljs-number { color: blue }
.hljs-symbol:hover { color: #123456 }
.hljs-symbol[data-x] { color: #123456 }
@media (prefers-color-scheme: dark) { .hljs-keyword { color: #ffffff } }
.hljs-variable { color: #abc }
)css");

}  // namespace

TEST(HighlightTheme, CascadeOfTheRulesThemesUse) {
    const HighlightTheme theme = HighlightTheme::fromCSS(css);
    // The earlier "pre code.hljs" rule sets no colours, so both values must come from the plain
    // .hljs rule.
    EXPECT_EQ(theme.foreground(), QColor(0x38, 0x3a, 0x42));
    EXPECT_EQ(theme.background(), QColor(0xfa, 0xfa, 0xfa));

    // The path of spans from the outside in, and the colour its innermost span must get.
    struct Case {
        QList<QStringList> classes;
        QColor expected;
    };
    const QList<Case> cases = {
        {{}, QColor(0x38, 0x3a, 0x42)},                                     // plain text: the code element's colour
        {{{"hljs-keyword"}}, QColor(0xa6, 0x26, 0xa4)},                     // a selector list
        {{{"hljs-title", "class_"}}, QColor(0xc1, 0x84, 0x01)},             // a compound beats a later single class
        {{{"hljs-title", "function_"}}, QColor(0x40, 0x78, 0xf2)},
        {{{"hljs-meta"}, {"hljs-string"}}, QColor(0x50, 0xa1, 0x4f)},       // descendant
        {{{"hljs-string"}}, QColor(0x38, 0x3a, 0x42)},                      // ...only inside meta
        {{{"hljs-meta"}, {"hljs-x"}, {"hljs-string"}}, QColor(0x50, 0xa1, 0x4f)},
        {{{"hljs-params"}, {"hljs-type"}}, QColor(10, 20, 30)},             // child
        {{{"hljs-params"}, {"hljs-x"}, {"hljs-type"}}, QColor(0x38, 0x3a, 0x42)},
        {{{"hljs-keyword"}, {"hljs-x"}}, QColor(0xa6, 0x26, 0xa4)},         // colour inherits
        {{{"hljs-number"}}, QColor(Qt::blue)},                              // the later of equals
        {{{"hljs-symbol"}}, QColor(0x38, 0x3a, 0x42)},                      // pseudo-classes, attributes skipped
        {{{"hljs-variable"}}, QColor(0xaa, 0xbb, 0xcc)},                    // #rgb
    };
    for (const Case& c : cases) {
        // Builds a selector-like label for failures: classes of one span are joined by dots and
        // levels by spaces, as in "hljs-params hljs-type".
        QStringList names;
        for (const QStringList& level : c.classes)
            names << level.join(u'.');
        EXPECT_EQ(colour(theme, c.classes), c.expected) << names.join(u' ').toStdString();
    }

    const QTextCharFormat comment = theme.format({{QStringLiteral("hljs-comment")}});
    EXPECT_TRUE(comment.fontItalic());
    // A format without a weight rule must not turn bold through the italic one.
    EXPECT_NE(comment.fontWeight(), QFont::Bold);
    // The style sheet gives the weight as the number 700, which must arrive as Qt's bold.
    EXPECT_EQ(theme.format({{QStringLiteral("hljs-strong")}}).fontWeight(), QFont::Bold);
    // "oblique 10deg" counts as italic, with its angle ignored.
    EXPECT_TRUE(theme.format({{QStringLiteral("hljs-emphasis")}}).fontItalic());
    // The inner span has no rule of its own, so the underline must come from the span around it.
    EXPECT_TRUE(theme.format({{QStringLiteral("hljs-link")}, {QStringLiteral("hljs-x")}}).fontUnderline());
    const QTextCharFormat deletion = theme.format({{QStringLiteral("hljs-deletion")}});
    // The declaration ends in "!important", which must not stop the value from being recognised.
    EXPECT_TRUE(deletion.fontStrikeOut());
    // Four-digit hex doubles each digit, the last being alpha: #f003 becomes ff, 00, 00 and 33.
    EXPECT_EQ(deletion.background().color(), QColor(0xff, 0, 0, 0x33));
    // The colour sits between a url() and a keyword in the background shorthand and has to be
    // picked out of them.
    const QColor addition = theme.format({{QStringLiteral("hljs-addition")}}).background().color();
    // rgb() leaves alpha out, so the colour and its opacity are compared separately.
    EXPECT_EQ(addition.rgb(), QColor(0, 255, 0).rgb());
    // 50% of 255 is 127.5, rounded up to 128.
    EXPECT_EQ(addition.alpha(), 128);
    // A span's background shows through a child without one; the block's own does not.
    EXPECT_EQ(theme.format({{QStringLiteral("hljs-deletion")}, {QStringLiteral("hljs-x")}}).background().color(),
              QColor(0xff, 0, 0, 0x33));
    // Plain text gets no brush at all, although the theme itself reports #fafafa as its
    // background.
    EXPECT_EQ(theme.format({}).background().style(), Qt::NoBrush);
}

TEST(HighlightTheme, NamedThemesLoadAndNamesCannotLeaveTheFolder) {
    const QString folder = HighlightEngine::defaultThemesFolder();
    const std::optional<HighlightTheme> light = HighlightTheme::load(folder, QStringLiteral("atom-one-light"));
    const std::optional<HighlightTheme> dark = HighlightTheme::load(folder, QStringLiteral("atom-one-dark"));
    // Both must be present before they are dereferenced below.
    ASSERT_TRUE(light && dark) << "highlight.js's themes are missing: run setup/bootstrap.sh install";
    EXPECT_EQ(light->foreground(), QColor(0x38, 0x3a, 0x42));
    EXPECT_EQ(dark->foreground(), QColor(0xab, 0xb2, 0xbf));
    EXPECT_EQ(colour(*light, {{QStringLiteral("hljs-title"), QStringLiteral("class_")}}), QColor(0xc1, 0x84, 0x01));
    // A slash alone is allowed, since themes may sit in a subfolder; names cannot be refused just
    // for containing one.
    EXPECT_TRUE(HighlightTheme::load(folder, QStringLiteral("base16/dracula")));
    // Parent steps at the start, in the middle and alone, an absolute path and an empty name must
    // all give nothing, and so must a well-formed name with no theme behind it.
    for (const char* name : {"../highlight-styles/atom-one-light", "/etc/passwd", "", "a/../b", "..", "no-such-theme"})
        EXPECT_FALSE(HighlightTheme::load(folder, QString::fromLatin1(name))) << name;
}

TEST(HighlightMarkup, SpansAndEntitiesBecomeRunsOverTheCode) {
    const HighlightTheme theme = HighlightTheme::fromCSS(css);
    // The text the markup must decode to, 30 characters long; run positions below are offsets into
    // it, not into the HTML.
    const QString code = QStringLiteral("if (a < b && c > \"d\") 'e' // x");
    // The two apostrophes are written differently, one as a hexadecimal and one as a decimal
    // reference, so both forms are decoded.
    const QString html = QStringLiteral(
        "<span class=\"hljs-keyword\">if</span> (a &lt; b &amp;&amp; c &gt; &quot;d&quot;) &#x27;e&#39; "
        "<span class=\"hljs-comment\">// <span class=\"hljs-keyword\">x</span></span>");
    const std::optional<AttributedText> result = attributedHighlight(html, code, theme);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, code);
    // The runs are "if" at 0–2, plain text at 2–26, the comment up to its nested span at 26–29 and
    // "x" at 29–30. Decoded entities do not split the plain run.
    ASSERT_EQ(result->runs.size(), 4);
    EXPECT_EQ(result->runs[0].range.location, 0);
    EXPECT_EQ(result->runs[0].range.length, 2);
    EXPECT_EQ(result->runs[0].format.foreground().color(), QColor(0xa6, 0x26, 0xa4));
    EXPECT_EQ(result->runs[1].format.foreground().color(), QColor(0x38, 0x3a, 0x42));
    EXPECT_EQ(result->runs[2].range.location, code.indexOf(u"//"));
    EXPECT_TRUE(result->runs[2].format.fontItalic());
    EXPECT_EQ(result->runs[3].range.location, code.size() - 1);
    // Inside the comment the keyword keeps the comment's slant.
    EXPECT_TRUE(result->runs[3].format.fontItalic());
    // The nested span's own colour wins over the comment's, while the slant it does not set is
    // inherited.
    EXPECT_EQ(result->runs[3].format.foreground().color(), QColor(0xa6, 0x26, 0xa4));
}

TEST(HighlightMarkup, MarkupThatIsNotHighlightJsOrNotTheCodeGivesNothing) {
    const HighlightTheme theme = HighlightTheme::fromCSS(css);
    struct Case {
        const char* html;
        const char* code;
    };
    // The first four break the markup itself; the last two are well formed but decode to something
    // other than the code.
    const Case cases[] = {
        {"<span class=\"a\">x", "x"},        // unclosed
        {"x</span>", "x"},                   // closed without opening
        {"<b>x</b>", "x"},                   // another element
        {"<span class=\"a\">x</span", "x"},  // cut
        {"x", "y"},                          // other text
        {"a &amp; b", "a & c"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(attributedHighlight(QString::fromUtf8(c.html), QString::fromUtf8(c.code), theme)) << c.html;
    // An ampersand that starts no entity is itself.
    const auto loose = attributedHighlight(QStringLiteral("a & b &unknown; &#xZZ;"), QStringLiteral("a & b &unknown; &#xZZ;"), theme);
    // Unknown names and references without valid digits stay as written, so the text still equals
    // the code.
    ASSERT_TRUE(loose);
    // U+1F600 lies outside the 16-bit range and takes two QChars, a surrogate pair; decoding it to
    // one would no longer match the code.
    const auto astral = attributedHighlight(QStringLiteral("&#x1F600;"), QStringLiteral("\U0001F600"), theme);
    ASSERT_TRUE(astral);
    // Empty input is a valid result with no runs, unlike the mismatches above, which give no
    // result.
    EXPECT_EQ(attributedHighlight(QString(), QString(), theme)->runs.size(), 0);
}

// A line start is clean when no span crosses it; a span closed and one of the
// same format opened at once make one run.
TEST(HighlightMarkup, CleanLineStartsAndRunsOfEqualFormat) {
    const HighlightTheme theme = HighlightTheme::fromCSS(css);
    struct Case {
        const char* html;
        // Expected offsets of clean line starts, counting 0 and the position after a final line
        // break. An empty list marks markup that must give no result.
        QList<qsizetype> clean;
        qsizetype runs;
    };
    // In the second case the line start at 5 lies inside the comment and is left out, while 10,
    // after the closed span and its line break, is clean. In the sixth, the two keyword spans
    // merge into "ab" and " c" is the second run.
    const Case cases[] = {
        {"a\nb\n", {0, 2, 4}, 1},
        {"<span class=\"hljs-comment\">/* a\nb */</span>\nc", {0, 10}, 2},
        // The span ends with the line break: nothing crosses the line start.
        {"<span class=\"hljs-comment\"># a\n</span>b", {0, 4}, 2},
        // Closed and opened again between the line break and the next character.
        {"<span class=\"hljs-comment\">a\n</span><span class=\"hljs-comment\">b</span>", {0, 2}, 1},
        // Still open over the line start, inside another span.
        {"<span class=\"hljs-comment\">a\n<span class=\"hljs-keyword\">b</span></span>", {0}, 2},
        {"<span class=\"hljs-keyword\">a</span><span class=\"hljs-keyword\">b</span> c", {0}, 2},
        {"<span class=\"hljs-comment\">a\n</span>", {0, 2}, 1},
        {"<span class=\"hljs-comment\">a\n", {}, 0},  // unclosed: nothing
    };
    for (const Case& c : cases) {
        const QString html = QString::fromUtf8(c.html);
        QString code = html;
        // Stripping the tags is enough to recover the code because none of these cases contains an
        // entity.
        code.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        QList<qsizetype> clean;
        const std::optional<AttributedText> result = attributedHighlight(html, code, theme, &clean);
        // With no result expected, the reported line starts are not checked.
        if (c.clean.isEmpty()) {
            EXPECT_FALSE(result) << c.html;
            continue;
        }
        ASSERT_TRUE(result) << c.html;
        EXPECT_EQ(clean, c.clean) << c.html;
        EXPECT_EQ(result->runs.size(), c.runs) << c.html;
    }
}
