#include "OrvelBramil/WorkspaceTabs/BrowserPage.h"

#include "OrvelBramil/WorkspaceTabs/WebPage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace orvel {

namespace {

// How often a renderer's memory is read. A page that fills memory as fast as
// it can gains well under a gigabyte in that time.
constexpr int kWatchIntervalMs = 1000;
constexpr qint64 kLimitCeiling = qint64(4) << 30;

std::atomic<qint64> limitOverride {0};

qint64 defaultLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kLimitCeiling;
    return std::min(kLimitCeiling, qint64(pages) * qint64(pageSize) / 2);
}

// The question the engine asks before a page is left that wants to keep the
// person (an unload handler): the engine's own words, so that it is told
// apart from a confirmation the page asks itself.
QString leaveQuestion() {
    return QCoreApplication::translate("QWebEnginePage",
                                       "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

}  // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) { setUp(); }

BrowserPage::BrowserPage(QObject* parent) : QWebEnginePage(parent) { setUp(); }

BrowserPage::~BrowserPage() = default;

void BrowserPage::setUp() {
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchIntervalMs);
    watch_->setTimerType(Qt::VeryCoarseTimer);
    connect(watch_, &QTimer::timeout, this, &BrowserPage::checkRendererMemory);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int) {
                if (std::exchange(endedForMemory_, false))
                    setEnding(Ending::OverMemoryLimit);
                else if (status == KilledTerminationStatus)
                    setEnding(Ending::EndedBySystem);
                else
                    setEnding(Ending::Crashed);
            });
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        endedForMemory_ = false;
        setEnding(Ending::None);
        // A load the person set going is theirs however long it takes, with
        // every redirect of its server.
        if (personStartedLately())
            personsLoad_ = true;
    });
    // Once it has loaded, what the page does is its own: a timer it starts
    // then does not ride on the person's Reload, Back or click.
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        if (std::exchange(personsLoad_, false))
            sincePerson_.invalidate();
    });
    connect(profile(), &QWebEngineProfile::downloadRequested, this, &BrowserPage::refuseDownload);
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::openWindow);
    // Left unanswered, a request would stay pending for as long as the page
    // lives, and the page's own fallback would never run.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); });
    // The engine does not always report a renderer's start: the watch asks
    // for the renderer each time, which costs one read of a small file a
    // second while there is one.
    watch_->start();
}

QString BrowserPage::endingSentence(Ending ending) {
    switch (ending) {
    case Ending::None: return {};
    case Ending::Crashed: return QStringLiteral("This page stopped working. Reload it to try again.");
    case Ending::EndedBySystem:
        return QStringLiteral("This page was ended by the system, perhaps because memory ran short. Reload it to try "
                              "again.");
    case Ending::OverMemoryLimit:
        return QStringLiteral("This page was ended because it used more than %1 of memory. Reload it to try again.")
            .arg(QLocale::c().formattedDataSize(rendererMemoryLimit(), 0, QLocale::DataSizeTraditionalFormat));
    }
    return {};
}

qint64 BrowserPage::rendererMemoryLimit() {
    const qint64 set = limitOverride.load();
    if (set > 0)
        return set;
    static const qint64 fallback = defaultLimit();
    return fallback;
}

void BrowserPage::setRendererMemoryLimit(qint64 bytes) { limitOverride.store(std::max<qint64>(bytes, 0)); }

qint64 BrowserPage::residentBytes(qint64 pid) {
    if (pid <= 0)
        return -1;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lld/status", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text + size, sizeof text - 1 - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += size_t(n);
        if (size == sizeof text - 1)
            break;
    }
    ::close(fd);
    text[size] = '\0';
    const char* line = std::strstr(text, "\nVmRSS:");
    if (!line)
        return -1;
    char* end = nullptr;
    const long long kilobytes = std::strtoll(line + 7, &end, 10);
    if (end == line + 7 || kilobytes < 0)
        return -1;
    return qint64(kilobytes) * 1024;
}

void BrowserPage::javaScriptAlert(const QUrl&, const QString&) {}

bool BrowserPage::javaScriptConfirm(const QUrl&, const QString& message) { return message == leaveQuestion(); }

bool BrowserPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

QWebEnginePage* BrowserPage::createWindow(WebWindowType) { return nullptr; }

void BrowserPage::holdToSite(const QString& site) {
    if (site.isEmpty())
        heldBack_ = {};
    site_ = site;
}

void BrowserPage::notePersonStarted() { sincePerson_.start(); }

bool BrowserPage::personStartedLately() const {
    return personsLoad_ || (sincePerson_.isValid() && sincePerson_.elapsed() <= personStartsWithinMs());
}

void BrowserPage::keepHeldBack(QList<QUrl>& list, const QUrl& url) {
    // A page that tries again and again (a timer) is told once per address.
    if (list.contains(url))
        return;
    if (list.size() < heldBackKept())
        list.append(url);
    else
        ++heldBack_.more;
    emit heldBack(url);
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // A frame inside the page is the page's own content: it moves nothing the
    // person reads as the page's address.
    if (!isMainFrame || site_.isEmpty() || siteOf(url) == site_)
        return true;
    // A server that moves its pages to https stays the same host: the page is
    // held to the secure site from there on.
    const QUrl held(site_);
    if (type == NavigationTypeRedirect && held.scheme() == QLatin1String("http") &&
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        url.host(QUrl::FullyEncoded).compare(held.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0) {
        site_ = siteOf(url);
        return true;
    }
    // A typed address comes from this application, never from the page: the
    // person's, or the agent's, checked against the site before it loads.
    if (type == NavigationTypeTyped || personStartedLately()) {
        site_.clear();
        return true;
    }
    keepHeldBack(heldBack_.moves, url);
    return false;
}

void BrowserPage::openWindow(QWebEngineNewWindowRequest& request) {
    const QUrl url = request.requestedUrl();
    const bool clicked = request.isUserInitiated();
    // An empty address is a window the page writes itself (window.open() and
    // document.write); any other must be one a tab may load.
    const bool allowed = (url.isEmpty() || isLoadableBrowserAddress(url)) &&
                         (clicked || *windowsWithoutClick_ < windowsWithoutClick());
    QWebEnginePage* page = allowed && windowMaker_ ? windowMaker_(url, clicked) : nullptr;
    if (!page) {
        if (!site_.isEmpty() && !clicked)
            keepHeldBack(heldBack_.windows, url);
        emit windowRefused(url);
        return;
    }
    if (!clicked) {
        ++*windowsWithoutClick_;
        if (auto* opened = qobject_cast<BrowserPage*>(page))
            opened->windowsWithoutClick_ = windowsWithoutClick_;
    }
    request.openIn(page);
}

void BrowserPage::setEnding(Ending ending) {
    if (ending_ == ending)
        return;
    ending_ = ending;
    emit endingChanged();
}

void BrowserPage::checkRendererMemory() {
    const qint64 pid = renderProcessPid();
    if (pid <= 0 || endedForMemory_ || residentBytes(pid) <= rendererMemoryLimit())
        return;
    // The renderer ends; its end is reported like any other, as this one.
    endedForMemory_ = true;
    if (::kill(pid_t(pid), SIGKILL) != 0)
        endedForMemory_ = false;
}

void BrowserPage::refuseDownload(QWebEngineDownloadRequest* download) {
    if (!download || download->page() != this)
        return;
    const QString name = download->downloadFileName();
    download->cancel();
    emit downloadRefused(name);
}

}  // namespace orvel
