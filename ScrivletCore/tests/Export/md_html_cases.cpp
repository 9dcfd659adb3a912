// Behaviour of the HTML export beyond the golden corpus: escaping, hostile input,
// callbacks and providers, math sizes and robustness.

#include "ExportFakes.h"
#include "Html5Check.h"

#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// Exports small documents through MarkdownHTML::body and compares the fragments, mostly character
// by character. Unless a test passes its own options, each call gets fresh fakes, since a default
// argument is evaluated anew every time. Tests that care about what a provider was asked keep a
// shared pointer to it, export, and then read the calls it recorded. Hostile input and raw details
// elements also go through the strict HTML parser, which reports the elements and attributes it
// really saw.
QString html(const QString& markdown, const MarkdownHTML::Options& options = test::fakeOptions()) {
    return MarkdownHTML::body(markdown, options);
}

// Most rows give the exact fragment, trailing newline included. An empty text, a lone comment and
// a frontmatter whose only property is pinned: no all export as nothing, even though the options
// show properties.
TEST(HtmlExport, FragmentsOfTheSmallestDocuments) {
    const struct {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"", ""},
        {"# Title", "<h1>Title</h1>\n"},
        {"a\nb\n", "<p>a<br>b</p>\n"},
        {"---\n", "<hr>\n"},
        {"<!-- draft -->\n", ""},
        {"> a\n>\n> > b\n", "<blockquote><p>a</p>\n<blockquote><p>b</p>\n</blockquote>\n</blockquote>\n"},
        {"$$\nx^2\n$$\n", nullptr},  // rendered: checked below
        {"- [x] done\n",
         "<ul class=\"qvn-tasks\"><li class=\"qvn-task qvn-done\"><span class=\"qvn-box\">\u2611</span> "
         "<span class=\"qvn-task-text\">done</span></li></ul>\n"},
        {"---\npinned: no\n---\n", ""},
    };
    for (const auto& c : cases) {
        // A null expectation skips the row. The formula would come out as an image here, so it is
        // compared as source further down.
        if (c.html) {
            EXPECT_EQ(html(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
        }
    }
    // Without a renderer a formula keeps its LaTeX source in a code element, wrapped in a div for
    // a block and placed within the paragraph for an inline one.
    MarkdownHTML::Options plain = test::fakeOptions();
    plain.latex = nullptr;
    EXPECT_EQ(html(QStringLiteral("$$\nx^2\n$$\n"), plain).toStdString(),
              "<div class=\"qvn-math\"><code class=\"qvn-latex-source\">x^2</code></div>\n");
    EXPECT_EQ(html(QStringLiteral("a $x$ b"), plain).toStdString(),
              "<p>a <code class=\"qvn-latex-source\">x</code> b</p>\n");
}

// Fences, list items and the other blocks as the common readers read them (the
// fragments agree with cmark-gfm's but for the classes and the export's own
// line breaks).
TEST(HtmlExport, FencesListItemsAndBlocksReadAsTheCommonReadersDo) {
    // A fence closes only on a run of its own character that is at least as long and has nothing
    // after it: "``` x" stays content and "````" closes "```". The opening fence's indent is taken
    // off each content line as far as it is there, so two spaces turn "   b" into " b". An item's
    // text stays bare until a fence or a second paragraph follows it directly, which wraps it in
    // p; a blank line between items or a nested list does not.
    const struct {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"````markdown\n```\ninner\n```\n````\n",
         "<pre class=\"qvn-code\" data-lang=\"markdown\"><code>```\ninner\n```</code></pre>\n"},
        {"~~~\na\n~~~\n", "<pre class=\"qvn-code\"><code>a</code></pre>\n"},
        {"~~~ sh x\n```\n~~~\n", "<pre class=\"qvn-code\" data-lang=\"sh\"><code>```</code></pre>\n"},
        {"```\na\n``` x\n````\nb", "<pre class=\"qvn-code\"><code>a\n``` x</code></pre>\n<p>b</p>\n"},
        {"  ```\n  a\n   b\nc\n  ```\n", "<pre class=\"qvn-code\"><code>a\n b\nc</code></pre>\n"},
        {"```\na\n\n", "<pre class=\"qvn-code\"><code>a\n</code></pre>\n"},
        {"```a`b\n", "<p>```a`b</p>\n"},
        {"1. Install:\n   ```sh\n   make\n   ```\n2. Run\n",
         "<ol><li><p>Install:</p>\n<pre class=\"qvn-code\" data-lang=\"sh\"><code>make</code></pre>\n</li><li>Run</li></ol>\n"},
        {"- a\n  ```\n  - b\n  ```\n- c\n",
         "<ul><li><p>a</p>\n<pre class=\"qvn-code\"><code>- b</code></pre>\n</li><li>c</li></ul>\n"},
        {"- a\n  ```\n  b\nafter\n", "<ul><li><p>a</p>\n<pre class=\"qvn-code\"><code>b</code></pre>\n</li></ul>\n<p>after</p>\n"},
        {"> ```\n> a\n> ```\n", "<blockquote><pre class=\"qvn-code\"><code>a</code></pre>\n</blockquote>\n"},
        // Lines of an item's content, lazy lines, items across blank lines.
        {"- a\n  b\n- c\n", "<ul><li>a<br>b</li><li>c</li></ul>\n"},
        {"- a\nb\n", "<ul><li>a<br>b</li></ul>\n"},
        {"- a\n\n  b\n- c\n", "<ul><li><p>a</p>\n<p>b</p>\n</li><li>c</li></ul>\n"},
        {"- a\n\n- b\n", "<ul><li>a</li><li>b</li></ul>\n"},
        {"- a\n\n1. b\n", "<ul><li>a</li></ul>\n<ol><li>b</li></ol>\n"},
        {"> a\nb\n\nc\n", "<blockquote><p>a<br>b</p>\n</blockquote>\n<p>c</p>\n"},
        // Content of an item after the items nested in it.
        {"- a\n  - b\n\n  c\n", "<ul><li>a<ul><li>b</li></ul><p>c</p>\n</li></ul>\n"},
        {"  * a\n\n    * b\n\n    But c\n",
         "<ul><li>a<ul><li>b</li></ul><p>But c</p>\n</li></ul>\n"},
        {"1. a\n   - b\n\n   ```sh\n   x\n     y\n   ```\n2. n\n",
         "<ol><li>a<ul><li>b</li></ul><pre class=\"qvn-code\" data-lang=\"sh\"><code>x\n  y</code></pre>\n</li>"
         "<li>n</li></ol>\n"},
        {"- a\n  - b\n    - c\n\n    d\n\n  e\n- f\n",
         "<ul><li>a<ul><li>b<ul><li>c</li></ul><p>d</p>\n</li></ul><p>e</p>\n</li><li>f</li></ul>\n"},
        // Underlined headings and indented code.
        {"Title\n===\n", "<h1>Title</h1>\n"},
        {"Title\n---\n", "<h2>Title</h2>\n"},
        {"A\n===\nB\n---\n", "<h1>A</h1>\n<h2>B</h2>\n"},
        {"a\n\n    x\n\n    y\nb\n", "<p>a</p>\n<pre class=\"qvn-code\"><code>x\n\ny</code></pre>\n<p>b</p>\n"},
        {"a\n    b\n", "<p>a<br>    b</p>\n"},
        // Links by reference (their definitions show nothing) and in angle brackets.
        {"[DBus][] and [the bus][DBus] and [dbus], [`x()`][] [no][none]\n\n[dbus]: https://dbus.org \"D\"\n[`x()`]: "
         "https://x\n",
         "<p><a class=\"qvn-link\" href=\"https://dbus.org\">DBus</a> and <a class=\"qvn-link\" "
         "href=\"https://dbus.org\">the bus</a> and <a class=\"qvn-link\" href=\"https://dbus.org\">dbus</a>, <a "
         "class=\"qvn-link\" href=\"https://x\"><code>x()</code></a> [no][none]</p>\n"},
        {"Either [`a()`][] or [`b()`][r] or [`a(1)`][`a()`] or [this][`a()`].\n\n[`a()`]: https://a\n[r]: https://r\n",
         "<p>Either <a class=\"qvn-link\" href=\"https://a\"><code>a()</code></a> or <a class=\"qvn-link\" "
         "href=\"https://r\"><code>b()</code></a> or <a class=\"qvn-link\" href=\"https://a\"><code>a(1)</code></a> or "
         "<a class=\"qvn-link\" href=\"https://a\">this</a>.</p>\n"},
        {"<https://a.b/c> <me@x.org> <b>\n",
         "<p><a class=\"qvn-link\" href=\"https://a.b/c\">https://a.b/c</a> <a class=\"qvn-link\" "
         "href=\"mailto:me@x.org\">me@x.org</a> &lt;b&gt;</p>\n"},
    };
    // The comparison is exact, so newlines count too: paragraphs, code blocks and outer lists end
    // with one, while a list nested in an item does not.
    for (const auto& c : cases)
        EXPECT_EQ(html(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
}

TEST(HtmlExport, EscapeReplacesTheFourCharactersAndKeepsTheApostrophe) {
    // The apostrophe may stay because the export writes its attributes in double quotes.
    EXPECT_EQ(MarkdownHTML::escape(u"a < b & \"c\" 'd'").toStdString(), "a &lt; b &amp; &quot;c&quot; 'd'");
    // Controls, C1 controls and noncharacters are parse errors in every HTML parser.
    const char16_t forbidden[] = u"caf\u00e9 \U0001F4CC > \u0000\u0001\u007f\u0085\uFFFF\U0010FFFF x";
    // The explicit length keeps the U+0000 inside the array and drops only the literal's
    // terminator. Six forbidden code points give six U+FFFD: U+10FFFF takes two UTF-16 units but
    // is replaced once, and the pin emoji, also a surrogate pair, survives.
    EXPECT_EQ(MarkdownHTML::escape(QStringView(forbidden, std::size(forbidden) - 1)),
              QString::fromUtf16(u"caf\u00e9 \U0001F4CC &gt; \uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD x"));
    // A high surrogate with no low one after it becomes U+FFFD. The final 0 ends the view, because
    // a QStringView made from an array stops at the first null.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(MarkdownHTML::escape(QStringView(lone)), QString::fromUtf16(u"a\uFFFDb"));
}

TEST(HtmlExport, FrontmatterIsHiddenUnlessPropertiesAreShown) {
    const QString text = QStringLiteral("---\ntitle: Plan\n---\n\nBody\n");
    MarkdownHTML::Options options = test::fakeOptions();
    // Only the properties disappear; the body after the frontmatter is exported as usual.
    options.showsProperties = false;
    EXPECT_EQ(html(text, options).toStdString(), "<p>Body</p>\n");
    // The fences and the tag list must be recognised with CRLF line ends too, and no carriage
    // return may reach the chips. Each tag becomes a chip of its own with a # in front.
    EXPECT_EQ(html(QStringLiteral("---\r\ntags: [a, b]\r\n---\r\n")).toStdString(),
              "<div class=\"qvn-properties\"><span class=\"qvn-chip qvn-tag\">#a</span> "
              "<span class=\"qvn-chip qvn-tag\">#b</span></div>\n");
}

TEST(HtmlExport, HighlighterIsAskedWithTheFenceLanguageOrNone) {
    MarkdownHTML::Options options = test::fakeOptions();
    // The test keeps this pointer because the options hold only the base type, which has no record
    // of the languages asked for.
    auto highlighter = std::make_shared<test::FakeHighlighter>();
    options.highlighter = highlighter;
    html(QStringLiteral("```\nx\n```\n\n```rust extra\ny\n```\n"), options);
    EXPECT_EQ(highlighter->languages, QStringList({QStringLiteral("<none>"), QStringLiteral("rust")}));
}

// As in the editor, a block past the bound is exported plain, the highlighter
// never asked; one at the bound is coloured.
TEST(HtmlExport, ACodeBlockPastTheEditorsBoundIsExportedPlain) {
    for (const qsizetype length : {MarkdownStyler::highlightedCodeAtMost, MarkdownStyler::highlightedCodeAtMost + 1}) {
        MarkdownHTML::Options options = test::fakeOptions();
        auto highlighter = std::make_shared<test::FakeHighlighter>();
        options.highlighter = highlighter;
        // Two characters plus length - 2 make the code exactly as long as the bound or one longer.
        // The digit gives the fake something to colour, so a missing span means it was not used,
        // and the < shows that both paths escape.
        const QString code = QStringLiteral("1<") + QString(length - 2, u'x');
        const QString out = html(QStringLiteral("```py\n") + code + QStringLiteral("\n```\n"), options);
        // The bound itself is still coloured; only bound + 1 is plain.
        const bool coloured = length <= MarkdownStyler::highlightedCodeAtMost;
        EXPECT_EQ(highlighter->languages.size(), coloured ? 1 : 0) << length;
        EXPECT_EQ(out.contains(QStringLiteral("<span")), coloured) << length;
        // The whole run of x must be there in one piece, so a block past the bound loses its
        // colours but none of its text.
        EXPECT_TRUE(out.contains(QStringLiteral("&lt;") + QString(length - 2, u'x'))) << length;
    }
}

// A highlighter that hands back another text than it was given: its runs are
// clipped to the text it returned, so nothing outside it is read.
class LyingHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double) const override { return {}; }
    MarkdownColor backgroundColor() const override { return {}; }
    std::optional<AttributedText> highlight(const QString&, const std::optional<QString>&) const override {
        QTextCharFormat red;
        red.setForeground(QColor(255, 0, 0));
        QTextCharFormat none;
        // In the three characters returned, the run at 1 of length 50 is cut to "b<", the run from
        // -5 of length 6 reaches only "a", and the run of length -3 covers nothing.
        return AttributedText{QStringLiteral("ab<"), {{{1, 50}, red}, {{-5, 6}, none}, {{2, -3}, red}}};
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
};

TEST(HtmlExport, HighlighterRunsAreClippedToTheirText) {
    MarkdownHTML::Options options = test::fakeOptions();
    options.highlighter = std::make_shared<LyingHighlighter>();
    // The returned text replaces the fence's own "longer code". The run over "a" carries no colour
    // and therefore gets no span, and clipping happens before escaping, so &lt; stays whole inside
    // its span.
    EXPECT_EQ(html(QStringLiteral("```\nlonger code\n```\n"), options).toStdString(),
              "<pre class=\"qvn-code\"><code>a<span style=\"color:rgba(255,0,0,1.000)\">b&lt;</span></code></pre>\n");
}

TEST(HtmlExport, MathIsRenderedLargerInBlocksAndLeftAsSourceWhenTheRenderFails) {
    MarkdownHTML::Options options = test::fakeOptions();
    auto latex = std::make_shared<test::FakeLatexRenderer>();
    options.latex = latex;
    // One formula of each kind: a block, an inline one, and one the fake refuses.
    const QString out = html(QStringLiteral("$$\ny\n$$\n\nInline $x$ and $\\fail$.\n"), options);
    // At a body size of 15 the block is asked for at 18 and inline formulas at 15. The fake notes
    // the size before it refuses, so the failing formula is the third entry.
    EXPECT_EQ(latex->fontSizes, QList<double>({18.0, 15.0, 15.0}));
    // Sizes are rounded up to whole pixels so that nothing is cut off: 18 * 0.61 = 10.98 gives 11
    // and 18 * 0.84 = 15.12 gives 16. A block gets no vertical-align.
    EXPECT_TRUE(out.contains(QStringLiteral("style=\"width:11px;height:16px\" alt=\"y\"")));
    // Here 15 * 0.61 = 9.15 gives 10 and 15 * 0.84 = 12.6 gives 13. The baseline of 4 becomes a
    // shift of -4.0px, which lowers the image onto the line of text.
    EXPECT_TRUE(out.contains(QStringLiteral("style=\"width:10px;height:13px;vertical-align:-4.0px\" alt=\"x\"")));
    EXPECT_TRUE(out.contains(QStringLiteral("<code class=\"qvn-latex-source\">\\fail</code>")));
}

// Sizes no page can show are a failed render, not an undefined conversion.
class HugeLatexRenderer final : public LatexRenderer {
public:
    explicit HugeLatexRenderer(QSizeF size, double baseline) : size_(size), baseline_(baseline) {}
    // The image itself is valid and a result is always returned, so only the size or the baseline
    // can make the export fall back to source.
    std::optional<LatexRenderResult> render(const QString&, double, const MarkdownEditorTheme&) const override {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(Qt::black);
        return LatexRenderResult{image, size_, baseline_};
    }

private:
    QSizeF size_;
    double baseline_;
};

TEST(HtmlExport, NonFiniteOrHugeMathSizesFallBackToSource) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row spoils a single value and leaves the others usable, so a check that is dropped for
    // the width, the height or the baseline shows up as its own failure.
    const struct {
        QSizeF size;
        double baseline;
    } cases[] = {{{inf, 10}, 0}, {{10, nan}, 0}, {{1e300, 10}, 0}, {{-3, 10}, 0}, {{10, 10}, nan}, {{10, 10}, -1e300}};
    for (const auto& c : cases) {
        MarkdownHTML::Options options = test::fakeOptions();
        options.latex = std::make_shared<HugeLatexRenderer>(c.size, c.baseline);
        EXPECT_EQ(html(QStringLiteral("$x$"), options).toStdString(),
                  "<p><code class=\"qvn-latex-source\">x</code></p>\n");
    }
    // A modest negative baseline is legitimate and must not be refused along with the huge ones.
    // The sign flips, so -2.5 becomes vertical-align:2.5px and raises the image.
    MarkdownHTML::Options raised = test::fakeOptions();
    raised.latex = std::make_shared<HugeLatexRenderer>(QSizeF(10, 10), -2.5);
    EXPECT_TRUE(html(QStringLiteral("$x$"), raised).contains(QStringLiteral(";vertical-align:2.5px\"")));
}

TEST(HtmlExport, LonePreviewLinkWithoutACardIsAskedTwiceAndStaysALink) {
    // The preview callback holds the same list, so the calls can be read after the options are
    // gone.
    auto calls = std::make_shared<QStringList>();
    const QString out = html(QStringLiteral("[No card](https://example.com/none){.preview}\n"), test::fakeOptions(calls));
    EXPECT_EQ(out.toStdString(), "<p><a class=\"qvn-link\" href=\"https://example.com/none\">No card</a></p>\n");
    // The same destination arrives twice for one link, so a preview callback has to bear repeated
    // calls and give the same answer each time.
    EXPECT_EQ(*calls, QStringList(2, QStringLiteral("https://example.com/none")));
}

TEST(HtmlExport, PreviewLinkInsideTextUsesTheCardTitleAsItsLabel) {
    // The card's title replaces the label x and is escaped like any other text, so its & comes out
    // as &amp;.
    EXPECT_EQ(html(QStringLiteral("See [x](https://example.com/card){.preview} now")).toStdString(),
              "<p>See <a class=\"qvn-link\" href=\"https://example.com/card\">Example &amp; Co</a> now</p>\n");
}

TEST(HtmlExport, ImageSizesAndMissingImages) {
    // An image alone becomes a figure, one with text beside it stays inline in the paragraph.
    // Sizes are written as whole pixels: 12.9 loses its fraction and 1e300 is held at 10^15. An
    // explicit height leaves .small without a trace, while .center goes to the figure. An image
    // that does not resolve shows its source in brackets.
    const struct {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"![a](p.png) word", "<p><img class=\"qvn-inline-image\" src=\"https://cdn.example/p.png\" alt=\"a\"> word</p>\n"},
        {"![a](p.png){width=1e300}",
         "<figure class=\"qvn-figure\"><img class=\"qvn-image\" src=\"https://cdn.example/p.png\" alt=\"a\" "
         "style=\"width:1000000000000000px\"></figure>\n"},
        {"![a](p.png){height=12.9px .small .center}",
         "<figure class=\"qvn-figure qvn-center\"><img class=\"qvn-image\" src=\"https://cdn.example/p.png\" "
         "alt=\"a\" style=\"height:12px\"></figure>\n"},
        {"![](missing/a b.png)", "<figure class=\"qvn-figure\"><span class=\"qvn-missing\">[missing/a b.png]</span></figure>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
}

TEST(HtmlExport, LinksWhoseLabelsHoldCodeEscapesOrImages) {
    // The label is read as inline Markdown, not copied: code keeps its element, the escaped
    // brackets in \[1\] do not end the label early, and an image with text after its link stays
    // inline inside the anchor.
    const struct {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"[`Vec`](https://doc.rs/Vec)",
         "<p><a class=\"qvn-link\" href=\"https://doc.rs/Vec\"><code>Vec</code></a></p>\n"},
        {"see [\\[1\\]](https://x.org/r)", "<p>see <a class=\"qvn-link\" href=\"https://x.org/r\">[1]</a></p>\n"},
        {"[![ci](b.svg)](https://ci.example) ok",
         "<p><a class=\"qvn-link\" href=\"https://ci.example\"><img class=\"qvn-inline-image\" "
         "src=\"https://cdn.example/b.svg\" alt=\"ci\"></a> ok</p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html(QString::fromUtf8(c.markdown)).toStdString(), c.html) << c.markdown;
}

// Everything a document or a callback brings is text: no element or attribute of
// its own, no link to a scheme other than http, https and mailto.
TEST(HtmlExport, HostileInputGivesNoLiveMarkup) {
    // Each piece tries to break out of a different place: property values and tags, a heading, raw
    // HTML, link schemes in both cases, an image's alt text, bare addresses, a fence's language
    // and content, table cells, a quote and a formula. The control character and the noncharacter
    // would be parse errors if they got through.
    const QString hostile = QStringLiteral(
        "---\ntitle: \"<script>alert(1)</script>\"\ntags: [\"<b>x</b>\", '\" onclick=\"y']\n---\n\n"
        "# <script>alert(1)</script>\n\n"
        "<img src=x onerror=alert(1)>\n\n"
        "[a](javascript:alert(1)) [b](JAVASCRIPT:alert(1)) [c](data:text/html,x) [d](vbscript:x) [e](file:///etc/passwd)\n\n"
        "![q\" onerror=\"alert(1)](x.png) and ![r](y.png){.small}\n\n"
        "www.example.com/\"onmouseover=\"alert(1) and https://a.example/<script>\n\n"
        "```x\" onclick=\"y\n</code></pre><script>alert(1)</script>\n```\n\n"
        "| <script> | [?](#\"a\"\"><b>\") |\n|---|---|\n| `</td>` | [z](javascript:x) |\n\n"
        "> <iframe src=x></iframe>\n\n"
        "$<script>$ \u0001 \uFFFF #<i>tag\n");
    MarkdownHTML::Options options = test::fakeOptions();
    // What a callback returns needs escaping as well: this source would close the src attribute
    // and open a script element.
    options.resolveImage = [](const QString&) { return std::optional<QString>(QStringLiteral("\"><script>x</script>")); };
    options.latex = nullptr;
    const QString out = html(hostile, options);

    const test::Html5Report report = test::checkHtml5({{QStringLiteral("hostile"), out}});
    // This has to stop the test, because a checker that did not run reports no elements or
    // attributes and the subset checks below would pass on empty sets.
    ASSERT_TRUE(report.ran) << report.output.toStdString();
    EXPECT_TRUE(report.clean) << report.output.toStdString() << "\n" << out.toStdString();
    const QSet<QString> allowedElements{
        QStringLiteral("h1"),  QStringLiteral("p"),    QStringLiteral("a"),      QStringLiteral("span"),
        QStringLiteral("img"), QStringLiteral("code"), QStringLiteral("pre"),    QStringLiteral("table"),
        QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("th"),
        QStringLiteral("td"),  QStringLiteral("blockquote"), QStringLiteral("div"), QStringLiteral("b"),
        QStringLiteral("figure"), QStringLiteral("br")};
    const QSet<QString> allowedAttributes{QStringLiteral("class"), QStringLiteral("href"), QStringLiteral("src"),
                                          QStringLiteral("alt"),   QStringLiteral("style"), QStringLiteral("title"),
                                          QStringLiteral("data-lang")};
    // The difference holds what was found but is not allowed. An allowed element that does not
    // occur is no failure.
    EXPECT_TRUE((report.elements - allowedElements).isEmpty()) << report.output.toStdString();
    EXPECT_TRUE((report.attributes - allowedAttributes).isEmpty()) << report.output.toStdString();

    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QRegularExpressionMatchIterator it = href.globalMatch(out);
    // The count keeps the loop from passing on a fragment with no anchors, and it shows that the
    // javascript, data, vbscript and file links produced none.
    int anchors = 0;
    while (it.hasNext()) {
        const QString value = it.next().captured(1);
        EXPECT_TRUE(value.startsWith(QStringLiteral("http://")) || value.startsWith(QStringLiteral("https://")) ||
                    value.startsWith(QStringLiteral("mailto:")))
            << value.toStdString();
        ++anchors;
    }
    EXPECT_EQ(anchors, 2);  // the two bare addresses
}

// A details element with its summary, a line break and keys, written as raw
// HTML, export as those elements: none of them can run or load anything. The
// same tags with attributes, a "</details>" that closes nothing and any other
// HTML stay text, and a details left open closes where the document ends.
TEST(HtmlExport, RawDetailsBreaksAndKeysAreHtmlAndAnythingElseStaysText) {
    // The open attribute is the one exception to the rule on attributes. Tag names are matched in
    // either case and written in lower case, <br/> comes out as <br>, and a kbd that holds another
    // tag stays text as a whole.
    const QString markdown = QStringLiteral(
        "<details>\n<summary>More <b>here</b></summary>\n\nHidden *text*.\n\n</details>\n\n"
        "Press <kbd>Ctrl</kbd>+<KBD>C</KBD>, then<br>go<br/>on.\n\n"
        "<details open>\nInner\n</details>\n\n"
        "</details>\n\n"
        "<kbd onclick=x>k</kbd> <br onclick=x> <details ontoggle=alert(1)> <kbd><i>k</i></kbd>\n\n"
        "<details>\nLeft open\n");
    const QString out = html(markdown);
    EXPECT_EQ(out.toStdString(),
              "<details>\n<summary>More &lt;b&gt;here&lt;/b&gt;</summary>\n<p>Hidden <em>text</em>.</p>\n</details>\n"
              "<p>Press <kbd>Ctrl</kbd>+<kbd>C</kbd>, then<br>go<br>on.</p>\n"
              "<details open>\n<p>Inner</p>\n</details>\n"
              "<p>&lt;/details&gt;</p>\n"
              "<p>&lt;kbd onclick=x&gt;k&lt;/kbd&gt; &lt;br onclick=x&gt; &lt;details ontoggle=alert(1)&gt; "
              "&lt;kbd&gt;&lt;i&gt;k&lt;/i&gt;&lt;/kbd&gt;</p>\n"
              "<details>\n<p>Left open</p>\n</details>\n");
    // The exact comparison above cannot tell whether the markup is well formed; the parser
    // confirms that the details left open was closed properly.
    const test::Html5Report report = test::checkHtml5({{QStringLiteral("details"), out}});
    ASSERT_TRUE(report.ran) << report.output.toStdString();
    EXPECT_TRUE(report.clean) << report.output.toStdString() << "\n" << out.toStdString();
    // Taking open away must leave nothing, so an onclick or ontoggle that became a real attribute
    // would fail here.
    EXPECT_EQ(report.attributes - QSet<QString>{QStringLiteral("open")}, QSet<QString>()) << report.output.toStdString();
}

TEST(HtmlExport, DeeplyNestedQuotesAndListsFinish) {
    // Recursing once per marker through 100000 levels could exhaust the stack, so the nesting has
    // to be bounded.
    const QString quotes = QString(100000, u'>') + QStringLiteral(" deep\n");
    const QString out = html(quotes);
    // Past 32 levels the rest is shown as text.
    EXPECT_EQ(out.count(QStringLiteral("<blockquote>")), 32);
    // The markers beyond the limit are kept as escaped text in the innermost paragraph, together
    // with the word after them.
    EXPECT_TRUE(out.contains(QStringLiteral("&gt;&gt;&gt; deep</p>")));
    QString list;
    // Each item is indented one space more than the one before, which is enough to nest it. The
    // indents alone add up to about 4.5 million characters, so repeated rescans of the text would
    // show as a very slow test.
    for (int i = 0; i < 3000; ++i)
        list += QString(i, u' ') + QStringLiteral("- item\n");
    // Lists have no limit like the one for quotes: all 3000 levels must come out as lists of their
    // own.
    EXPECT_EQ(html(list).count(QStringLiteral("<ul>")), 3000);
}

}  // namespace
