#include "OrvelBramil/AppShell/TabStrip.h"

#include "OrvelBramil/AppShell/SymbolIcons.h"
#include "OrvelBramil/AppShell/TabActions.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <cstdlib>

namespace orvel {

TabStrip::TabStrip(WorkspaceStore& workspace, QWidget* parent)
    : QScrollArea(parent), workspace_(workspace), row_(new QWidget), rowLayout_(new QHBoxLayout(row_)),
      plus_(new QToolButton(row_)) {
    setObjectName(QStringLiteral("tabStrip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(stripHeight);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    viewport()->setObjectName(QStringLiteral("tabStripViewport"));
    row_->setObjectName(QStringLiteral("tabStripRow"));
    setStyleSheet(QStringLiteral("QScrollArea#tabStrip { background: transparent; border: none; }"
                                 "QWidget#tabStripViewport, QWidget#tabStripRow { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    rowLayout_->setContentsMargins(6, 0, 6, 0);
    rowLayout_->setSpacing(2);
    rowLayout_->setSizeConstraint(QLayout::SetFixedSize);
    plus_->setObjectName(QStringLiteral("newTabButton"));
    plus_->setToolTip(QStringLiteral("New tab"));
    plus_->setFixedSize(28, 28);
    plus_->setIconSize(QSize(12, 12));
    plus_->setAutoRaise(true);
    plus_->setPopupMode(QToolButton::InstantPopup);
    plus_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                        "QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(plus_);
    addTabActions(menu, workspace_);
    plus_->setMenu(menu);
    rowLayout_->addWidget(plus_, 0, Qt::AlignVCenter);
    setWidget(row_);

    connect(&workspace_, &WorkspaceStore::tabsChanged, this, &TabStrip::rebuild);
    connect(&workspace_, &WorkspaceStore::selectionChanged, this, [this] {
        refresh();
        followsSelection_ = true;
        centreOnSelection();
    });
    connect(&workspace_, &WorkspaceStore::controlledBrowserTabIDChanged, this, &TabStrip::refresh);
    rebuild();
}

QList<TabChip*> TabStrip::chips() const {
    QList<TabChip*> ordered;
    for (const WorkspaceTab& tab : workspace_.tabs())
        if (TabChip* c = chips_.value(tab.id))
            ordered.append(c);
    return ordered;
}

TabChip::Values TabStrip::valuesFor(const WorkspaceTab& tab) const {
    TabChip::Values values;
    values.title = workspace_.displayTitle(tab);
    values.kind = tab.kind;
    values.isSelected = workspace_.selection() == tab.id;
    values.isDirty = workspace_.runtimes().isDirty(tab.id);
    values.isAgentControlled = workspace_.isAgentControlled(tab.id);
    values.canSave = workspace_.canSave(tab.id);
    values.canRevealInFinder = workspace_.canRevealInFinder(tab.id);
    return values;
}

void TabStrip::wireChip(TabChip* chip) {
    const QUuid id = chip->tabID();
    WorkspaceStore* store = &workspace_;
    chip->onSelect = [this, store, id] {
        store->setSelection(id);
        emit tabChosen(id);
    };
    chip->onSave = [store, id] {
        store->setCloseAfterExport(false);
        store->saveTab(id);
    };
    chip->onRevealInFinder = [store, id] { store->revealInFinder(id); };
    chip->onClose = [store, id] {
        if (store->runtimes().hasUnsavedWork(id))
            store->setPendingCloseID(id);
        else
            store->closeTab(id);
    };
    chip->onCloseOthers = [store, id] { store->closeOtherTabs(id); };
    chip->onDropTab = [store, id](const QUuid& dropped) { return store->moveTab(dropped, id); };
}

void TabStrip::rebuild() {
    QHash<QUuid, TabChip*> kept;
    for (const WorkspaceTab& tab : workspace_.tabs()) {
        TabChip* chip = chips_.take(tab.id);
        if (!chip) {
            chip = new TabChip(tab.id, row_);
            wireChip(chip);
            // Shown now, not from the layout's queued show: a chip still
            // hidden has no place in the row, and the selection that follows
            // a new tab at once would be scrolled to before it had one.
            chip->show();
        }
        kept.insert(tab.id, chip);
    }
    for (TabChip* gone : std::as_const(chips_))
        gone->deleteLater();
    chips_ = kept;
    // Re-insert in list order, the plus button last.
    int index = 0;
    for (const WorkspaceTab& tab : workspace_.tabs()) {
        rowLayout_->removeWidget(chips_[tab.id]);
        rowLayout_->insertWidget(index++, chips_[tab.id], 0, Qt::AlignVCenter);
    }
    refresh();
}

void TabStrip::refresh() {
    for (const WorkspaceTab& tab : workspace_.tabs())
        if (TabChip* chip = chips_.value(tab.id))
            chip->setValues(valuesFor(tab));
    // Drawn anew only in a new colour: a symbol costs an SVG rendering.
    if (const QColor colour = AppTheme::of(this).headerForeground; colour != plusColour_) {
        plusColour_ = colour;
        plus_->setIcon(symbolIcon(QStringLiteral("plus"), colour, 12));
    }
    watchBuffers();
    row_->adjustSize();
}

namespace {

// A chip shows of its document's buffer only whether it is dirty and whether it
// can be saved (loaded, without a load error): those changes, not every key
// typed into the text.
template <typename Buffer>
void watchBuffer(Buffer* buffer, TabStrip* strip) {
    for (auto signal : {&Buffer::dirtyChanged, &Buffer::loadedChanged, &Buffer::loadErrorChanged})
        QObject::connect(buffer, signal, strip, &TabStrip::refresh, Qt::UniqueConnection);
}

}  // namespace

void TabStrip::watchBuffers() {
    // Dirty marks follow the document buffers that exist so far; buffers made
    // later are picked up at the next selection or list change.
    RuntimeRegistry& runtimes = workspace_.runtimes();
    for (const WorkspaceTab& tab : workspace_.tabs()) {
        if (auto* editor = runtimes.existingEditorBuffer(tab.id))
            watchBuffer(editor, this);
        else if (auto* slides = runtimes.existingSlidesBuffer(tab.id))
            watchBuffer(slides, this);
        else if (auto* sheet = runtimes.existingSpreadsheetBuffer(tab.id))
            watchBuffer(sheet, this);
    }
}

bool TabStrip::event(QEvent* event) {
    if (event->type() == ThemeRoot::themeChangeEventType())
        refresh();
    return QScrollArea::event(event);
}

bool TabStrip::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QScrollArea::eventFilter(watched, event);
    // The row changed its width (a chip came, went or took a longer title):
    // the scroll range is already the new one.
    if (watched == row_ && event->type() == QEvent::Resize && followsSelection_ && !selectionInView())
        centreOnSelection();
    return handled;
}

void TabStrip::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Hidden, the strip could not scroll: the range follows the row only
    // while shown.
    if (!selectionInView())
        centreOnSelection();
}

void TabStrip::wheelEvent(QWheelEvent* event) {
    // A mouse wheel turns only one way: over the strip it scrolls the way
    // the strip goes. A horizontal gesture goes as usual.
    const QPoint angle = event->angleDelta();
    if (std::abs(angle.y()) > std::abs(angle.x())) {
        QWheelEvent along(event->position(), event->globalPosition(), QPoint(0, event->pixelDelta().y()),
                          QPoint(0, angle.y()), event->buttons(), event->modifiers(), event->phase(),
                          event->inverted(), event->source());
        QCoreApplication::sendEvent(horizontalScrollBar(), &along);
        event->setAccepted(along.isAccepted());
    } else {
        QScrollArea::wheelEvent(event);
    }
    if (event->isAccepted())
        followsSelection_ = false;
}

bool TabStrip::selectionInView() const {
    const std::optional<QUuid> selection = workspace_.selection();
    TabChip* chip = selection ? chips_.value(*selection) : nullptr;
    if (!chip)
        return true;
    const int left = chip->geometry().left() - horizontalScrollBar()->value();
    return left >= 0 && left + chip->width() <= viewport()->width();
}

void TabStrip::centreOnSelection() {
    std::optional<QUuid> selection = workspace_.selection();
    if (!selection)
        return;
    TabChip* chip = chips_.value(*selection);
    if (!chip)
        return;
    row_->layout()->activate();
    row_->adjustSize();
    const int centre = chip->geometry().center().x();
    horizontalScrollBar()->setValue(centre - viewport()->width() / 2);
}

}  // namespace orvel
