// Pictures of the slides panel for review, taken under Xvfb by
// tools/screenshots/all.sh: the showcase deck (every kind of content) in
// the deck editor with its thumbnails, slide by slide; the header with the
// "Edited" badge and the parse message in source and canvas modes; a dark
// deck in a dark window. The window is 1,100 x 720 and runs with the
// application's style, as the app does. Usage: slides-screenshots
// <showcase.qdf.json> <out folder>
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/Slides/SlidesWorkspace.h"
#include "OrvelBramil/Slides/Views/SlidesPanel.h"
#include "OrvelBramil/Theme/AppStyle.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QToolButton>

#include <cstdio>

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

class OneDeck final : public SlidesWorkspace {
public:
    SlidesBuffer* buffer = nullptr;
    SlidesBuffer* slidesBuffer(const QUuid&) override { return buffer; }
    void updateUntitledSlidesTitle(const QUuid&, const QString&) override {}
    void saveDeck(const QUuid&) override {}
};

void settle(int milliseconds = 150) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(QWidget& widget, const QString& folder, const QString& name) {
    settle();
    const QString path = QDir(folder).filePath(name);
    if (!widget.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppStyle::install();
    if (argc < 3) {
        std::fprintf(stderr, "usage: slides-screenshots <showcase.qdf.json> <out folder>\n");
        return 2;
    }
    const QString deck = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    ensureAppSupportDirectories();

    QWidget window;
    ThemeRoot theme(&window);
    window.resize(1100, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);

    SlidesBuffer buffer(QUuid::createUuid());
    buffer.open(QUrl::fromLocalFile(QFileInfo(deck).absoluteFilePath()), std::nullopt);
    while (!buffer.isLoaded())
        settle(20);
    OneDeck workspace;
    workspace.buffer = &buffer;
    auto* panel = new SlidesPanel(buffer.tabID(), workspace, &window);
    layout->addWidget(panel);
    window.show();
    settle(300);

    const QStringList names{u"title-image"_s, u"bullets"_s, u"quote-metric"_s, u"code-https-image"_s, u"table"_s,
                            u"not-drawn-note"_s};
    for (int i = 0; i < names.size(); ++i) {
        panel->setSelectedIndex(i);
        save(window, out, u"panel-%1-%2.png"_s.arg(i + 1).arg(names[i]));
    }

    // Source mode with a closing brace deleted: the badge and both messages.
    panel->setSelectedIndex(0);
    panel->sourceToggle()->click();
    const QString original = panel->sourceEditor()->toPlainText();
    QString text = original;
    text.remove(text.lastIndexOf(u'}'), 1);
    panel->sourceEditor()->setPlainText(text);
    save(window, out, u"panel-source-broken.png"_s);
    panel->sourceToggle()->click();
    save(window, out, u"panel-canvas-after-broken-source.png"_s);

    // The last valid deck replaces the broken text.
    panel->lastValidButton()->click();
    save(window, out, u"panel-after-last-valid-deck.png"_s);

    // The same deck in a dark theme, in a dark window; the source editor's
    // scroll bars in the dark too.
    theme.setScheme(ColorScheme::dark);
    buffer.updateJSON(QString(original).replace(u"\"ocean\""_s, u"\"midnight\""_s), true);
    panel->setSelectedIndex(2);
    save(window, out, u"panel-dark.png"_s);
    panel->setSelectedIndex(1);
    save(window, out, u"panel-dark-bullets.png"_s);
    panel->sourceToggle()->click();
    save(window, out, u"panel-dark-source.png"_s);
    return 0;
}
