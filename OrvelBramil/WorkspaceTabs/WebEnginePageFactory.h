#pragma once

#include "OrvelBramil/WorkspaceTabs/WebPage.h"

class QWebEngineProfile;

namespace orvel {

// Real pages: a QWebEnginePage in the given profile (the browser profile when
// none is given), with local content denied access to file URLs and to remote
// URLs. Needs a QGuiApplication (or QApplication) with shared GL contexts.
class WebEnginePageFactory : public WebPageFactory {
public:
    explicit WebEnginePageFactory(QWebEngineProfile* profile = nullptr) : profile_(profile) {}
    std::shared_ptr<WebPage> makePage() override;

    // The profile of the browser tabs, made on first use: cookies, logins and
    // site data kept on disk in "Browser" in the application folder (read when
    // the profile is made), the HTTP cache in the cache home. It belongs to
    // the application object, so it is written out when the application ends,
    // after the pages. Main thread.
    static QWebEngineProfile* browserProfile();

private:
    QWebEngineProfile* profile_;
};

}  // namespace orvel
