/*
 * Calls the workspace tool functions directly on a test store and compares the JSON they return
 * with what happened to the tabs, the editor buffers and the disk. The tests share a fixture with
 * a scoped home and a store; its helper opens a file tab and waits for the load, and tests about
 * loading or restored tabs build theirs by hand. Most tools return their answer, but editEditor
 * gives it to a callback, at once or after the event loop has run. An edit of a loaded file is
 * accepted only after readEditor has read that tab, so the order of these calls matters.
 */
#include "../../../Workspace/tests/TestDoubles.h"

#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvel;
using namespace orvel::test;
namespace tools = orvel::workspacetools;

namespace {

// QJsonObject keeps its keys sorted, so the expected texts below list them alphabetically whatever
// order the tool inserted them in. The encoder also writes "/" as "\/".
std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

class WorkspaceToolWorkTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the store lives entirely inside
    // the scoped home.
    ScopedHome home;
    StoreHarness store;

    // Adds an editor tab and returns once its file has been read, so a test can go straight to
    // existingEditorBuffer. The returned tab is the local value: later changes in the store do not
    // show in it, and the tests use it for its id.
    WorkspaceTab addFileTab(const QString& path) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::editor, QFileInfo(path).fileName());
        tab.filePath = path;
        store->addTab(tab);
        // Asking for the buffer creates it and starts the read, which finishes in the event loop;
        // without the drain the buffer would still be loading when the test goes on.
        store->runtimes().editorBuffer(*store->tab(tab.id));
        drainEvents();
        return tab;
    }
};

TEST_F(WorkspaceToolWorkTest, NewTabsGetUniqueUntitledTitlesPerKind) {
    const QJsonObject first = tools::newDocument(*store);
    const QJsonObject second = tools::newFile(*store);
    const QJsonObject deck = tools::newSlides(*store);
    const QJsonObject sheet = tools::newSpreadsheet(*store);
    EXPECT_EQ(first.value("format").toString(), QStringLiteral("markdown"));
    EXPECT_EQ(second.value("format").toString(), QStringLiteral("plain"));
    EXPECT_EQ(deck.value("format").toString(), QStringLiteral("qdf-json"));
    EXPECT_EQ(sheet.value("format").toString(), QStringLiteral("xlsx"));
    QStringList titles;
    for (const WorkspaceTab& tab : store->tabs())
        titles.append(tab.title);
    // The markdown document and the plain file draw on one series of titles, so the second becomes
    // "Untitled 2". The deck and the sheet have base names of their own and need no number.
    EXPECT_EQ(titles, (QStringList{"Untitled", "Untitled 2", "Untitled Deck", "Untitled Sheet"}));
    EXPECT_EQ(sheet.value("tabId").toString(), uuidText(store->tabs().last().id));
    // The two text tabs share a title series but not this flag: it is set for newDocument and not
    // for newFile.
    EXPECT_TRUE(store->tabs().first().prefersMarkdown);
    EXPECT_FALSE(store->tabs().at(1).prefersMarkdown);

    const QJsonObject root = tools::newExplorer(*store, QStringLiteral("/"));
    // The root folder has no last path component to serve as a title, so the tab is titled with
    // the path itself.
    EXPECT_EQ(text(root), R"({"cwd":"\/","tabId":")" + uuidText(store->tabs().last().id).toStdString() + "\"}");
    EXPECT_EQ(store->tabs().last().title, QStringLiteral("/"));
}

TEST_F(WorkspaceToolWorkTest, ClosingACleanTabRemovesItAndADirtyOneWaitsForThePerson) {
    QTemporaryDir folder;
    writeFile(folder.filePath("a.md"), "saved text");
    const WorkspaceTab dirty = addFileTab(folder.filePath("a.md"));
    // The flag alone makes the tab count as unsaved; the text is still what the file holds.
    store->runtimes().existingEditorBuffer(dirty.id)->setIsDirty(true);
    const WorkspaceTab clean = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("Page"));
    store->addTab(clean);

    // The id goes in as lower case and must come back in that spelling, so the tool echoes the
    // caller's text while its lookup ignores case.
    const QString cleanID = uuidText(clean.id).toLower();
    EXPECT_EQ(text(tools::closeTab(*store, cleanID)), R"({"ok":true,"tabId":")" + cleanID.toStdString() + "\"}");
    EXPECT_FALSE(store->tab(clean.id));

    // The unsaved tab is not closed. It stays in the store, its id is recorded as the pending
    // close, and the tool answers at once without waiting for the person's decision.
    const QJsonObject pending = tools::closeTab(*store, uuidText(dirty.id));
    EXPECT_EQ(pending.value("pending"), QJsonValue(true)) << text(pending);
    EXPECT_TRUE(store->tab(dirty.id));
    EXPECT_EQ(store->pendingCloseID(), dirty.id);

    // Text that is no UUID and a well-formed UUID without a tab get the same answer.
    EXPECT_EQ(text(tools::closeTab(*store, QStringLiteral("not-a-tab"))), R"({"error":"Unknown tab."})");
    EXPECT_EQ(text(tools::closeTab(*store, uuidText(QUuid::createUuid()))), R"({"error":"Unknown tab."})");
}

// A restored tab has no buffer until something asks for one, so there is no dirty flag to consult.
// The draft file on disk is then the one sign of unsaved words, and closing has to look for it.
TEST_F(WorkspaceToolWorkTest, ClosingARestoredTabWithOnlyADraftWaitsInsteadOfDeletingTheDraft) {
    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    tab.isUntitled = true;
    store->addTab(tab);
    // The draft is written into the app support folders, so these are made first.
    ensureAppSupportDirectories();
    writeFile(draftTextURL(tab.id), "unsaved words");
    // The case holds only while no buffer exists; with one, the dirty flag could decide the
    // outcome instead of the draft.
    ASSERT_FALSE(store->runtimes().existingEditorBuffer(tab.id));

    EXPECT_EQ(tools::closeTab(*store, uuidText(tab.id)).value("pending"), QJsonValue(true));
    EXPECT_TRUE(store->tab(tab.id));
    EXPECT_TRUE(QFileInfo::exists(draftTextURL(tab.id)));
}

TEST_F(WorkspaceToolWorkTest, SavingReportsWhetherTheFileWasWritten) {
    QTemporaryDir folder;
    const QString sub = folder.filePath("sub");
    QDir().mkpath(sub);
    writeFile(sub + "/note.md", "old");
    const WorkspaceTab tab = addFileTab(sub + "/note.md");
    // The runtimes own the buffer; the reference stays usable because the tab is not closed in
    // this test.
    EditorBuffer& buffer = *store->runtimes().existingEditorBuffer(tab.id);
    ASSERT_TRUE(buffer.isLoaded());
    buffer.setIsDirty(true);

    const QString lower = uuidText(tab.id).toLower();
    // A successful save clears the dirty flag, which is why the flag is set again before the
    // failing save.
    EXPECT_EQ(text(tools::saveEditor(*store, lower)), R"({"saved":true,"tabId":")" + lower.toStdString() + "\"}");
    EXPECT_FALSE(buffer.isDirty());

    // The folder is gone: nothing can be written, and the answer says so.
    buffer.setIsDirty(true);
    QDir(sub).removeRecursively();
    const QJsonObject failed = tools::saveEditor(*store, lower);
    EXPECT_EQ(failed.value("saved"), QJsonValue(false)) << text(failed);
    EXPECT_TRUE(failed.value("error").isString()) << text(failed);
    // A failed save must leave the buffer dirty, or the unsaved text would pass for saved and a
    // later close would not wait.
    EXPECT_TRUE(buffer.isDirty());

    tools::newDocument(*store);
    const QString untitled = uuidText(store->tabs().last().id);
    // The selection is moved away from the new document first. Finding it selected afterwards
    // shows that saveEditor itself brought the tab forward for the save dialog.
    store->setSelection(tab.id);
    // The raw string needs the delimiter x because the message holds a closing parenthesis
    // followed by a quote, which would end a plain raw literal early.
    EXPECT_EQ(text(tools::saveEditor(*store, untitled)), R"x({"error":"needs a save location (defaults to .md)"})x");
    EXPECT_EQ(store->selection(), store->tabs().last().id);
    EXPECT_TRUE(store->exporterPresented());

    EXPECT_EQ(text(tools::saveEditor(*store, uuidText(QUuid::createUuid()))), R"({"error":"Unknown editor tab."})");
}

TEST_F(WorkspaceToolWorkTest, ReadEditorEchoesTheIdAsSentAndRefusesOtherKinds) {
    QTemporaryDir folder;
    writeFile(folder.filePath("r.txt"), "hello");
    const WorkspaceTab tab = addFileTab(folder.filePath("r.txt"));
    const QString lower = uuidText(tab.id).toLower();
    EXPECT_EQ(text(tools::readEditor(*store, lower)),
              R"({"isDirty":false,"tabId":")" + lower.toStdString() + R"(","text":"hello"})");
    const WorkspaceTab browser = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("Page"));
    store->addTab(browser);
    // The browser tab exists in the store, but for this tool a tab of another kind is as unknown
    // as a missing one.
    EXPECT_EQ(text(tools::readEditor(*store, uuidText(browser.id))), R"({"error":"Unknown editor tab."})");
}

// Starts editEditor; the answer lands in `result` when the tool gives it.
void startEdit(WorkspaceStore& store, const QString& tabId, const QString& newText, std::optional<QJsonObject>& result) {
    // Clearing the earlier answer keeps a later check from passing on a stale one when the tool
    // has not answered yet.
    result.reset();
    // The callback holds `result` by reference and may run from a later drainEvents, so the
    // variable must outlive the pending edit.
    tools::editEditor(store, tabId, newText, [&result](QJsonObject value) { result = std::move(value); });
}

TEST_F(WorkspaceToolWorkTest, EditEditorReplacesTheWholeTextAndCountsCharacters) {
    QTemporaryDir folder;
    writeFile(folder.filePath("e.md"), "before");
    const WorkspaceTab tab = addFileTab(folder.filePath("e.md"));
    EditorBuffer& buffer = *store->runtimes().existingEditorBuffer(tab.id);
    // Taken before the edit, so the checks can count exactly one step for a change and none for a
    // repeat of the same text.
    const qint64 revision = buffer.revision();
    const QString lower = uuidText(tab.id).toLower();

    // The agent replaces only a text it has read.
    ASSERT_FALSE(tools::readEditor(*store, lower).contains("error"));
    // "é" written as e and a combining accent is one character.
    std::optional<QJsonObject> result;
    // The QString holds two UTF-16 units, the letter and its accent, yet the answer's length is 1:
    // the tool counts what a reader sees as a character, not string units.
    startEdit(*store, lower, QStringLiteral("e\u0301"), result);
    ASSERT_TRUE(result);
    EXPECT_EQ(text(*result), R"({"length":1,"tabId":")" + lower.toStdString() + "\"}");
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301"));
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_EQ(buffer.revision(), revision + 1) << "an open editor view reloads";
    // Reading returns the buffer's unsaved text, not the file's, so the agent sees its own edit
    // before any save.
    EXPECT_EQ(text(tools::readEditor(*store, lower)),
              R"({"isDirty":true,"tabId":")" + lower.toStdString() + "\",\"text\":\"e\u0301\"}");
    // The 6 bytes are "before". The new text would take 3 in UTF-8, one for the letter and two for
    // the accent, so the size tells the two apart.
    EXPECT_EQ(QFile(folder.filePath("e.md")).size(), 6) << "the file is not written";

    // The same text again changes nothing and still answers.
    startEdit(*store, lower, QStringLiteral("e\u0301"), result);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("length"), QJsonValue(1));
    // An unchanged revision means an open editor view is not made to reload for nothing.
    EXPECT_EQ(buffer.revision(), revision + 1);

    const WorkspaceTab command = makeTab(WorkspaceTab::Kind::command, QStringLiteral("zsh"));
    store->addTab(command);
    // These are a tab of another kind, a UUID without a tab, and text that is no UUID although it
    // is the open file's name: tabs are found by id, not by title.
    for (const QString& other : {uuidText(command.id), uuidText(QUuid::createUuid()), QStringLiteral("e.md")}) {
        startEdit(*store, other, QStringLiteral("x"), result);
        ASSERT_TRUE(result) << other.toStdString();
        EXPECT_EQ(text(*result), R"({"error":"Unknown editor tab."})") << other.toStdString();
    }
    // The refused edits have not fallen through to the editor tab that is open.
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301"));
}

TEST_F(WorkspaceToolWorkTest, EditEditorWaitsForAFileStillLoadingAndRefusesOneThatFailed) {
    QTemporaryDir folder;
    writeFile(folder.filePath("slow.md"), "from disk");
    WorkspaceTab loading = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("slow.md"));
    loading.filePath = folder.filePath("slow.md");
    // addFileTab would finish the load, so this tab is added by hand and its buffer left for the
    // tool to create.
    store->addTab(loading);

    // The tool makes the buffer, so its read is still running. Once it has
    // loaded, the edit is refused: the agent has not read what it would replace.
    std::optional<QJsonObject> result;
    startEdit(*store, uuidText(loading.id), QStringLiteral("agent text"), result);
    EditorBuffer* buffer = store->runtimes().existingEditorBuffer(loading.id);
    ASSERT_TRUE(buffer);
    // No answer yet shows that the tool waits for the load. Acting now would put the agent's text
    // into an empty buffer whose file is about to arrive.
    EXPECT_FALSE(result) << text(result.value_or(QJsonObject{}));
    drainEvents();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->value("error").toString().contains(QStringLiteral("have not read"))) << text(*result);
    EXPECT_EQ(buffer->text(), QStringLiteral("from disk"));
    EXPECT_FALSE(buffer->isDirty());

    // A file that is not text never loads: the edit is refused, the buffer untouched.
    writeFile(folder.filePath("binary.md"), QByteArray("a\0b", 3));
    WorkspaceTab failed = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("binary.md"));
    failed.filePath = folder.filePath("binary.md");
    store->addTab(failed);
    startEdit(*store, uuidText(failed.id), QStringLiteral("agent text"), result);
    drainEvents();
    ASSERT_TRUE(result);
    // The NUL byte in the middle makes the file count as not text, and the tool passes on the
    // buffer's own message. The expected side goes through the same encoder, so quoting cannot
    // make the two differ.
    EXPECT_EQ(text(*result), text({{"error", EditorBuffer::notTextMessage()}}));
    EXPECT_TRUE(store->runtimes().existingEditorBuffer(failed.id)->text().isEmpty());

    // A tab closed while its file loads answers as unknown.
    WorkspaceTab closing = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("slow.md"));
    closing.filePath = folder.filePath("slow.md");
    store->addTab(closing);
    startEdit(*store, uuidText(closing.id), QStringLiteral("agent text"), result);
    // The edit must still be waiting here; had it been answered already, closing the tab would
    // test nothing.
    ASSERT_FALSE(result);
    // Closing removes the tab the edit waits for. The callback must still be called, or the tool
    // call would stay without a result.
    store->closeTab(closing.id);
    drainEvents();
    ASSERT_TRUE(result);
    EXPECT_EQ(text(*result), R"({"error":"Unknown editor tab."})");
}

TEST_F(WorkspaceToolWorkTest, OpeningAFolderSaysNothingWasOpened) {
    QTemporaryDir folder;
    const QJsonObject result = tools::openFile(*store, folder.path());
    EXPECT_EQ(result.value("opened"), QJsonValue(false)) << text(result);
    // An absent key would read as undefined, which is not equal to null, so this also checks that
    // tabId is present in the answer.
    EXPECT_EQ(result.value("tabId"), QJsonValue(QJsonValue::Null));
    EXPECT_TRUE(store->tabs().isEmpty());

    writeFile(folder.filePath("x.md"), "x");
    const QJsonObject opened = tools::openFile(*store, folder.filePath("x.md"));
    // A successful answer has no "opened" key at all; the key appears, as false, when nothing was
    // opened.
    EXPECT_FALSE(opened.contains("opened")) << text(opened);
    EXPECT_EQ(opened.value("tabId").toString(), uuidText(store->tabs().last().id));
}

TEST_F(WorkspaceToolWorkTest, OpenFileAnswersForThePathItWasGivenAlone) {
    QTemporaryDir folder;
    writeFile(folder.filePath("open.md"), "x");
    const WorkspaceTab open = addFileTab(folder.filePath("open.md"));
    // Selected beforehand so that the checks below can show that failed opens leave the selection
    // alone.
    store->setSelection(open.id);
    // The person still sees the failure of something earlier.
    store->setSaveError(QStringLiteral("“earlier.md” couldn’t be saved."));
    const QString loop = folder.filePath("loop.md");
    // The link points at itself, so following it never reaches a file.
    ASSERT_TRUE(QFile::link(loop, loop));
    QDir().mkpath(folder.filePath("sub"));

    struct Case {
        QString path;
        QString error;
    };
    for (const Case& c : {Case{loop, "“loop.md” is a link that leads back to itself, so it can’t be opened."},
                          Case{folder.filePath("sub"), "“sub” is a folder, so it can’t be opened in a tab."}}) {
        const QJsonObject result = tools::openFile(*store, c.path);
        // The whole object is compared, so the error must be the one for this path; the earlier
        // save error still held by the store would show up here.
        EXPECT_EQ(text(result), text({{"error", c.error},
                                      {"opened", false},
                                      {"path", c.path},
                                      {"tabId", QJsonValue(QJsonValue::Null)}}));
    }
    EXPECT_EQ(store->tabs().size(), 1);
    EXPECT_EQ(store->selection(), open.id);

    writeFile(folder.filePath("new.md"), "y");
    const QJsonObject opened = tools::openFile(*store, folder.filePath("new.md"));
    // After a success the answer holds the path and the tab id and nothing else, although the
    // earlier error is still set.
    EXPECT_EQ(text(opened), text({{"path", folder.filePath("new.md")}, {"tabId", uuidText(store->tabs().last().id)}}));
}

TEST_F(WorkspaceToolWorkTest, OpeningADeviceOrAFifoIsRefusedWithoutATab) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath("pipe");
    // Opening a FIFO for reading normally blocks until a writer appears, so the refusal has to
    // come before the file is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.filePath("notes.txt");
    // The link has the name of an ordinary text file but leads to a device whose data never ends.
    // The check must look at what the link leads to, not at its name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo, link}) {
        const QJsonObject result = tools::openFile(*store, path);
        EXPECT_EQ(result.value("opened"), QJsonValue(false)) << text(result);
        // The message names the path as it was given: for the link that is "notes.txt", not
        // "zero".
        EXPECT_EQ(result.value("error").toString(),
                  QStringLiteral("“%1” isn’t a regular file, so it can’t be opened.").arg(QFileInfo(path).fileName()));
    }
    EXPECT_TRUE(store->tabs().isEmpty());
}

TEST_F(WorkspaceToolWorkTest, AnEditTheEditorCouldNotOpenAgainIsRefusedBeforeAnySave) {
    QTemporaryDir folder;
    writeFile(folder.filePath("big.md"), "small");
    const WorkspaceTab tab = addFileTab(folder.filePath("big.md"));
    // The edit needs a prior read; without this one it would be refused as unread and the size
    // limit would not be reached.
    ASSERT_FALSE(tools::readEditor(*store, uuidText(tab.id)).contains("error"));
    std::optional<QJsonObject> result;
    // One character over the limit of 1,000,000. The refusal comes at the edit, so text that could
    // not be opened again never gets into the buffer or the file.
    startEdit(*store, uuidText(tab.id), QString(1'000'001, QLatin1Char('x')), result);
    ASSERT_TRUE(result);
    EXPECT_EQ(text(*result), text({{"error", EditorBuffer::textTooLargeMessage()}}));
    EXPECT_EQ(store->runtimes().existingEditorBuffer(tab.id)->text(), QStringLiteral("small"));

    // What fits is kept, saved, and opens again.
    startEdit(*store, uuidText(tab.id), QString(1'000'000, QLatin1Char('x')), result);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("length"), QJsonValue(1'000'000));
    EXPECT_EQ(tools::saveEditor(*store, uuidText(tab.id)).value("saved"), QJsonValue(true));
    // A separate buffer with an id of its own reads the file from disk, so the check covers what
    // was written and not the text still held by the edited buffer.
    EditorBuffer reopened(QUuid::createUuid());
    reopened.open(QUrl::fromLocalFile(folder.filePath("big.md")), std::nullopt);
    drainEvents();
    EXPECT_EQ(reopened.loadError(), std::nullopt);
    EXPECT_EQ(reopened.text().size(), 1'000'000);
}

TEST_F(WorkspaceToolWorkTest, ListingCapsEntriesIsTruncatedOnlyWhenEntriesAreLeftOutAndSortsNaturally) {
    QTemporaryDir many;
    // 300 names are more than the default limit of 200 and fewer than the highest limit, so both a
    // cut listing and a whole one can be had from one folder.
    for (int n = 0; n < 300; ++n)
        writeFile(many.filePath(QStringLiteral("f%1.txt").arg(n, 3, 10, QLatin1Char('0'))), "x");
    // Hidden files are left out of every listing: they are not entries cut by the limit.
    writeFile(many.filePath(".env"), "x");
    writeFile(many.filePath(".git"), "x");
    QTemporaryDir dotOnly;
    writeFile(dotOnly.filePath(".hidden"), "x");
    QTemporaryDir names;
    // Byte order would put "file10" before "file2". The file "A" and the folder "a" differ only in
    // case, so the count of five further down needs a file system that tells case apart.
    for (const char* name : {"file10", "b", "file2", "A"})
        writeFile(names.filePath(name), "x");
    QDir(names.path()).mkdir("a");

    // Adds an explorer tab on the folder and returns its id as the text a tool call would carry.
    const auto explorer = [&](const QString& path) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::explorer, QStringLiteral("F"));
        tab.cwd = path;
        store->addTab(tab);
        return uuidText(tab.id);
    };
    const QString manyID = explorer(many.path());
    struct Case { std::optional<int> limit; int count; bool truncated; };
    // No limit means 200, while 0 and -3 are raised to 1. With 1000 the folder's 300 entries all
    // fit. 300 is the border: the listing is full but nothing is left out, so it is not truncated,
    // while 299 leaves out one entry and is.
    for (const Case& c : {Case{std::nullopt, 200, true}, Case{0, 1, true}, Case{-3, 1, true},
                          Case{1000, 300, false}, Case{300, 300, false}, Case{299, 299, true}}) {
        const QJsonObject result = tools::listDirectory(*store, manyID, c.limit);
        // -99 is only the label that failure messages print for the case without a limit.
        EXPECT_EQ(result.value("count").toInt(), c.count) << "limit " << c.limit.value_or(-99);
        EXPECT_EQ(result.value("truncated").toBool(), c.truncated) << "limit " << c.limit.value_or(-99);
    }
    const QString dotID = explorer(dotOnly.path());
    // A folder with nothing but a hidden file lists as empty and not truncated, so the hidden name
    // is not counted as left out.
    EXPECT_EQ(text(tools::listDirectory(*store, dotID, std::nullopt)),
              R"({"count":0,"cwd":")" + QString(dotOnly.path()).replace("/", "\\/").toStdString() +
                  R"(","entries":[],"tabId":")" + dotID.toStdString() + R"(","truncated":false})");

    const QJsonArray entries = tools::listDirectory(*store, explorer(names.path()), std::nullopt).value("entries").toArray();
    QStringList order;
    for (const QJsonValue& entry : entries)
        order.append(entry.toObject().value("name").toString());
    EXPECT_EQ(order.size(), 5);
    EXPECT_LT(order.indexOf("file2"), order.indexOf("file10"));
    EXPECT_LT(order.indexOf("A"), order.indexOf("b"));
    // The entry is looked up by name because this listing does not promise that folders come
    // first.
    EXPECT_TRUE(entries.at(order.indexOf("a")).toObject().value("isDirectory").toBool());

    EXPECT_EQ(text(tools::listDirectory(*store, QStringLiteral("nope"), 1)), R"({"error":"Unknown File Explorer tab."})");
}

TEST_F(WorkspaceToolWorkTest, ListingOrdersNamesAsTheExplorerAndSeesLinkedFoldersAndEveryName) {
    QTemporaryDir folder;
    for (const char* name : {"f.txt", "\xC3\xA9t\xC3\xA9.txt", "zebra", "\xC3\xA4pfel", "file10", "file2", "B", "a"})
        writeFile(folder.filePath(QString::fromUtf8(name)), "x");
    QDir(folder.path()).mkdir("real");
    ASSERT_TRUE(QFile::link(folder.filePath("real"), folder.filePath("linked")));
    // 0xE9 on its own is not valid UTF-8. The path is built as bytes and the file made with
    // open(), so that exact byte reaches the disk without passing through a QString.
    const QByteArray raw = QFile::encodeName(folder.path()) + "/caf\xE9";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::explorer, QStringLiteral("F"));
    tab.cwd = folder.path();
    store->addTab(tab);
    const QJsonObject result = tools::listDirectory(*store, uuidText(tab.id), std::nullopt);
    // Built before the file with the raw name is removed, so the explorer and the tool have listed
    // the same folder contents.
    const ExplorerRuntime explorer(QUuid::createUuid(), QUrl::fromLocalFile(folder.path()));
    ::unlink(raw.constData());
    ASSERT_FALSE(result.contains("error")) << text(result);
    // Eight named files, the folder, the link to it and the file with the raw name make 11. A
    // listing that skipped names it cannot decode would give 10.
    EXPECT_EQ(result.value("count").toInt(), 11);

    // The explorer shows folders first; among the rest both orders are one.
    QStringList listed;
    QStringList folders;
    for (const QJsonValue& entry : result.value("entries").toArray()) {
        // Folders and files are split before the comparison because only the explorer groups them;
        // within each group the order of the listing is kept.
        const QJsonObject item = entry.toObject();
        (item.value("isDirectory").toBool() ? folders : listed).append(item.value("name").toString());
    }
    QStringList shown;
    QStringList shownFolders;
    for (const ExplorerEntry& entry : explorer.entries())
        (entry.isDirectory ? shownFolders : shown).append(readablePath(entry.name));
    EXPECT_EQ(listed, shown);
    // "linked" counts as a folder because the link is followed to "real".
    EXPECT_EQ(folders, (QStringList{"linked", "real"}));
    EXPECT_EQ(shownFolders, folders);
    // The undecodable name must appear in the form Qt gives such bytes, not be dropped.
    EXPECT_TRUE(listed.contains(QFile::decodeName("caf\xE9")));
    // By byte value the accented letters would come after the whole ASCII alphabet. Here é sorts
    // with e and so before f, and ä sorts with a and so before B.
    EXPECT_LT(listed.indexOf(QStringLiteral("été.txt")), listed.indexOf(QStringLiteral("f.txt")));
    EXPECT_LT(listed.indexOf(QStringLiteral("äpfel")), listed.indexOf(QStringLiteral("B")));
    EXPECT_LT(listed.indexOf(QStringLiteral("file2")), listed.indexOf(QStringLiteral("file10")));
}

}  // namespace
