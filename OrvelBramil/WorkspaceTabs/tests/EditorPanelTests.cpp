#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Standins/InMemoryTabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"
#include "OrvelBramil/WorkspaceTabs/Views/PlainMarkdownEditor.h"
#include "OrvelBramil/WorkspaceTabs/Views/SourceEditor.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orvel {
namespace {

class EditorPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ensureAppSupportDirectories();
    }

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

    static void waitForContent(EditorPanel& panel) {
        ASSERT_NE(panel.buffer(), nullptr);
        if (panel.buffer()->isLoaded())
            return;
        QSignalSpy spy(panel.buffer(), &EditorBuffer::loadedChanged);
        ASSERT_TRUE(spy.wait(30'000));
    }

    QTemporaryDir dir;
    InMemoryTabWorkspace workspace;
};

TEST_F(EditorPanelTest, PlainEditorKeepsTheCaretWhileTypingAndTakesAgentEditsOnce) {
    const TabRecord tab = addFileTab(QStringLiteral("notes.txt"), "hello");
    EditorPanel panel(tab.id, &workspace);
    panel.resize(500, 300);
    panel.show();
    EXPECT_EQ(panel.headerText(), *tab.filePath);
    waitForContent(panel);
    ASSERT_EQ(panel.content(), EditorPanel::Content::Plain);
    auto* editor = qobject_cast<SourceEditor*>(panel.contentWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("hello"));

    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, QStringLiteral("--\"x\""));
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("he--\"x\"llo"));
    EXPECT_EQ(panel.buffer()->revision(), 1);
    EXPECT_EQ(editor->textCursor().position(), 7);
    EXPECT_TRUE(editor->document()->isUndoAvailable());

    const qint64 generation = panel.buffer()->editGeneration();
    panel.buffer()->updateText(QStringLiteral("from the agent"), true);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("from the agent"));
    EXPECT_EQ(panel.buffer()->editGeneration(), generation + 1) << "the agent's text came back as an edit";
}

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
    const TabRecord binary = addFileTab(QStringLiteral("bin.txt"), QByteArray("a\0b", 3));
    EditorPanel panel(binary.id, &workspace);
    panel.show();
    waitForContent(panel);
    EXPECT_EQ(panel.content(), EditorPanel::Content::Error);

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

TEST_F(EditorPanelTest, MarkdownHostRebuildsOnlyWhenItsIdentityChanges) {
    const TabRecord tab = addFileTab(QStringLiteral("doc.md"), "text");
    EditorPanel panel(tab.id, &workspace);
    panel.show();
    waitForContent(panel);
    auto* host = qobject_cast<MarkdownEditorView*>(panel.contentWidget());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->editorIdentity(), uuidText(tab.id) + QStringLiteral("-1-false-light"));

    QStringList tooltips;
    for (QToolButton* button : host->toolbarButtons())
        tooltips.push_back(button->toolTip());
    EXPECT_EQ(tooltips, (QStringList{"Bold", "Italic", "Strikethrough", "Inline code", "Heading", "Bullet list",
                                     "Task list", "Quote", "Insert table", "Source view"}));

    // Watched through QPointer: a rebuilt editor may reuse the old address.
    QPointer<PlainMarkdownEditor> editor = host->editor();
    QTest::keyClicks(editor, QStringLiteral("more "));
    EXPECT_FALSE(editor.isNull()) << "typing rebuilt the editor";
    EXPECT_EQ(host->editor(), editor.data());
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("more text"));

    panel.buffer()->updateText(QStringLiteral("agent"), true);
    EXPECT_TRUE(editor.isNull()) << "the agent's edit did not rebuild the editor";
    EXPECT_EQ(host->editor()->toPlainText(), QStringLiteral("agent"));
    EXPECT_EQ(host->editorIdentity(), uuidText(tab.id) + QStringLiteral("-2-false-light"));

    host->toolbarButtons().last()->click();
    EXPECT_TRUE(host->sourceMode());
    EXPECT_EQ(host->toolbarButtons().last()->toolTip(), QStringLiteral("Formatted view"));
    EXPECT_TRUE(host->editorIdentity().endsWith(QStringLiteral("-2-true-light")));

    host->editor()->selectAll();
    host->toolbarButtons().first()->click();
    EXPECT_EQ(panel.buffer()->text(), QStringLiteral("**agent**"));
}

TEST_F(EditorPanelTest, DropsAndLinkClicksOfTheMarkdownHost) {
    const TabRecord tab = addFileTab(QStringLiteral("doc.md"), "text");
    EditorBuffer* buffer = workspace.editorBuffer(tab);
    QSignalSpy spy(buffer, &EditorBuffer::loadedChanged);
    ASSERT_TRUE(spy.wait(30'000));
    MarkdownEditorView host(buffer, QUrl::fromLocalFile(*tab.filePath));
    QList<QUrl> opened;
    QList<QUrl> asked;
    bool agree = false;
    host.setOpener([&](const QUrl& url) { opened.push_back(url); });
    host.setConfirmer([&](const QUrl& url) {
        asked.push_back(url);
        return agree;
    });

    host.handleLinkClick(QStringLiteral(" notes/todo%20list.md "));
    host.handleLinkClick(QStringLiteral("https://example.com/"));
    host.handleLinkClick(QStringLiteral("mailto:ann@example.com"));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QDir(dir.path()).filePath("notes/todo list.md")),
                                   QUrl("https://example.com/"), QUrl("mailto:ann@example.com")}));
    EXPECT_TRUE(asked.isEmpty());

    opened.clear();
    host.handleLinkClick(QStringLiteral("file:///etc/passwd"));
    host.handleLinkClick(QStringLiteral("../../outside.sh"));
    EXPECT_TRUE(opened.isEmpty()) << "opened without asking";
    EXPECT_EQ(asked.size(), 2);
    agree = true;
    host.handleLinkClick(QStringLiteral("file:///etc/hosts"));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("file:///etc/hosts")}));

    const QString source = QDir(dir.path()).filePath(QStringLiteral("notes.pdf"));
    QFile(source).open(QIODevice::WriteOnly);
    host.editor()->insertAt(0, QString());
    const std::optional<QString> links = host.handleDrop({scrivlet::DroppedFile(QUrl::fromLocalFile(source))});
    EXPECT_EQ(links, QStringLiteral("[notes.pdf](_attachments/notes.pdf)"));
    EXPECT_FALSE(host.dropNote().has_value());

    MarkdownEditorView untitled(buffer, std::nullopt);
    untitled.setOpener([&](const QUrl& url) { opened.push_back(url); });
    opened.clear();
    untitled.handleLinkClick(QStringLiteral("notes/todo.md"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(untitled.handleDrop({scrivlet::DroppedFile(QUrl::fromLocalFile(source))}).has_value());
    EXPECT_EQ(untitled.dropNote(), QStringLiteral("Save this Markdown file before dropping attachments."));
}

}  // namespace
}  // namespace orvel
