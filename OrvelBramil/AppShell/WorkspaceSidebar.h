#pragma once

#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QWidget>

#include <functional>

class QToolButton;
class QVBoxLayout;

namespace orvel {

class TabStrip;
class TabWorkspace;
class WindowDragArea;

// The workspace column: a 36-point header (window drag area, the tab strip and
// the hide button) over the selected tab's panel or, with nothing to show, the
// empty state listing the ways to make a tab. The panel is the tab views' own
// for its kind (browser, editor, command, explorer), built afresh whenever
// another tab is selected and bound to the runtime the registry holds for the
// tab, so documents, pages and shells outlive the switch and view state does
// not. The keys follow the panel: a tab the person chooses in the strip, and
// the panel that replaces the one the keys were in, take them in their editor
// (or field, page, list); a selection by the agent leaves them where they are
// otherwise. Accepts dropped files and opens them through the store. Main
// thread only; `workspace` outlives the sidebar.
class WorkspaceSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 36;

    WorkspaceSidebar(WorkspaceStore& workspace, std::function<void()> onToggleWorkspace, QWidget* parent = nullptr);

    TabStrip* strip() const { return strip_; }
    QWidget* header() const;
    QToolButton* hideButton() const { return hideButton_; }
    // The empty state while shown, else null.
    QWidget* emptyState() const { return emptyState_; }
    // The panel of the selected tab while shown, else null.
    QWidget* panel() const { return panel_; }
    // The store and registry as the panels see them; owned by the sidebar.
    TabWorkspace* tabWorkspace() const { return tabs_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateHeader();
    void updateContent();
    // Gives the panel shown the keys, where its focus proxy leads.
    void focusPanel();
    QWidget* makeEmptyState();
    QWidget* makePanel(const WorkspaceTab& tab);
    void applyTheme();

    WorkspaceStore& workspace_;
    TabWorkspace* tabs_;
    std::function<void()> onToggleWorkspace_;
    WindowDragArea* header_;
    TabStrip* strip_;
    QWidget* spacer_;
    QToolButton* hideButton_;
    QVBoxLayout* layout_;
    QWidget* emptyState_ = nullptr;
    QWidget* panel_ = nullptr;
    std::optional<QUuid> panelTab_;
};

}  // namespace orvel
