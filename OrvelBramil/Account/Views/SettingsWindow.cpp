/*
 * Hosts the account pane as the single tab of a dialog that has its own theme root. The root is
 * made first because the pane and the tab icon take their starting colours from it. When the theme
 * changes, the window renews only the icon, while the pane picks up the new colours in its own
 * event handler.
 */
#include "OrvelBramil/Account/Views/SettingsWindow.h"

#include "OrvelBramil/Account/Views/AccountSettingsPane.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvel {

namespace {

// A person in a circle, for themes without "avatar-default".
QIcon personIcon(const QColor& color) {
    // An icon from the desktop theme is returned as it is, so the colour affects only the drawn
    // fallback.
    QIcon themed = QIcon::fromTheme(QStringLiteral("avatar-default"));
    if (!themed.isNull())
        return themed;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(11, 7, 10, 10));
    // Angles count in sixteenths of a degree, anticlockwise from three o'clock, so this fills the
    // upper half of the ellipse: shoulders from y 18 to 26.
    painter.drawChord(QRectF(7, 18, 18, 16), 0, 180 * 16);
    return QIcon(pixmap);
}

}  // namespace

SettingsWindow::SettingsWindow(GatewayStatusStore& gateway, AuthSessionStore& auth, QWidget* parent)
    : QDialog(parent), themeRoot_(new ThemeRoot(this)) {
    setWindowTitle(QStringLiteral("Settings"));
    const AppTheme& theme = themeRoot_->theme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setFixedSize(500, 360);
    tabs_->setDocumentMode(true);
    pane_ = new AccountSettingsPane(gateway, auth, theme, tabs_);
    tabs_->addTab(pane_, personIcon(theme.secondaryForeground), QStringLiteral("Account"));
    layout->addWidget(tabs_);
    // Ties the dialog to its size hint, which follows from the fixed tab widget, so it can't be
    // resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool SettingsWindow::event(QEvent* event) {
    if (event->type() == ThemeRoot::themeChangeEventType())
        tabs_->setTabIcon(0, personIcon(themeRoot_->theme().secondaryForeground));
    return QDialog::event(event);
}

}  // namespace orvel
