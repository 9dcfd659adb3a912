#pragma once

#include <QStyle>

class QBoxLayout;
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

}  // namespace orvel
