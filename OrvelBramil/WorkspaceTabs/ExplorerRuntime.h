#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace orvel {

class ScopedAccess;

// One listed item of a folder.
struct ExplorerEntry {
    QUrl url;                          // file URL as listed
    QString name;                      // last path component
    bool isDirectory = false;          // a folder, or a link to one
    std::optional<QDateTime> modified; // content modification date, when known

    QString id() const { return url.toLocalFile(); }
    bool operator==(const ExplorerEntry&) const = default;
};

// The model behind one explorer tab: the folder shown, its sorted listing
// (folders first, then names in the app's one name order, compareFileNames),
// one selected path, the last listing failure, the folders Back returns to,
// and the access to a folder the person picked.
//
// Main thread only; listing is synchronous. Setters notify only on a change.
// The owner calls releaseAccess() before dropping it.
class ExplorerRuntime final : public QObject {
    Q_OBJECT

public:
    // Lists `cwd` at once. `access` defaults to the real (granting) one.
    ExplorerRuntime(const QUuid& tabID, const QUrl& cwd, ScopedAccess* access = nullptr, QObject* parent = nullptr);

    QUuid tabID() const { return tabID_; }
    QUrl cwd() const { return cwd_; }
    const QList<ExplorerEntry>& entries() const { return entries_; }
    const std::optional<QString>& selection() const { return selection_; }
    void setSelection(const std::optional<QString>& path);
    const std::optional<QString>& loadError() const { return loadError_; }
    const QList<QUrl>& history() const { return history_; }
    bool scoped() const { return scoped_; }
    const std::optional<QUrl>& scopedURL() const { return scopedURL_; }

    // Lists cwd() again; a failure empties the listing and sets loadError().
    void reload();
    // Goes to `to` (links resolved, path cleaned). The folder already shown
    // only reloads, keeping history and selection.
    void go(const QUrl& to, bool recordHistory = true);
    // Back to the last folder of history(); nothing at all when it is empty.
    void goBack();
    // Moves the access to a picked folder, empties the history and goes there.
    void chooseFolder(const QUrl& folder);
    // Stops the access chooseFolder() started, once.
    void releaseAccess();

    // `url` with symbolic links resolved (when it exists) and the path cleaned.
    static QUrl resolvedFolder(const QUrl& url);

signals:
    void cwdChanged();
    void entriesChanged();
    void selectionChanged();
    void loadErrorChanged();
    void historyChanged();

private:
    void setCwd(const QUrl& cwd);
    void setEntries(const QList<ExplorerEntry>& entries);
    void setLoadError(const std::optional<QString>& error);

    const QUuid tabID_;
    ScopedAccess* access_;
    QUrl cwd_;
    QList<ExplorerEntry> entries_;
    std::optional<QString> selection_;
    std::optional<QString> loadError_;
    QList<QUrl> history_;
    bool scoped_ = false;
    std::optional<QUrl> scopedURL_;
};

}  // namespace orvel
