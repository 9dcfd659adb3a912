#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include "OrvelBramil/WorkspaceTabs/WebPage.h"

#include <functional>
#include <memory>
#include <utility>

class QTimer;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;

namespace orvel {

// The web page of a browser tab, whatever the page does:
// - its alerts, confirmations and prompts show nothing and hold nothing up
//   (a confirmation answers false, a prompt is cancelled; the question asked
//   before the page is left answers yes), so no page can put a modal over
//   the window or keep one coming;
// - its renderer may hold at most rendererMemoryLimit() bytes of memory: a
//   watch reads the renderer's resident size once a second and ends it past
//   the limit;
// - a download it starts is refused, and downloadRefused() says which;
// - when its renderer ends (crashed, ended by the system or past the limit)
//   it says how in ending(), until the next load starts; nothing reloads it
//   by itself;
// - a window it opens (a link to a new window, window.open) shows in the page
//   its window maker gives, if it has one, and only at an address a tab may
//   load; without a click it may open at most windowsWithoutClick(), and
//   windowRefused() tells of each one refused;
// - it is refused notifications, location, camera, microphone, screen
//   capture and pointer lock as soon as it asks: a tab has no one to ask;
// - while it is held to a site (the tab the agent controls, on the site the
//   person allowed), it goes nowhere else that the person did not start:
//   see holdToSite().
class BrowserPage final : public QWebEnginePage {
    Q_OBJECT

public:
    enum class Ending {
        None,
        Crashed,
        EndedBySystem,
        OverMemoryLimit,
    };

    explicit BrowserPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    explicit BrowserPage(QObject* parent = nullptr);
    ~BrowserPage() override;

    Ending ending() const { return ending_; }
    // The sentence a view shows for an ended renderer (empty for None).
    static QString endingSentence(Ending ending);

    // The most a renderer may hold resident: the smaller of 4 GiB and half of
    // the machine's memory, unless set (tests set a small one).
    static qint64 rendererMemoryLimit();
    static void setRendererMemoryLimit(qint64 bytes);
    // Resident bytes of process `pid`, from /proc/<pid>/status; -1 when it
    // cannot be read.
    static qint64 residentBytes(qint64 pid);

    // Makes the page a window this page opens shows in (handed `url`, the
    // address the window was asked for, which may be empty, and whether the
    // person clicked for it), or answers null to refuse it. The page must
    // outlive the call.
    using WindowMaker = std::function<QWebEnginePage*(const QUrl& url, bool clicked)>;
    void setWindowMaker(WindowMaker maker) { windowMaker_ = std::move(maker); }
    // Windows a page may open without a click, counted over its life together
    // with the pages it so opened (else each could open as many again): a
    // page that opens more than a few is opening them for itself, not for
    // the person. Ordinary pages open one (a sign-in or payment window).
    static constexpr int windowsWithoutClick() { return 3; }

    // Holds the page to `site` (an origin, "https://example.org:443", as
    // siteOf() writes it; empty lets it go anywhere again). While held, a
    // move of the whole page to another site is not loaded unless the person
    // started it: an address they typed, a Back, Forward or Reload of theirs
    // (all of which come as notePersonStarted()) or their own press or key in
    // the page shortly before. The page's own moves (a script setting its
    // address, a timer, a refresh, a redirect of its server) and moves the
    // agent's clicks set going are held back, as is a window it opens; each
    // is kept for takeHeldBack(). A move the person starts to another site
    // lets the page go: it is no longer on the site allowed. A redirect of an
    // http page to https on the same host goes ahead, and the page is held to
    // that secure site.
    void holdToSite(const QString& site);
    const QString& heldToSite() const { return site_; }
    // The person just acted in this page (a press or key in its view), or
    // asked for one of its moves through the browser's own controls.
    void notePersonStarted();
    // What was held back since the last call, oldest first, at most
    // heldBackKept() of each (the count of the rest in `more`).
    HeldBack takeHeldBack() { return std::exchange(heldBack_, {}); }
    static constexpr int heldBackKept() { return 4; }
    // How long after the person's press or key a move counts as theirs: the
    // time a browser lets a click open a window or go full screen (a move of
    // a page can follow a click late: a form that checks first, a slow
    // handler). A load that starts in that time is theirs until it has
    // loaded, and the time ends with it.
    static constexpr int personStartsWithinMs() { return 5000; }

signals:
    void endingChanged();
    // A move or a window of this held page was kept back (see holdToSite()).
    void heldBack(const QUrl& url);
    // A download this page started was refused; `fileName` is what it would
    // have been called.
    void downloadRefused(const QString& fileName);
    // A window this page asked for was not opened.
    void windowRefused(const QUrl& url);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    // Every window is decided in openWindow(): none comes from here.
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void setUp();
    void setEnding(Ending ending);
    void checkRendererMemory();
    void refuseDownload(QWebEngineDownloadRequest* download);
    void openWindow(QWebEngineNewWindowRequest& request);
    bool personStartedLately() const;
    void keepHeldBack(QList<QUrl>& list, const QUrl& url);

    Ending ending_ = Ending::None;
    QTimer* watch_ = nullptr;
    bool endedForMemory_ = false;
    WindowMaker windowMaker_;
    // Shared with the pages this one opened without a click.
    std::shared_ptr<int> windowsWithoutClick_ = std::make_shared<int>(0);
    QString site_;
    QElapsedTimer sincePerson_;
    bool personsLoad_ = false;
    HeldBack heldBack_;
};

}  // namespace orvel
