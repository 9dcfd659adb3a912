/*
 * Draws one tab and turns mouse, menu and drag input into calls to handlers set from outside. New
 * values pass through one setter, which refreshes the layout, the close button and the painting.
 * Hover and selection together decide what the trailing slot shows, and both the button's
 * visibility and the painted dot follow that one decision. A drag carries the tab's id as text,
 * and the chip that receives it parses the id and lets its drop handler decide whether the move
 * counts.
 */
#include "OrvelBramil/AppShell/TabChip.h"

#include "OrvelBramil/AppShell/SymbolIcons.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace orvel {

namespace {

constexpr int padding = 8;
constexpr int spacing = 5;
constexpr int iconWidth = 12;
constexpr int slotSize = 14;

QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

// A chip is one element for assistive technology, labelled with its title and
// reporting whether it is the selected tab.
class TabChipAccessible : public QAccessibleWidget {
public:
    explicit TabChipAccessible(TabChip* chip) : QAccessibleWidget(chip, QAccessible::PageTab) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<TabChip*>(widget())->values().title;
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<TabChip*>(widget())->values().isSelected;
        return s;
    }
};

QAccessibleInterface* chipAccessibleFactory(const QString& className, QObject* object) {
    // Qt calls the factory with class names from the object's meta-object chain, so this must
    // match the namespace-qualified name exactly. Returning null leaves the object to other
    // factories.
    if (className == QLatin1String("orvel::TabChip") && object && object->isWidgetType())
        return new TabChipAccessible(static_cast<TabChip*>(object));
    return nullptr;
}

}  // namespace

std::optional<QUuid> droppedTabID(const QString& text) { return parseUuid(text); }

TabChip::TabChip(const QUuid& tabID, QWidget* parent)
    : QWidget(parent), tabID_(tabID), closeButton_(new QToolButton(this)) {
    // The factory is global to the application, so it is installed with the first chip only.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(chipAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("tabChip"));
    setAttribute(Qt::WA_Hover);
    setAcceptDrops(true);
    setFixedHeight(height);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setToolTip(QStringLiteral("Close tab"));
    closeButton_->setAutoRaise(true);
    closeButton_->setFixedSize(slotSize, slotSize);
    closeButton_->setIconSize(QSize(8, 8));
    closeButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    updateTrailing();
}

void TabChip::setValues(const Values& values) {
    // Unchanged values stop here, which spares a relayout and another SVG rendering of the close
    // icon.
    if (values == values_)
        return;
    values_ = values;
    setAccessibleName(values.title);
    // The size hint depends on the title, so the layout has to ask for it again.
    updateGeometry();
    updateTrailing();
    update();
}

TabChip::Trailing TabChip::trailing() const {
    // Tested before the dirty flag: a selected tab with unsaved changes shows the close button,
    // not the dot.
    if (hovered_ || values_.isSelected)
        return Trailing::closeButton;
    if (values_.isDirty)
        return Trailing::dirtyDot;
    return Trailing::empty;
}

void TabChip::updateTrailing() {
    closeButton_->setVisible(trailing() == Trailing::closeButton);
    closeButton_->setIcon(symbolIcon(QStringLiteral("xmark"), AppTheme::of(this).secondaryForeground, 8));
}

QSize TabChip::sizeHint() const {
    QFontMetrics metrics(titleFont(font()));
    // A little slack so that a title that fits is never elided by rounding.
    int width = padding + iconWidth + spacing + metrics.horizontalAdvance(values_.title) + 4 + spacing + slotSize + padding;
    return QSize(std::min(width, maximumWidth), height);
}

// Equal to the size hint, so a layout does not squeeze chips below their preferred width.
QSize TabChip::minimumSizeHint() const { return sizeHint(); }

void TabChip::resizeEvent(QResizeEvent*) {
    // Uses the same slot arithmetic as paintEvent, so the button and the unsaved dot share one
    // place. Vertically, (24 - 14) / 2 puts it 5 pixels down.
    closeButton_->move(width() - padding - slotSize, (height - slotSize) / 2);
}

void TabChip::paintEvent(QPaintEvent*) {
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (values_.isSelected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, theme.selectionFill);
    }
    const QColor foreground = values_.isSelected ? theme.headerForeground : theme.secondaryForeground;
    // Agent control outranks selection for the icon, while the title keeps the foreground colour.
    const QColor iconColour = values_.isAgentControlled ? theme.accent : foreground;
    // The 10 pixel icon is centred in its 12 pixel column: it starts at x = 9 and y = 7.
    const QRectF iconRect(padding + 1, (height - 10) / 2.0, 10, 10);
    drawSymbol(painter, symbolForKind(values_.kind), iconRect, iconColour);
    if (values_.isAgentControlled) {
        // The agent mark: over the icon's top trailing corner, 3 right and 2 up.
        QRectF mark(iconRect.right() - 2.5 + 3, iconRect.top() - 2.5 - 2, 5, 5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawEllipse(mark);
    }
    const int titleLeft = padding + iconWidth + spacing;
    const int slotLeft = width() - padding - slotSize;
    // Clamped at zero because a very narrow chip would otherwise give the title a negative width.
    QRect titleRect(titleLeft, 0, std::max(0, slotLeft - spacing - titleLeft), height);
    painter.setFont(titleFont(font()));
    painter.setPen(foreground);
    QString shown = painter.fontMetrics().elidedText(values_.title, Qt::ElideRight, titleRect.width());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    if (trailing() == Trailing::dirtyDot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accent);
        painter.drawEllipse(QRectF(slotLeft + (slotSize - 6) / 2.0, (height - 6) / 2.0, 6, 6));
    }
}

void TabChip::enterEvent(QEnterEvent*) {
    hovered_ = true;
    updateTrailing();
    update();
}

void TabChip::leaveEvent(QEvent*) {
    hovered_ = false;
    updateTrailing();
    update();
}

void TabChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    pressPosition_ = event->position().toPoint();
    // Selection happens on press, not release, so starting a drag also selects the tab.
    if (onSelect)
        onSelect();
}

void TabChip::mouseMoveEvent(QMouseEvent* event) {
    // Releasing the button does not reset pressed_, so the buttons held during the move are
    // checked as well.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Horizontal and vertical travel are added: 6 across and 4 down count as 10. Shorter movements
    // stay a plain click.
    if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so one press starts at most one drag.
    pressed_ = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(uuidText(tabID_));
    // The drag takes ownership of the mime data.
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    // Blocks until the drag ends. The result is not used, since the reordering is requested by the
    // receiving chip through onDropTab.
    drag->exec(Qt::MoveAction);
}

QMenu* TabChip::makeContextMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    TabChip* self = const_cast<TabChip*>(this);
    // The handler is looked up through the member pointer when the entry is triggered, so one
    // assigned after the menu was built still runs, and an unset one does nothing.
    auto call = [self](std::function<void()> TabChip::*member) {
        return [self, member] {
            if (self->*member)
                (self->*member)();
        };
    };
    // Which entries exist is fixed by the values at build time; a later setValues does not alter
    // an open menu.
    if (values_.canSave)
        menu->addAction(QStringLiteral("Save"), menu, call(&TabChip::onSave));
    if (values_.canRevealInFinder)
        menu->addAction(QStringLiteral("Show in Files"), menu, call(&TabChip::onRevealInFinder));
    if (values_.canSave || values_.canRevealInFinder)
        menu->addSeparator();
    menu->addAction(QStringLiteral("Close"), menu, call(&TabChip::onClose));
    menu->addAction(QStringLiteral("Close Others"), menu, call(&TabChip::onCloseOthers));
    return menu;
}

void TabChip::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TabChip::dragEnterEvent(QDragEnterEvent* event) {
    // Files dropped on a chip belong to the sidebar's file drop.
    if (event->mimeData()->hasText() && !event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TabChip::dropEvent(QDropEvent* event) {
    std::optional<QUuid> dropped = droppedTabID(event->mimeData()->text());
    // The drop is accepted only if the text parses as an id, a handler is set and that handler
    // reports a move. Entering needs only text, so other text gets as far as this check and is
    // ignored here.
    if (dropped && onDropTab && onDropTab(*dropped)) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

bool TabChip::event(QEvent* event) {
    // The close icon has its colour rendered in and must be made again for a new theme; paintEvent
    // reads the theme afresh each time.
    if (event->type() == ThemeRoot::themeChangeEventType())
        updateTrailing();
    return QWidget::event(event);
}

}  // namespace orvel
