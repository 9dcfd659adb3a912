// The Markdown tab in the application's window, light and dark, at 1,000 × 700
// and 1,400 × 900: long lines that wrap to the pane, nested bullet, task and
// numbered lists, code, and the find bar open on a word with several matches.
// markdown-tab-screenshots <output folder>. Run under Xvfb with a private HOME
// (tools/screenshots/all.sh does both).
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Theme/AppStyle.h"
#include "OrvelBramil/Theme/AppearanceSource.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "ScrivletCore/Views/EditorFindBar.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <cstdio>

using namespace orvel;

namespace {

// Runs a nested event loop for the given time, so timers, repaints and queued events are handled
// while the caller waits. The wait is for a fixed time, not for a condition, so steps that set off
// more work pass a longer one.
void settle(int milliseconds = 400) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs the whole screen and cuts out `area`, instead of asking the widget to paint itself. The
// picture therefore shows what is really on the screen, and the window has to lie exactly under
// that rectangle.
bool shoot(const QString& folder, const QString& name, const QRect& area) {
    settle();
    QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0).copy(area);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The find pictures search for "tram", which has to stay in the text several times. The nested
// lists are indented partly with spaces and partly with tabs, so keep the whitespace when editing.
// The text holds non-ASCII letters and is read as UTF-8 further down.
const char* const document = R"(# Trip to Lisbon

The plan for the week, with every booking and what is still open. This first paragraph is long on purpose: its lines run to the edge of the pane and wrap there, whatever the width of the window.

- Travel
  - Flight on Tuesday, `TP 1351`, seat 14C
  - Tram 28 from Martim Moniz
    - early, before the crowds
- [x] Book the hotel in Alfama
- [ ] Pack for the week
  - [ ] the charger and the adapter
  - [x] the camera
    1. clean the lens
    2. charge both batteries
1. Monday: the castle and the old town
2. Tuesday: Belém and the tower
	- the custard tarts at the old bakery
		- two each

```python
def budget(days, per_day=120):
    return days * per_day  # in euros, the tram pass included
```

> Ask Ana about the tram pass and a table at the Cervejaria on Thursday.

The last line mentions the tram once more, so that find has several matches.
)";

}  // namespace

int main(int argc, char** argv) {
    // Chromium reads these flags when the web engine starts, so they are set first of all. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // Qt requires this attribute to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    AppStyle::install();
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: markdown-tab-screenshots <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    auto* appearance = new FixedAppearanceSource(ColorScheme::light);
    AppEnvironment environment;
    // The environment takes ownership here and is then moved into the application. The plain
    // pointer is kept only to switch the scheme later and must not be deleted.
    environment.appearance.reset(appearance);
    OrvelBramilApp app(std::move(environment));
    ShellWindow* window = app.openMainWindow();
    // Puts the window in the screen's top left corner, where the rectangles passed to shoot()
    // begin.
    window->move(0, 0);
    settle();
    // Signed in without a stored session: nothing here reaches the network.
    app.auth().setUser(AuthUser{QStringLiteral("U1"), QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    app.workspace().setIsPresented(true);
    settle();

    WorkspaceStore& workspace = app.workspace();
    WorkspaceTab notes;
    // The id ties the steps below together: the tab, its editor buffer and the selection are all
    // reached through this same value, so it is set before the first of them.
    notes.id = makeUuid();
    notes.kind = WorkspaceTab::Kind::editor;
    notes.title = QStringLiteral("Trip notes");
    notes.isUntitled = true;
    notes.prefersMarkdown = true;
    workspace.addTab(notes);
    // The text is in the buffer before the tab is selected on the next line.
    workspace.runtimes().editorBuffer(notes).startUntitled(QString::fromUtf8(document));
    workspace.setSelection(notes.id);
    settle(1000);

    bool ok = true;
    // Two schemes, two sizes and two states of the find bar make eight pictures, from
    // markdown-1000x700-light.png to markdown-1400x900-dark-find.png.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance->setScheme(scheme);
        const QString schemeName = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const QSize size : {QSize(1000, 700), QSize(1400, 900)}) {
            window->resize(size);
            // Gives the long lines time to wrap to the new width; shoot() adds its own wait on
            // top.
            settle(800);
            const QString name = QStringLiteral("markdown-%1x%2-%3").arg(size.width()).arg(size.height()).arg(schemeName);
            const QRect frame(QPoint(0, 0), size);
            ok &= shoot(out, name, frame);
            // Looked up again on each pass, so no pointer to the view is carried over a change of
            // size or scheme. Without a view there is nothing to search in, and the run ends with
            // 1.
            auto* view = window->findChild<scrivlet::NativeTextView*>();
            if (!view) {
                std::printf("FAILED no Markdown view\n");
                return 1;
            }
            scrivlet::EditorFindBar& find = scrivlet::EditorFindBar::of(*view);
            find.showFinding(false);
            find.setQuery(QStringLiteral("tram"));
            ok &= shoot(out, name + QStringLiteral("-find"), frame);
            // The next pass begins with a picture without the bar, so it must be closed here.
            find.close();
        }
    }
    return ok ? 0 : 1;
}
