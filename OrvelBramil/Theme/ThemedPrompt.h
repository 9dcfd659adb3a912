#pragma once

#include <QMessageBox>
#include <QUrl>

namespace orvel {

// The application's own prompt: a message box over a window, in the colours
// of that window's theme (and following a change of appearance while it is
// open), window-modal, deleted when closed. Show it with open(): it never
// blocks the event loop. Every question and alert of the main windows is one.
// Titled with the application's name and wide enough to show that title and
// a sentence or two of explanation on few lines. Main thread.
class ThemedPrompt : public QMessageBox {
    Q_OBJECT
public:
    // `text` is plain text; `window` may be null (no window is left), which
    // gives the default theme and an application-modal prompt.
    ThemedPrompt(QMessageBox::Icon icon, const QString& text, QWidget* window);

protected:
    bool event(QEvent* event) override;

private:
    void applyTheme();
};

// The question asked before a link is opened that the person may not expect
// where it goes (a document's link to another program or outside its folder,
// a reply's link whose text reads as another address): "Open “…”?", and when
// `shownAs` is given, that the link reads as that. Blocks until answered;
// true for Yes. Main thread.
bool confirmOpeningLink(QWidget* parent, const QUrl& url, const QString& shownAs = {});

}  // namespace orvel
