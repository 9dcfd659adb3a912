/*
 * Drives an ExplorerPanel through its widgets and static helpers, then checks what reached its
 * runtime and the workspace. The fixture lays out a temporary folder with one subfolder and one
 * empty file, and registers an Explorer tab on it in an in-memory workspace. A panel gets only the
 * tab's id and the workspace, so the tab has to be added before a panel is built. Navigation shows
 * up in two places, the runtime's cwd and the tab record's cwd and title, and the tests read both.
 */
#include "OrvelBramil/WorkspaceTabs/Views/ExplorerPanel.h"

#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace orvel {
namespace {

class ExplorerPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The temporary path may run through a symbolic link, as on macOS. Resolving it here lets
        // later checks compare paths built from root as plain strings.
        root = QFileInfo(dir.path()).canonicalFilePath();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub")));
        // Opening for writing is what creates the empty file; the unnamed QFile closes it at the
        // end of the statement.
        QFile(QDir(root).filePath(QStringLiteral("file.txt"))).open(QIODevice::WriteOnly);
        tab.id = QUuid::createUuid();
        tab.kind = TabKind::Explorer;
        tab.cwd = root;
        // The tests use this member only for its id; the tab's later state is read back through
        // workspace.tab(tab.id).
        workspace.addTab(tab);
    }
    static QStringList labels(const QList<ExplorerPanel::Place>& places) {
        QStringList result;
        for (const auto& place : places)
            result.push_back(place.label);
        return result;
    }
    // Declared first, so it is destroyed last: the folder is removed only after the workspace is
    // gone.
    QTemporaryDir dir;
    QString root;
    InMemoryTabWorkspace workspace;
    TabRecord tab;
};

TEST(ExplorerBreadcrumbs, RunFromTheRootToTheFolder) {
    // The trailing slash must not add an empty place: the root label and three names make four
    // places, and the last folder's URL carries no slash.
    const auto places = ExplorerPanel::breadcrumbs(QUrl::fromLocalFile(QStringLiteral("/Users/ann/Projects/")));
    QStringList names;
    for (const auto& place : places)
        names.push_back(place.label);
    EXPECT_EQ(names, (QStringList{ExplorerPanel::rootLabel(), "Users", "ann", "Projects"}));
    EXPECT_EQ(places.last().folder, QUrl::fromLocalFile(QStringLiteral("/Users/ann/Projects")));
    // The root itself yields one place, not an empty list.
    EXPECT_EQ(ExplorerPanel::breadcrumbs(QUrl::fromLocalFile(QStringLiteral("/"))).size(), 1);
}

TEST_F(ExplorerPanelTest, BackFollowsNavigationAndTheTabFollowsTheFolder) {
    ExplorerPanel panel(tab.id, &workspace);
    panel.resize(700, 400);
    panel.show();
    ASSERT_NE(panel.runtime(), nullptr);
    EXPECT_FALSE(panel.backButton()->isEnabled());
    // Folders sort before files, so row 0 is "sub" and row 1 is "file.txt"; the rest of the test
    // relies on these positions.
    EXPECT_EQ(panel.table()->topLevelItemCount(), 2);
    EXPECT_EQ(panel.table()->topLevelItem(0)->text(0), QStringLiteral("sub"));
    EXPECT_EQ(panel.breadcrumbButtons().last()->text(), QFileInfo(root).fileName());

    panel.table()->topLevelItem(0)->setSelected(true);
    QTest::keyClick(panel.table(), Qt::Key_Return);
    EXPECT_EQ(panel.runtime()->cwd(), QUrl::fromLocalFile(root + "/sub"));
    EXPECT_EQ(workspace.tab(tab.id)->title, QStringLiteral("sub"));
    EXPECT_TRUE(panel.backButton()->isEnabled());
    // One step in and one step back leave the history empty, which is why the button is disabled
    // again below.
    panel.backButton()->click();
    EXPECT_EQ(workspace.tab(tab.id)->cwd, root);
    EXPECT_FALSE(panel.backButton()->isEnabled());

    // A file opens in the workspace; Return without a selection is not handled.
    panel.table()->clearSelection();
    QTest::keyClick(panel.table(), Qt::Key_Return);
    EXPECT_TRUE(workspace.openedFiles().isEmpty());
    panel.table()->topLevelItem(1)->setSelected(true);
    QTest::keyClick(panel.table(), Qt::Key_Return);
    EXPECT_EQ(workspace.openedFiles(), (QList<QUrl>{QUrl::fromLocalFile(root + "/file.txt")}));
}

TEST_F(ExplorerPanelTest, EachFavoriteShowsItsOwnSymbol) {
    // In the order of the panel's favorite buttons, since the loop below pairs the two lists by
    // index.
    const QStringList expected{"house", "menubar.dock.rectangle", "doc", "arrow.down.circle"};
    EXPECT_EQ(ExplorerPanel::favoriteSymbol(QStringLiteral("Projects")), QStringLiteral("house"));
    ExplorerPanel panel(tab.id, &workspace);
    panel.resize(700, 400);
    panel.show();
    ASSERT_NE(panel.runtime(), nullptr);
    const QList<QToolButton*> buttons = panel.favoriteButtons();
    ASSERT_EQ(buttons.size(), expected.size());
    QList<QImage> drawn;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(ExplorerPanel::favoriteSymbol(buttons[i]->text()), expected[i]);
        // Each icon is drawn at the same requested size, so a difference between two images comes
        // from the symbol rather than from scaling.
        const QImage image = buttons[i]->icon().pixmap(QSize(16, 16)).toImage();
        ASSERT_FALSE(image.isNull()) << buttons[i]->text().toStdString() << " shows no symbol";
        // Compares with every earlier button, so four buttons give 0 + 1 + 2 + 3 = 6 comparisons.
        // One image is appended per round, which keeps drawn[j] in step with buttons[j].
        for (qsizetype j = 0; j < drawn.size(); ++j)
            EXPECT_NE(image, drawn[j]) << buttons[i]->text().toStdString() << " looks like " << buttons[j]->text().toStdString();
        drawn.append(image);
    }
}

TEST_F(ExplorerPanelTest, ALinkedFolderOpensOnDoubleClick) {
    // The first argument is the target and the second the link, so "shortcut" points to "sub".
    ASSERT_TRUE(QFile::link(QDir(root).filePath(QStringLiteral("sub")), QDir(root).filePath(QStringLiteral("shortcut"))));
    ExplorerPanel panel(tab.id, &workspace);
    panel.resize(700, 400);
    panel.show();
    auto* table = panel.findChild<QTreeWidget*>();
    ASSERT_NE(table, nullptr);
    // The row is found by its name because the link adds a row and shifts the positions.
    const QList<QTreeWidgetItem*> rows = table->findItems(QStringLiteral("shortcut"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    // Emitting the signal tests the panel's handler without depending on where the row is drawn.
    emit table->itemDoubleClicked(rows.first(), 0);
    // The tab ends up at the link's target, not at the path of "shortcut".
    EXPECT_EQ(workspace.tab(tab.id)->cwd, QDir(root).filePath(QStringLiteral("sub")));
    EXPECT_EQ(workspace.tabs().size(), 1) << "the folder was opened as a document";
}

TEST_F(ExplorerPanelTest, ContextMenuAndCopyPath) {
    ExplorerPanel panel(tab.id, &workspace);
    panel.show();
    const ExplorerEntry folder = panel.runtime()->entries().at(0);
    const ExplorerEntry file = panel.runtime()->entries().at(1);
    // Builds the menu for one entry and collects its action texts. The menu is deleted here rather
    // than left until the panel goes.
    const auto texts = [&panel](const ExplorerEntry& entry) {
        QStringList result;
        QMenu* menu = panel.contextMenu(entry, &panel);
        for (QAction* action : menu->actions())
            result.push_back(action->text());
        delete menu;
        return result;
    };
    EXPECT_EQ(texts(folder), (QStringList{"Open", "Show in Files", "Copy Path"}));
    // Only the first action depends on the kind of entry: a folder opens in place, a file opens in
    // the workspace.
    EXPECT_EQ(texts(file), (QStringList{"Open in Workspace", "Show in Files", "Copy Path"}));
    ExplorerPanel::copyPath(folder);
    // The clipboard text is the plain path, without a file scheme.
    EXPECT_EQ(QApplication::clipboard()->text(), root + "/sub");
}

TEST_F(ExplorerPanelTest, ChooseFolderEmptiesHistoryAndHoldsAccessInTheWorkspace) {
    ExplorerPanel panel(tab.id, &workspace);
    panel.show();
    // Puts one step into the history; otherwise the disabled back button below would prove
    // nothing.
    panel.goTo(QUrl::fromLocalFile(root + "/sub"));
    ASSERT_TRUE(panel.backButton()->isEnabled());
    // Replaces the folder dialog, which would wait for a person. The optional return type leaves
    // room for a picker that yields no folder.
    panel.setFolderPicker([this](QWidget*) { return std::optional<QUrl>(QUrl::fromLocalFile(root)); });
    panel.chooseFolder();
    EXPECT_FALSE(panel.backButton()->isEnabled());
    // The runtime was given no access object by this test, so the scoped access has to arrive
    // through the workspace.
    EXPECT_EQ(workspace.scopedAccesses(), (QList<QUrl>{QUrl::fromLocalFile(root)}));
    EXPECT_EQ(workspace.tab(tab.id)->cwd, root);

    // A failed listing is reported in the panel's label, naming only the last part of the path.
    panel.goTo(QUrl::fromLocalFile(root + "/missing"));
    EXPECT_EQ(panel.errorLabel()->text(), QStringLiteral("The folder “missing” doesn’t exist."));
}

}  // namespace
}  // namespace orvel
