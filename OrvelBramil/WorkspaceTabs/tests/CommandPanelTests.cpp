#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/Standins/InMemoryTabWorkspace.h"
#include "QtPrinters.h"
#include "ShellTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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
        tab.cwd = QFileInfo(dir.path()).canonicalFilePath();
        workspace.addTab(tab);
    }
    QTemporaryDir dir;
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
    QTest::keyClicks(panel.commandField(), QStringLiteral("   "));
    EXPECT_FALSE(panel.runButton()->isEnabled());
    QTest::keyClick(panel.commandField(), Qt::Key_Return);
    EXPECT_EQ(panel.commandField()->text(), QString());
    EXPECT_EQ(panel.runtime()->output(), before);
    EXPECT_FALSE(panel.runtime()->isBusy());

    panel.commandField()->setText(QStringLiteral("sleep 100"));
    panel.submit();
    ASSERT_TRUE(panel.runtime()->isBusy());
    QTest::mouseClick(panel.stopButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.runtime()->isBusy());
    EXPECT_TRUE(panel.stopButton()->isHidden());
    EXPECT_TRUE(panel.transcript()->toPlainText().endsWith(QStringLiteral("\n— shell started —\n")));
}

TEST_F(CommandPanelTest, UnknownTabKeepsWaiting) {
    CommandPanel panel(QUuid::createUuid(), &workspace);
    panel.show();
    EXPECT_EQ(panel.runtime(), nullptr);
}

}  // namespace
}  // namespace orvel
