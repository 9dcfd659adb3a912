// Every road by which the editor's text changes besides a typed key: a named
// replacement from the controller, a write into the host's binding, paste, drop,
// undo and redo, the line kills of the X11 key scheme and an edit made on the
// document behind the view's back. After each, the styling is exactly what a
// whole-document restyle of the new text gives, and the binding holds the text.

#include "RestyleComparison.h"

#include "ScrivletCore/Views/MarkdownEditorController.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// Two display formulas, a code span, an unclosed emphasis, a list and a fence:
// edits to one of them change the look of lines beyond the edited one (without
// the first formula's opening line, the lines between the two are the formula).
const QString document = QStringLiteral(
    "# Title with *em*\n"
    "\n"
    "Some text with a *star and `code` spans\n"
    "and a second line of it.\n"
    "\n"
    "$$\n"
    "x = 1\n"
    "$$\n"
    "Between\n"
    "$$\n"
    "y = 2\n"
    "$$\n"
    "- item **bold**\n"
    "- [ ] task\n"
    "\n"
    "```python\n"
    "def f(): return 1\n"
    "```\n"
    "\n"
    "Last line with [link](http://x.y)\n");

struct Change {
    const char* name;
    TextRange range;
    QString replacement;
};

qsizetype at(const QString& needle) { return document.indexOf(needle); }

QList<Change> changes() {
    return {
        {"closes the emphasis", {at(QStringLiteral(" and `code`")), 0}, QStringLiteral("*")},
        {"removes the formula's opening line", {at(QStringLiteral("$$\nx")), 3}, {}},
        {"makes a heading", {at(QStringLiteral("Last line")), 0}, QStringLiteral("## ")},
        {"opens a code span", {at(QStringLiteral("`code`")), 1}, {}},
        {"splits the formula into paragraphs", {at(QStringLiteral("x = 1")), 5}, QStringLiteral("a\n\nb")},
        {"opens a fence", {at(QStringLiteral("Between")), 0}, QStringLiteral("```\n")},
    };
}

enum class Road { controllerReplace, controllerInsert, bindingWrite, paste, drop, undo, undoBeforeWrite, redo,
                  behindTheBack };

const char* nameOf(Road road) {
    switch (road) {
    case Road::controllerReplace: return "controller replace";
    case Road::controllerInsert: return "controller insert";
    case Road::bindingWrite: return "binding write";
    case Road::paste: return "paste";
    case Road::drop: return "drop";
    case Road::undo: return "undo";
    case Road::undoBeforeWrite: return "undo before the binding write";
    case Road::redo: return "redo";
    case Road::behindTheBack: return "edit behind the view's back";
    }
    return "";
}

// The editor on `document` with a controller, the caret parked at the end.
struct RoadEditor {
    MarkdownEditorController controller;
    MarkdownEditorConfiguration configuration;
    Editor editor;

    explicit RoadEditor(RenderingMode mode)
        : configuration(configurationWithProviders(mode)), editor(configuration, &controller) {
        editor.setMarkdown(document);
        view().setFocus();
        view().setSelectedRange({document.size(), 0});
        settle();
    }
    NativeTextView& view() { return editor.view(); }
    void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // The styling equals a whole-document restyle and the binding holds the text.
    void expectInStep(const std::string& what) {
        settle();
        std::string detail;
        EXPECT_EQ(firstDifference(editor, &detail), -1) << what << "\n" << detail << "\ntext:\n"
                                                        << visible(view().string());
        EXPECT_EQ(editor.bound, view().bindingText()) << what;
        EXPECT_EQ(editor.coordinator().lastSyncedText, view().bindingText()) << what;
    }
};

void drop(NativeTextView& view, qsizetype location, const QString& text) {
    view.setSelectedRange({location, 0});
    const QPoint point = view.cursorRect().center();
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDropEvent event(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

// Makes `change` by `road`; false when the road cannot make it (a drop replaces
// nothing, a paste inserts something).
bool make(RoadEditor& e, Road road, const Change& change) {
    NativeTextView& view = e.view();
    const TextRange range = change.range;
    QString edited = document;
    edited.replace(range.location, range.length, change.replacement);
    switch (road) {
    case Road::controllerReplace:
        e.controller.replace(range, change.replacement, QStringLiteral("Edit"));
        break;
    case Road::controllerInsert:
        view.setSelectedRange(range);
        e.settle();
        e.controller.insertText(change.replacement, QStringLiteral("Edit"));
        break;
    case Road::bindingWrite:
        e.editor.bound = edited;
        e.editor.widget->update(e.editor.params(e.configuration, &e.controller));
        break;
    case Road::paste:
        if (change.replacement.isEmpty())
            return false;
        view.setSelectedRange(range);
        QApplication::clipboard()->setText(change.replacement);
        QTest::keySequence(&view, QKeySequence::Paste);
        break;
    case Road::drop:
        if (range.length > 0)
            return false;
        drop(view, range.location, change.replacement);
        break;
    case Road::undo:
    case Road::undoBeforeWrite:
    case Road::redo:
        // The inverse change, made by taking a typed one back: the text before the
        // step is the document with the change.
        e.editor.setMarkdown(edited);
        e.settle();
        view.setSelectedRange({range.location, change.replacement.size()});
        EXPECT_TRUE(view.applyUserEdit({range.location, change.replacement.size()}, document.mid(range.location, range.length)));
        if (road != Road::undoBeforeWrite)
            e.settle();
        view.undo();
        if (road == Road::redo) {
            e.settle();
            view.redo();
            edited = document;
        }
        EXPECT_EQ(visible(view.string()), visible(edited)) << nameOf(road);
        return true;
    case Road::behindTheBack: {
        QTextCursor cursor(view.document());
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        cursor.insertText(change.replacement);
        break;
    }
    }
    // A paste cleans the pasted text up first: its own tests say how.
    if (road != Road::paste) {
        EXPECT_EQ(visible(view.string()), visible(edited)) << nameOf(road);
    }
    return true;
}

}  // namespace

TEST(EditRoads, EveryRoadLeavesTheStylingOfAWholeDocumentRestyleAndWritesTheBinding) {
    for (const RenderingMode mode : {RenderingMode::formatted, RenderingMode::source}) {
        for (const Road road : {Road::controllerReplace, Road::controllerInsert, Road::bindingWrite, Road::paste,
                                Road::drop, Road::undo, Road::undoBeforeWrite, Road::redo, Road::behindTheBack}) {
            for (const Change& change : changes()) {
                RoadEditor e(mode);
                const std::string what = std::string(nameOf(road)) + " " + change.name +
                                         (mode == RenderingMode::source ? " (source)" : "");
                e.expectInStep("before: " + what);
                if (make(e, road, change))
                    e.expectInStep(what);
            }
        }
    }
}

// Ctrl+K kills to the end of the line, Ctrl+U the whole line with the break before
// it: keys of the X11 scheme, so this runs under Xvfb.
TEST(EditRoads, LineKillsAreEditsOfTheLoop) {
    QKeyEvent probe(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    if (!probe.matches(QKeySequence::DeleteEndOfLine)) {
        ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb")) << "X11 keys kill lines with Ctrl+K";
        GTEST_SKIP() << "Ctrl+K is no line kill in this platform's key scheme";
    }
    struct Kill {
        const char* name;
        qsizetype caret;
        Qt::Key key;
        QString expected;
    };
    const auto without = [](qsizetype location, qsizetype length) {
        QString text = document;
        return text.remove(location, length);
    };
    const qsizetype opener = at(QStringLiteral("$$\nx"));
    const qsizetype rest = at(QStringLiteral(" and `code`"));
    const qsizetype fence = at(QStringLiteral("```python"));
    const QList<Kill> kills = {
        {"kill the formula's opening marker", opener, Qt::Key_K, without(opener, 2)},
        {"kill the rest of a line with a code span", rest, Qt::Key_K, without(rest, at(QStringLiteral("\nand a")) - rest)},
        {"kill the formula's opening line", opener + 1, Qt::Key_U, without(opener - 1, 3)},
        {"kill the fence's opening line", fence, Qt::Key_U, without(fence - 1, 10)},
    };
    for (const RenderingMode mode : {RenderingMode::formatted, RenderingMode::source}) {
        for (const Kill& kill : kills) {
            RoadEditor e(mode);
            e.view().setSelectedRange({kill.caret, 0});
            e.settle();
            QTest::keyClick(&e.view(), kill.key, Qt::ControlModifier);
            EXPECT_EQ(visible(e.view().string()), visible(kill.expected)) << kill.name;
            e.expectInStep(kill.name);
            const int steps = e.view().document()->availableUndoSteps();
            e.view().undo();
            EXPECT_EQ(visible(e.view().string()), visible(document)) << kill.name;
            EXPECT_LT(e.view().document()->availableUndoSteps(), steps) << kill.name;
            e.expectInStep(std::string("undo of ") + kill.name);
        }
    }
}
