#pragma once

#include "OrvelBramil/AppShell/TabChip.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QColor>
#include <QHash>
#include <QScrollArea>

class QHBoxLayout;
class QToolButton;

namespace orvel {

// The horizontally scrolling row of tab chips with the new-tab menu at its end.
// Follows the store: chips are kept per tab id (so hover follows a reordered
// tab), and the selected chip is always brought into view: a change of the
// selection to a tab scrolls its chip to the centre once it is laid out (a
// new tab's too), and so does a change of the row while the strip follows
// the selection (a title that grows), until the person scrolls the strip
// away; a strip shown with its selected chip out of view centres it. The
// vertical wheel scrolls the row too. Main thread only; `workspace` must
// outlive the strip.
class TabStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int stripHeight = 28;

    explicit TabStrip(WorkspaceStore& workspace, QWidget* parent = nullptr);

    // Chips in strip order.
    QList<TabChip*> chips() const;
    TabChip* chip(const QUuid& id) const { return chips_.value(id); }
    QToolButton* newTabButton() const { return plus_; }

    // Recomputes every chip's values from the store and registry. Runs on
    // changes of the list, the selection, the agent's tab and the theme, and
    // when a document's buffer turns dirty or clean or loads; never for an edit
    // of its text alone.
    void refresh();

signals:
    // The person chose the tab with a click on its chip (after it is selected).
    void tabChosen(const QUuid& id);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuild();
    void centreOnSelection();
    // Whether the selected chip (if any) lies wholly within the viewport.
    bool selectionInView() const;
    TabChip::Values valuesFor(const WorkspaceTab& tab) const;
    void wireChip(TabChip* chip);
    void watchBuffers();

    WorkspaceStore& workspace_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    QToolButton* plus_;
    QColor plusColour_;
    QHash<QUuid, TabChip*> chips_;
    // Cleared when the person scrolls the strip; set by the next selection.
    bool followsSelection_ = true;
};

}  // namespace orvel
