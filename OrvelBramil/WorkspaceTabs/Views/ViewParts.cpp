/*
 * Builds small widgets for the tab views and handles their colours, keyboard focus and text
 * differences. Dividers hold no colour of their own but paint a palette role that
 * applyPanelPalette fills. When content is rebuilt, holdsKeyboardFocus has to be asked while the
 * old content still exists, and its answer then goes to passKeyboardFocusTo.
 */
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include "OrvelBramil/Theme/AppTheme.h"

#include <QEvent>
#include <QFrame>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace orvel {

QWidget* makeWaitingIndicator(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    // An empty range from 0 to 0 puts QProgressBar in its busy mode, which needs no value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(80, 6);
    layout->addStretch(1);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return holder;
}

QToolButton* makeIconButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tooltip) {
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    return button;
}

QBoxLayout* makeTightColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QFrame* makeDivider(QWidget* parent, Qt::Orientation orientation) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::NoFrame);
    // With no frame shape the background is all there is to see, and a plain child widget paints
    // its role only when it fills its background.
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Mid);
    if (orientation == Qt::Vertical)
        frame->setFixedWidth(1);
    else
        frame->setFixedHeight(1);
    return frame;
}

void applyPanelPalette(QWidget* panel) {
    const AppTheme theme = AppTheme::of(panel);
    QPalette palette = panel->palette();
    // Active and inactive windows get the same colours, so a panel does not change when its window
    // loses activation.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, theme.workspaceBackground);
        palette.setColor(group, QPalette::Base, theme.workspaceBackground);
        palette.setColor(group, QPalette::AlternateBase, theme.rowHoverFill);
        palette.setColor(group, QPalette::WindowText, theme.headerForeground);
        palette.setColor(group, QPalette::Text, theme.headerForeground);
        palette.setColor(group, QPalette::ButtonText, theme.headerForeground);
        palette.setColor(group, QPalette::Button, theme.composerFill);
        palette.setColor(group, QPalette::PlaceholderText, theme.secondaryForeground);
        palette.setColor(group, QPalette::Mid, theme.separator);
        palette.setColor(group, QPalette::Highlight, theme.selectionFill);
        palette.setColor(group, QPalette::HighlightedText, theme.headerForeground);
        palette.setColor(group, QPalette::Link, theme.selectionIndicator);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, theme.workspaceBackground);
    palette.setColor(QPalette::Disabled, QPalette::Base, theme.workspaceBackground);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, theme.secondaryForeground);
    palette.setColor(QPalette::Disabled, QPalette::Text, theme.secondaryForeground);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, theme.secondaryForeground);
    palette.setColor(QPalette::Disabled, QPalette::Button, theme.composerFill);
    palette.setColor(QPalette::Disabled, QPalette::Mid, theme.separator);
    panel->setPalette(palette);
}

bool isThemeChange(const QEvent* event) {
    return event->type() == ThemeRoot::themeChangeEventType() || event->type() == QEvent::ParentChange;
}

bool holdsKeyboardFocus(const QWidget* widget) {
    const QWidget* focus = widget ? widget->window()->focusWidget() : nullptr;
    // isAncestorOf() is false for the widget itself, hence the separate comparison. A null widget,
    // or a window without a focus widget, gives false.
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

void passKeyboardFocusTo(QWidget* owner, QWidget* content, bool keysWereHere) {
    // The proxy is set even when the keys were elsewhere, so a later setFocus() on the owner
    // reaches the content; null content clears the proxy.
    owner->setFocusProxy(content);
    if (keysWereHere && content)
        content->setFocus(Qt::OtherFocusReason);
}

scrivlet::ChangedStretch wholeCharacterStretch(const QString& before, const QString& after) {
    scrivlet::ChangedStretch stretch = scrivlet::changedStretch(before, after);
    // `at` is a cut between two units; cuts at 0 or at the end split nothing, which also keeps
    // both indexes in range.
    const auto splits = [](const QString& text, qsizetype at) {
        return at > 0 && at < text.size() &&
               ((text[at - 1] == u'\r' && text[at] == u'\n') || text[at].isLowSurrogate());
    };
    // Both texts are tested, as a cut may split a pair in just one. For "a\r\nb" and "a\rb" a head
    // of 2 falls inside the first text's "\r\n" and goes back to 1. Shrinking only widens the
    // stretch, so head and tail cannot come to overlap.
    while (stretch.head > 0 && (splits(before, stretch.head) || splits(after, stretch.head)))
        --stretch.head;
    // The tail counts from the end, so its cut lies at size - tail. Two different surrogate pairs
    // may share their low half: a tail of 1 then cuts before that half and drops to 0.
    while (stretch.tail > 0 &&
           (splits(before, before.size() - stretch.tail) || splits(after, after.size() - stretch.tail)))
        --stretch.tail;
    return stretch;
}

}  // namespace orvel
