#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

QWidget* makeWaitingIndicator(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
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

}  // namespace orvel
