// The edit loop of the editor views, end to end on the offscreen platform.

#include "EditorTestSupport.h"
#include "TestEnvironment.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownTextStorage.h"
#include "ScrivletCore/Views/MarkdownEditorController.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/TextStorageEditCounter.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;

namespace {

bool isHidden(NativeTextView& view, qsizetype at) {
    // Hidden (clear) or collapsed (a kern pulling the text back to no width).
    const TextAttributes& a = view.markdownLayout().textStorage().attributes(at);
    return (a.foregroundColor && *a.foregroundColor == MarkdownColor::clearColor()) || a.kern.has_value();
}

double pixelSize(NativeTextView& view, qsizetype at) {
    const TextAttributes& a = view.markdownLayout().textStorage().attributes(at);
    return a.font ? a.font->pixelSize() > 0 ? a.font->pixelSize() : a.font->pointSizeF() : 0;
}

struct State {
    QString text;
    TextRange selection;
    friend bool operator==(const State&, const State&) = default;
};

State stateOf(NativeTextView& view) { return {view.string(), view.selectedRange()}; }

}  // namespace

TEST(EditorViews, TypingADocumentKeyByKeyStylesItAndUndoRestoresEveryStepExactly) {
    BoundEditor e(QString{});
    NativeTextView& view = e.view();
    std::vector<State> states{stateOf(view)};
    const auto type = [&](const QString& keys) {
        QTest::keyClicks(&view, keys);
        if (states.back() != stateOf(view))
            states.push_back(stateOf(view));
    };
    const auto key = [&](Qt::Key k) {
        // A typing rule's edit comes after the key as typed, which an undo
        // right after the rule shows.
        if (k == Qt::Key_Return) {
            const TextRange at = view.selectedRange();
            states.push_back({QString(view.string()).replace(at.location, at.length, u'\n'), {at.location + 1, 0}});
        }
        QTest::keyClick(&view, k);
        states.push_back(stateOf(view));
    };
    type(QStringLiteral("# Title"));
    key(Qt::Key_Return);
    type(QStringLiteral("Some **bold** text"));
    key(Qt::Key_Return);
    type(QStringLiteral("- one"));
    key(Qt::Key_Return);
    type(QStringLiteral("two"));
    key(Qt::Key_Return);
    key(Qt::Key_Return);  // an empty item ends the list
    type(QStringLiteral("end"));

    const QString expected = QStringLiteral("# Title\nSome **bold** text\n- one\n- two\nend");
    EXPECT_EQ(view.string(), expected);
    EXPECT_EQ(view.selectedRange(), (TextRange{expected.size(), 0}));
    e.settle();
    EXPECT_EQ(e.bound, expected);

    // Styling: the heading is larger than the body, its marker and the bold
    // markers are hidden with the caret elsewhere, the bold text is bold.
    EXPECT_GT(pixelSize(view, 2), pixelSize(view, expected.indexOf(u"Some")));
    EXPECT_TRUE(isHidden(view, 0));
    const qsizetype stars = expected.indexOf(u"**");
    EXPECT_TRUE(isHidden(view, stars));
    const TextAttributes& bold = view.markdownLayout().textStorage().attributes(stars + 2);
    ASSERT_TRUE(bold.font);
    EXPECT_TRUE(bold.font->bold());
    // With the caret inside the bold run its markers show.
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    view.setSelectedRange({stars + 3, 0});
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_FALSE(isHidden(view, stars));
    view.setSelectedRange({expected.size(), 0});

    // Undo walks back through every recorded state, redo forward again.
    std::vector<State> seen{stateOf(view)};
    while (view.canUndo()) {
        view.undo();
        seen.push_back(stateOf(view));
        e.settle();
        EXPECT_EQ(e.bound, view.bindingText());
    }
    EXPECT_EQ(view.string(), QString());
    for (const State& s : seen)
        EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s.text.toStdString();
    std::vector<State> redone{stateOf(view)};
    while (view.canRedo()) {
        view.redo();
        redone.push_back(stateOf(view));
    }
    std::reverse(redone.begin(), redone.end());
    EXPECT_EQ(redone, seen);
}

TEST(EditorViews, EveryEditRoadPassesTheTypingRules) {
    // List continuation on Return and bracket pairing, by keys, input method,
    // paste and drop: each road goes through the same choke point.
    enum class Road { keys, inputMethod, paste, drop };
    for (const Road road : {Road::keys, Road::inputMethod, Road::paste, Road::drop}) {
        SCOPED_TRACE(int(road));
        BoundEditor e(QStringLiteral("- a"));
        NativeTextView& view = e.view();
        const auto enter = [&](const QString& text) {
            switch (road) {
            case Road::keys:
                if (text == u"\n")
                    QTest::keyClick(&view, Qt::Key_Return);
                else
                    QTest::keyClicks(&view, text);
                break;
            case Road::inputMethod: {
                QInputMethodEvent event;
                event.setCommitString(text);
                QApplication::sendEvent(&view, &event);
                break;
            }
            case Road::paste:
                QApplication::clipboard()->setText(text);
                view.paste();
                break;
            case Road::drop: {
                auto* data = new QMimeData;
                data->setText(text);
                const QRect caret = view.cursorRect();
                QDragEnterEvent enter(caret.center(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(view.viewport(), &enter);
                QDropEvent event(QPointF(caret.center()), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(view.viewport(), &event);
                delete data;
                break;
            }
            }
        };
        e.caret(3);
        enter(QStringLiteral("\n"));
        EXPECT_EQ(view.string(), QStringLiteral("- a\n- "));
        enter(QStringLiteral("["));
        enter(QStringLiteral("["));
        EXPECT_EQ(view.string(), QStringLiteral("- a\n- [[]]"));
        e.settle();
        EXPECT_EQ(e.bound, view.string());
    }
}

TEST(EditorViews, CutAndDeleteAreEditsOfTheLoopAndUndoable) {
    BoundEditor e(QStringLiteral("alpha beta"));
    NativeTextView& view = e.view();
    view.setSelectedRange({0, 6});
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("beta"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha "));
    e.caret(4);
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("bet"));
    e.settle();
    EXPECT_EQ(e.bound, QStringLiteral("bet"));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("beta"));
    EXPECT_EQ(e.bound, QStringLiteral("beta"));  // at once, not a turn later
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("alpha beta"));
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 6}));
}

TEST(EditorViews, ReturnAndTypingRulesTable) {
    struct Case {
        const char* text;
        QString typed;
        const char* expected;
    };
    const Case cases[] = {
        {"- a", QStringLiteral("\n"), "- a\n- "},
        {"1. a", QStringLiteral("\n"), "1. a\n2. "},
        {"- [ ] a", QStringLiteral("\n"), "- [ ] a\n- [ ] "},
        {"\u2022 a", QStringLiteral("\n"), "\u2022 a\n- "},
        {"- ", QStringLiteral("\n"), ""},
        {"> a", QStringLiteral("\n"), "> a\n> "},
        {"```js", QStringLiteral("\n"), "```js\n\n```"},
        {"-", QStringLiteral(">"), "\u2192"},
        {"[", QStringLiteral("["), "[[]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoundEditor e(QString::fromUtf8(c.text));
        e.caret(e.view().string().size());
        if (c.typed == u"\n")
            QTest::keyClick(&e.view(), Qt::Key_Return);
        else
            QTest::keyClicks(&e.view(), c.typed);
        EXPECT_EQ(e.view().string(), QString::fromUtf8(c.expected));
    }
}

namespace {

// Keys typed one by one, as a person types them; "⌫" stands for Backspace,
// "←" and "→" for the arrow keys, a line feed for Return and a tab for Tab.
void typeKeys(NativeTextView& view, const QString& keys) {
    for (const QChar c : keys) {
        if (c == u'\u232B')
            QTest::keyClick(&view, Qt::Key_Backspace);
        else if (c == u'\n')
            QTest::keyClick(&view, Qt::Key_Return);
        else if (c == u'\t')
            QTest::keyClick(&view, Qt::Key_Tab);
        else if (c == u'\u2190')
            QTest::keyClick(&view, Qt::Key_Left);
        else if (c == u'\u2192')
            QTest::keyClick(&view, Qt::Key_Right);
        else
            QTest::keyClicks(&view, QString(c));
    }
}

// An editor on `marked` (its "@" is the caret) into which `keys` were typed.
std::unique_ptr<BoundEditor> typedInto(const char* marked, const char* keys) {
    QString text = QString::fromUtf8(marked);
    const qsizetype caret = text.indexOf(u'@');
    text.remove(caret, 1);
    auto editor = std::make_unique<BoundEditor>(text);
    editor->caret(caret);
    typeKeys(editor->view(), QString::fromUtf8(keys));
    return editor;
}

// Its text, and the binding's a turn later, are `expected`.
void expectTyped(BoundEditor& editor, const char* expected) {
    editor.settle();
    EXPECT_EQ(editor.view().string().toStdString(), expected);
    EXPECT_EQ(editor.bound.toStdString(), expected);
}

}  // namespace

TEST(EditorViews, TypedBracketsReachTheBindingAsTyped) {
    struct Case {
        const char* text;  // "@" is the caret
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        // A closer typed where the rule typed one steps over it, nested or not.
        {"@", "Note (see above) and f(x) and [a](b) done.", "Note (see above) and f(x) and [a](b) done."},
        {"@", "g(h(x), {k: [1]})", "g(h(x), {k: [1]})"},
        {"@", "[[Page]] and [[x]]", "[[Page]] and [[x]]"},
        // Backspace (⌫) after an opener takes its typed closer along; after the
        // closer was typed over, or once the caret left, it takes one character.
        {"a@", "(\u232B", "a"},
        {"a@", "[[\u232B", "a[]"},
        {"@", "(x)\u232B", "(x"},
        {"@", "(\u2190\u2192)", "())"},
        // Before a word the opener comes alone; a closer nobody typed for it stays.
        {"@word", "(", "(word"},
        {"@word", "[", "[word"},
        {"f@)", ")", "f))"},
        {"@ next", "(x)", "(x) next"},
        // A key and its Backspace in one turn leave the binding as it was.
        {"a@", "s\u232B", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.keys);
        expectTyped(*typedInto(c.text, c.keys), c.expected);
    }
}

namespace {

// The text with "@" at the caret.
QString marked(NativeTextView& view) {
    QString text = view.string();
    text.insert(view.selectedRange().location, u'@');
    return text;
}

}  // namespace

// Each typing rule makes its edit as a step of its own after the key as typed:
// Ctrl+Z right after it gives back exactly what was typed, caret included,
// and Ctrl+Shift+Z the rule's text again.
TEST(EditorViews, CtrlZRightAfterATypingRuleGivesBackWhatWasTyped) {
    struct Case {
        const char* text;  // "@" is the caret
        const char* keys;  // typed one by one; the rule acts on the last
        const char* ruled;
        const char* typed;
    };
    const Case cases[] = {
        {"a-@", ">", "a→@", "a->@"},
        {"@", "[", "[@]", "[@"},
        {"@", "[[", "[[@]]", "[[@]"},
        {"x@", "(", "x(@)", "x(@"},
        {"x@", "{", "x{@}", "x{@"},
        {"- a@", "\t", "\t- a@", "- a\t@"},
        {"- a@", "\n", "- a\n- @", "- a\n@"},
        {"1. [ ] a@", "\n", "1. [ ] a\n2. [ ] @", "1. [ ] a\n@"},
        {"- @", "\n", "@", "- \n@"},
        {"> a@", "\n", "> a\n> @", "> a\n@"},
        {"> @", "\n", "@", "> \n@"},
        {"```js@", "\n", "```js\n@\n```", "```js\n@"},
        {"$$a$$@", "x", "$$a$$\nx@", "$$a$$x@"},
        {"p\n@$$a$$", "x", "px@\n$$a$$", "p\nx@$$a$$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.keys);
        const std::unique_ptr<BoundEditor> editor = typedInto(c.text, c.keys);
        BoundEditor& e = *editor;
        EXPECT_EQ(marked(e.view()).toStdString(), c.ruled);
        QTest::keyClick(&e.view(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(marked(e.view()).toStdString(), c.typed) << "after Ctrl+Z";
        e.settle();
        EXPECT_EQ(e.bound, e.view().string());
        QTest::keyClick(&e.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(marked(e.view()).toStdString(), c.ruled) << "after Ctrl+Shift+Z";
    }
    // A selection typed over: the typed opener replaced it.
    BoundEditor e(QStringLiteral("abc"));
    e.view().setSelectedRange({0, 3});
    typeKeys(e.view(), QStringLiteral("("));
    EXPECT_EQ(marked(e.view()), QStringLiteral("(@)"));
    QTest::keyClick(&e.view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(marked(e.view()), QStringLiteral("(@"));

    // Lines pasted into a quote take its prefix, a step of its own too.
    BoundEditor q(QStringLiteral("> "));
    q.caret(2);
    QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    QTest::keyClick(&q.view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(marked(q.view()), QStringLiteral("> one\n> two@"));
    QTest::keyClick(&q.view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(marked(q.view()), QStringLiteral("> one\ntwo@"));
    QTest::keyClick(&q.view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(marked(q.view()), QStringLiteral("> @"));
}

// "-" then ">" makes an arrow only in prose: after "--" (an HTML comment's
// end, a longer arrow), inside an open HTML comment, in code, in a link's
// address and on a table's separator row the characters stay as typed.
TEST(EditorViews, AnArrowIsTypedOnlyInProse) {
    struct Case {
        const char* text;  // "@" is the caret
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"@", "<!-- c -->", "<!-- c -->"},
        {"@", "<!-- a -> b -->", "<!-- a -> b -->"},
        {"@", "a --> b", "a --> b"},
        {"@", "`a->b`", "`a->b`"},
        {"```\n@\n```", "x->y", "```\nx->y\n```"},
        {"@", "[go](a->b)", "[go](a->b)"},
        {"@", "![pic](x->y.png)", "![pic](x->y.png)"},
        {"| a | b |\n@", "|->", "| a | b |\n|->"},
        {"@", "a -> b", "a → b"},
        {"<!-- c -->\n@", "a->b", "<!-- c -->\na→b"},
        {"[go](x) @", "a->b", "[go](x) a→b"},
        // An address written bare, as an autolink or in a reference definition.
        {"see @", "http://x/a->", "see http://x/a->"},
        {"@", "<http://x/a->>", "<http://x/a->>"},
        {"@", "<mailto:a->>", "<mailto:a->>"},
        {"[r]: @", "http://x/a->", "[r]: http://x/a->"},
        {"see http://x/a @", "->", "see http://x/a →"},
        {"[^1]: @", "a->b", "[^1]: a→b"},
        // Math, inline and display, closed or still being typed.
        {"@", "$a ->$", "$a ->$"},
        {"$a @$", "->", "$a ->$"},
        {"@", "$$a -> b$$", "$$a -> b$$"},
        {"$$\n@\n$$", "a -> b", "$$\na -> b\n$$"},
        {"$$\n@", "a -> b", "$$\na -> b"},
        {"$$a$$ @", "->", "$$a$$ →"},
        // A line indented as code at the start or after a blank line; not a
        // list item's continuation, nor a paragraph's.
        {"@", "    a->b", "    a->b"},
        {"Text\n\n@", "    a->b", "Text\n\n    a->b"},
        {"Text\n\n    one\n@", "    a->b", "Text\n\n    one\n    a->b"},
        {"- item\n\n@", "    a->b", "- item\n\n    a→b"},
        {"- item\n  more\n\n@", "    a->b", "- item\n  more\n\n    a→b"},
        {"Text\n@", "    a->b", "Text\n    a→b"},
        // Return in a link's address or an open comment is a line break.
        {"- [t](x@", "\n", "- [t](x\n"},
        {"- [t](x@)", "\n", "- [t](x\n)"},
        {"> <!-- a @", "\n", "> <!-- a \n"},
        {"- <!-- a @", "\n", "- <!-- a \n"},
        {"- [t](x) @", "\n", "- [t](x) \n- "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.keys);
        expectTyped(*typedInto(c.text, c.keys), c.expected);
    }
}

TEST(EditorViews, ShiftTabTable) {
    struct Case {
        const char* text;
        qsizetype caret;
        const char* expected;
        qsizetype caretAfter;
        bool handled;
    };
    const Case cases[] = {
        {"- a", 3, "- a", 3, true},
        {"\t- a", 4, "- a", 3, true},
        {"   - a", 6, " - a", 4, true},
        {"  \u2022 a", 5, "  \u2022 a", 5, true},
        {"\tplain", 6, "plain", 5, true},
        {"plain", 5, "plain", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoundEditor e(QString::fromUtf8(c.text));
        e.caret(c.caret);
        EXPECT_EQ(e.coordinator().handleBacktab(e.view()), c.handled);
        EXPECT_EQ(e.view().string(), QString::fromUtf8(c.expected));
        EXPECT_EQ(e.view().selectedRange().location, c.caretAfter);
    }
}

TEST(EditorViews, BindingFollowsOneTurnLaterButNotDuringComposition) {
    BoundEditor e(QStringLiteral("text"));
    NativeTextView& view = e.view();
    e.caret(4);
    QTest::keyClicks(&view, QStringLiteral("s"));
    EXPECT_EQ(e.bound, QStringLiteral("text"));
    EXPECT_TRUE(orvel::test::waitFor([&] { return e.bound == QStringLiteral("texts"); }, 5000)) << "the key";
    EXPECT_EQ(e.bound, QStringLiteral("texts"));
    const int writes = e.writes;
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QApplication::sendEvent(&view, &preedit);
    e.settle();
    EXPECT_EQ(e.writes, writes);
    EXPECT_EQ(e.bound, QStringLiteral("texts"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u304B"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_TRUE(orvel::test::waitFor([&] { return e.bound == QStringLiteral("texts\u304B"); }, 5000))
        << "the committed text";
    EXPECT_EQ(e.bound, QStringLiteral("texts\u304B"));
}

TEST(EditorViews, AnUndoOfTheHostsTextCarriedInAsAnEditReachesTheBinding) {
    // The host put its text into the binding and carries it into the view as one
    // undoable edit; the undo comes in the same turn, before any queued write ran.
    BoundEditor e(QStringLiteral("text"));
    e.bound = QStringLiteral("agent");
    e.view().replaceText({0, 4}, QStringLiteral("agent"), QStringLiteral("Agent Edit"));
    e.view().undo();
    EXPECT_EQ(e.view().string(), QStringLiteral("text"));
    EXPECT_EQ(e.bound, QStringLiteral("text"));
    e.view().redo();
    EXPECT_EQ(e.view().string(), QStringLiteral("agent"));
    EXPECT_EQ(e.bound, QStringLiteral("agent"));
    e.settle();
    EXPECT_EQ(e.bound, QStringLiteral("agent"));
}

TEST(EditorViews, AQueuedBindingWriteOfOlderTextNeverLandsOverNewerText) {
    // Undone before the write of the typed text ran: the binding keeps the undone text.
    {
        BoundEditor e(QStringLiteral("text"));
        e.caret(4);
        QTest::keyClicks(&e.view(), QStringLiteral("s"));
        e.view().undo();
        e.settle();
        EXPECT_EQ(e.view().string(), QStringLiteral("text"));
        EXPECT_EQ(e.bound, QStringLiteral("text"));
        EXPECT_EQ(e.coordinator().lastSyncedText, QStringLiteral("text"));
    }
    // The host wrote a new text before the write ran: the host's text stays.
    {
        BoundEditor e(QStringLiteral("text"));
        e.caret(4);
        QTest::keyClicks(&e.view(), QStringLiteral("s"));
        e.bound = QStringLiteral("from the host");
        e.widget->update(e.params());
        e.settle();
        EXPECT_EQ(e.view().string(), QStringLiteral("from the host"));
        EXPECT_EQ(e.bound, QStringLiteral("from the host"));
    }
    // Keys faster than the queue: the last text lands, and stays.
    {
        BoundEditor e(QStringLiteral("text"));
        e.caret(4);
        QTest::keyClicks(&e.view(), QStringLiteral("abc"));
        e.settle();
        EXPECT_EQ(e.bound, QStringLiteral("textabc"));
        EXPECT_EQ(e.coordinator().lastSyncedText, QStringLiteral("textabc"));
    }
}

TEST(EditorViews, AKeyTypedJustBeforeARebuildIsKeptInTheEditorAndTheBinding) {
    // Each change the host makes rebuilds the document from the binding in the same
    // turn as the key, before the key's queued write has run.
    struct Case {
        const char* change;
        std::function<void(MarkdownEditorParams&)> apply;
    };
    const Case cases[] = {
        {"font size", [](MarkdownEditorParams& p) { p.fontSize = 18; }},
        {"font name", [](MarkdownEditorParams& p) { p.fontName = QStringLiteral("Serif"); }},
        {"rendering mode", [](MarkdownEditorParams& p) { p.configuration.renderingMode = RenderingMode::source; }},
        {"appearance", [](MarkdownEditorParams& p) { p.configuration.appearanceRevision = QStringLiteral("dark"); }},
        {"nothing", [](MarkdownEditorParams&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        BoundEditor e(QStringLiteral("text"));
        e.caret(4);
        QTest::keyClicks(&e.view(), QStringLiteral("s"));
        MarkdownEditorParams params = e.params();
        c.apply(params);
        e.widget->update(params);
        EXPECT_EQ(e.view().string(), QStringLiteral("texts"));
        e.settle();
        EXPECT_EQ(e.view().string(), QStringLiteral("texts"));
        EXPECT_EQ(e.bound, QStringLiteral("texts"));
        EXPECT_EQ(e.coordinator().lastSyncedText, QStringLiteral("texts"));
        // The next key still reaches the binding, once.
        const int writes = e.writes;
        QTest::keyClicks(&e.view(), QStringLiteral("!"));
        e.settle();
        EXPECT_EQ(e.bound, QStringLiteral("texts!"));
        EXPECT_EQ(e.writes, writes + 1);
    }
}

TEST(EditorViews, UndoInAnotherEditorChangesNothingHere) {
    BoundEditor first(QStringLiteral("one"));
    BoundEditor second(QStringLiteral("two"));
    first.caret(3);
    second.caret(3);
    QTest::keyClicks(&second.view(), QStringLiteral("!"));
    second.settle();
    const int writes = first.writes;
    second.view().undo();
    EXPECT_EQ(second.bound, QStringLiteral("two"));
    EXPECT_EQ(first.writes, writes);
    EXPECT_EQ(first.bound, QStringLiteral("one"));
}

TEST(EditorViews, EveryCharacterOfTheFileSurvivesEditing) {
    // CR LF, a lone CR, U+2029, a byte-order mark, U+00A0 and U+2028.
    const QString file = QStringLiteral("\uFEFFa\r\nb\rc\u2029d\u00A0e\u2028f\r\n");
    BoundEditor e(file);
    NativeTextView& view = e.view();
    EXPECT_EQ(view.bindingText(), file);
    e.caret(1);
    QTest::keyClicks(&view, QStringLiteral("x"));
    e.settle();
    EXPECT_EQ(e.bound, QStringLiteral("\uFEFFax\r\nb\rc\u2029d\u00A0e\u2028f\r\n"));
    view.undo();
    EXPECT_EQ(e.bound, file);

    // A uniformly CR LF file: a typed break is CR LF too.
    BoundEditor crlf(QStringLiteral("a\r\nb"));
    crlf.caret(1);
    QTest::keyClick(&crlf.view(), Qt::Key_Return);
    crlf.settle();
    EXPECT_EQ(crlf.bound, QStringLiteral("a\r\n\r\nb"));
}

TEST(EditorViews, NamedInsertionIsOneUndoStepWithItsName) {
    BoundEditor e(QStringLiteral("abc"));
    NativeTextView& view = e.view();
    e.caret(3);
    QTest::keyClicks(&view, QStringLiteral("de"));
    view.replaceText({99, 0}, QStringLiteral("[img]"), QStringLiteral("Paste Image"));
    EXPECT_EQ(view.string(), QStringLiteral("abcde[img]"));
    EXPECT_EQ(view.selectedRange(), (TextRange{10, 0}));
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Paste Image"));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("abcde"));
    EXPECT_EQ(view.redoActionName(), QStringLiteral("Paste Image"));
}

TEST(EditorViews, ParseCacheTokenizesOnlyWhenTheTextChanged) {
    BoundEditor e(QStringLiteral("some *text*"));
    NativeTextViewCoordinator& c = e.coordinator();
    int calls = 0;
    c.setParser([&](const MarkdownSnapshot& previous, const QString& t, std::optional<TextEdit> edit) {
        ++calls;
        return edit ? previous.edited(t, *edit) : MarkdownSnapshot(t);
    });
    const QString copy(e.view().string().constData(), e.view().string().size());
    c.parsedDocument(copy);
    const int afterFirst = calls;
    c.parsedDocument(QString(copy.constData(), copy.size()));
    EXPECT_EQ(calls, afterFirst);
    // A same-length edit raises the generation: tokenized again.
    e.view().setSelectedRange({0, 1});
    QTest::keyClicks(&e.view(), QStringLiteral("S"));
    const int beforeParse = calls;
    c.parsedDocument(e.view().string());
    EXPECT_GE(calls, beforeParse);
    EXPECT_EQ(c.parsedDocument(e.view().string()).tokens().size(), 1);
    const int settled = calls;
    c.parsedDocument(e.view().string());
    EXPECT_EQ(calls, settled);
}

TEST(EditorViews, EditCounterCountsCharacterEditsAndSwitches) {
    TextStorageEditCounter counter;
    EXPECT_EQ(counter.generation(), 0u);
    NativeTextView first;
    NativeTextView second;
    counter.attach(&first);
    EXPECT_EQ(counter.generation(), 1u);
    counter.attach(&first);
    EXPECT_EQ(counter.generation(), 1u);
    first.performProgrammaticEdit({0, 0}, QStringLiteral("a"));
    EXPECT_EQ(counter.generation(), 2u);
    first.markdownLayout().textStorage().addAttributes({0, 1}, [] {
        TextAttributes a;
        a.foregroundColor = MarkdownColor(QColor(Qt::red));
        return a;
    }());
    first.document()->markContentsDirty(0, 1);
    EXPECT_EQ(counter.generation(), 2u);
    counter.attach(&second);
    EXPECT_EQ(counter.generation(), 3u);
    first.performProgrammaticEdit({1, 0}, QStringLiteral("b"));
    EXPECT_EQ(counter.generation(), 3u);
}

TEST(EditorViews, RebuildWithEqualTextKeepsTheSelection) {
    BoundEditor e(QStringLiteral("# Head\nbody"));
    NativeTextView& view = e.view();
    view.setSelectedRange({2, 3});
    e.coordinator().rebuildDocument(view, QStringLiteral("# Head\nbody"), false);
    EXPECT_EQ(view.selectedRange(), (TextRange{2, 3}));
    e.coordinator().rebuildDocument(view, QStringLiteral("other"), false);
    EXPECT_EQ(view.string(), QStringLiteral("other"));
    EXPECT_EQ(e.coordinator().lastSyncedText, QStringLiteral("other"));
}

TEST(EditorViews, PlaceholderShowsOnlyOnEmptyTextAndLetsClicksThrough) {
    MarkdownEditorParams params;
    params.placeholder = QStringLiteral("Write here");
    BoundEditor e(QString{}, params);
    PlaceholderLabelView* label = e.view().placeholderView();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::keyClicks(&e.view(), QStringLiteral("x"));
    EXPECT_FALSE(label->isVisible());
    QTest::keyClick(&e.view(), Qt::Key_Backspace);
    EXPECT_TRUE(label->isVisible());
}

TEST(EditorViews, NotEditableViewStylesWithEveryMarkerHidden) {
    MarkdownEditorParams params;
    params.isEditable = false;
    BoundEditor e(QStringLiteral("**b**"), params);
    e.view().setSelectedRange({2, 0});
    e.coordinator().restyle({{0, 5}}, e.view());
    EXPECT_TRUE(e.coordinator().activeTokenIndices().isEmpty());
    EXPECT_TRUE(isHidden(e.view(), 0));
}

TEST(EditorViews, TypingTheThirdBacktickRestylesTheWholeDocument) {
    BoundEditor e(QStringLiteral("a\n``\nb\nc"));
    e.caret(4);
    QTest::keyClicks(&e.view(), QStringLiteral("`"));
    ASSERT_EQ(e.coordinator().lastStyledRanges().size(), 1);
    EXPECT_EQ(e.coordinator().lastStyledRanges().front(), (TextRange{0, e.view().string().size()}));
}

TEST(EditorController, DetachedControllerDoesNothing) {
    MarkdownEditorController controller;
    EXPECT_FALSE(controller.isEditing());
    EXPECT_EQ(controller.currentBlockStyle(), MarkdownFormatting::BlockStyle::body);
    EXPECT_EQ(controller.selection(), (TextRange{0, 0}));
    EXPECT_FALSE(controller.tableCell());
    EXPECT_FALSE(controller.isAttached());
    EXPECT_FALSE(controller.caretRect());
    controller.toggle(MarkdownFormatting::InlineStyle::bold);
    controller.insertTable(2, 2);
}

TEST(EditorController, FormattingIsOneNamedUndoStep) {
    MarkdownEditorController controller;
    MarkdownEditorParams params;
    params.controller = &controller;
    BoundEditor e(QStringLiteral("hello"), params);
    EXPECT_TRUE(controller.isAttached());
    e.caret(5);
    controller.insertTable(2, 2);
    EXPECT_EQ(e.view().undoActionName(), QStringLiteral("Insert Table"));
    EXPECT_TRUE(e.view().string().contains(u'|'));
    e.view().undo();
    EXPECT_EQ(e.view().string(), QStringLiteral("hello"));

    const bool couldUndo = e.view().canUndo();
    controller.checklist(MarkdownFormatting::ChecklistAction::checkAll);
    EXPECT_EQ(e.view().string(), QStringLiteral("hello"));
    EXPECT_EQ(e.view().canUndo(), couldUndo);

    e.view().setSelectedRange({0, 5});
    controller.toggle(MarkdownFormatting::InlineStyle::bold);
    EXPECT_EQ(e.view().string(), QStringLiteral("**hello**"));
    EXPECT_EQ(e.view().undoActionName(), QStringLiteral("Format"));

    controller.reveal({-3, 2});
    EXPECT_EQ(e.view().selectedRange(), (TextRange{0, 2}));
    controller.reveal({5, 100});
    EXPECT_EQ(e.view().selectedRange(), (TextRange{5, 4}));

    e.settle();
    e.view().setPlainText(QString());
    e.coordinator().rebuildDocument(e.view(), QStringLiteral("## Head"), false);
    e.caret(4);
    QApplication::processEvents();
    EXPECT_EQ(controller.currentBlockStyle(), MarkdownFormatting::BlockStyle::heading);
}

TEST(EditorController, CaretRectAndCellAddresses) {
    MarkdownEditorController controller;
    MarkdownEditorParams params;
    params.controller = &controller;
    BoundEditor e(QStringLiteral("abcdefgh"), params);
    e.caret(5);
    const std::optional<QRectF> caret = controller.caretRect();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->width(), 1.0);
    const QRectF fifth = e.view().layoutBridge()->boundingRect({4, 1});
    EXPECT_NEAR(caret->x(), fifth.right() + e.view().viewport()->x(), 0.01);

    using Cell = MarkdownEditorController::TableCell;
    EXPECT_EQ(Cell({1, 0}).address(), QStringLiteral("A1"));
    EXPECT_EQ(Cell({3, 27}).address(), QStringLiteral("AB3"));
    EXPECT_EQ(Cell({12, 26}).address(), QStringLiteral("AA12"));
    EXPECT_FALSE(Cell({0, 3}).address());
}

TEST(EditorViews, ALongLineWithoutSpacesBreaksAnywhere) {
    // Looking for a word boundary before every line of a megabyte data address
    // would take minutes; such a paragraph breaks anywhere, others at words.
    const QString data = QStringLiteral("![chart](data:image/png;base64,") + QString(20000, u'Q') + u')';
    BoundEditor e(QStringLiteral("some words here\n") + data);
    e.view().markdownLayout().ensureLayout(1e9);
    const QTextDocument* document = e.view().document();
    EXPECT_EQ(document->findBlockByNumber(0).layout()->textOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(document->findBlockByNumber(1).layout()->textOption().wrapMode(), QTextOption::WrapAnywhere);
}

// A line too long to style in the time of a key is shown plain and whole: one run
// of attributes over it (none hidden), laid out to its last character, and what
// is typed into it is saved exactly; the short lines around it are styled.
TEST(EditorViews, ALineTooLongToStyleShowsWholeAndPlainAndSavesWhatIsTyped) {
    QString longLine;
    while (longLine.size() < 60000)
        longLine += QStringLiteral("word *em* and [l](u) with `code` ");
    const QString before = QStringLiteral("# Title *em*\n\n");
    const QString text = before + longLine + QStringLiteral("\n\nAfter *em*\n");
    BoundEditor e(text);
    const qsizetype at = before.size() + longLine.size() / 2;
    e.caret(at);
    QTest::keyClicks(&e.view(), QStringLiteral("typed words "));
    QElapsedTimer timer;
    timer.start();
    while ((e.coordinator().isRestylingLater() || !e.view().markdownLayout().isFullyLaidOut()) &&
           timer.elapsed() < 60000)
        QApplication::processEvents();
    e.settle();
    QString expected = text;
    expected.insert(at, QStringLiteral("typed words "));
    EXPECT_EQ(e.bound, expected);
    ASSERT_EQ(e.view().string(), expected);

    const TextRange line{before.size(), longLine.size() + 12};
    const MarkdownTextStorage& storage = e.view().markdownLayout().textStorage();
    EXPECT_EQ(storage.runs(line).size(), 1) << "the long line is styled";
    const TextAttributes& plain = storage.attributes(at);
    EXPECT_FALSE(plain.foregroundColor && *plain.foregroundColor == MarkdownColor::clearColor());
    EXPECT_GT(storage.runs({0, before.size()}).size(), 1) << "the heading is not styled";

    e.view().markdownLayout().ensureLayout(1e9);
    const QTextBlock block = e.view().document()->findBlock(int(line.location));
    ASSERT_EQ(block.length() - 1, line.length);
    const QTextLayout* layout = block.layout();
    ASSERT_GT(layout->lineCount(), 1);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    EXPECT_EQ(last.textStart() + last.textLength(), line.length) << "not laid out to its end";
}

// A key in a line of a paragraph too long to parse whole restyles the lines around
// it, not the paragraph (nor what shows of it), and leaves nothing of it for
// later; the line's links are styled as ever.
TEST(EditorViews, AKeyInALongParagraphRestylesItsLinesNotTheParagraph) {
    QString text = QStringLiteral("Intro\n\n");
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("[l%1](u%1)\n").arg(i);
    text += QStringLiteral("\nAfter\n");
    BoundEditor e(text);
    const qsizetype at = text.indexOf(QStringLiteral("[l10000]")) + 3;
    e.caret(at);
    e.view().scrollRangeToVisible({at, 0});
    QElapsedTimer timer;
    timer.start();
    while (e.coordinator().isRestylingLater() && timer.elapsed() < 60000)
        QApplication::processEvents();
    e.settle();
    for (const QString& key : {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}) {
        QTest::keyClicks(&e.view(), key);
        qsizetype styled = 0;
        for (const TextRange& range : e.coordinator().lastStyledRanges())
            styled += range.length;
        EXPECT_LT(styled, 200) << "a key restyled " << styled << " characters";
        EXPECT_TRUE(e.coordinator().pendingStyling().isEmpty());
    }
    e.settle();
    QString expected = text;
    expected.insert(at, QStringLiteral("xyz"));
    EXPECT_EQ(e.bound, expected);
    // The line typed into is styled, its link apart from its markers.
    const TextRange line = scrivlet::text::lineRange(e.view().string(), {at, 0});
    EXPECT_GT(e.view().markdownLayout().textStorage().runs(line).size(), 2);
}

TEST(EditorViews, CaretAfterAFinalLineFeedStandsOnTheEmptyLastLine) {
    BoundEditor e(QStringLiteral("abc\n"));
    e.caret(3);
    const QRect onText = e.view().cursorRect();
    e.caret(4);
    const QRect onEmptyLine = e.view().cursorRect();
    EXPECT_GE(onEmptyLine.top(), onText.bottom());
    EXPECT_EQ(onEmptyLine.left(), e.view().cursorRect(QTextCursor(e.view().document())).left());
}

TEST(EditorViews, ASelectionHidesTheCaret) {
    BoundEditor e(QStringLiteral("some text"));
    e.caret(2);
    EXPECT_TRUE(e.view().caretShouldShow());
    EXPECT_EQ(e.view().cursorWidth(), 1);
    e.view().setSelectedRange({2, 3});
    EXPECT_FALSE(e.view().caretShouldShow());
    EXPECT_EQ(e.view().cursorWidth(), 0);
    e.caret(9);
    EXPECT_EQ(e.view().cursorWidth(), 1);
}

// The caret the layout paints at the view's caret, on white: dark pixels in the
// column where the view puts it (an empty line, so nothing else is drawn there).
int paintedCaretPixels(BoundEditor& e) {
    NativeTextView& view = e.view();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = int(view.textCursor().position());
    context.clip = QRectF(image.rect());
    view.document()->documentLayout()->draw(&painter, context);
    painter.end();
    const QRect rect = view.cursorRect();
    int painted = 0;
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y) {
        for (int x = std::max(0, rect.left() - 1); x <= std::min(image.width() - 1, rect.left() + 1); ++x)
            painted += QColor(image.pixel(x, y)).lightness() < 128 ? 1 : 0;
    }
    return painted;
}

TEST(EditorViews, TheCaretIsPaintedOnlyWhereItShows) {
    BoundEditor e(QStringLiteral("ab\n\n\ncd"));
    e.caret(3);
    EXPECT_GT(paintedCaretPixels(e), 5);
    e.view().setSelectedRange({3, 1});  // a selection hides it
    EXPECT_EQ(paintedCaretPixels(e), 0);
    e.caret(3);
    MarkdownEditorParams readOnly = e.params();
    readOnly.isEditable = false;
    e.widget->update(readOnly);
    EXPECT_FALSE(e.view().caretShouldShow());
    EXPECT_EQ(paintedCaretPixels(e), 0);
}

TEST(EditorController, PresentationEditsOfTheTargetAtTheCaret) {
    MarkdownEditorController detached;
    EXPECT_FALSE(detached.setImageSize(MarkdownAttributes::Size::small));
    EXPECT_FALSE(detached.attributeTarget());

    MarkdownEditorController controller;
    MarkdownEditorParams params;
    params.controller = &controller;
    BoundEditor e(QStringLiteral("![a](b.png) and [c](https://example.com)"), params);
    e.caret(3);
    ASSERT_TRUE(controller.attributeTarget());
    EXPECT_EQ(controller.attributeTarget()->kind, MarkdownAttributeTarget::Kind::image);
    ASSERT_TRUE(controller.setImageSize(MarkdownAttributes::Size::small));
    EXPECT_EQ(e.view().undoActionName(), QStringLiteral("Change Size"));
    const QString sized = e.view().string();
    EXPECT_NE(sized, QStringLiteral("![a](b.png) and [c](https://example.com)"));

    const qsizetype link = sized.indexOf(u"[c]") + 1;
    e.caret(link);
    EXPECT_FALSE(controller.setLinkCardSize(MarkdownAttributes::Size::large));  // not a card
    EXPECT_EQ(e.view().string(), sized);
    ASSERT_TRUE(controller.setLinkPreview(true));
    EXPECT_EQ(e.view().undoActionName(), QStringLiteral("Show as Preview Card"));
    e.caret(e.view().string().indexOf(u"[c]") + 1);
    EXPECT_TRUE(controller.setLinkCardSize(MarkdownAttributes::Size::large));
    e.view().undo();
    e.view().undo();
    e.view().undo();
    EXPECT_EQ(e.view().string(), QStringLiteral("![a](b.png) and [c](https://example.com)"));
}

// End on a line that wraps at a space stands after the space, at the end of
// that line (not before the space, nor at the next line's start): what is
// typed then follows the line's last word and its space, Shift+End takes the
// space along, Home goes back to the line's start and Down to the next line.
TEST(EditorViews, EndOnAWrappedLineStandsAfterTheSpaceAtTheLinesEnd) {
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    BoundEditor e(words.trimmed() + QStringLiteral("\n\nnext"));
    NativeTextView& view = e.view();
    view.markdownLayout().ensureLayout(1e9);
    const QTextBlock block = view.document()->firstBlock();
    ASSERT_GE(block.layout()->lineCount(), 2);
    const QTextLine first = block.layout()->lineAt(0);
    const qsizetype wrap = first.textStart() + first.textLength();
    ASSERT_EQ(view.string()[wrap - 1], u' ');

    e.caret(3);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.selectedRange(), (TextRange{wrap, 0}));
    QTextCursor start(view.document());
    const QRect firstLine = view.cursorRect(start);
    const QRect shown = view.shownCaretRect();
    EXPECT_EQ(shown.top(), firstLine.top()) << "the caret shows on the next line";
    EXPECT_GT(shown.left(), view.cursorRect(QTextCursor(view.document()->findBlock(0))).left());
    QTextCursor beforeSpace(view.document());
    beforeSpace.setPosition(int(wrap - 1));
    EXPECT_GT(shown.left(), view.cursorRect(beforeSpace).left()) << "the caret shows before the space";
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.selectedRange(), (TextRange{wrap, 0})) << "a second End";
    QTest::keyClick(&view, Qt::Key_Down);
    const QTextLine second = block.layout()->lineAt(1);
    EXPECT_GT(view.selectedRange().location, second.textStart()) << "Down went from the next line";
    EXPECT_LE(view.selectedRange().location, second.textStart() + second.textLength());
    e.caret(3);
    QTest::keyClick(&view, Qt::Key_End);

    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 0}));
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, wrap}));
    e.caret(5);
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClicks(&view, QStringLiteral("X"));
    EXPECT_EQ(view.string().mid(wrap - 2, 3), view.string().mid(wrap - 2, 2) + u'X');
    EXPECT_EQ(view.string()[wrap - 1], u' ') << "typed before the space";
}
