#pragma once


#include <QList>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedLayout;
class QToolButton;
class QTreeWidget;

namespace orvel {

class ExplorerRuntime;
struct ExplorerEntry;
class TabWorkspace;

// What an explorer tab shows: a Favorites sidebar, Back / Enclosing folder /
// Reload / "Choose Folder…", a breadcrumb path bar and the folder's table.
// The panel owns its ExplorerRuntime and reports every folder change it makes
// to the workspace, so the tab's folder and title follow.
class ExplorerPanel final : public QWidget {
    Q_OBJECT

public:
    struct Place {
        QString label;
        QUrl folder;
    };

    // Picks a folder; none when the person cancels. A dialog by default.
    using FolderPicker = std::function<std::optional<QUrl>(QWidget* parent)>;

    // Colours come from the theme root the panel sits in, and follow it.
    ExplorerPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent = nullptr);
    ~ExplorerPanel() override;

    ExplorerRuntime* runtime() const { return runtime_; }
    QTreeWidget* table() const { return table_; }
    QToolButton* backButton() const { return back_; }
    QLabel* errorLabel() const { return error_; }
    QList<QToolButton*> favoriteButtons() const { return favoriteButtons_; }
    QList<QToolButton*> breadcrumbButtons() const { return crumbButtons_; }
    void setFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }

    // Home, Desktop, Documents, Downloads.
    static QList<Place> favorites();
    // The symbol a favourite's row shows: Desktop, Documents and Downloads
    // have their own, any other name the house.
    static QString favoriteSymbol(const QString& label);
    // From the root down to `folder`; the root is labelled rootLabel().
    static QList<Place> breadcrumbs(const QUrl& folder);
    static QString rootLabel();

    // Makes the runtime at the tab's folder (first showing).
    void ensureRuntime();
    void goTo(const QUrl& folder);
    void goBack();
    void goToEnclosingFolder();
    void chooseFolder();
    // Opens a folder here, or a file in the workspace.
    void open(const ExplorerEntry& entry);
    // The actions of a row's context menu: open, reveal, copy the path.
    QMenu* contextMenu(const ExplorerEntry& entry, QWidget* parent);
    static void copyPath(const ExplorerEntry& entry);
    static void reveal(const ExplorerEntry& entry);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void reportFolder();
    void refresh();
    void rebuildPathBar();
    void rebuildFavorites();
    void drawFavoriteSymbols();
    const ExplorerEntry* entryAt(const QString& path) const;

    const QUuid tabID_;
    QPointer<TabWorkspace> workspace_;
    ExplorerRuntime* runtime_ = nullptr;
    FolderPicker picker_;
    QStackedLayout* stack_ = nullptr;
    QList<QToolButton*> favoriteButtons_;
    QToolButton* back_ = nullptr;
    QWidget* pathBar_ = nullptr;
    QHBoxLayout* pathRow_ = nullptr;
    QList<QToolButton*> crumbButtons_;
    QStackedLayout* content_ = nullptr;
    QLabel* error_ = nullptr;
    QTreeWidget* table_ = nullptr;
};

}  // namespace orvel
