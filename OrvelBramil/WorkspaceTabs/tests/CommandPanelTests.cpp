/*
 * Drives a command panel as a user would, with key presses and clicks, and checks that its
 * widgets, its runtime and the tab record agree. A fixture puts one command tab into an in-memory
 * workspace, and each panel finds its tab there by id. Two tests run commands in a shell; the
 * transcript test feeds bytes straight into the runtime, so it controls where each chunk ends and
 * can watch the resulting document edits.
 */
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/TranscriptView.h"
#include "QtPrinters.h"
#include "ShellTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace orvel {
namespace {

class CommandPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        tab.id = QUuid::createUuid();
        tab.kind = TabKind::Command;
        tab.title = QStringLiteral("start");
        // canonicalFilePath() resolves symbolic links but gives an empty string for a path that
        // doesn't exist, so the folder's validity is asserted first.
        tab.cwd = QFileInfo(dir.path()).canonicalFilePath();
        workspace.addTab(tab);
    }
    QTemporaryDir dir;
    // Panels keep a pointer to this workspace; as a fixture member it outlives the panels, which
    // are locals of the test bodies.
    InMemoryTabWorkspace workspace;
    TabRecord tab;
};

TEST_F(CommandPanelTest, TypingCdFollowsTheShellInTheHeaderAndTheTabTitle) {
    CommandPanel panel(tab.id, &workspace);
    panel.resize(600, 400);
    panel.show();
    ASSERT_NE(panel.runtime(), nullptr);
    EXPECT_EQ(panel.headerText(), *tab.cwd);

    QTest::keyClicks(panel.commandField(), QStringLiteral("cd /tmp"));
    EXPECT_TRUE(panel.runButton()->isEnabled());
    QTest::keyClick(panel.commandField(), Qt::Key_Return);
    EXPECT_EQ(panel.commandField()->text(), QString());
    EXPECT_TRUE(panel.runtime()->isBusy());
    EXPECT_FALSE(panel.commandField()->isEnabled());
    EXPECT_FALSE(panel.runButton()->isEnabled());
    EXPECT_FALSE(panel.stopButton()->isHidden());

    // The new folder is known only once the shell has answered, so the header, title and cwd
    // checks have to follow this wait.
    ASSERT_TRUE(test::waitForIdle(*panel.runtime()));
    EXPECT_EQ(panel.headerText(), QStringLiteral("/tmp"));
    EXPECT_EQ(workspace.tab(tab.id)->title, QStringLiteral("tmp"));
    EXPECT_EQ(workspace.tab(tab.id)->cwd, QStringLiteral("/tmp"));
    EXPECT_TRUE(panel.commandField()->isEnabled());
    EXPECT_TRUE(panel.stopButton()->isHidden());
    EXPECT_TRUE(panel.transcript()->toPlainText().contains(QStringLiteral("$ cd /tmp\n")));
}

TEST_F(CommandPanelTest, BlankReturnSendsNothingAndStopRestartsTheShell) {
    CommandPanel panel(tab.id, &workspace);
    panel.show();
    const QString before = panel.runtime()->output();
    // Spaces alone leave the Run button disabled, yet Return still clears the field without
    // echoing a command or making the runtime busy.
    QTest::keyClicks(panel.commandField(), QStringLiteral("   "));
    EXPECT_FALSE(panel.runButton()->isEnabled());
    QTest::keyClick(panel.commandField(), Qt::Key_Return);
    EXPECT_EQ(panel.commandField()->text(), QString());
    EXPECT_EQ(panel.runtime()->output(), before);
    EXPECT_FALSE(panel.runtime()->isBusy());

    // The sleep far outlasts the test, so only Stop can explain the runtime being idle right after
    // the click.
    panel.commandField()->setText(QStringLiteral("sleep 100"));
    panel.submit();
    ASSERT_TRUE(panel.runtime()->isBusy());
    QTest::mouseClick(panel.stopButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.runtime()->isBusy());
    EXPECT_TRUE(panel.stopButton()->isHidden());
    EXPECT_TRUE(panel.transcript()->toPlainText().endsWith(QStringLiteral("\n— shell started —\n")));
}

TEST_F(CommandPanelTest, TheTranscriptTakesEachChunkOnceAndFollowsTheCut) {
    CommandPanel panel(tab.id, &workspace);
    panel.show();
    CommandRuntime& runtime = *panel.runtime();
    struct Change {
        int position;
        int removed;
        int added;
    };
    std::vector<Change> changes;
    QObject::connect(panel.transcript()->document(), &QTextDocument::contentsChange, &panel,
                     [&](int position, int removed, int added) { changes.push_back({position, removed, added}); });

    QByteArray lines;
    for (int i = 1; i <= 1000; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    // characterCount() includes the document's closing paragraph separator, so the last insertion
    // position is one less: 0 for an empty document, whose count is 1.
    const int end = panel.transcript()->document()->characterCount() - 1;
    runtime.handleStdout(lines);
    ASSERT_EQ(changes.size(), 1u) << "a chunk of a thousand lines is one insertion";
    EXPECT_EQ(changes[0].position, end);
    EXPECT_EQ(changes[0].removed, 0);
    EXPECT_EQ(panel.transcript()->text(), runtime.output());

    // The cut at the cap leaves from the front; the line without a break is
    // laid out in short blocks, yet reads whole.
    runtime.handleStdout(QByteArray(CommandRuntime::kOutputCapLimit - 20'000, 'x') + '\n');
    changes.clear();
    // The numbered lines (8,893 characters) and the x run stay under the cap together; 30,000 more
    // characters pass it and force the cut.
    runtime.handleStdout(QByteArray(30'000, 'y') + "\r\nnext\n");
    ASSERT_GT(runtime.cutTotal(), 0);
    // A block's length counts its separator, hence the one above chunkLength.
    EXPECT_LE(panel.transcript()->document()->findBlockByNumber(0).length(), TranscriptView::chunkLength + 1);
    EXPECT_EQ(panel.transcript()->text(), runtime.output());
    // Only an edit at position 0 may shrink the document; one further in must add at least as much
    // as it removes.
    for (const Change& change : changes)
        EXPECT_TRUE(change.position == 0 || change.removed <= change.added) << "text removed from the middle";
    changes.clear();
    // The cut left room below the cap, so this chunk is again a single plain insertion.
    runtime.handleStdout("after the cut\n");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].removed, 0);
    EXPECT_EQ(panel.transcript()->text(), runtime.output());
}

// An id the workspace doesn't hold gives a panel that can be shown but has no runtime.
TEST_F(CommandPanelTest, UnknownTabKeepsWaiting) {
    CommandPanel panel(QUuid::createUuid(), &workspace);
    panel.show();
    EXPECT_EQ(panel.runtime(), nullptr);
}

}  // namespace
}  // namespace orvel
