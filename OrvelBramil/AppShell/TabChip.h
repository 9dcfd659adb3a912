#pragma once

#include "OrvelBramil/Workspace/WorkspaceTab.h"

#include <QPoint>
#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

namespace orvel {

// One tab in the strip: kind icon, title, agent mark, and a trailing slot with
// the close button (hovered or selected), else the unsaved dot, else nothing.
// The strip sets its values and actions; its own state is only the hover flag.
// Drags carry the tab id as text; a dropped tab id is handed to onDropTab.
class TabChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 24;
    static constexpr int maximumWidth = 160;

    struct Values {
        QString title;
        WorkspaceTab::Kind kind = WorkspaceTab::Kind::browser;
        bool isSelected = false;
        bool isDirty = false;
        bool isAgentControlled = false;
        bool canSave = false;
        bool canRevealInFinder = false;
        bool operator==(const Values&) const = default;
    };

    TabChip(const QUuid& tabID, QWidget* parent = nullptr);

    QUuid tabID() const { return tabID_; }
    const Values& values() const { return values_; }
    void setValues(const Values& values);
    bool isHovered() const { return hovered_; }
    // What the trailing slot shows now.
    enum class Trailing { closeButton, dirtyDot, empty };
    Trailing trailing() const;
    QToolButton* closeButton() const { return closeButton_; }

    std::function<void()> onSelect, onSave, onRevealInFinder, onClose, onCloseOthers;
    // A tab id dropped on this chip; true when the move happened.
    std::function<bool(const QUuid& dropped)> onDropTab;

    // The secondary-click menu, owned by the caller.
    QMenu* makeContextMenu(QWidget* parent) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateTrailing();
    QUuid tabID_;
    Values values_;
    bool hovered_ = false;
    QPoint pressPosition_;
    bool pressed_ = false;
    QToolButton* closeButton_;
};

// Whether dropped text names a tab: the strict 36-character UUID form.
std::optional<QUuid> droppedTabID(const QString& text);

}  // namespace orvel
