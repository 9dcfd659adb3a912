#include "OrvelBramil/Theme/ThemedPrompt.h"

#include "OrvelBramil/Foundation/HiddenCharacters.h"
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

bool confirmOpeningLink(QWidget* parent, const QUrl& url, const QString& shownAs) {
    // The address as it opens: encoded, so that no decoded character stands
    // for another, and a character that draws nothing or turns the text around
    // shown as its mark; both lines are plain text, shown as written.
    const QString shown = showHiddenCharacters(url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));
    QMessageBox question(QMessageBox::Question, QStringLiteral("Open Link"), QStringLiteral("Open \u201C%1\u201D?").arg(shown),
                         QMessageBox::Yes | QMessageBox::No, parent);
    question.setTextFormat(Qt::PlainText);
    if (!shownAs.isEmpty()) {
        question.setInformativeText(QStringLiteral("The link reads \u201C%1\u201D, but it opens the address above.")
                                        .arg(showHiddenCharacters(shownAs)));
        if (auto* told = question.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            told->setTextFormat(Qt::PlainText);
    }
    return question.exec() == QMessageBox::Yes;
}

}  // namespace orvel
