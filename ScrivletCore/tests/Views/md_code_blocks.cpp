// The report of the code blocks on screen and the copy button a host floats over each.

#include "EditorTestSupport.h"
#include "../Document/TestPrinters.h"

#include "ScrivletCore/Layout/MarkdownTextStorage.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Views/CodeBlockCopyButton.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace scrivlet {
namespace {

using testing::BoundEditor;

// Drives live editors through carets, keys and scrolling, and checks what they report and how they
// colour fenced code. The feed tests pass the callback from `params()` to a `BoundEditor`, act on
// the editor, and read the newest list with `last()`. Where work is deferred they settle the
// editor first, because styling and layout can lag behind the input. The colour test swaps in a
// highlighter that records the longest code it was given, so the length bound can be checked from
// both sides. The button test needs no editor: it builds a selection by hand and places the button
// over a plain widget.
struct Reports {
    QList<QList<CodeBlockSelection>> lists;
    MarkdownEditorParams params() {
        MarkdownEditorParams p;
        // The callback captures `this`, so the `Reports` must stay in place and outlive the
        // editor; the tests declare it before the `BoundEditor`, which is therefore destroyed
        // first.
        p.onCodeBlockSelectionChange = [this](const QList<CodeBlockSelection>& blocks) { lists.append(blocks); };
        return p;
    }
    // Needs at least one report, as `back()` on an empty list is invalid. The reference points
    // into `lists`, so a test that triggers further reports while still using a result takes a
    // copy.
    const QList<CodeBlockSelection>& last() const { return lists.back(); }
};

// The filler separates the two fences by 60 paragraphs, and the text ends outside any fence, which
// gives the caret a place where neither block is being edited.
QString longDocument() {
    QString text = QStringLiteral("```json\n{\"a\": 1}\n```\n\n");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Paragraph %1 of the filler.\n\n").arg(i);
    text += QStringLiteral("```\nplain code\n```\n\nEnd.");
    return text;
}

TEST(CodeBlockFeed, ReportsEachPlacedBlockWithItsLanguageAndCode) {
    Reports reports;
    BoundEditor e(longDocument(), reports.params());
    e.settle();
    // The caret starts in the first block, whose fences show.
    ASSERT_FALSE(reports.lists.isEmpty()) << "a built document reports its blocks";
    ASSERT_EQ(reports.last().size(), 1);
    EXPECT_EQ(reports.last()[0].code, QStringLiteral("plain code\n"));
    // One before the end is still inside "End.", so the caret leaves the json block and both
    // blocks are reported.
    e.caret(e.view().string().size() - 1);
    const QList<CodeBlockSelection> blocks = reports.last();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].language, QStringLiteral("json"));
    EXPECT_EQ(blocks[0].code, QStringLiteral("{\"a\": 1}\n"));
    EXPECT_FALSE(blocks[1].language.has_value());
    EXPECT_EQ(blocks[1].code, QStringLiteral("plain code\n"));
    EXPECT_LT(blocks[0].id, blocks[1].id);
    EXPECT_GT(blocks[1].rect.top(), blocks[0].rect.bottom());
    EXPECT_GT(blocks[0].rect.height(), 0);
    EXPECT_EQ(blocks[0].rect.width(), e.view().viewport()->width());

    // Scrolling moves every block up by the distance, without parsing again.
    const quint64 parses = e.coordinator().tokenizeCount();
    // A copy, since the scroll below appends a new report and `last()` would then return that one
    // instead of the old positions.
    const QList<CodeBlockSelection> before = reports.last();
    e.widget->scrollView()->scrollClipTo(e.widget->scrollView()->clipY() + 100);
    ASSERT_EQ(reports.last().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(reports.last()[i].rect.top(), before[i].rect.top() - 100, 0.5);
        EXPECT_EQ(reports.last()[i].rect.height(), before[i].rect.height());
    }
    // The first block starts near the top of the document, so 100 pixels of scrolling take its top
    // above the viewport. The rect is not clipped to what shows.
    EXPECT_LT(reports.last()[0].rect.top(), 0) << "a block scrolled partly out keeps its true top";
    EXPECT_EQ(e.coordinator().tokenizeCount(), parses);
}

TEST(CodeBlockFeed, TheBlockBeingEditedIsLeftOutUntilTheCaretLeaves) {
    Reports reports;
    BoundEditor e(longDocument(), reports.params());
    e.settle();
    e.caret(10);  // inside the json block: its fences show
    ASSERT_EQ(reports.last().size(), 1);
    // The one block left is the plain fence at the end, recognised by its missing language.
    EXPECT_FALSE(reports.last()[0].language.has_value());
    e.caret(e.view().string().size());
    EXPECT_EQ(reports.last().size(), 2);
    // Typing reports too.
    const qsizetype count = reports.lists.size();
    QTest::keyClicks(&e.view(), QStringLiteral("!"));
    EXPECT_GT(reports.lists.size(), count);
    EXPECT_EQ(reports.last().size(), 2);
}

// Keys typed into the editor: a fence's Return brings a closer of its own mark
// and length, an inner shorter fence stays inside, and the blocks the feed
// reports are those a common reader sees.
TEST(CodeBlockFeed, TypedFencesCloseWithTheirOwnMarkAndLength) {
    Reports reports;
    BoundEditor e(QString(), reports.params());
    e.settle();
    const auto type = [&](const QString& keys) {
        QTest::keyClicks(&e.view(), keys);
        e.settle();
    };
    const auto enter = [&] {
        QTest::keyClick(&e.view(), Qt::Key_Return);
        e.settle();
    };
    // Puts an @ at the caret in a copy of the text, so one comparison checks both the text and
    // where the caret stands.
    const auto marked = [&] {
        QString text = e.view().string();
        text.insert(e.view().selectedRange().location, u'@');
        return text.toStdString();
    };
    type(QStringLiteral("````md"));
    EXPECT_EQ(marked(), "````md@");
    enter();
    EXPECT_EQ(marked(), "````md\n@\n````");
    // Three backticks cannot close a fence of four, so they are code here, and the Return after
    // them adds no closer of its own.
    type(QStringLiteral("```"));
    enter();
    EXPECT_EQ(marked(), "````md\n```\n@\n````");
    type(QStringLiteral("x"));
    enter();
    type(QStringLiteral("```"));
    EXPECT_EQ(marked(), "````md\n```\nx\n```@\n````");
    // The caret jumps past the closing four backticks. The two Returns then leave a blank line
    // before the tilde fence, whose closer must be tildes as well.
    e.caret(e.view().string().size());
    enter();
    enter();
    type(QStringLiteral("~~~"));
    enter();
    EXPECT_EQ(marked(), "````md\n```\nx\n```\n````\n\n~~~\n@\n~~~");
    type(QStringLiteral("y"));
    // Leaves the second block, which would otherwise be missing from the last report as the one
    // being edited.
    e.caret(e.view().string().size());
    enter();
    type(QStringLiteral("end"));
    e.settle();
    const QList<CodeBlockSelection>& blocks = reports.last();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].language, QStringLiteral("md"));
    // The inner three-backtick lines belong to the code, while the outer fence lines do not.
    EXPECT_EQ(blocks[0].code, QStringLiteral("```\nx\n```\n"));
    EXPECT_FALSE(blocks[1].language.has_value());
    EXPECT_EQ(blocks[1].code, QStringLiteral("y\n"));
    EXPECT_EQ(e.view().string(), QStringLiteral("````md\n```\nx\n```\n````\n\n~~~\ny\n~~~\nend"));
}

TEST(CodeBlockFeed, ADocumentWithoutFencesReportsAnEmptyList) {
    Reports reports;
    BoundEditor e(QStringLiteral("No code `here`.\n\n    indented is no fence"), reports.params());
    e.settle();
    e.caret(3);
    QTest::keyClicks(&e.view(), QStringLiteral("x"));
    ASSERT_FALSE(reports.lists.isEmpty());
    // Checks every report, not just the last, so a block that appeared briefly while typing would
    // fail too.
    for (const QList<CodeBlockSelection>& list : std::as_const(reports.lists))
        EXPECT_TRUE(list.isEmpty());
}

TEST(CodeBlockFeed, LinkRangeTest) {
    const QString text = QStringLiteral("See [a](x) and ![b](y.png).");
    BoundEditor e(text);
    const QList<MarkdownToken> tokens = e.coordinator().parsedDocument(text).tokens();
    // One past the closing parenthesis: the link spans 4 to 10, so a range from 10 misses it and
    // one from 9 overlaps it by one character.
    const qsizetype linkEnd = text.indexOf(u')') + 1;
    const qsizetype image = text.indexOf(u'!');
    EXPECT_FALSE(CodeBlockFeed::rangeTouchesLink({5, 0}, tokens)) << "empty range";
    EXPECT_FALSE(CodeBlockFeed::rangeTouchesLink({linkEnd, 3}, tokens)) << "touching the end only";
    EXPECT_TRUE(CodeBlockFeed::rangeTouchesLink({linkEnd - 1, 3}, tokens));
    // An image counts as a link here; `image + 3` is the bracket that closes its alternative text.
    EXPECT_TRUE(CodeBlockFeed::rangeTouchesLink({image + 3, 1}, tokens));
    EXPECT_FALSE(CodeBlockFeed::rangeTouchesLink({0, 3}, tokens));
}

// Colours every character of a block red, and keeps the length of the longest
// code it was asked about.
class RedHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) const override { return MarkdownPlatform::systemFont(size, true); }
    MarkdownColor backgroundColor() const override { return MarkdownColor(QColor(240, 240, 240)); }
    std::optional<AttributedText> highlight(const QString& code, const std::optional<QString>&) const override {
        longestAsked = std::max(longestAsked, code.size());
        QTextCharFormat format;
        format.setForeground(red);
        return AttributedText{code, {{{0, code.size()}, format}}};
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
    static inline const QColor red{255, 0, 0};
    // Mutable because `highlight` is const yet has to record the length it was asked about.
    mutable qsizetype longestAsked = 0;
};

// A fenced block of `units` code units of code.
QString fencedCode(qsizetype units) {
    QString code;
    // Each line is 11 units long, newline included. For 25 units the loop stops at 22, and the
    // line after it adds two b's and a newline.
    while (code.size() + 11 <= units)
        code += QStringLiteral("int a = 1;\n");
    code += QString(units - code.size() - 1, u'b') + u'\n';
    return QStringLiteral("```cpp\n") + code + QStringLiteral("```\n");
}

// A block of code longer than the bound shows plain, on both modes, opened and
// typed into, and the highlighter is never asked about it; one at the bound is
// coloured; a key that takes a coloured block past the bound leaves it plain.
TEST(CodeBlockColours, ABlockLongerThanTheBoundIsPlainAndAsksTheHighlighterNothing) {
    constexpr qsizetype bound = MarkdownStyler::highlightedCodeAtMost;
    const QString under = fencedCode(bound);
    const QString over = fencedCode(bound + 1);
    const QString text = QStringLiteral("Intro\n\n") + under + QStringLiteral("\nBetween\n\n") + over +
                         QStringLiteral("\nEnd\n");
    for (const RenderingMode mode : {RenderingMode::formatted, RenderingMode::source}) {
        SCOPED_TRACE(mode == RenderingMode::formatted ? "formatted" : "source");
        // A new highlighter for each mode, so `longestAsked` starts at zero. The test keeps a
        // shared pointer to the same object the editor uses and reads the record from it.
        auto highlighter = std::make_shared<RedHighlighter>();
        MarkdownEditorParams params;
        params.configuration.services.syntaxHighlighter = highlighter;
        params.configuration.renderingMode = mode;
        BoundEditor e(text, params);
        e.caret(text.size());
        e.settle();
        // Colours may arrive in a later restyle, so reading attributes before both conditions hold
        // could see a block that is not styled yet.
        while (e.coordinator().isRestylingLater() || !e.view().markdownLayout().isFullyLaidOut())
            QApplication::processEvents();
        const auto redAt = [&](qsizetype at) {
            return e.view().markdownLayout().textStorage().attributes(at).foregroundColor ==
                   MarkdownColor(RedHighlighter::red);
        };
        const qsizetype underCode = text.indexOf(QStringLiteral("int a"));
        // Both blocks begin with the same code, so the search for the second starts at "Between".
        const qsizetype overCode = text.indexOf(QStringLiteral("int a"), text.indexOf(QStringLiteral("Between")));
        EXPECT_TRUE(redAt(underCode));
        EXPECT_FALSE(redAt(overCode));
        // Near the end of the code as well, so that colouring only part of an overlong block would
        // be noticed.
        EXPECT_FALSE(redAt(overCode + bound - 2));

        QString typed = text;
        e.caret(overCode + 4);
        QTest::keyClicks(&e.view(), QStringLiteral("x"));
        // `typed` repeats each key by hand and serves as the expected text at the end.
        typed.insert(overCode + 4, u'x');
        e.settle();
        EXPECT_FALSE(redAt(overCode));
        EXPECT_LE(highlighter->longestAsked, bound);

        // One more character in the coloured block: past the bound, it is plain.
        e.caret(underCode + 4);
        QTest::keyClicks(&e.view(), QStringLiteral("y"));
        // `underCode` is still right, because the earlier key went into the block further down.
        typed.insert(underCode + 4, u'y');
        e.settle();
        while (e.coordinator().isRestylingLater())
            QApplication::processEvents();
        EXPECT_FALSE(redAt(underCode));
        EXPECT_FALSE(redAt(underCode + bound - 2));
        // The block has now grown to `bound + 1`; the highlighter must not have been asked about
        // that longer text.
        EXPECT_LE(highlighter->longestAsked, bound);
        // `e.bound` is the editor's member holding its text, not the length constant `bound`.
        EXPECT_EQ(e.bound, typed);
    }
}

TEST(CodeBlockButton, SitsAtTheBlocksTopRightAndCopiesOnClick) {
    QWidget overlay;
    overlay.resize(600, 400);
    overlay.show();
    int copies = 0;
    const CodeBlockSelection json{3, QRectF(20, -30, 400, 120), QStringLiteral("json"), QStringLiteral("{}")};
    CodeBlockButton button(json, 8, 10, [&] { ++copies; }, &overlay);
    button.show();
    EXPECT_EQ(button.languageLabel(), QStringLiteral("JSON"));
    EXPECT_EQ(button.geometry(), QRect(20, -30, 400, 120));
    const QRect clickable = button.button()->geometry();
    // `QRect::right()` is one less than left plus width, hence the + 1. The edge lies at 20 + 400
    // - 10 = 410 in the overlay's coordinates, so the 10 is the inset from the right and the 8 the
    // inset from the top.
    EXPECT_EQ(clickable.right() + 1, 20 + 400 - 10);
    EXPECT_EQ(clickable.top(), -30 + 8) << "follows the block's top, above the visible area too";
    EXPECT_TRUE(button.button()->isVisible());
    QTest::mouseClick(button.button(), Qt::LeftButton);
    EXPECT_EQ(copies, 1);
    // A click on the block elsewhere goes through to what lies below.
    EXPECT_TRUE(button.testAttribute(Qt::WA_TransparentForMouseEvents));

    // A missing language and an empty one must look the same: no label, and a narrower button.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional(QString())}) {
        const CodeBlockButton bare({4, QRectF(0, 0, 300, 50), none, {}}, 8, 8, nullptr, &overlay);
        EXPECT_TRUE(bare.languageLabel().isEmpty());
        EXPECT_LT(bare.button()->width(), clickable.width()) << "only the copy symbol";
    }
    // Hiding the block's widget must take the copy button with it, or the button would stay
    // floating over the text.
    button.hide();
    EXPECT_FALSE(button.button()->isVisible());
}

}  // namespace
}  // namespace scrivlet
