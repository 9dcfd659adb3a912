/*
 * Drives the editor panel of a tab and its Markdown host with real key, clipboard and drop events,
 * and compares three places the text lives: what the editor shows, what the EditorBuffer holds and
 * what bytes are on disk. A typical test writes a file, registers a tab for it in the in-memory
 * workspace, builds a panel from the tab's id and waits for the buffer to load before it touches
 * the editor. Keys typed into the plain editor are checked in the buffer at once, while the
 * Markdown editor's typing is waited for. Later tests leave out the panel and give a
 * MarkdownEditorView its buffer directly, to watch which links open, which ask first and how drops
 * are answered. The last part adds a timer that measures how long the main thread is held while
 * gigabytes are copied.
 */
#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "OrvelBramil/WorkspaceTabs/Views/EditorTextBinding.h"
#include "OrvelBramil/WorkspaceTabs/Views/SourceEditor.h"
#include "QtPrinters.h"
#include "RawFileNames.h"
#include "TestEnvironment.h"

#include <QMimeData>
#include <QTimer>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

namespace orvel {
namespace {

// Gives the tests of this program a fresh folder and workspace apiece. A tab has to be in the
// workspace before a panel is built, since the panel gets only the tab's id and looks the rest up
// there.
class EditorPanelTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without a
    // folder to write in.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ensureAppSupportDirectories();
    }

    // Writes the bytes exactly as given, marks and line ends included, and registers a tab for
    // them. The QFile closes when the function returns, so the bytes are on disk before a caller
    // builds a panel. The open is checked with EXPECT because ASSERT can't be used in a function
    // that returns a value.
    TabRecord addFileTab(const QString& name, const QByteArray& bytes, bool prefersMarkdown = false) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        TabRecord tab;
        tab.id = QUuid::createUuid();
        tab.kind = TabKind::Editor;
        tab.title = name;
        tab.filePath = path;
        tab.prefersMarkdown = prefersMarkdown;
        workspace.addTab(tab);
        return tab;
    }

    // Waits up to 30 seconds for the panel's buffer to load. A refused file counts as loaded too,
    // so callers can wait here and then look for the error content.
    static void waitForContent(EditorPanel& panel) {
        ASSERT_NE(panel.buffer(), nullptr);
        // Checked first because a buffer that is loaded already may not emit the signal again, and
        // the wait would then run its full time and fail.
        if (panel.buffer()->isLoaded())
            return;
        QSignalSpy spy(panel.buffer(), &EditorBuffer::loadedChanged);
        ASSERT_TRUE(spy.wait(30'000));
    }

    // Whether the buffer comes to hold `text`: the editors write typed text into it a turn later.
    static bool textReaches(EditorBuffer* buffer, const QString& text) {
        // Runs the event loop while polling, for up to 5 seconds. Callers often repeat the
        // comparison with EXPECT_EQ afterwards, because a false result here can't show how the two
        // texts differ.
        return orvel::test::waitFor([&] { return buffer->text() == text; }, 5000);
    }

    // The plain editor that edits the panel's text.
    static BoundTextEdit* textEditor(EditorPanel& panel) { return qobject_cast<SourceEditor*>(panel.contentWidget()); }

    // textCursor() returns a copy, so moving it changes nothing in the editor until it is set
    // back. Positions count the editor's characters, in which a \r\n of the file is one block
    // break.
    static void placeCursor(BoundTextEdit* editor, int position) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    }

    // What the host answers a drop with, once it has.
    static std::optional<QString> dropOn(MarkdownEditorView& host, const QList<scrivlet::DroppedFile>& files) {
        // The outer optional says whether an answer came, the inner one whether it held links. The
        // pointer is shared with the callback so that an answer arriving after the wait has given
        // up still has somewhere to be written.
        const auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        host.handleDrop(files, [answer](const std::optional<QString>& links) { *answer = links; });
        EXPECT_TRUE(test::waitFor([&] { return answer->has_value(); }, 30'000));
        // No answer and an answer without links both come back as nullopt; the EXPECT above tells
        // them apart.
        return answer->value_or(std::nullopt);
    }

    // The marker text keeps a file that can't be opened from looking like an empty one in a
    // comparison.
    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Declared before the workspace, so it is destroyed after it: the folder is removed only once
    // the workspace is gone.
    QTemporaryDir dir;
    InMemoryTabWorkspace workspace;
};

TEST_F(EditorPanelTest, TypingAndSavingKeepTheFilesOwnCharactersInThePlainEditor) {
    // The UTF-8 byte-order mark. It is expected in the file before and after, but not in the
    // buffer's text.
    const QByteArray bom("\xEF\xBB\xBF");
    // Holds what a Qt text document would flatten: toPlainText() turns U+2029 and U+2028 into \n
    // and a no-break space into a plain one, and it has one kind of block break for \r\n, \r and
    // U+2029 alike.
    const QString body = QStringLiteral("one\r\ntwo\r\nthree\u00A0four\u2028five\u2029six\rseven");
    for (const char* name : {"plain.txt"}) {
        SCOPED_TRACE(name);
        const TabRecord tab = addFileTab(QString::fromLatin1(name), bom + body.toUtf8());
        EditorPanel panel(tab.id, &workspace);
        panel.show();
        waitForContent(panel);
        BoundTextEdit* editor = textEditor(panel);
        ASSERT_NE(editor, nullptr);
        EditorBuffer* buffer = panel.buffer();

        // A keystroke, and a break that takes the file's first line end.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("!"));
        QTest::keyClick(editor, Qt::Key_Return);
        // A Qt text edit normally answers Shift+Return with U+2028. Here it has to give the same
        // line end as Return, and the file's first one is \r\n, so two of those are expected
        // between the "!" and the "x".
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor, QStringLiteral("x"));
        EXPECT_EQ(buffer->text(), body + QStringLiteral("!\r\n\r\nx"));

        // A removed U+2029 comes back as itself with Undo.
        placeCursor(editor, editor->document()->findBlockByNumber(3).position());
        // The caret stands before "six". The two \r\n and the U+2029 end blocks 0 to 2, while
        // U+2028 stays inside block 2, so block 3 begins right after the U+2029 and Backspace
        // takes exactly that character.
        QTest::keyClick(editor, Qt::Key_Backspace);
        EXPECT_EQ(buffer->text(), QString(body).remove(QChar(0x2029)) + QStringLiteral("!\r\n\r\nx"));
        // The editor's own document sees only a block break come back, so this holds only if what
        // kind of break it was is remembered beside it.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(buffer->text(), body + QStringLiteral("!\r\n\r\nx"));

        // Copying gives the file's characters, not the editor's.
        editor->selectAll();
        editor->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), buffer->text());

        // save() returns nullopt when it succeeds and a reason when it doesn't.
        EXPECT_EQ(buffer->save(), std::nullopt);
        EXPECT_EQ(fileBytes(*tab.filePath), bom + (body + QStringLiteral("!\r\n\r\nx")).toUtf8());
    }
}

// The same characters and steps as in the plain editor, but through the Markdown host, whose typed
// text reaches the buffer a turn later. The checks after typing and after Backspace therefore wait
// with textReaches first.
TEST_F(EditorPanelTest, TheLiveMarkdownEditorKeepsTheFilesOwnCharacters) {
    const QByteArray bom("\xEF\xBB\xBF");
    const QString body = QStringLiteral("one\r\ntwo\r\nthree\u00A0four\u2028five\u2029six\rseven");
    const TabRecord tab = addFileTab(QStringLiteral("marked.md"), bom + body.toUtf8());
    EditorPanel panel(tab.id, &workspace);
    panel.show();
    waitForContent(panel);
    // The cast doubles as the check that a .md file got the Markdown host; a plain editor would
    // give null here.
    auto* host = qobject_cast<MarkdownEditorView*>(panel.contentWidget());
    ASSERT_NE(host, nullptr);
    scrivlet::NativeTextView* editor = host->editor()->textView();
    EditorBuffer* buffer = panel.buffer();

    // A keystroke, and breaks that take the file's first line end.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("!"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("x"));
    EXPECT_TRUE(textReaches(buffer, body + QStringLiteral("!\r\n\r\nx"))) << "the typed text";
    EXPECT_EQ(buffer->text(), body + QStringLiteral("!\r\n\r\nx"));

    // A removed U+2029 comes back as itself with Undo.
    editor->setSelectedRange({editor->document()->findBlockByNumber(3).position(), 0});
    // Block 3 is "six" here as well, so this deletes the U+2029 before it.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_TRUE(textReaches(buffer, QString(body).remove(QChar(0x2029)) + QStringLiteral("!\r\n\r\nx")))
        << "the removed break";
    EXPECT_EQ(buffer->text(), QString(body).remove(QChar(0x2029)) + QStringLiteral("!\r\n\r\nx"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    // Compared without a wait, unlike the typing: the undone text has to be in the buffer as soon
    // as the key has been handled.
    EXPECT_EQ(buffer->text(), body + QStringLiteral("!\r\n\r\nx"));

    // Copying gives the file's characters, not the editor's.
    editor->selectAll();
    editor->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), buffer->text());

    EXPECT_EQ(buffer->save(), std::nullopt);
    EXPECT_EQ(fileBytes(*tab.filePath), bom + (body + QStringLiteral("!\r\n\r\nx")).toUtf8());
}

// A long line is laid out slowly as one block, so the editor cuts it into blocks of at most
// chunkLength characters. The test checks that those cuts show in none of the places where text
// leaves the editor: typing, deleting, copying, pasting and undoing.
TEST_F(EditorPanelTest, AMegabyteLineIsShownInShortBlocksAndEditedAsOneLine) {
    // A Base64 image in Markdown: one line of nearly a megabyte.
    QByteArray line = "![chart](data:image/png;base64,";
    // The line has to be longer than 100 chunks, since the test edits at block 100. A chunkLength
    // near 10,000 would leave no such block, and the caret would land elsewhere.
    while (line.size() < 999'000)
        line += "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg";
    line += ")\n";
    for (const char* name : {"image.txt"}) {
        SCOPED_TRACE(name);
        const TabRecord tab = addFileTab(QString::fromLatin1(name), line);
        EditorPanel panel(tab.id, &workspace);
        panel.resize(700, 500);
        panel.show();
        waitForContent(panel);
        BoundTextEdit* editor = textEditor(panel);
        ASSERT_NE(editor, nullptr);
        EditorBuffer* buffer = panel.buffer();
        const QString original = QString::fromLatin1(line);
        // The text is one line, so without cuts its only long block would be nearly a million
        // characters.
        EXPECT_LE(editor->binding()->longestBlock(), EditorTextBinding::chunkLength);

        // Block 100 begins 100 chunks into the line.
        const int chunk = EditorTextBinding::chunkLength;
        // The line starts the file and its first chunks are full, so the block's editor position
        // is 100 * chunk plus the 100 block breaks before it, while the buffer index is 100 *
        // chunk alone. The next check finds a mapping that counts the cuts as characters.
        placeCursor(editor, editor->document()->findBlockByNumber(100).position());
        QTest::keyClicks(editor, QStringLiteral("Z"));
        EXPECT_EQ(buffer->text(), QString(original).insert(100 * chunk, QLatin1Char('Z')));
        // Backspace at the start of a block deletes a character of the line,
        // not the cut between two blocks.
        placeCursor(editor, editor->document()->findBlockByNumber(50).position());
        QTest::keyClick(editor, Qt::Key_Backspace);
        // The Z lies beyond block 50, so that block still begins at index 50 * chunk, and the
        // character before it is at 50 * chunk - 1. A Backspace that only joined the two blocks
        // would leave the buffer unchanged.
        EXPECT_EQ(buffer->text(), QString(original).insert(100 * chunk, QLatin1Char('Z')).remove(50 * chunk - 1, 1));

        editor->selectAll();
        editor->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), buffer->text()) << "a copy holds the line without cuts";

        // Pasting a long line cuts it too, in the same undo step.
        QGuiApplication::clipboard()->setText(QString(3 * chunk, QLatin1Char('p')));
        // At the start, the pasted text has no line end between it and the old line, so the two
        // become one longer line.
        editor->moveCursor(QTextCursor::Start);
        const QString beforePaste = buffer->text();
        editor->paste();
        // Lets work the paste may have posted run before the buffer and the blocks are looked at.
        QCoreApplication::processEvents();
        EXPECT_EQ(buffer->text(), QString(3 * chunk, QLatin1Char('p')) + beforePaste);
        // The bound is looser than after loading: the last pasted piece may share a block with the
        // old first one, which allows up to two chunks, but never the three of the uncut paste.
        EXPECT_LE(editor->binding()->longestBlock(), 2 * chunk);
        // A single undo has to take back both the paste and the cuts made in it. If the cuts were
        // a step of their own, the pasted text would still be there.
        editor->undo();
        EXPECT_EQ(buffer->text(), beforePaste);
    }
}

// Typing, pasting, deleting, undoing and redoing at random in a text of every
// kind of line end and a long line: after each step the buffer holds exactly
// what the editor shows, and undoing everything gives the file's text back.
TEST_F(EditorPanelTest, RandomEditsKeepTheBufferInStepWithTheEditor) {
    // The 17 extra characters leave the long line with a last piece shorter than a chunk, followed
    // by a \r\n, so edits also meet an uneven cut beside a real line end.
    const QString original = QStringLiteral("one\r\ntwo\rthree\nfour\u2029five\u2028six\u00A0seven\r\n") +
                             QString(3 * EditorTextBinding::chunkLength + 17, QLatin1Char('L')) + QStringLiteral("\r\nend");
    const TabRecord tab = addFileTab(QStringLiteral("mixed.txt"), original.toUtf8());
    EditorPanel panel(tab.id, &workspace);
    panel.show();
    waitForContent(panel);
    BoundTextEdit* editor = textEditor(panel);
    ASSERT_NE(editor, nullptr);
    EditorBuffer* buffer = panel.buffer();
    // The loop below compares the buffer with this same function, so the function must first be
    // shown to give the file's text exactly.
    ASSERT_EQ(editor->binding()->documentText(), original);

    // A fixed seed, so a failure at some step happens at that step again on the next run.
    QRandomGenerator random(1817);
    // Line ends that take one or two characters, a character Qt would flatten, a paste of several
    // lines and one that has to be cut into more than two blocks.
    const QStringList pieces = {QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\u00A0"),
                                QStringLiteral("ab\ncd"), QString(2 * EditorTextBinding::chunkLength + 5, QLatin1Char('p'))};
    int edits = 0;
    for (int step = 0; step < 300; ++step) {
        // characterCount() includes the break that ends the last block, so the last place a caret
        // can stand is one less.
        const int length = editor->document()->characterCount() - 1;
        QTextCursor cursor = editor->textCursor();
        // bounded() excludes its upper limit; with length + 1 the end of the text can be drawn
        // too.
        cursor.setPosition(random.bounded(length + 1));
        // Four of the six values edit and the other two undo or redo, so 300 steps make about 200
        // edits. That is well above the 100 demanded after the loop.
        switch (random.bounded(6)) {
        case 0:
            editor->setTextCursor(cursor);
            QGuiApplication::clipboard()->setText(pieces[random.bounded(int(pieces.size()))]);
            editor->paste();
            ++edits;
            break;
        case 1:
            // Selects 0 to 39 characters, clipped to the end of the text. An empty selection is
            // wanted too: Delete then takes the next character, or nothing at the very end. The
            // selection may begin or end at a cut or a line end.
            cursor.setPosition(std::min(length, cursor.position() + random.bounded(40)), QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
            QTest::keyClick(editor, Qt::Key_Delete);
            ++edits;
            break;
        case 2:
            editor->setTextCursor(cursor);
            QTest::keyClick(editor, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Return);
            ++edits;
            break;
        case 3:
            editor->setTextCursor(cursor);
            QTest::keyClicks(editor, QStringLiteral("t"));
            ++edits;
            break;
        case 4: editor->undo(); break;
        // With nothing to redo this does nothing, which is a step worth checking too.
        default: editor->redo(); break;
        }
        QCoreApplication::processEvents();
        // ASSERT stops at the first step that differs; later ones would only repeat the damage.
        ASSERT_EQ(buffer->text(), editor->binding()->documentText()) << "step " << step;
    }
    // Guards against a change to the draws that leaves hardly any edits, with which the test would
    // prove little.
    ASSERT_GT(edits, 100);
    // Undoing to the bottom of the history must end at the file's text, so neither loading nor
    // cutting the long line may leave a step of its own there.
    while (editor->document()->isUndoAvailable()) {
        editor->undo();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(buffer->text(), original);
}

// Two writers of one file: the save must stop, leave the disk as it is and show the conflict bar,
// until the person chooses to overwrite.
TEST_F(EditorPanelTest, SavingOverAFileChangedOnDiskAsksThePerson) {
    const TabRecord tab = addFileTab(QStringLiteral("shared.txt"), "mine");
    EditorPanel panel(tab.id, &workspace);
    panel.show();
    waitForContent(panel);
    EXPECT_FALSE(panel.conflictBar()->isVisible());
    // The caret of a newly opened editor is at the start, so the buffer becomes "edited mine".
    QTest::keyClicks(textEditor(panel), QStringLiteral("edited "));
    {
        // The inner scope closes the file, so the other writer's text is on disk before the save
        // is tried.
        QFile file(*tab.filePath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and theirs");
    }
    EXPECT_TRUE(panel.buffer()->save().has_value());
    EXPECT_TRUE(panel.conflictBar()->isVisible());
    // The refused save has written nothing, not even a part.
    EXPECT_EQ(fileBytes(*tab.filePath), QByteArray("mine and theirs"));
    panel.saveAnywayButton()->click();
    EXPECT_FALSE(panel.conflictBar()->isVisible());
    // Saving anyway writes the buffer whole. The two versions are not merged, so " and theirs" is
    // gone.
    EXPECT_EQ(fileBytes(*tab.filePath), QByteArray("edited mine"));
}

TEST_F(EditorPanelTest, PlainEditorKeepsTheCaretWhileTypingAndTakesAgentEditsOnce) {
    const TabRecord tab = addFileTab(QStringLiteral("notes.txt"), "hello");
    EditorPanel panel(tab.id, &workspace);
    panel.resize(500, 300);
    panel.show();
    // Checked before the wait: the header comes from the tab's record and needs no loaded text.
    EXPECT_EQ(panel.headerText(), *tab.filePath);
    waitForContent(panel);
    ASSERT_EQ(panel.content(), EditorPanel::Content::Plain);
    auto* editor = qobject_cast<SourceEditor*>(panel.contentWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("hello"));

    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    // Two hyphens and a pair of straight quotes, which must arrive as typed and not as a dash or
    // curly quotes. The five characters go in at 2, so the caret belongs at 7. Reloading the text
    // on a keystroke would throw it elsewhere and empty the undo history.
    QTest::keyClicks(editor, QStringLiteral("--\"x\""));
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("he--\"x\"llo"));
    // Typing leaves the revision at 1, although the text has changed.
    EXPECT_EQ(panel.buffer()->revision(), 1);
    EXPECT_EQ(editor->textCursor().position(), 7);
    EXPECT_TRUE(editor->document()->isUndoAvailable());

    // Taken after the typing, so that just the agent's edit is counted from here. If the editor
    // took its own update for typing and wrote it back, the count would rise by 2.
    const qint64 generation = panel.buffer()->editGeneration();
    panel.buffer()->updateText(QStringLiteral("from the agent"), true);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("from the agent"));
    EXPECT_EQ(panel.buffer()->editGeneration(), generation + 1) << "the agent's text came back as an edit";
}

TEST_F(EditorPanelTest, AnAgentEditIsOneUndoStepOfThePlainEditorWhateverTheLineEnds) {
    const QString longLine(3 * EditorTextBinding::chunkLength, QLatin1Char('l'));
    // One replacement by the agent: the text before it and the text after it.
    struct Case {
        const char* name;
        QString typed;  // what the person's buffer holds
        QString agent;  // what the agent replaces it with
    };
    // The cases put the edges of the change in awkward places. In "inside a line end" an x splits
    // the \r from its \n. In "inside a surrogate pair" both characters begin with the unit D83D
    // and differ only in the second, DE00 against DE01, so a comparison unit by unit would cut the
    // pair. "a long line" turns a line end into the middle of a line, and "everything" leaves no
    // text at all.
    const Case cases[] = {
        {"one word", QStringLiteral("the person typed this"), QStringLiteral("the agent typed this")},
        {"mixed line ends", QStringLiteral("a\r\nb\nc\rd"), QStringLiteral("a\r\nB\r\nb\nc\u2029d\n")},
        {"inside a line end", QStringLiteral("a\r\nb"), QStringLiteral("a\rx\nb")},
        {"inside a surrogate pair", QStringLiteral("x\U0001F600y"), QStringLiteral("x\U0001F601y")},
        {"a long line", longLine + QStringLiteral("\nend"), longLine + QStringLiteral("!") + longLine},
        {"everything", QStringLiteral("old"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file's "x" only gets the panel to load; the case's own text replaces it below.
        const TabRecord tab = addFileTab(QStringLiteral("%1.txt").arg(QString::fromLatin1(c.name)), "x");
        EditorPanel panel(tab.id, &workspace);
        panel.show();
        waitForContent(panel);
        auto* editor = qobject_cast<SourceEditor*>(panel.contentWidget());
        ASSERT_NE(editor, nullptr);
        // The person's text, shown with no history before it.
        panel.buffer()->updateText(c.typed, false);
        // Puts the buffer's text into the editor afresh, so that the history is empty and the
        // single undo below can lead only to c.typed.
        editor->binding()->load();
        ASSERT_EQ(editor->binding()->documentText(), c.typed);

        const qint64 generation = panel.buffer()->editGeneration();
        panel.buffer()->updateText(c.agent, true);
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.buffer()->text(), c.agent);
        EXPECT_EQ(editor->binding()->documentText(), c.agent);
        // The text alone would not show an echo, since writing the same text back leaves it equal.
        // The count does.
        EXPECT_EQ(panel.buffer()->editGeneration(), generation + 1) << "the agent's text came back as an edit";
        EXPECT_TRUE(editor->document()->isUndoAvailable()) << "the agent's edit was loaded, not made an edit";

        editor->undo();
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.buffer()->text(), c.typed) << "one undo step takes the agent's edit back";
        editor->redo();
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.buffer()->text(), c.agent);
    }
}

// The files have the same content, so the choice of editor can only come from the extension, or,
// for the last one, from the tab's prefersMarkdown.
TEST_F(EditorPanelTest, MarkdownExtensionsAlwaysUseTheMarkdownHost) {
    for (const char* name : {"a.md", "b.markdown", "c.mdown", "d.txt"}) {
        SCOPED_TRACE(name);
        const TabRecord tab = addFileTab(QString::fromLatin1(name), "# Title");
        EditorPanel panel(tab.id, &workspace);
        panel.show();
        waitForContent(panel);
        const bool markdown = QString::fromLatin1(name) != QLatin1String("d.txt");
        EXPECT_EQ(panel.content(), markdown ? EditorPanel::Content::Markdown : EditorPanel::Content::Plain);
    }
    const TabRecord preferred = addFileTab(QStringLiteral("e.txt"), "x", true);
    EditorPanel panel(preferred.id, &workspace);
    panel.show();
    waitForContent(panel);
    EXPECT_EQ(panel.content(), EditorPanel::Content::Markdown);
}

TEST_F(EditorPanelTest, RefusedFilesShowTheirSentenceAndUntitledTabsSayUntitled) {
    // The length is given because the constructor would otherwise stop at the zero byte and make
    // this the text file "a".
    const TabRecord binary = addFileTab(QStringLiteral("bin.txt"), QByteArray("a\0b", 3));
    EditorPanel panel(binary.id, &workspace);
    panel.show();
    waitForContent(panel);
    EXPECT_EQ(panel.content(), EditorPanel::Content::Error);

    // An untitled tab has no path and so nothing to read from disk, which is why its panel is
    // checked without waiting for a load.
    TabRecord untitled;
    untitled.id = QUuid::createUuid();
    untitled.kind = TabKind::Editor;
    untitled.isUntitled = true;
    workspace.addTab(untitled);
    EditorPanel untitledPanel(untitled.id, &workspace);
    untitledPanel.show();
    EXPECT_EQ(untitledPanel.headerText(), QStringLiteral("Untitled"));
    EXPECT_EQ(untitledPanel.content(), EditorPanel::Content::Plain);
}

// Follows one Markdown editor through typing, an agent's edit, undo and redo, and then the switch
// to source view.
TEST_F(EditorPanelTest, MarkdownHostRebuildsOnlyWhenItsIdentityChanges) {
    const TabRecord tab = addFileTab(QStringLiteral("doc.md"), "text");
    EditorPanel panel(tab.id, &workspace);
    panel.show();
    waitForContent(panel);
    auto* host = qobject_cast<MarkdownEditorView*>(panel.contentWidget());
    ASSERT_NE(host, nullptr);
    // The number after the tab's id rises with an agent's edit, and the true or false after it
    // follows source mode, as the checks below show.
    EXPECT_EQ(host->editorIdentity(), uuidText(tab.id) + QStringLiteral("-1-false-light"));

    QStringList tooltips;
    for (QToolButton* button : host->toolbarButtons())
        tooltips.push_back(button->toolTip());
    EXPECT_EQ(tooltips, (QStringList{"Bold", "Italic", "Strikethrough", "Inline code", "Heading", "Bullet list",
                                     "Task list", "Quote", "Insert table", "Source view"}));

    // Watched through QPointer: a rebuilt editor may reuse the old address.
    QPointer<scrivlet::MarkdownEditorWidget> editor = host->editor();
    // The caret is at the start, so "more " lands before "text".
    QTest::keyClicks(editor->textView(), QStringLiteral("more "));
    EXPECT_TRUE(textReaches(panel.buffer(), QStringLiteral("more text"))) << "the typed text";
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("more text"));
    EXPECT_FALSE(editor.isNull()) << "typing rebuilt the editor";
    EXPECT_EQ(host->editor(), editor.data());

    // The agent's edit is one undoable edit of the same editor: undo takes it
    // back, into the buffer too, and redo brings it again.
    panel.buffer()->updateText(QStringLiteral("agent"), true);
    EXPECT_FALSE(editor.isNull()) << "the agent's edit rebuilt the editor, and with it the undo history";
    EXPECT_EQ(host->editor()->textView()->string(), QStringLiteral("agent"));
    // The identity has changed here although the widget is still the same one: an agent's edit is
    // taken over in place.
    EXPECT_EQ(host->editorIdentity(), uuidText(tab.id) + QStringLiteral("-2-false-light"));
    EXPECT_EQ(host->editor()->textView()->undoActionName(), QStringLiteral("Agent Edit"));
    host->editor()->textView()->undo();
    EXPECT_EQ(host->editor()->textView()->string(), QStringLiteral("more text"));
    EXPECT_TRUE(textReaches(panel.buffer(), QStringLiteral("more text"))) << "the undo of the agent's edit stayed in the view";
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("more text"));
    host->editor()->textView()->redo();
    EXPECT_TRUE(textReaches(panel.buffer(), QStringLiteral("agent"))) << "the redo of the agent's edit stayed in the view";
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("agent"));

    // The last button switches between formatted and source view. From here on the editor is asked
    // of the host again, because the widget held in the QPointer need not outlive the switch.
    host->toolbarButtons().last()->click();
    EXPECT_TRUE(host->sourceMode());
    EXPECT_EQ(host->toolbarButtons().last()->toolTip(), QStringLiteral("Formatted view"));
    EXPECT_TRUE(host->editorIdentity().endsWith(QStringLiteral("-2-true-light")));

    host->editor()->textView()->selectAll();
    // The first button is Bold. With the whole text selected it puts the marks around it, and the
    // buffer gets them as plain characters.
    host->toolbarButtons().first()->click();
    EXPECT_TRUE(textReaches(panel.buffer(), QStringLiteral("**agent**"))) << "the bold format";
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("**agent**"));
    EXPECT_EQ(host->editor()->textView()->undoActionName(), QStringLiteral("Format"));
}

// Files written elsewhere: the agent's edit of any of them is an undoable edit
// of the same editor, after which the person's own typing is undone too, and
// every line end and mark comes back as the file had it.
TEST_F(EditorPanelTest, TheAgentsEditOfAnyFileIsUndoneStepByStep) {
    // A file as bytes, and the text the agent then puts in the place of what the person has typed.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString agent;  // what the agent writes over the text the person typed into
    };
    // The two cases with marks begin with two of them: the first belongs to the file and stays out
    // of the text, the second remains in the text as U+FEFF. The agent keeps that second mark in
    // one case and drops it in the other, so undo has to bring it back.
    const Case cases[] = {
        {"crlf", "# Notes\r\nfirst\r\nsecond\r\n", QStringLiteral("# Notes\r\nagent\r\nsecond\r\nmore\n")},
        {"paragraph separators", "# Notes\u2029first\u2029second", QStringLiteral("# Notes\u2029agent\u2029second")},
        {"byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF# Notes\nfirst\n", QStringLiteral("\uFEFF# Notes\nagent\n")},
        {"mark taken away", "\xEF\xBB\xBF\xEF\xBB\xBF# Notes\nfirst\n", QStringLiteral("# Notes\nagent\n")},
        {"line feeds", "# Notes\nfirst\nsecond\n", QStringLiteral("# Notes\nagent\nsecond\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TabRecord tab = addFileTab(QStringLiteral("%1.md").arg(QString::fromUtf8(c.name)), c.bytes);
        EditorPanel panel(tab.id, &workspace);
        panel.show();
        waitForContent(panel);
        auto* host = qobject_cast<MarkdownEditorView*>(panel.contentWidget());
        ASSERT_NE(host, nullptr);
        EditorBuffer* buffer = panel.buffer();
        const QString opened = buffer->text();
        QPointer<scrivlet::MarkdownEditorWidget> editor = host->editor();
        scrivlet::NativeTextView* view = editor->textView();
        view->setFocus();
        // An empty selection at 0, which is a caret at the start.
        view->setSelectedRange({0, 0});
        QTest::keyClicks(view, QStringLiteral("X"));
        // bindingText() gives the file's characters, so it can be compared with the buffer,
        // whatever breaks the view uses inside.
        const QString typed = view->bindingText();
        // Uses contains rather than startsWith because a U+FEFF kept in the text may stand before
        // the X.
        ASSERT_TRUE(typed.contains(QStringLiteral("X#")));
        ASSERT_TRUE(textReaches(buffer, typed));

        buffer->updateText(c.agent, true);
        EXPECT_FALSE(editor.isNull()) << "the agent's edit rebuilt the editor, and with it the undo history";
        ASSERT_NE(host->editor(), nullptr);
        view = host->editor()->textView();
        EXPECT_EQ(view->bindingText(), c.agent);
        EXPECT_EQ(view->undoActionName(), QStringLiteral("Agent Edit"));
        // The history holds two steps, the X and the agent's edit above it. The first undo must
        // stop at the typed text and the second at the text as opened.
        view->undo();
        EXPECT_TRUE(textReaches(buffer, typed)) << "the undo of the agent's edit";
        view->undo();
        EXPECT_TRUE(textReaches(buffer, opened)) << "the undo of the person's key";
        view->redo();
        // Two redos without a wait between them: the first brings back the X, the second the
        // agent's text, and only the end is compared.
        view->redo();
        EXPECT_TRUE(textReaches(buffer, c.agent)) << "the agent's edit done again";
    }
}

// Another tab selected and this one again (each selection builds its panel
// anew): the document's undo history is where it was, also after the agent
// edited the document while another tab showed.
TEST_F(EditorPanelTest, TheUndoHistoryOutlivesASwitchToAnotherTab) {
    const TabRecord first = addFileTab(QStringLiteral("first.md"), "first\r\n");
    const TabRecord second = addFileTab(QStringLiteral("second.md"), "second\n");
    // Builds a panel as selecting its tab would. The caller owns it, so the end of the caller's
    // scope destroys the panel together with its editor.
    const auto show = [&](const TabRecord& tab) {
        auto panel = std::make_unique<EditorPanel>(tab.id, &workspace);
        panel->show();
        waitForContent(*panel);
        return panel;
    };
    const auto textView = [](EditorPanel& panel) {
        auto* host = qobject_cast<MarkdownEditorView*>(panel.contentWidget());
        // Null when the panel shows no Markdown host or the host has no editor; most callers check
        // this first.
        return host && host->editor() ? host->editor()->textView() : nullptr;
    };
    // Kept from the first panel and used after that panel is gone, so it relies on the buffer
    // living as long as the workspace's tab does, not as long as a panel.
    EditorBuffer* buffer = nullptr;
    {
        auto panel = show(first);
        buffer = panel->buffer();
        scrivlet::NativeTextView* view = textView(*panel);
        ASSERT_NE(view, nullptr);
        view->setFocus();
        // Position 5 is just after "first" and before its \r\n, so the typed text joins the first
        // line.
        view->setSelectedRange({5, 0});
        QTest::keyClicks(view, QStringLiteral(" typed"));
        // Waits for the typing to reach the buffer before the scope destroys the panel, so that
        // what the next panel shows is settled.
        ASSERT_TRUE(textReaches(buffer, QStringLiteral("first typed\r\n")));
    }
    {
        auto panel = show(second);
        // Gives the second document a step of its own, which must not turn up in the history of
        // the first.
        QTest::keyClicks(textView(*panel), QStringLiteral("!"));
    }
    {
        auto panel = show(first);
        scrivlet::NativeTextView* view = textView(*panel);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->bindingText(), QStringLiteral("first typed\r\n"));
        ASSERT_TRUE(view->canUndo()) << "the history went with the panel";
        view->undo();
        EXPECT_TRUE(textReaches(buffer, QStringLiteral("first\r\n")));
        view->redo();
        EXPECT_TRUE(textReaches(buffer, QStringLiteral("first typed\r\n")));
    }
    {
        auto panel = show(second);
        // The first document has no view at this moment, so the edit has to be recorded in its
        // history without an editor to make it in.
        buffer->updateText(QStringLiteral("agent\r\n"), true);
    }
    auto panel = show(first);
    scrivlet::NativeTextView* view = textView(*panel);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->bindingText(), QStringLiteral("agent\r\n"));
    EXPECT_EQ(view->undoActionName(), QStringLiteral("Agent Edit"));
    // The agent's edit lies above the typing from the first panel: one undo gives "first typed",
    // the next "first".
    view->undo();
    EXPECT_TRUE(textReaches(buffer, QStringLiteral("first typed\r\n")));
    view->undo();
    EXPECT_TRUE(textReaches(buffer, QStringLiteral("first\r\n")));
}

TEST_F(EditorPanelTest, DropsAndLinkClicksOfTheMarkdownHost) {
    const TabRecord tab = addFileTab(QStringLiteral("doc.md"), "text");
    // The buffer is taken from the workspace without a panel. The spy is set up before control
    // returns to the event loop, so the end of the load is not missed.
    EditorBuffer* buffer = workspace.editorBuffer(tab);
    QSignalSpy spy(buffer, &EditorBuffer::loadedChanged);
    ASSERT_TRUE(spy.wait(30'000));
    MarkdownEditorView host(buffer, QUrl::fromLocalFile(*tab.filePath));
    QList<QUrl> opened;
    QList<QUrl> asked;
    // Captured by reference in the confirmer, so setting it to true later changes the answer given
    // to the next link.
    bool agree = false;
    host.setOpener([&](const QUrl& url) { opened.push_back(url); });
    host.setConfirmer([&](const QUrl& url) {
        asked.push_back(url);
        return agree;
    });

    // The spaces around the link are dropped and %20 becomes a space, and the rest is resolved
    // against the document's folder. That file doesn't exist, yet the link opens without a
    // question, because it stays inside the folder.
    host.handleLinkClick(QStringLiteral(" notes/todo%20list.md "));
    host.handleLinkClick(QStringLiteral("https://example.com/"));
    host.handleLinkClick(QStringLiteral("mailto:ann@example.com"));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QDir(dir.path()).filePath("notes/todo list.md")),
                                   QUrl("https://example.com/"), QUrl("mailto:ann@example.com")}));
    EXPECT_TRUE(asked.isEmpty());

    opened.clear();
    // Both lead out of the document's folder, one by a full file URL and one by climbing with
    // "..". The confirmer is asked about each, and with agree still false neither is opened.
    host.handleLinkClick(QStringLiteral("file:///etc/passwd"));
    host.handleLinkClick(QStringLiteral("../../outside.sh"));
    EXPECT_TRUE(opened.isEmpty()) << "opened without asking";
    EXPECT_EQ(asked.size(), 2);
    agree = true;
    host.handleLinkClick(QStringLiteral("file:///etc/hosts"));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("file:///etc/hosts")}));

    const QString source = QDir(dir.path()).filePath(QStringLiteral("notes.pdf"));
    // Opening for writing creates the empty file, and the temporary closes it at the end of the
    // statement.
    QFile(source).open(QIODevice::WriteOnly);
    ASSERT_NE(host.editor(), nullptr);
    EXPECT_EQ(dropOn(host, {scrivlet::DroppedFile(QUrl::fromLocalFile(source))}),
              QStringLiteral("[notes.pdf](_attachments/notes.pdf)"));
    EXPECT_FALSE(host.dropNote().has_value());

    // Without a URL the host has no folder: relative links have nothing to be resolved against,
    // and attachments have nowhere to be stored. A link click then does nothing, and a drop is
    // answered without links and with a note that says why.
    MarkdownEditorView untitled(buffer, std::nullopt);
    untitled.setOpener([&](const QUrl& url) { opened.push_back(url); });
    opened.clear();
    untitled.handleLinkClick(QStringLiteral("notes/todo.md"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(dropOn(untitled, {scrivlet::DroppedFile(QUrl::fromLocalFile(source))}).has_value());
    EXPECT_EQ(untitled.dropNote(), QStringLiteral("Save this Markdown file before dropping attachments."));
}

// A document in a folder whose name is not UTF-8 opens, and its links reach
// the files of their escapes' bytes, at once as any file of the folder does:
// a name that is not UTF-8, and the one beside it that holds U+FFFD itself.
TEST_F(EditorPanelTest, LinksReachFilesWhoseNamesAreNotUtf8ByTheirBytes) {
    // The canonical path, because the opened URLs are compared with it byte for byte and the
    // temporary folder may itself be reached through a link. The byte E9 followed by "t" is not
    // valid UTF-8, so the folder has no exact UTF-8 spelling.
    const QByteArray folder = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath()) + "/\xE9t\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // The last two names are easily confused: decoding caf\xE9 as UTF-8 puts U+FFFD in place of
    // the bad byte, and EF BF BD is U+FFFD itself. A link that went through such a decoding would
    // open the wrong file, which does exist.
    for (const QByteArray& name : {QByteArray("doc.md"), QByteArray("caf\xE9.md"), QByteArray("caf\xEF\xBF\xBD.md")})
        ASSERT_TRUE(test::writeRawFile(folder + '/' + name, "text"));
    TabRecord tab;
    tab.id = QUuid::createUuid();
    tab.kind = TabKind::Editor;
    tab.title = QStringLiteral("doc.md");
    // Turns the raw bytes into the QString form the tab carries; the buffer has to get back to the
    // same bytes to open the file.
    tab.filePath = pathFromSystem(folder + "/doc.md");
    tab.prefersMarkdown = true;
    workspace.addTab(tab);
    EditorBuffer* buffer = workspace.editorBuffer(tab);
    QSignalSpy spy(buffer, &EditorBuffer::loadedChanged);
    ASSERT_TRUE(spy.wait(30'000));
    EXPECT_EQ(buffer->loadError(), std::nullopt);
    EXPECT_EQ(buffer->text(), QStringLiteral("text"));

    MarkdownEditorView host(buffer, QUrl::fromLocalFile(*tab.filePath));
    QList<QUrl> opened;
    QList<QUrl> asked;
    host.setOpener([&](const QUrl& url) { opened.push_back(url); });
    host.setConfirmer([&](const QUrl& url) {
        asked.push_back(url);
        return false;
    });
    // The first link names the byte E9. The second and third are the same name, once as escapes
    // and once as the character, and both must reach the file with U+FFFD in its name.
    host.handleLinkClick(QStringLiteral("caf%E9.md"));
    host.handleLinkClick(QStringLiteral("caf%EF%BF%BD.md"));
    host.handleLinkClick(QStringLiteral("caf\uFFFD.md"));
    EXPECT_TRUE(asked.isEmpty()) << "a file of the document's folder was asked about";
    ASSERT_EQ(opened.size(), 3);
    // The URLs as the desktop's opener reads them.
    const auto bytes = [](const QUrl& url) { return QByteArray::fromPercentEncoding(url.toEncoded().mid(7)); };
    EXPECT_EQ(bytes(opened[0]), folder + "/caf\xE9.md");
    EXPECT_EQ(bytes(opened[1]), folder + "/caf\xEF\xBF\xBD.md");
    EXPECT_EQ(bytes(opened[2]), folder + "/caf\xEF\xBF\xBD.md");
    // Made by raw bytes, so removed by them too.
    test::removeRawTree(folder);
}

// Links resolve as the file system does: a link in the document's folder that
// leads out of it, and a FIFO or a device in it, are no documents of that
// folder and open only when the person agrees.
TEST_F(EditorPanelTest, ALinkLeadingOutOfTheFolderOrToADeviceOpensOnlyWhenThePersonAgrees) {
    const TabRecord tab = addFileTab(QStringLiteral("doc.md"), "text");
    EditorBuffer* buffer = workspace.editorBuffer(tab);
    QSignalSpy spy(buffer, &EditorBuffer::loadedChanged);
    ASSERT_TRUE(spy.wait(30'000));
    // A second temporary folder, which is certain to lie outside the document's own.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QDir folder(dir.path());
    const QString secret = QDir(elsewhere.path()).filePath(QStringLiteral("secret.sh"));
    QFile(secret).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(secret, folder.filePath(QStringLiteral("innocent.md"))));
    // A link to a folder: paths that look as if they were inside go outside after their first
    // part.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder.filePath(QStringLiteral("shelf"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.filePath(QStringLiteral("zero.md"))));
    // Opening a FIFO for reading blocks until something writes to it, so a check that opened the
    // target to learn its kind would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe.md"))).constData(), 0600), 0);
    QFile(folder.filePath(QStringLiteral("plain.md"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("plain.md")), folder.filePath(QStringLiteral("alias.md"))));

    MarkdownEditorView host(buffer, QUrl::fromLocalFile(*tab.filePath));
    QList<QUrl> opened;
    QList<QUrl> asked;
    host.setOpener([&](const QUrl& url) { opened.push_back(url); });
    host.setConfirmer([&](const QUrl& url) {
        asked.push_back(url);
        return false;
    });
    // "shelf/new.md" doesn't exist, but the folder it would be made in is outside, so it has to be
    // asked about as well. The confirmer refuses, so nothing may be opened by the end of the loop.
    for (const char* link : {"innocent.md", "shelf/secret.sh", "shelf/new.md", "zero.md", "pipe.md"}) {
        SCOPED_TRACE(link);
        asked.clear();
        host.handleLinkClick(QString::fromUtf8(link));
        EXPECT_EQ(asked.size(), 1) << "opened without asking";
    }
    EXPECT_TRUE(opened.isEmpty());
    // A link that stays inside, and a file still to be made there, open at once.
    asked.clear();
    host.handleLinkClick(QStringLiteral("alias.md"));
    // Neither the file nor the folder "drafts" exists; the path still counts as inside because the
    // part of it that does exist is.
    host.handleLinkClick(QStringLiteral("drafts/next.md"));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(opened.size(), 2);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Drops local files on the text view as a window system does: enter, move, drop.
void dropFiles(scrivlet::NativeTextView& view, const QList<QUrl>& urls) {
    // Lives only until this function returns, while the copying goes on after that, so the drop's
    // receiver has to take the URLs out of it while it handles the event.
    QMimeData data;
    data.setUrls(urls);
    // cursorRect() is in the viewport's coordinates, and the events go to the viewport, so the
    // point needs no mapping.
    const QPoint point = view.cursorRect().center();
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // A window system delivers a drop only where the move was accepted, so a refusal has to end
    // the drop here.
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
}

// How long the calling thread has been ready to run but waiting for a
// processor, by the scheduler's own count; zero where it keeps none. A loaded
// machine makes a timer's ticks late by that much without the thread being
// held by anything of its own: that time is no part of a gap.
std::chrono::nanoseconds waitedForAProcessor() {
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stats.open(QIODevice::ReadOnly))
        return {};
    // The kernel's line holds the time spent running, the time spent waiting for a processor and a
    // count of turns, with the times in nanoseconds. The second field is the one wanted.
    const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
    return std::chrono::nanoseconds(fields.size() > 1 ? fields[1].toLongLong() : 0);
}

// How long the main thread went between a timer's ticks, less what it spent
// waiting for a processor: the time it was busy or blocked.
class Watchdog {
public:
    // The interval of 5 ms is part of what is measured, so an idle thread also reports about that
    // much. The lambda keeps a pointer to this object, which therefore has to stay where it is;
    // the timer member rules out copying it.
    Watchdog() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    // Both baselines are taken before the timer starts, so the first tick measures from here. Call
    // it on the thread to be watched: its event loop runs the ticks, and the waiting time is read
    // for the calling thread.
    void start() {
        lastTime_ = std::chrono::steady_clock::now();
        lastWait_ = waitedForAProcessor();
        timer_.start();
    }
    // Ticks once more by hand, so that a hold still going on since the last tick is counted.
    void stop() {
        tick();
        timer_.stop();
    }
    std::chrono::nanoseconds longestHold() const { return longest_; }

private:
    void tick() {
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::nanoseconds wait = waitedForAProcessor();
        // If 130 ms have passed since the last tick and the waiting time has grown by 40 ms, the
        // gap counts as 90 ms.
        longest_ = std::max(longest_, std::chrono::nanoseconds(now - lastTime_) - (wait - lastWait_));
        lastTime_ = now;
        lastWait_ = wait;
    }
    QTimer timer_;
    std::chrono::steady_clock::time_point lastTime_;
    std::chrono::nanoseconds lastWait_{0};
    std::chrono::nanoseconds longest_{0};
};

// A file `size` long holding `piece` at each of `at`, holes elsewhere.
void writeSparse(const QString& path, qint64 size, const QByteArray& piece, std::initializer_list<qint64> at) {
    // Closed and written out when the function returns, so the caller can drop or measure the file
    // straight away.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the length without writing, which leaves the whole file a hole on file systems that
    // support them. The pieces then take blocks only where they are written. A piece has to end
    // within the size, or the file would grow.
    ASSERT_TRUE(file.resize(size));
    for (const qint64 offset : at) {
        ASSERT_TRUE(file.seek(offset));
        ASSERT_EQ(file.write(piece), piece.size());
    }
}

// May return fewer bytes than asked for when the file ends sooner, which a comparison with a full
// piece then shows.
QByteArray readAt(const QString& path, qint64 offset, qint64 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return "<unreadable>";
    return file.read(length);
}

// st_blocks counts units of 512 bytes on Linux, whatever the file system's block size. Holes are
// not in it, unlike in the file's length. Gives -1 when the file can't be examined.
qint64 allocatedBytes(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_blocks) * 512 : -1;
}

// A drop of a sparse file of gigabytes, a folder holding another, and a FIFO,
// through the tab's own drop road: the copies run beside the main thread,
// which a watchdog timer finds never held for 100 ms; the sparse
// copies take the blocks their sources take, not their length; the FIFO is
// refused with the reason, and the others are linked.
TEST_F(EditorPanelTest, ADroppedFileNeverHoldsTheWindow) {
    const TabRecord tab = addFileTab(QStringLiteral("doc.md"), "# Notes\n");
    EditorPanel panel(tab.id, &workspace);
    panel.show();
    waitForContent(panel);
    auto* host = qobject_cast<MarkdownEditorView*>(panel.contentWidget());
    ASSERT_NE(host, nullptr);
    scrivlet::NativeTextView* editor = host->editor()->textView();
    editor->setFocus();
    // Puts the caret after "# Notes\n", where the links are to be inserted.
    editor->moveCursor(QTextCursor::End);

    const QDir from(QDir(dir.path()).filePath(QStringLiteral("from")));
    ASSERT_TRUE(QDir().mkpath(from.filePath(QStringLiteral("shelf/inner"))));
    // One MiB of letters in a repeating row of 26: without a zero byte it can't be taken for a
    // hole, and data copied to a wrong offset would nearly always show.
    QByteArray piece(1 << 20, '\0');
    for (qsizetype i = 0; i < piece.size(); ++i)
        piece[i] = char('a' + i % 26);
    // The cast comes before the shift because 3 << 30 doesn't fit in an int. The odd 12345 bytes
    // make the length, 3,221,237,817, no multiple of a block.
    constexpr qint64 large = (qint64(3) << 30) + 12345;  // past what 32 bits count
    // Data at the very start, in the middle and up to the last byte, with a hole between one piece
    // and the next, so a copy has to find its way into and out of holes more than once.
    const qint64 ends[] = {0, large / 2, large - piece.size()};
    const QString image = from.filePath(QStringLiteral("disk.img"));
    writeSparse(image, large, piece, {ends[0], ends[1], ends[2]});
    const QString inner = from.filePath(QStringLiteral("shelf/inner/part.img"));
    // Data only at the start: the file ends in a hole, so the copy has to set the length itself to
    // reach 512 MiB.
    writeSparse(inner, qint64(512) << 20, piece, {0});
    // Five bytes with no piece written, a small file that is nothing but a hole.
    writeSparse(from.filePath(QStringLiteral("shelf/note.txt")), 5, "", {});
    const QString fifo = from.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // The tab's first layout and paint, which the show left for later, are
    // done first: they are no part of the drop.
    QCoreApplication::processEvents();
    panel.grab();
    Watchdog watchdog;
    watchdog.start();
    // One drop of three things, so a refusal of the FIFO must not keep the other two from being
    // stored.
    dropFiles(*editor, {QUrl::fromLocalFile(image), QUrl::fromLocalFile(from.filePath(QStringLiteral("shelf"))),
                        QUrl::fromLocalFile(fifo)});
    // Done once the note says what was refused, no longer that the copies run.
    ASSERT_TRUE(test::waitFor(
        [&] { return host->dropNote() && !host->dropNote()->startsWith(QStringLiteral("Storing")); }, 300'000));
    // Waited for separately, since the text reaches the buffer later than the view. The links
    // stand in the order of the drop, one to a line, and none is made for the FIFO.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return panel.buffer()->text().contains(
                QStringLiteral("[disk.img](_attachments/disk.img)\n[shelf](_attachments/shelf)"));
        },
        30'000))
        << panel.buffer()->text().toStdString();
    // Stopped before the checks below, which read megabytes on this same thread and would count as
    // holds.
    watchdog.stop();
    EXPECT_LT(watchdog.longestHold(), std::chrono::milliseconds(100)) << "the main thread was held";
    EXPECT_EQ(host->dropNote(), QStringLiteral("Couldn’t store fifo because it is a pipe, not a file."));

    const QString stored = QDir(dir.path()).filePath(QStringLiteral("_attachments/disk.img"));
    EXPECT_EQ(QFileInfo(stored).size(), large);
    // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so a failure doesn't print a
    // megabyte of bytes.
    for (const qint64 at : ends)
        EXPECT_TRUE(readAt(stored, at, piece.size()) == piece) << "at " << at;
    // The second MiB lies in the hole between the first piece and the middle one, which starts
    // near 1.5 GiB, and has to read as zeros.
    EXPECT_TRUE(readAt(stored, piece.size(), piece.size()) == QByteArray(piece.size(), '\0'));
    // The copy takes no more blocks than its source (plus a block's rounding at
    // each piece): a copy of the holes would take three gigabytes.
    EXPECT_LE(allocatedBytes(stored), allocatedBytes(image) + 3 * 65536);
    const QString storedInner = QDir(dir.path()).filePath(QStringLiteral("_attachments/shelf/inner/part.img"));
    EXPECT_EQ(QFileInfo(storedInner).size(), qint64(512) << 20);
    // One piece of data here, so the allowance for rounding is given once instead of three times.
    EXPECT_LE(allocatedBytes(storedInner), allocatedBytes(inner) + 65536);
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("_attachments/shelf/note.txt"))));
}

}  // namespace
}  // namespace orvel
