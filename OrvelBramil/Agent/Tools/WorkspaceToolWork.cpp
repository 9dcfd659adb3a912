#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"

#include "OrvelBramil/Agent/Tools/DocumentTabs.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Foundation/HiddenCharacters.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/DocumentNames.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/FolderListing.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace orvel::workspacetools {

using namespace Qt::StringLiterals;

namespace {

QJsonObject error(const QString& text) { return ToolOutcome::failure(text); }

QString stillLoading() { return QStringLiteral("The document is still loading; ask again in a moment."); }

QJsonValue selectedID(const WorkspaceStore& store) {
    const std::optional<QUuid> selected = store.selection();
    return selected ? QJsonValue(uuidText(*selected)) : QJsonValue(QJsonValue::Null);
}

QJsonObject addUntitled(WorkspaceStore& store, WorkspaceTab::Kind kind, const QString& base, bool markdown,
                        const QString& format) {
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = kind;
    tab.title = store.uniqueUntitledTitle(base);
    tab.isUntitled = true;
    tab.prefersMarkdown = markdown;
    store.addTab(tab);
    documenttabs::AgentView::of(store).noteMade(store, tab.id, kind);
    return {{QStringLiteral("format"), format}, {QStringLiteral("tabId"), selectedID(store)}};
}

// A restored tab whose unsaved text lives only in its draft has no buffer yet;
// closing it would delete that draft.
bool hasDraft(const QUuid& id) {
    return QFileInfo::exists(draftTextURL(id)) || QFileInfo::exists(draftSpreadsheetURL(id));
}

}  // namespace

QString resolvedPathForPerson(const QString& path) {
    // A byte of a name that is not UTF-8 shows as its mark, so that it is not
    // taken for the U+FFFD a name may hold.
    return showHiddenCharacters(documentnames::resolvedPath(QFileInfo(path).absoluteFilePath()));
}

QString quotedForPerson(const QString& name) { return u"\u201C"_s + showHiddenCharacters(name) + u"\u201D"_s; }

QString nameForPerson(const WorkspaceTab& tab) {
    if (tab.filePath && !tab.isUntitled)
        return resolvedPathForPerson(*tab.filePath);
    if (tab.kind == WorkspaceTab::Kind::browser && tab.urlString && !tab.urlString->isEmpty())
        return quotedForPerson(tab.title) + u" ("_s + showHiddenCharacters(*tab.urlString) + u')';
    if (tab.cwd && !tab.cwd->isEmpty())
        return quotedForPerson(tab.title) + u" ("_s + showHiddenCharacters(*tab.cwd) + u')';
    return quotedForPerson(tab.title);
}

std::optional<WorkspaceTab> findTab(const WorkspaceStore& store, const QString& tabId,
                                    std::optional<WorkspaceTab::Kind> kind) {
    const std::optional<QUuid> id = parseUuid(tabId);
    if (!id)
        return std::nullopt;
    for (const WorkspaceTab& tab : store.tabs()) {
        if (tab.id == *id && (!kind || tab.kind == *kind))
            return tab;
    }
    return std::nullopt;
}

QJsonObject newDocument(WorkspaceStore& store) {
    return addUntitled(store, WorkspaceTab::Kind::editor, QStringLiteral("Untitled"), true, QStringLiteral("markdown"));
}

QJsonObject newFile(WorkspaceStore& store) {
    return addUntitled(store, WorkspaceTab::Kind::editor, QStringLiteral("Untitled"), false, QStringLiteral("plain"));
}

QJsonObject newSlides(WorkspaceStore& store) {
    return addUntitled(store, WorkspaceTab::Kind::slides, QStringLiteral("Untitled Deck"), false,
                       QStringLiteral("qdf-json"));
}

QJsonObject newSpreadsheet(WorkspaceStore& store) {
    return addUntitled(store, WorkspaceTab::Kind::spreadsheet, QStringLiteral("Untitled Sheet"), false,
                       QStringLiteral("xlsx"));
}

QJsonObject newExplorer(WorkspaceStore& store, const std::optional<QString>& path) {
    store.newExplorerTab(path ? std::optional(pathFromAgent(*path)) : std::nullopt);
    const std::optional<WorkspaceTab> selected = store.selectedTab();
    return {{QStringLiteral("cwd"),
             selected && selected->cwd ? QJsonValue(pathForAgent(*selected->cwd)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("tabId"), selectedID(store)}};
}

QJsonObject newCommand(WorkspaceStore& store) {
    store.newCommandTab();
    return {{QStringLiteral("tabId"), selectedID(store)}};
}

QJsonObject openFile(WorkspaceStore& store, const QString& path) {
    const WorkspaceStore::FileOpening opening = store.openFile(QUrl::fromLocalFile(pathFromAgent(path)));
    if (!opening.tab) {
        // The answer is about this path alone: no tab of an earlier call, no
        // error the person saw for something else.
        QJsonObject refused{{QStringLiteral("opened"), false},
                            {QStringLiteral("path"), path},
                            {QStringLiteral("tabId"), QJsonValue(QJsonValue::Null)}};
        ToolOutcome::markFailed(refused, opening.refusal.value_or(QStringLiteral("The file could not be opened in a tab.")));
        return refused;
    }
    return {{QStringLiteral("path"), path}, {QStringLiteral("tabId"), uuidText(*opening.tab)}};
}

QJsonObject closeTab(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = findTab(store, tabId, std::nullopt);
    if (!tab)
        return error(QStringLiteral("Unknown tab."));
    QJsonObject result{{QStringLiteral("ok"), true}, {QStringLiteral("tabId"), tabId}};
    if (store.runtimes().hasUnsavedWork(tab->id) || (tab->isDocument() && hasDraft(tab->id))) {
        store.setPendingCloseID(tab->id);
        result.insert(QStringLiteral("pending"), true);
        return result;
    }
    store.closeTab(tab->id);
    return result;
}

QJsonObject readEditor(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = findTab(store, tabId, WorkspaceTab::Kind::editor);
    if (!tab)
        return error(QStringLiteral("Unknown editor tab."));
    EditorBuffer& buffer = store.runtimes().editorBuffer(*tab);
    // Never the empty text of a buffer whose file has not arrived.
    if (const std::optional<QString> why = documenttabs::notReady(buffer, stillLoading()))
        return error(*why);
    // What the person typed this turn counts as read: it is in the text.
    buffer.takePendingEdits();
    documenttabs::AgentView::of(store).noteSeen(store, tab->id, WorkspaceTab::Kind::editor);
    return {{QStringLiteral("isDirty"), buffer.isDirty()},
            {QStringLiteral("tabId"), tabId},
            {QStringLiteral("text"), buffer.text()}};
}

std::optional<QString> editRefusal(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = findTab(store, tabId, WorkspaceTab::Kind::editor);
    if (!tab)
        return std::nullopt;
    documenttabs::AgentView& view = documenttabs::AgentView::of(store);
    // The whole text is replaced: built on an older text, it would throw
    // away what the person typed since.
    if (view.changedSinceSeen(store, tab->id, WorkspaceTab::Kind::editor))
        return QStringLiteral("The text of this tab changed since you last read it (the person may be typing), so "
                              "the edit was not applied. Read it again with readEditor and edit that text.");
    // The whole text is replaced: what the agent never saw would go unseen.
    if (!view.sawWhole(store, tab->id, WorkspaceTab::Kind::editor))
        return QStringLiteral("You have not read the text of this tab, so replacing it whole would drop what you "
                              "have never seen; the edit was not applied. Read it with readEditor and edit that text.");
    return std::nullopt;
}

void editEditor(WorkspaceStore& store, const QString& tabId, const QString& text,
                std::function<void(QJsonObject)> reply) {
    // The outcome of the read decides whether the edit can be applied, so the
    // edit waits for it; the tab may close meanwhile.
    QPointer<WorkspaceStore> guarded(&store);
    documenttabs::whenLoaded(store, tabId, WorkspaceTab::Kind::editor, [guarded, tabId, text, reply] {
        if (!guarded)
            return reply(error(QStringLiteral("The workspace is no longer open.")));
        WorkspaceStore& store = *guarded;
        const std::optional<WorkspaceTab> tab = findTab(store, tabId, WorkspaceTab::Kind::editor);
        if (!tab)
            return reply(error(QStringLiteral("Unknown editor tab.")));
        EditorBuffer& buffer = store.runtimes().editorBuffer(*tab);
        // Its text is not the file's: an edit here could later replace a file
        // that was never shown.
        if (const std::optional<QString> why = documenttabs::notReady(buffer, stillLoading()))
            return reply(error(*why));
        documenttabs::AgentView& view = documenttabs::AgentView::of(store);
        // This turn's keys count as typed since the agent's read.
        buffer.takePendingEdits();
        if (const std::optional<QString> why = editRefusal(store, tabId))
            return reply(error(*why));
        // Refused now rather than at the save: a document past the open limit
        // would be written but never open again.
        if (!buffer.canHold(text))
            return reply(error(EditorBuffer::textTooLargeMessage()));
        buffer.updateText(text, true);
        view.noteSeen(store, tab->id, WorkspaceTab::Kind::editor);
        reply({{QStringLiteral("length"), qint64(graphemeClusterCount(text))}, {QStringLiteral("tabId"), tabId}});
    });
}

QJsonObject saveEditor(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = findTab(store, tabId, WorkspaceTab::Kind::editor);
    if (!tab)
        return error(QStringLiteral("Unknown editor tab."));
    store.setSelection(tab->id);
    if (tab->isUntitled || !tab->filePath) {
        store.saveSelectedTab();
        return error(QStringLiteral("needs a save location (defaults to .md)"));
    }
    EditorBuffer& buffer = store.runtimes().editorBuffer(*tab);
    return documenttabs::saveAnswer(
        store, tabId, documenttabs::notReady(buffer, stillLoading()), [&] { return buffer.isDirty(); },
        [&] { return store.saveError().value_or(QStringLiteral("The document was not saved.")); });
}

std::optional<QString> saveSelectedTabReportingError(WorkspaceStore& store) {
    std::optional<QString> reported;
    const auto connection =
        QObject::connect(&store, &WorkspaceStore::saveErrorChanged, [&] { reported = store.saveError(); });
    store.saveSelectedTab();
    QObject::disconnect(connection);
    return reported;
}

QJsonObject listDirectory(WorkspaceStore& store, const QString& tabId, std::optional<int> limit) {
    const std::optional<WorkspaceTab> tab = findTab(store, tabId, WorkspaceTab::Kind::explorer);
    if (!tab)
        return error(QStringLiteral("Unknown File Explorer tab."));
    if (!tab->cwd)
        return error(QStringLiteral("Explorer tab has no folder."));
    const int cap = !limit ? 200 : (*limit < 2 ? 1 : std::min(*limit, 500));
    // The explorer's own listing and name order: the agent sees the folder as
    // the person does, links to folders as folders, and every name.
    const FolderListing listing = listFolder(*tab->cwd);
    if (listing.error)
        return error(*listing.error);
    QJsonArray entries;
    // Hidden items are never listed, so they are never what was left out.
    bool leftOut = false;
    for (const FolderItem& item : listing.items) {
        if (item.isHidden)
            continue;
        if (entries.size() >= cap) {
            leftOut = true;
            break;
        }
        // A name that is not UTF-8 reads with U+FFFD; its path is the form
        // openFile takes back.
        entries.append(QJsonObject{{QStringLiteral("isDirectory"), item.isDirectory},
                                   {QStringLiteral("name"), readablePath(item.name)},
                                   {QStringLiteral("path"), pathForAgent(item.path)}});
    }
    return {{QStringLiteral("count"), int(entries.size())},
            {QStringLiteral("cwd"), pathForAgent(*tab->cwd)},
            {QStringLiteral("entries"), entries},
            {QStringLiteral("tabId"), tabId},
            {QStringLiteral("truncated"), leftOut}};
}

}  // namespace orvel::workspacetools
