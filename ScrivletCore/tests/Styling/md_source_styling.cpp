// Source mode: the syntax coloured, nothing hidden, in the order the entries apply.

#include "StylingTestSupport.h"

#include "ScrivletCore/Styling/MarkdownSourceStyler.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// Checks source mode, where styling colours the Markdown syntax but leaves all of it visible.
// SourceView switches the mode in its constructor, so it is set before the first restyle, and
// colorAt() reads a colour at a piece of text instead of a counted index. A fake highlighter
// stands in for real code colouring, so its colours can be told from those of the theme. The last
// test skips the view and inspects the entries that MarkdownSourceStyler returns for a narrow
// scope.
struct SourceView : DocumentView {
    explicit SourceView(const QString& text) : DocumentView(text) { config.renderingMode = RenderingMode::source; }
    // The needle needs enough context to hit the intended spot: "](docs" finds the closing bracket
    // of the link, and an offset steps on from the start of the match.
    std::optional<MarkdownColor> colorAt(const QString& needle, qsizetype offset = 0) const {
        return at(indexOf(needle) + offset).foregroundColor;
    }
};

// Answers every body with its first character in a fixed colour, and records the language.
class FirstCharHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) const override { return MarkdownPlatform::systemFont(size, true); }
    MarkdownColor backgroundColor() const override { return MarkdownColor(QColor(1, 2, 3)); }
    std::optional<AttributedText> highlight(const QString& code, const std::optional<QString>& language) const override {
        languages.append(language.value_or(QStringLiteral("<none>")));
        QTextCharFormat format;
        format.setForeground(QColor(9, 9, 9));
        return AttributedText{code, {{{0, 1}, format}}};
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
    mutable QStringList languages;
};

TEST(SourceStyling, DefaultStyleColoursTheSyntax) {
    const QString text = QStringLiteral(
        "# Title\n\n- item *it* **bo *both***\n- [x] done\n- [ ] open\n\n"
        "> > quoted\n\n[Docs](docs/a.md){.preview} and [f](#SUM(A1:A2)) and [w](#word)\n\n~~gone~~\n");
    SourceView view(text);
    view.restyle();
    EXPECT_EQ(view.string(), text);
    const MarkdownEditorTheme& theme = view.config.theme;
    const SourceModeStyle& style = view.config.source;

    // Headings: bold, accent; the hashes at 0.6; the line break untouched.
    EXPECT_TRUE(view.at(2).font->bold());
    EXPECT_EQ(view.colorAt("Title"), theme.link);
    EXPECT_EQ(view.at(0).foregroundColor, theme.link.withAlphaComponent(0.6));
    // Position 7 is the line break after "# Title", which must not inherit the bold font.
    EXPECT_FALSE(view.at(7).font->bold());
    // Lists: markers and boxes accent, checked text muted, unchecked body.
    EXPECT_EQ(view.colorAt("- item"), theme.link);
    EXPECT_EQ(view.colorAt("[x]"), theme.link);
    EXPECT_EQ(view.colorAt("done"), theme.mutedText);
    EXPECT_EQ(view.colorAt("open"), theme.bodyText);
    // Emphasis: fonts, no colour; nested traits add up; markers muted.
    EXPECT_TRUE(view.at(view.indexOf("it*")).font->italic());
    EXPECT_EQ(view.colorAt("it*"), theme.bodyText);
    EXPECT_EQ(view.colorAt("*it"), theme.mutedText);
    const TextAttributes& both = view.at(view.indexOf("both"));
    EXPECT_TRUE(both.font->bold() && both.font->italic());
    // Quotes.
    EXPECT_EQ(view.colorAt("> > quoted"), theme.link);
    EXPECT_EQ(view.colorAt("> quoted"), theme.link);
    EXPECT_EQ(view.colorAt("quoted"), theme.mutedText);
    // Links: text, markers, destination, attribute block.
    EXPECT_EQ(view.colorAt("Docs"), theme.link);
    EXPECT_EQ(view.colorAt("](docs"), theme.mutedText);
    EXPECT_EQ(view.colorAt("docs/a.md"), theme.mutedText);
    EXPECT_EQ(view.at(view.indexOf("docs/a.md")).spellingState, 0);
    EXPECT_EQ(view.colorAt("{.preview}"), style.attributeColor);
    EXPECT_EQ(view.at(view.indexOf("{.preview}")).spellingState, 0);
    // A destination that reads as a formula call gets the code colour; a plain word behind the
    // hash stays muted like other destinations.
    EXPECT_EQ(view.colorAt("#SUM"), style.codeColor);
    EXPECT_EQ(view.colorAt("#word"), theme.mutedText);
    // Strikethrough.
    EXPECT_EQ(view.at(view.indexOf("gone")).strikethroughStyle, 1);
    // Nothing hidden anywhere.
    for (qsizetype p = 0; p < text.size(); ++p)
        EXPECT_FALSE(hidden(view.at(p))) << p;
}

TEST(SourceStyling, CodeTablesAndFrontmatter) {
    const QString text = QStringLiteral(
        "---\ntitle: x\n---\n```json\n{\"a\": 1}\n```\n\n"
        "| H | \\| |\n|---|---|\n| [?](#SUM(A1:A2)) | a \\| [b](#x) |\n");
    SourceView view(text);
    auto highlighter = std::make_shared<FirstCharHighlighter>();
    // The highlighter has to be in the configuration before restyle(), or the code block would be
    // styled without it.
    view.config.services.syntaxHighlighter = highlighter;
    view.restyle();
    const MarkdownEditorTheme& theme = view.config.theme;
    const SourceModeStyle& style = view.config.source;
    EXPECT_EQ(view.colorAt("title"), style.keyColor);
    EXPECT_EQ(view.at(0).foregroundColor, theme.mutedText);
    EXPECT_EQ(view.at(0).spellingState, 0);

    EXPECT_EQ(view.colorAt("```json"), theme.mutedText);
    // The first character of the body takes its colour from the highlighter, which shows that the
    // run was shifted to where the code starts in the document. The background comes from the
    // highlighter as well.
    EXPECT_EQ(view.colorAt("{\"a\""), MarkdownColor(QColor(9, 9, 9)));
    EXPECT_EQ(view.at(view.indexOf("{\"a\"")).backgroundColor, MarkdownColor(QColor(1, 2, 3)));
    ASSERT_FALSE(highlighter->languages.isEmpty());
    EXPECT_EQ(highlighter->languages.first(), QStringLiteral("json"));

    const qsizetype header = view.indexOf("| H");
    EXPECT_TRUE(view.at(header + 2).font->bold());
    EXPECT_EQ(view.at(header).foregroundColor, theme.mutedText);
    EXPECT_EQ(view.colorAt("|---"), theme.mutedText);
    // The first "---|" is in the delimiter row, since the frontmatter fence ends in a line break;
    // three characters on is the bar.
    EXPECT_EQ(view.colorAt("---|", 3), theme.mutedText);
    EXPECT_EQ(view.colorAt("SUM(A1"), style.codeColor);
    EXPECT_EQ(view.colorAt("[?]"), theme.mutedText);
    EXPECT_EQ(view.at(view.indexOf("\\| [b]") + 1).foregroundColor, theme.mutedText);  // escaped bars too
    EXPECT_NE(view.colorAt("x) |"), style.codeColor);  // a bare word is no formula
}

TEST(SourceStyling, APartialScopeGivesTheWholeBlock) {
    const QString text = QStringLiteral("first *a* words and *b* more\n\nsecond *c*\n");
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    config.renderingMode = RenderingMode::source;
    // The scope is a single character inside "*b*". Entries must still come for "*a*", earlier in
    // the same paragraph, because a touched block is styled whole, while the paragraph after the
    // blank line gets none.
    const StyleEntries entries =
        MarkdownSourceStyler::style(text, tokens, QList<TextRange>{{text.indexOf("b*"), 1}}, config, 14);
    bool first = false;
    bool second = false;
    for (const StyleEntry& entry : entries) {
        first |= entry.range.location == text.indexOf("*a*");
        second |= entry.range.location >= text.indexOf("second");
    }
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

}  // namespace
