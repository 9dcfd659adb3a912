#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/WorkspaceTabs/BrowserPage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace orvel {

namespace {

class WebEnginePage : public WebPage {
public:
    explicit WebEnginePage(QWebEngineProfile* profile) : profile_(profile), page_(new BrowserPage(profile)) {
        QWebEngineSettings* settings = page_->settings();
        // Qt turns file access for local content on by default; a page the agent
        // drives must never read the person's files through it.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        // A window the page opens is a page like this one, in the same profile.
        page_->setWindowMaker([this](const QUrl& url, bool clicked) -> QWebEnginePage* {
            if (!onNewWindow_)
                return nullptr;
            auto made = std::make_shared<WebEnginePage>(profile_);
            return onNewWindow_(url, clicked, made) ? made->webEnginePage() : nullptr;
        });
    }
    ~WebEnginePage() override { delete page_; }

    void load(const QUrl& url) override {
        if (isLoadableBrowserAddress(url))
            page_->load(url);
    }
    void stopLoading() override { page_->triggerAction(QWebEnginePage::Stop); }
    QUrl url() const override { return page_->url(); }
    QString title() const override { return page_->title(); }
    QWebEnginePage* webEnginePage() override { return page_; }
    void setOnNewWindow(WindowHandler handler) override { onNewWindow_ = std::move(handler); }
    void holdToSite(const QString& site) override { page_->holdToSite(site); }
    HeldBack takeHeldBack() override { return page_->takeHeldBack(); }

private:
    QWebEngineProfile* profile_;
    BrowserPage* page_;
    WindowHandler onNewWindow_;
};

}  // namespace

QWebEngineProfile* WebEnginePageFactory::browserProfile() {
    // Qt's default profile keeps nothing on disk: every start would sign the
    // person out of every site.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("Browser"), QCoreApplication::instance());
        profile->setPersistentStoragePath(appSupportDirectory() + QStringLiteral("/Browser"));
        profile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                              QStringLiteral("/Orvel Bramil/Browser"));
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    }
    return profile;
}

std::shared_ptr<WebPage> WebEnginePageFactory::makePage() {
    return std::make_shared<WebEnginePage>(profile_ ? profile_ : browserProfile());
}

}  // namespace orvel
