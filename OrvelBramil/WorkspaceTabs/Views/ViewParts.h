#pragma once

#include "ScrivletCore/Views/TextDifference.h"

#include <QStyle>

class QBoxLayout;
class QEvent;
class QFrame;
class QToolButton;
class QWidget;

namespace orvel {

// Small pieces the tab views share.

// A small indeterminate progress bar centred in a widget that takes all the
// space, shown while a panel waits for its buffer, shell or page.
QWidget* makeWaitingIndicator(QWidget* parent);

// A borderless icon button with a tooltip.
QToolButton* makeIconButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tooltip);

// A column or row layout without margins or spacing on `owner`.
QBoxLayout* makeTightColumn(QWidget* owner);

// A one-pixel separator line in the theme's separator colour (palette role
// Mid), following theme changes through the panel's palette.
QFrame* makeDivider(QWidget* parent, Qt::Orientation orientation);

// Gives `panel` and every widget below it that keeps its own colours the
// colours of the theme the panel sits in: backgrounds, text, secondary text
// (role PlaceholderText), separators (Mid), buttons and selections. Views call
// it when built and again whenever isThemeChange() says so.
void applyPanelPalette(QWidget* panel);

// True for the events after which a view must take its colours anew: the
// theme root switched appearance, or the view moved under another root.
bool isThemeChange(const QEvent* event);

// Whether the keys of `widget`'s window go to `widget` or to a widget inside
// it (the window's focus widget, active or not).
bool holdsKeyboardFocus(const QWidget* widget);

// Makes `content` the widget that takes the keys when `owner` is given the
// focus, and gives it the keys now when `keysWereHere` (they were in the
// content it replaces): a view that builds its content anew keeps the keys.
void passKeyboardFocusTo(QWidget* owner, QWidget* content, bool keysWereHere);

// Where two versions of a text differ (see scrivlet::changedStretch), its
// ends moved out so that neither splits a surrogate pair or a "\r\n" of
// either text: the stretch can be replaced as an edit of whole characters.
scrivlet::ChangedStretch wholeCharacterStretch(const QString& before, const QString& after);

}  // namespace orvel
