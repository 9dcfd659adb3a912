/*
 * Checks that WorkspaceTabsAdapter and the WorkspaceStore behind it stay one state seen from two
 * sides. The tests change a tab through the store, the adapter or a shown CommandPanel, then read
 * the result back through the other side, and the first one follows it down to workspace.json.
 * Runtimes such as shells, editor buffers and browser automations are compared by pointer or
 * changed in place, so a second copy of one would fail a test. GoogleTest builds the fixture anew
 * for each test, so no tab carries over from one to the next.
 */
#include "TestDoubles.h"

#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceTabsAdapter.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace {

class WorkspaceTabsAdapterTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the home folder is set up before
    // the harness and outlasts it, and the adapter goes before the store it refers to.
    ScopedHome home;
    StoreHarness harness;
    WorkspaceStore& store = *harness;
    WorkspaceTabsAdapter adapter{store};

    // The stored record of `id` in "workspace.json" as it is on disk now.
    QJsonObject storedTab(const QUuid& id) {
        const QJsonArray tabs = QJsonDocument::fromJson(readSnapshotFile()).object().value("tabs").toArray();
        for (const QJsonValue& tab : tabs) {
            if (tab.toObject().value("id").toString() == uuidText(id))
                return tab.toObject();
        }
        // A missing or unparsable file also ends here, since Qt turns it into an empty array. The
        // caller then reads empty strings, and its comparisons fail instead of crashing.
        return {};
    }
};

TEST_F(WorkspaceTabsAdapterTest, CdInTheCommandPanelMovesTheStoredTabAndWorkspaceJson) {
    // The space and the non-ASCII quotes test the path through shell quoting, the tab's title and
    // the JSON file.
    const QString folder = home.root() + QStringLiteral("/shell «a b»");
    ASSERT_TRUE(QDir().mkpath(folder));
    store.newCommandTab();
    const QUuid id = *store.selection();
    // The tab must start somewhere other than `folder`, or the later checks on cwd would pass
    // without the command having run.
    ASSERT_EQ(store.tab(id)->cwd, QDir::homePath());

    CommandPanel panel(id, &adapter);
    panel.resize(600, 400);
    panel.show();
    CommandRuntime* runtime = panel.runtime();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime, store.runtimes().existingCommandRuntime(id)) << "the panel shows the registry's shell";

    QSignalSpy tabsChanged(&adapter, &TabWorkspace::tabsChanged);
    // Single quotes keep the name one argument despite its space; a folder name holding a single
    // quote would break this.
    const QString command = QStringLiteral("cd '%1'").arg(folder);
    QTest::keyClicks(panel.commandField(), command);
    QTest::keyClick(panel.commandField(), Qt::Key_Return);
    // Ends when the shell reports back; the guard only keeps a broken shell
    // from hanging the suite.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->isBusy(); }, 60'000)) << runtime->output().toStdString();

    EXPECT_EQ(store.tab(id)->cwd, folder);
    EXPECT_EQ(store.tab(id)->title, QStringLiteral("shell «a b»"));
    EXPECT_EQ(adapter.tab(id)->cwd, folder);
    EXPECT_GE(tabsChanged.count(), 1);
    // No events are run between the end of the wait and this read, so the snapshot must be on disk
    // by the time the runtime stops being busy.
    const QJsonObject stored = storedTab(id);
    EXPECT_EQ(stored.value("cwd").toString(), folder) << readSnapshotFile().toStdString();
    EXPECT_EQ(stored.value("title").toString(), QStringLiteral("shell «a b»"));
}

TEST_F(WorkspaceTabsAdapterTest, RuntimesComeFromTheRegistryAndRecordsMirrorTheStore) {
    const QString path = home.root() + QStringLiteral("/notes.md");
    writeFile(path, "# Notes");
    store.openFiles({QUrl::fromLocalFile(path)});
    const QUuid id = *store.selection();
    const std::optional<TabRecord> record = adapter.tab(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, TabKind::Editor);
    EXPECT_EQ(record->filePath, path);
    EXPECT_TRUE(record->prefersMarkdown);
    EXPECT_EQ(WorkspaceTabsAdapter::workspaceTab(*record), *store.tab(id)) << "the two records convert both ways";

    EditorBuffer* buffer = adapter.editorBuffer(*record);
    EXPECT_EQ(buffer, store.runtimes().existingEditorBuffer(id));
    // Pending events run before the text is read, as the buffer may be filled through the event
    // loop.
    drainEvents();
    EXPECT_EQ(buffer->text(), QStringLiteral("# Notes"));
    EXPECT_FALSE(adapter.tab(QUuid::createUuid()));
}

TEST_F(WorkspaceTabsAdapterTest, PersonNavigatingForgetsTheAgentsSnapshotWithoutMakingOne) {
    store.newBrowserTab();
    const QUuid id = *store.selection();
    adapter.forgetAgentSnapshot(id);
    EXPECT_FALSE(store.runtimes().existingAutomation(id)) << "nothing made for a tab the agent never drove";

    // The reference is used again after the second call, so forgetting has to empty this same
    // object, not replace it.
    BrowserAutomation& automation = store.runtimes().automation(*store.tab(id));
    automation.refs.insert(QStringLiteral("e1"), QStringLiteral("#go"));
    automation.snapshotURL = QStringLiteral("http://127.0.0.1:8/");
    adapter.forgetAgentSnapshot(id);
    EXPECT_TRUE(automation.refs.isEmpty());
    EXPECT_FALSE(automation.snapshotURL);
}

TEST_F(WorkspaceTabsAdapterTest, StoreRequestsAndSignalsPassThrough) {
    store.newBrowserTab();
    const QUuid id = *store.selection();
    // The spies start after the tab is made, so its own request for focus is not counted: the
    // single signal expected below comes from clearing the ID.
    QSignalSpy focus(&adapter, &TabWorkspace::addressFocusIDChanged);
    QSignalSpy controlled(&adapter, &TabWorkspace::controlledBrowserTabIDChanged);
    ASSERT_EQ(adapter.addressFocusID(), id) << "a new browser tab asks for its address field";
    adapter.setAddressFocusID(std::nullopt);  // what the panel does once focused
    EXPECT_EQ(store.addressFocusID(), std::nullopt);
    EXPECT_EQ(focus.count(), 1);
    adapter.setControlledBrowserTabID(id);
    EXPECT_EQ(store.controlledBrowserTabID(), id);
    EXPECT_TRUE(adapter.isAgentControlled(id));
    EXPECT_EQ(controlled.count(), 1);

    adapter.updateBrowserTab(id, QUrl(QStringLiteral("http://127.0.0.1:8/a")), QStringLiteral("A"));
    EXPECT_EQ(store.tab(id)->urlString, QStringLiteral("http://127.0.0.1:8/a"));
    adapter.updateBrowserTab(id, std::nullopt, QString());
    EXPECT_EQ(store.tab(id)->urlString, std::nullopt) << "no address clears the stored one";
    EXPECT_EQ(store.tab(id)->title, QStringLiteral("A")) << "an empty title keeps the old one";

    int takeOvers = 0;
    store.onBrowserTakeOver = [&] { ++takeOvers; };
    // The first call returns the store's callback and the second runs it, taking `takeOvers` from
    // 0 to 1.
    adapter.onBrowserTakeOver()();
    EXPECT_EQ(takeOvers, 1);
}

}  // namespace
