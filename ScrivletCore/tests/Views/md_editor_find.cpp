// The notification bus on a live editor: requests, find highlights and their
// scrolling, clearing without a jump, and the highlighter's appearance.

#include "EditorTestSupport.h"

#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"
#include "ScrivletCore/Views/FindHighlighter.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/TableGridView.h"
#include "ScrivletCore/Views/WideTableOverlay.h"

#include <QToolButton>

#include <gtest/gtest.h>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;

namespace {

MarkdownEditorBus fullBus(const QString& prefix) {
    MarkdownEditorBus bus;
    bus.applyBoldRequest = prefix + "bold";
    bus.applyItalicRequest = prefix + "italic";
    bus.applyHeadingRequest = prefix + "heading";
    bus.findScrollToRange = prefix + "find";
    bus.findClearHighlights = prefix + "clear";
    return bus;
}

MarkdownEditorParams withBus(const MarkdownEditorBus& bus) {
    MarkdownEditorParams params;
    params.configuration.services.bus = bus;
    return params;
}

void post(const QString& name, const QVariantMap& info = {}) { MarkdownNotificationCenter::defaultCenter().post(name, info); }

QVariantMap findInfo(TextRange range, int current, const QList<TextRange>& all) {
    QVariantList ranges;
    for (const TextRange& r : all)
        ranges.append(QVariant::fromValue(r));
    return {{"range", QVariant::fromValue(range)}, {"currentIndex", current}, {"allRanges", ranges}};
}

std::optional<MarkdownColor> background(BoundEditor& editor, qsizetype at) {
    return editor.view().markdownLayout().textStorage().attributes(at).backgroundColor;
}

QString longText(int paragraphs) {
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("Paragraph %1 with some words to fill the line.\n\n").arg(i);
    return text;
}

class AppearanceHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) const override { return PlainTextSyntaxHighlighter().codeFont(size); }
    MarkdownColor backgroundColor() const override { return MarkdownColor::clearColor(); }
    std::optional<AttributedText> highlight(const QString&, const std::optional<QString>&) const override {
        return std::nullopt;
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return QStringLiteral("test.appearance"); }
};

// Colours every code block's text red until told its colours are ready, blue
// after, as a highlighter that colours long blocks in the background does.
class LateColoursHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) const override { return PlainTextSyntaxHighlighter().codeFont(size); }
    MarkdownColor backgroundColor() const override { return MarkdownColor::clearColor(); }
    std::optional<AttributedText> highlight(const QString& code, const std::optional<QString>&) const override {
        QTextCharFormat format;
        format.setForeground(ready.contains(code) ? Qt::blue : Qt::red);
        return AttributedText{code, {{{0, code.size()}, format}}};
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
    std::optional<QString> coloursDidChangeNotification() const override { return QStringLiteral("test.colours"); }
    QStringList ready;
};

}  // namespace

TEST(EditorBus, WithTheDefaultBusNothingReacts) {
    BoundEditor editor(QStringLiteral("word"));
    editor.caret(2);
    EXPECT_EQ(editor.coordinator().busHandler().busObservationCount(), 0);
    for (const char* name : {"bold", "italic", "heading", "find", "clear", ""})
        post(QString::fromUtf8(name), {{"level", 1}});
    EXPECT_EQ(editor.view().string(), QStringLiteral("word"));
}

TEST(EditorBus, UpdatesLeaveOneObserverPerNameAndEveryEditorHears) {
    BoundEditor a(QStringLiteral("one"), withBus(fullBus("t1.")));
    BoundEditor b(QStringLiteral("two"), withBus(fullBus("t1.")));
    for (int i = 0; i < 3; ++i) {
        MarkdownEditorParams params = a.params();
        params.configuration.services.bus = fullBus("t1.");
        params.configuration.appearanceRevision = QString::number(i);  // a re-applied configuration
        a.widget->update(params);
    }
    EXPECT_EQ(a.coordinator().busHandler().busObservationCount(), 5);
    a.caret(3);
    b.caret(3);
    post("t1.bold");
    EXPECT_EQ(a.view().string(), QStringLiteral("one****"));
    EXPECT_EQ(b.view().string(), QStringLiteral("two****"));
    BoundEditor c(QStringLiteral("c"), withBus(fullBus("t1b.")));
    c.caret(1);
    post("t1b.italic");
    EXPECT_EQ(c.view().string(), QStringLiteral("c**"));
    EXPECT_EQ(c.view().selectedRange(), (TextRange{2, 0}));
}

TEST(EditorBus, HeadingRequestsNeedAnIntegerLevel) {
    BoundEditor editor(QStringLiteral("title\nbody"), withBus(fullBus("t2.")));
    editor.caret(2);
    post("t2.heading", {{"level", QStringLiteral("2")}});
    post("t2.heading", {{"level", 2.0}});
    post("t2.heading");
    EXPECT_EQ(editor.view().string(), QStringLiteral("title\nbody"));
    post("t2.heading", {{"level", 2}});
    EXPECT_EQ(editor.view().string(), QStringLiteral("## title\nbody"));
}

TEST(EditorBus, FindColoursEveryMatchAndTheCurrentOneStronger) {
    BoundEditor editor(QStringLiteral("cat dog cat dog cat"), withBus(fullBus("t3.")));
    EditorBusHandler& handler = editor.coordinator().busHandler();
    const QList<TextRange> matches{{0, 3}, {8, 3}, {16, 3}};
    post("t3.find", findInfo(matches[1], 1, matches));
    EXPECT_EQ(background(editor, 0), handler.otherMatchColor());
    EXPECT_EQ(background(editor, 9), handler.currentMatchColor());
    EXPECT_EQ(background(editor, 17), handler.otherMatchColor());
    EXPECT_EQ(background(editor, 4), std::nullopt);
    EXPECT_NE(handler.currentMatchColor(), handler.otherMatchColor());
    EXPECT_NEAR(handler.otherMatchColor().resolved(Appearance::light).alphaF(), 0.65, 0.001);

    post("t3.find", findInfo(matches[2], 2, matches));
    EXPECT_EQ(background(editor, 9), handler.otherMatchColor());
    EXPECT_EQ(background(editor, 17), handler.currentMatchColor());

    // A range past the end is not coloured; malformed requests are ignored.
    post("t3.find", findInfo({0, 3}, 0, {{0, 3}, {17, 5}}));
    EXPECT_EQ(background(editor, 17), std::nullopt);
    post("t3.find", {{"range", QVariant::fromValue(TextRange{4, 3})}, {"currentIndex", 0}});
    EXPECT_EQ(background(editor, 0), handler.currentMatchColor());

    post("t3.clear");
    for (const qsizetype at : {0, 9, 17})
        EXPECT_EQ(background(editor, at), std::nullopt);
}

TEST(EditorBus, ClearingKeepsCodeBackgrounds) {
    BoundEditor editor(QStringLiteral("a `code` b"), withBus(fullBus("t4.")));
    editor.caret(0);
    const std::optional<MarkdownColor> code = background(editor, 4);
    post("t4.find", findInfo({3, 4}, 0, {{3, 4}}));
    post("t4.clear");
    EXPECT_EQ(background(editor, 4), code);
}

TEST(EditorBus, FindScrollsTheCurrentMatchIntoView) {
    const QString text = longText(80);
    BoundEditor editor(text, withBus(fullBus("t5.")));
    ClampedScrollView& scroll = *editor.widget->scrollView();
    const double top = scroll.clipY();
    // A range reaching past the end does not scroll.
    post("t5.find", findInfo({text.size() - 2, 5}, 0, {}));
    EXPECT_EQ(scroll.clipY(), top);
    const qsizetype far = text.indexOf(QStringLiteral("Paragraph 60"));
    post("t5.find", findInfo({far, 12}, 0, {{far, 12}}));
    EXPECT_GT(scroll.clipY(), top + 200);
}

TEST(EditorBus, WithAReadingWidthTheMatchParagraphSitsOneFifthDown) {
    const QString text = longText(80);
    MarkdownEditorParams params = withBus(fullBus("t6."));
    params.configuration.readingWidth = 600;
    BoundEditor editor(text, params);
    ClampedScrollView& scroll = *editor.widget->scrollView();
    const double top = scroll.clipY();
    post("t6.find", findInfo({10, 4}, 0, {{10, 4}}));  // already visible
    EXPECT_EQ(scroll.clipY(), top);

    const qsizetype far = text.indexOf(QStringLiteral("Paragraph 40"));
    post("t6.find", findInfo({far, 12}, 0, {{far, 12}}));
    NativeTextView& view = editor.view();
    const QTextBlock block = view.document()->findBlock(int(far));
    const double fragmentTop = view.markdownLayout().fragment(block).layoutFragmentFrame().top() +
                               view.mapTo(scroll.widget(), QPoint(0, 0)).y() + view.viewport()->pos().y();
    EXPECT_NEAR(fragmentTop - scroll.clipY(), scroll.topInset() + 0.2 * scroll.visibleHeight(), 1.0);
}

TEST(EditorBus, ClearingKeepsTheFirstVisibleLineInPlace) {
    const QString text = longText(80);
    BoundEditor editor(text, withBus(fullBus("t7.")));
    ClampedScrollView& scroll = *editor.widget->scrollView();
    const qsizetype far = text.indexOf(QStringLiteral("Paragraph 50"));
    post("t7.find", findInfo({far, 12}, 0, {{far, 12}, {far + 20, 4}}));
    scroll.scrollClipTo(scroll.clipY() + 37);  // mid-line
    const double before = scroll.clipY();
    post("t7.clear");
    EXPECT_NEAR(scroll.clipY(), before, 0.5);
    EXPECT_EQ(background(editor, far), std::nullopt);
}

TEST(EditorBus, ColoursThatArriveLaterRestyleOnlyTheBlocksTheyAreFor) {
    auto highlighter = std::make_shared<LateColoursHighlighter>();
    MarkdownEditorParams params;
    params.configuration.services.syntaxHighlighter = highlighter;
    const QString text = QStringLiteral("Intro\n\n```c\nint a;\n```\n\nMiddle\n\n```c\nint b;\n```\n");
    BoundEditor editor(text, params);
    const qsizetype a = text.indexOf(u"int a"), b = text.indexOf(u"int b");
    const auto colourAt = [&](qsizetype at) {
        return editor.view().markdownLayout().textStorage().attributes(at).foregroundColor;
    };
    ASSERT_EQ(colourAt(a), MarkdownColor(QColor(Qt::red)));
    const auto settle = [] { QCoreApplication::processEvents(); };

    // Several arrivals in one turn of the event loop make one restyle, of the
    // blocks that hold those texts only.
    highlighter->ready = {QStringLiteral("int b;\n")};
    editor.coordinator().restyle({{0, 1}}, editor.view());
    post("test.colours", {{"code", QStringLiteral("int b;\n")}});
    post("test.colours", {{"code", QStringLiteral("int b;\n")}});
    settle();
    ASSERT_EQ(editor.coordinator().lastStyledRanges().size(), 1);
    EXPECT_TRUE(editor.coordinator().lastStyledRanges()[0].contains(b));
    EXPECT_FALSE(editor.coordinator().lastStyledRanges()[0].contains(a));
    EXPECT_EQ(colourAt(b), MarkdownColor(QColor(Qt::blue)));
    EXPECT_EQ(colourAt(a), MarkdownColor(QColor(Qt::red)));

    // Colours of a text no block holds any more restyle nothing.
    editor.coordinator().restyle({{0, 1}}, editor.view());
    post("test.colours", {{"code", QStringLiteral("int gone;\n")}});
    settle();
    EXPECT_EQ(editor.coordinator().lastStyledRanges(), (QList<TextRange>{{0, 1}}));

    // Without a text, every code block takes its colours.
    highlighter->ready.append(QStringLiteral("int a;\n"));
    post("test.colours");
    settle();
    EXPECT_EQ(colourAt(a), MarkdownColor(QColor(Qt::blue)));
    EXPECT_EQ(editor.coordinator().lastStyledRanges().size(), 2);
}

TEST(EditorBus, OnlyAnAppearanceChangeOfThisViewOrOfNoneRestyles) {
    MarkdownEditorParams params;
    params.configuration.services.syntaxHighlighter = std::make_shared<AppearanceHighlighter>();
    BoundEditor editor(QStringLiteral("one\n\ntwo\n"), params);
    BoundEditor other(QStringLiteral("x"));
    EXPECT_EQ(editor.coordinator().busHandler().observedAppearanceName(), QStringLiteral("test.appearance"));
    const QList<TextRange> whole{{0, editor.view().string().size()}};
    editor.caret(1);
    editor.coordinator().restyle({{0, 1}}, editor.view());
    post("test.appearance", {{EditorBusHandler::senderKey, QVariant::fromValue<QObject*>(&other.view())}});
    EXPECT_NE(editor.coordinator().lastStyledRanges(), whole);
    post("test.appearance", {{EditorBusHandler::senderKey, QVariant::fromValue<QObject*>(&editor.view())}});
    EXPECT_EQ(editor.coordinator().lastStyledRanges(), whole);
    editor.coordinator().restyle({{0, 1}}, editor.view());
    post("test.appearance");
    EXPECT_EQ(editor.coordinator().lastStyledRanges(), whole);
}

// --- The find bar ---

#include "ScrivletCore/Views/EditorFindBar.h"
#include "ScrivletCore/Views/MarkdownEditorController.h"

#include <QElapsedTimer>
#include <QLabel>

namespace {

// An editor with its controller, the caret at the start.
struct ControlledEditor {
    MarkdownEditorController controller;
    std::unique_ptr<BoundEditor> editor;
    explicit ControlledEditor(const QString& text) {
        MarkdownEditorParams params;
        params.controller = &controller;
        editor = std::make_unique<BoundEditor>(text, params);
        editor->caret(0);
    }
};

// Runs the event loop until the bar's count is done; false when it hangs.
bool counted(const EditorFindBar& bar) {
    QElapsedTimer waited;
    waited.start();
    while (bar.isCounting() && waited.elapsed() < 60000)
        QApplication::processEvents();
    return !bar.isCounting();
}

}  // namespace

TEST(EditorFindBar, ShowFindSearchesAsTypedAndStepsThroughTheMatches) {
    ControlledEditor controlled(QStringLiteral("Cat and dog. The CAT sleeps; the cat purrs."));
    BoundEditor& editor = *controlled.editor;
    controlled.controller.showFind(false);
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    ASSERT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.isReplacing());
    EXPECT_EQ(bar.parentWidget(), editor.widget->scrollView());
    bar.setQuery(QStringLiteral("cat"));
    EXPECT_EQ(bar.matches(), (QList<TextRange>{{0, 3}, {17, 3}, {33, 3}}));
    EXPECT_EQ(bar.currentIndex(), 0);
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 3}));
    EditorBusHandler& handler = editor.coordinator().busHandler();
    EXPECT_EQ(background(editor, 0), handler.currentMatchColor());
    EXPECT_EQ(background(editor, 18), handler.otherMatchColor());
    bar.next();
    bar.next();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{33, 3}));
    bar.next();  // wraps
    EXPECT_EQ(bar.currentIndex(), 0);
    bar.previous();
    EXPECT_EQ(bar.currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(background(editor, 33), std::nullopt);
    EXPECT_EQ(&EditorFindBar::of(editor.view()), &bar);  // one bar per view
}

TEST(EditorFindBar, ReplacingIsOneNamedUndoStep) {
    ControlledEditor controlled(QStringLiteral("a cat, a Cat, a dog"));
    BoundEditor& editor = *controlled.editor;
    controlled.controller.showFind(true);
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    EXPECT_TRUE(bar.isReplacing());
    bar.setQuery(QStringLiteral("cat"));
    bar.setReplacement(QStringLiteral("bird"));
    bar.replace();
    EXPECT_EQ(editor.view().string(), QStringLiteral("a bird, a Cat, a dog"));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Replace"));
    editor.view().undo();
    bar.replaceAll();
    EXPECT_EQ(editor.view().string(), QStringLiteral("a bird, a bird, a dog"));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Replace All"));
    editor.view().undo();
    EXPECT_EQ(editor.view().string(), QStringLiteral("a cat, a Cat, a dog"));
    bar.setQuery(QStringLiteral("zebra"));
    EXPECT_TRUE(bar.matches().isEmpty());
    bar.replaceAll();
    EXPECT_EQ(editor.view().string(), QStringLiteral("a cat, a Cat, a dog"));
}

TEST(EditorFindBar, TheFindShortcutOpensTheBarInTheView) {
    BoundEditor editor(QStringLiteral("one two one"));
    editor.view().setSelectedRange({4, 3});
    QTest::keySequence(&editor.view(), QKeySequence::Find);
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.matches(), (QList<TextRange>{{4, 3}}));  // the selection is the search
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_TRUE(editor.view().hasFocus());
}

// Replace is reached on any desktop: by its key (the platform's, else Ctrl+H),
// and by the find bar's toggle, which a read-only view does not offer.
TEST(EditorFindBar, ReplaceOpensByItsKeyAndByTheBarsToggle) {
    const QList<QKeySequence> keys = EditorFindBar::replaceShortcuts();
    ASSERT_FALSE(keys.isEmpty());
    if (QKeySequence::keyBindings(QKeySequence::Replace).isEmpty()) {
        EXPECT_EQ(keys.front(), QKeySequence(Qt::CTRL | Qt::Key_H));
    }
    BoundEditor editor(QStringLiteral("one two one"));
    QTest::keySequence(&editor.view(), keys.front());
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    EXPECT_TRUE(bar.isVisible());
    EXPECT_TRUE(bar.isReplacing());
    EXPECT_EQ(editor.view().string(), QStringLiteral("one two one")) << "the key typed into the text";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keySequence(&editor.view(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_TRUE(bar.isReplacing()) << "Ctrl+H";
    EXPECT_EQ(editor.view().string(), QStringLiteral("one two one"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    QTest::keySequence(&editor.view(), QKeySequence::Find);
    ASSERT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.isReplacing());
    QToolButton* toggle = bar.replaceToggle();
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(bar.isReplacing());
    EXPECT_TRUE(toggle->isChecked());
    bar.setQuery(QStringLiteral("one"));
    bar.setReplacement(QStringLiteral("1"));
    bar.replaceAll();
    EXPECT_EQ(editor.view().string(), QStringLiteral("1 two 1"));
    toggle->click();
    EXPECT_FALSE(bar.isReplacing());
    bar.close();

    BoundEditor readOnly(QStringLiteral("one"));
    readOnly.view().setReadOnly(true);
    EditorFindBar& shown = EditorFindBar::of(readOnly.view());
    shown.showFinding(false);
    ASSERT_NE(shown.replaceToggle(), nullptr);
    EXPECT_FALSE(shown.replaceToggle()->isVisible());
}

// Every match stays marked while the person works around it: restyles of the
// paragraphs a caret move or a keystroke touches keep the highlights, and they
// move with the text.
TEST(EditorFindBar, HighlightsOutliveRestylesAndFollowEdits) {
    ControlledEditor controlled(QStringLiteral("A tram here.\n\n**The tram** there.\n\nNo match.\n\nLast tram."));
    BoundEditor& editor = *controlled.editor;
    controlled.controller.showFind(false);
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    bar.setQuery(QStringLiteral("tram"));
    ASSERT_EQ(bar.matches().size(), 3);
    EditorBusHandler& handler = editor.coordinator().busHandler();
    const auto coloured = [&] {
        QList<bool> out;
        for (const TextRange& match : bar.matches())
            out.append(background(editor, match.location).has_value());
        return out;
    };
    bar.next();  // the selection moves to the second match: both paragraphs restyle
    EXPECT_EQ(coloured(), (QList<bool>{true, true, true}));
    EXPECT_EQ(background(editor, bar.matches()[1].location), handler.currentMatchColor());
    EXPECT_EQ(background(editor, bar.matches()[0].location), handler.otherMatchColor());
    // A key typed in the paragraph of a match moves the matches after it.
    editor.view().setFocus();
    editor.caret(editor.view().string().indexOf(QStringLiteral("Last")));
    QTest::keyClicks(&editor.view(), QStringLiteral("x"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{editor.view().string().indexOf(QStringLiteral("Last")), 0}));
    ASSERT_TRUE(counted(bar));
    ASSERT_EQ(bar.matches().size(), 3);
    EXPECT_EQ(coloured(), (QList<bool>{true, true, true}));
    EXPECT_EQ(background(editor, bar.matches()[bar.currentIndex()].location), handler.currentMatchColor());
}

// The current match is selected, and still shows its own colour, stronger than
// the others'; the text on every match is dark enough to read in either look.
TEST(EditorFindBar, TheCurrentMatchShowsItsColourOverTheSelection) {
    for (const Appearance look : {Appearance::light, Appearance::dark}) {
        MarkdownPlatform::setAppearanceSource([look] { return std::optional(look); });
        ControlledEditor controlled(QStringLiteral("tram one\n\ntram two"));
        BoundEditor& editor = *controlled.editor;
        controlled.controller.showFind(false);
        EditorFindBar& bar = EditorFindBar::of(editor.view());
        bar.setQuery(QStringLiteral("tram"));
        ASSERT_EQ(editor.view().selectedRange(), bar.matches()[0]);
        const QImage shown = editor.view().viewport()->grab().toImage();
        // The most of one row of a match's box in `colour` (the glyphs take the
        // rest; how much of the box the highlight fills depends on the font).
        const auto share = [&](TextRange match, const QColor& colour) {
            const QRectF box = editor.view().markdownLayout().segmentRects(match).front();
            int most = 0;
            for (int y = int(box.top()); y < int(box.bottom()); ++y) {
                int near = 0;
                for (int x = int(box.left()); x < int(box.right()); ++x) {
                    const QColor at = shown.pixelColor(x, y);
                    near += std::abs(at.red() - colour.red()) + std::abs(at.green() - colour.green()) +
                                std::abs(at.blue() - colour.blue()) <= 12;
                }
                most = std::max(most, near);
            }
            return double(most) / std::max(1.0, box.width());
        };
        EditorBusHandler& handler = editor.coordinator().busHandler();
        const QColor current = handler.currentMatchColor().resolved(look);
        EXPECT_GT(share(bar.matches()[0], current), 0.3) << "the selected current match shows its colour";
        EXPECT_LT(share(bar.matches()[1], current), 0.05) << "the other match is fainter";
        // Dark glyphs on the highlight: the match's darkest pixel is near black.
        const QRectF box = editor.view().markdownLayout().segmentRects(bar.matches()[0]).front();
        int darkest = 255;
        for (int y = int(box.top()); y < int(box.bottom()); ++y) {
            for (int x = int(box.left()); x < int(box.right()); ++x)
                darkest = std::min(darkest, shown.pixelColor(x, y).lightness());
        }
        EXPECT_LT(darkest, 80);
        MarkdownPlatform::setAppearanceSource({});
    }
}

// The bar takes room above the text instead of covering its first lines.
TEST(EditorFindBar, TheBarCoversNoText) {
    ControlledEditor controlled(QStringLiteral("# First line\n\nMore text"));
    BoundEditor& editor = *controlled.editor;
    ClampedScrollView& scroll = *editor.widget->scrollView();
    const int top = scroll.viewport()->geometry().top();
    controlled.controller.showFind(false);
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    QApplication::processEvents();
    EXPECT_GE(scroll.viewport()->geometry().top(), bar.geometry().bottom() + 1);
    bar.close();
    QApplication::processEvents();
    EXPECT_EQ(scroll.viewport()->geometry().top(), top);
}

namespace {

// Every count the bar says until its count is done, the first one included.
QStringList countsUntilCounted(const EditorFindBar& bar) {
    QStringList said{bar.countText()};
    QElapsedTimer waited;
    waited.start();
    while (bar.isCounting() && waited.elapsed() < 60000) {
        QApplication::processEvents();
        if (said.back() != bar.countText())
            said.append(bar.countText());
    }
    return said;
}

}  // namespace

// A key costs what shows: in a text longer than a slice of the count, it selects
// and marks the matches around the caret, leaves the far ones unmarked and says
// no count until the whole text is counted. A newer key, or an edit, drops the
// count under way: what the bar says then is the newer count, never the older.
TEST(EditorFindBar, AKeyMarksWhatShowsAndANewerKeyOrAnEditDropsTheCountUnderWay) {
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += QStringLiteral("Line %1: a cat, a cow.\n\n").arg(i);
    ASSERT_GT(text.size(), 2 * EditorFindBar::countSliceBudget);
    ControlledEditor controlled(text);
    BoundEditor& editor = *controlled.editor;
    controlled.controller.showFind(false);
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    EditorBusHandler& handler = editor.coordinator().busHandler();
    const qsizetype last = text.lastIndexOf(QStringLiteral("cow"));

    bar.setQuery(QStringLiteral("c"));
    const qsizetype first = text.indexOf(QStringLiteral("cat"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{first, 1}));
    EXPECT_EQ(background(editor, first), handler.currentMatchColor());
    EXPECT_EQ(background(editor, text.indexOf(QStringLiteral("cow"))), handler.otherMatchColor());
    EXPECT_EQ(background(editor, last), std::nullopt) << "a match far from what shows is marked by the key";
    EXPECT_TRUE(bar.isCounting());
    EXPECT_EQ(bar.countText(), QString()) << "a count before the text is counted";
    // Stepping needs no count: back past the top to the last match, and forth.
    bar.previous();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{last, 1}));
    bar.next();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{first, 1}));

    // The count of "c" under way, a newer key: only the count of "ca" is said.
    QApplication::processEvents();
    EXPECT_TRUE(bar.isCounting());
    bar.setQuery(QStringLiteral("ca"));
    EXPECT_EQ(countsUntilCounted(bar), (QStringList{QString(), QStringLiteral("1 of 6000")}));
    EXPECT_EQ(bar.matches().size(), 6000);
    EXPECT_EQ(bar.findChild<QLabel*>()->text(), QStringLiteral("1 of 6000"));

    // What scrolls into view is marked.
    ClampedScrollView& scroll = *editor.widget->scrollView();
    scroll.scrollClipTo(scroll.contentHeight());
    const qsizetype lastCat = text.lastIndexOf(QStringLiteral("cat"));
    EXPECT_EQ(background(editor, lastCat), handler.otherMatchColor());

    // An edit starts the count again, and the selection stays where the person
    // typed; the current match keeps its place in the new count.
    editor.view().setFocus();
    editor.caret(last);
    QTest::keyClicks(&editor.view(), QStringLiteral("cat "));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{last + 4, 0}));
    EXPECT_EQ(countsUntilCounted(bar), (QStringList{QString(), QStringLiteral("1 of 6001")}));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{last + 4, 0}));
    EXPECT_EQ(bar.matches().size(), 6001);
    bar.next();  // the current match first, the selection having left it
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{first, 2}));
    bar.next();
    EXPECT_EQ(bar.countText(), QStringLiteral("2 of 6001"));
}

// Find counts and steps through what the person sees: a link's address, the box
// of a task and the markers the styling collapses hold no match, while the text
// of a rendered table, drawn in its picture, does. Replacing replaces those.
TEST(EditorFindBar, MatchesInHiddenMarkupAreNeitherCountedNorSteppedTo) {
    const QString text = QStringLiteral(
        "Plain guide first.\n\n"
        "See [the docs](https://guide.example/guide) **now**.\n\n"
        "- [x] done\n- [ ] open\n\n"
        "| Name | Note |\n|---|---|\n| guide | fine |\n");
    ControlledEditor controlled(text);
    BoundEditor& editor = *controlled.editor;
    controlled.controller.showFind(true);
    EditorFindBar& bar = EditorFindBar::of(editor.view());
    const qsizetype address = text.indexOf(QStringLiteral("https"));
    const TextRange destination{address, text.indexOf(u')', address) - address};

    bar.setQuery(QStringLiteral("guide"));
    ASSERT_TRUE(counted(bar));
    const QList<TextRange> seen{{text.indexOf(QStringLiteral("guide")), 5},
                                {text.indexOf(QStringLiteral("| guide")) + 2, 5}};
    EXPECT_EQ(bar.matches(), seen);
    EXPECT_EQ(bar.countText(), QStringLiteral("1 of 2"));
    for (int i = 0; i < 4; ++i) {
        bar.next();
        EXPECT_FALSE(destination.contains(editor.view().selectedRange().location)) << i;
    }
    bar.previous();
    EXPECT_FALSE(destination.contains(editor.view().selectedRange().location));

    // The "x" of the box and of the address, and the collapsed "**" of the bold.
    for (const char* hidden : {"x", "**"}) {
        editor.caret(0);
        bar.setQuery(QString::fromUtf8(hidden));
        ASSERT_TRUE(counted(bar));
        EXPECT_EQ(bar.matches(), QList<TextRange>()) << hidden;
        EXPECT_EQ(bar.countText(), QStringLiteral("Not found")) << hidden;
        EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 0})) << hidden;
    }

    editor.caret(0);
    bar.setQuery(QStringLiteral("guide"));
    bar.setReplacement(QStringLiteral("manual"));
    bar.replaceAll();
    QString replaced = text;
    replaced.replace(seen[1].location, 5, QStringLiteral("manual"));
    replaced.replace(seen[0].location, 5, QStringLiteral("manual"));
    EXPECT_EQ(editor.view().string(), replaced);
}

namespace {

// The overlay's grid of the rendered table whose source starts at `location`.
TableGridView* gridAt(NativeTextView& view, qsizetype location) {
    for (const auto& [id, overlay] : view.wideTableOverlays()) {
        const auto table = view.renderedTableAt(location);
        if (overlay && table && overlay->gridView()->info()->sourceRange == table->second->sourceRange)
            return overlay->gridView();
    }
    return nullptr;
}

// Whether the whole of `rect` (of the grid's picture) lies in what the
// document's scroll view and the table's own show.
bool showsWhole(TableGridView& grid, ClampedScrollView& scroll, const QRectF& rect) {
    const QRect inDocument(grid.mapTo(scroll.viewport(), rect.topLeft().toPoint()), rect.size().toSize());
    QWidget* table = grid.parentWidget();  // the overlay's viewport
    const QRect inTable(grid.mapTo(table, rect.topLeft().toPoint()), rect.size().toSize());
    return scroll.viewport()->rect().contains(inDocument) && table->rect().contains(inTable);
}

}  // namespace

// A match in a rendered table shows in its grid: every match marked in its
// cell, the current one in the current match's colour, and stepping to one
// far down a tall table or far right in a wide one scrolls the document and
// the table so that it shows. The table's pipes and separator row are no
// matches.
TEST(EditorFindBar, TheTableGridShowsItsMatchesAndScrollsToTheCurrentOne) {
    QString text = QStringLiteral("The needle before.\n\n| Name | Note |\n|---|---|\n");
    for (int i = 0; i < 80; ++i)
        text += i == 70 ? QStringLiteral("| row 70 | a **needle** here |\n") : QStringLiteral("| row %1 | plain |\n").arg(i);
    text += QStringLiteral("\n| a | b | c | d | e | f | g | h | i | j |\n|---|---|---|---|---|---|---|---|---|---|\n| ");
    for (int c = 0; c < 9; ++c)
        text += QStringLiteral("long words to make it wide %1 | ").arg(c);
    text += QStringLiteral("needle far right |\n");
    ControlledEditor controlled(text);
    BoundEditor& editor = *controlled.editor;
    NativeTextView& view = editor.view();
    ClampedScrollView& scroll = *editor.widget->scrollView();
    controlled.controller.showFind(false);
    EditorFindBar& bar = EditorFindBar::of(view);
    bar.setQuery(QStringLiteral("needle"));
    ASSERT_TRUE(counted(bar));
    const qsizetype tall = text.indexOf(QStringLiteral("| Name"));
    const qsizetype wide = text.indexOf(QStringLiteral("| a | b"));
    const QList<TextRange> expected{{text.indexOf(QStringLiteral("needle")), 6},
                                    {text.indexOf(QStringLiteral("**needle**")) + 2, 6},
                                    {text.indexOf(QStringLiteral("needle far")), 6}};
    ASSERT_EQ(bar.matches(), expected);
    EditorBusHandler& handler = editor.coordinator().busHandler();
    const Appearance appearance = MarkdownPlatform::currentAppearance();

    for (int step = 1; step <= 2; ++step) {
        SCOPED_TRACE(step == 1 ? "far down a tall table" : "far right in a wide table");
        bar.next();
        QApplication::processEvents();
        ASSERT_EQ(bar.countText(), QStringLiteral("%1 of 3").arg(step + 1));
        TableGridView* grid = gridAt(view, step == 1 ? tall : wide);
        ASSERT_NE(grid, nullptr);
        const QList<TableGridView::ShownHighlight> shown = grid->shownHighlights();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.front().current);
        const QList<QRectF> rects = grid->info()->matchRects(shown.front().match);
        ASSERT_FALSE(rects.isEmpty());
        EXPECT_TRUE(showsWhole(*grid, scroll, rects.front())) << "the current match is not scrolled into view";
        // Drawn in the current match's colour (a corner of the mark, clear of the letters).
        const QImage drawn = grid->grab().toImage();
        const QPoint corner = (rects.front().topLeft() + QPointF(1, 1)).toPoint() * drawn.devicePixelRatio();
        EXPECT_EQ(drawn.pixelColor(corner).rgb(), handler.currentMatchColor().resolved(appearance).rgb());
    }
    // What makes the tables, not their cells' text, holds no match.
    for (const char* syntax : {"---", "| row"}) {
        editor.caret(0);
        bar.setQuery(QString::fromUtf8(syntax));
        ASSERT_TRUE(counted(bar));
        EXPECT_EQ(bar.countText(), QStringLiteral("Not found")) << syntax;
    }
}
