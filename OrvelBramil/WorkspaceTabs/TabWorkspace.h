#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QWebEnginePage;

namespace orvel {

class CommandRuntime;
class EditorBuffer;

enum class TabKind { Browser, Editor, Command, Slides, Spreadsheet, Explorer };

// What the tab views read of one workspace tab record.
struct TabRecord {
    QUuid id;
    TabKind kind = TabKind::Editor;
    QString title;
    std::optional<QString> urlString;  // a browser tab's address
    std::optional<QString> filePath;   // a document's path
    bool isUntitled = false;
    std::optional<QString> cwd;        // a command or explorer tab's folder
    bool prefersMarkdown = false;
};

// Whether a document at `path` opens in the Markdown editor by default: the
// extensions md, markdown and mdown, never decks or spreadsheets.
bool defaultPrefersMarkdown(const std::optional<QString>& path);

// The workspace as the tab views see it: the tab records, the runtime registry
// that owns every buffer, shell and page (and the agent's page automation,
// which the views only ever reset), and the few requests the views
// answer (focus the address field, seed it, agent control). The workspace
// store implements it; views never own what it returns.
//
// Main thread only. The signals fire on a real change.
class TabWorkspace : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<TabRecord> tab(const QUuid& id) const = 0;

    // The registry: made on first use, owned by the workspace.
    virtual EditorBuffer* editorBuffer(const TabRecord& tab) = 0;
    virtual CommandRuntime* commandRuntime(const TabRecord& tab) = 0;
    virtual QWebEnginePage* page(const TabRecord& tab) = 0;
    // The person took the tab's page somewhere else: the agent's element
    // references and snapshot address of that page no longer hold. Makes
    // nothing when the tab has no automation yet.
    virtual void forgetAgentSnapshot(const QUuid& tabID) = 0;
    virtual void beginScopedAccess(const QUuid& tabID, const QUrl& url) = 0;

    // The store.
    virtual void updateBrowserTab(const QUuid& tabID, const std::optional<QUrl>& url, const QString& title) = 0;
    virtual void updateCommandTab(const QUuid& tabID, const QUrl& folder) = 0;
    virtual void updateExplorerTab(const QUuid& tabID, const QUrl& folder) = 0;
    virtual void openFiles(const QList<QUrl>& files) = 0;

    virtual std::optional<QUuid> addressFocusID() const = 0;
    virtual void setAddressFocusID(const std::optional<QUuid>& id) = 0;
    virtual std::optional<QUuid> browserAddressSeedID() const = 0;
    virtual void setBrowserAddressSeedID(const std::optional<QUuid>& id) = 0;
    virtual std::optional<QUuid> controlledBrowserTabID() const = 0;
    virtual void setControlledBrowserTabID(const std::optional<QUuid>& id) = 0;
    // Called by "Take over" after control was cleared; may be empty.
    virtual std::function<void()> onBrowserTakeOver() const = 0;

    bool isAgentControlled(const QUuid& tabID) const { return controlledBrowserTabID() == tabID; }

signals:
    void tabsChanged();
    void addressFocusIDChanged();
    void browserAddressSeedIDChanged();
    void controlledBrowserTabIDChanged();
};

}  // namespace orvel
