#include "OrvelBramil/Theme/ThemedPrompt.h"

#include "OrvelBramil/Theme/AppTheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>

namespace orvel {

ThemedPrompt::ThemedPrompt(QMessageBox::Icon icon, const QString& text, QWidget* window)
    : QMessageBox(icon, QString(), text, QMessageBox::NoButton, window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setTextFormat(Qt::PlainText);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The window manager titles the prompt with the application's name even
    // when it has none; named here, the box is made wide enough to show it
    // whole. Sized by its first line alone, a short question would make a box
    // so narrow that the title is cut and the explanation wraps word by word.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 44);
    applyTheme();
}

bool ThemedPrompt::event(QEvent* event) {
    if (event->type() == ThemeRoot::themeChangeEventType())
        applyTheme();
    return QMessageBox::event(event);
}

void ThemedPrompt::applyTheme() {
    // The theme of the window it stands over (a prompt is one of its children).
    const AppTheme theme = AppTheme::of(this);
    QPalette palette = this->palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, theme.chatBackground);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, theme.headerForeground);
    palette.setColor(QPalette::Button, theme.composerFill);
    palette.setColor(QPalette::Highlight, theme.accent);
    setPalette(palette);
}

}  // namespace orvel
