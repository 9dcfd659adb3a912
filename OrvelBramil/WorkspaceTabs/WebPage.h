#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWebEnginePage;

namespace orvel {

// What a page held to a site was kept from doing (BrowserPage::holdToSite).
struct HeldBack {
    QList<QUrl> moves;    // the addresses the page was kept from going to
    QList<QUrl> windows;  // the windows it was kept from opening
    int more = 0;         // the rest, past the few kept
    bool isEmpty() const { return moves.isEmpty() && windows.isEmpty(); }
};

// The web page of one browser tab, as the runtime registry sees it. The real
// one wraps a QWebEnginePage; tests use a fake. Main thread only.
class WebPage {
public:
    virtual ~WebPage() = default;
    // Starts loading; returns at once. Callers pass only loadable addresses.
    virtual void load(const QUrl& url) = 0;
    virtual void stopLoading() = 0;
    // The current address (empty before the page reached one) and title.
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    // The Qt page behind this one, for the browser view; null for fakes.
    virtual QWebEnginePage* webEnginePage() { return nullptr; }
    // A window this page opens (a link to a new window, window.open) is
    // offered to `handler` as a page of its own, with the address it was
    // asked for (empty when the page writes it itself) and whether the person
    // clicked for it; the handler answers whether it takes and keeps the
    // page, which then goes on to that address. Unset, or answered false, the
    // window is refused. Pages that cannot open windows ignore it.
    using WindowHandler = std::function<bool(const QUrl& url, bool clicked, const std::shared_ptr<WebPage>& page)>;
    virtual void setOnNewWindow(WindowHandler) {}
    // Holds the page to `site` (siteOf() of an address; empty lets it go):
    // it then goes to no other site the person did not start, and keeps what
    // it held back for takeHeldBack(). Fakes hold nothing.
    virtual void holdToSite(const QString& site) { (void)site; }
    virtual HeldBack takeHeldBack() { return {}; }
};

// Makes a fresh page with the default configuration.
class WebPageFactory {
public:
    virtual ~WebPageFactory() = default;
    virtual std::shared_ptr<WebPage> makePage() = 0;
};

// Only http, https and about:blank addresses are ever loaded into a tab's page:
// a stored or agent-given "file:", "data:", "javascript:" or custom-scheme
// address would reach local files or run script outside any page's origin.
bool isLoadableBrowserAddress(const QUrl& url);

// The site of an http or https address, its scheme, host and port
// ("https://example.org:443"); empty for any other (about:blank, an empty
// address), which is on none.
QString siteOf(const QUrl& url);

}  // namespace orvel
