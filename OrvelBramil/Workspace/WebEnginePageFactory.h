#pragma once

#include "OrvelBramil/Workspace/WebPage.h"

class QWebEngineProfile;

namespace orvel {

// Real pages: a QWebEnginePage in the given profile (the default profile when
// none is given), with local content denied access to file URLs and to remote
// URLs. Needs a QGuiApplication (or QApplication) with shared GL contexts.
class WebEnginePageFactory : public WebPageFactory {
public:
    explicit WebEnginePageFactory(QWebEngineProfile* profile = nullptr) : profile_(profile) {}
    std::shared_ptr<WebPage> makePage() override;

private:
    QWebEngineProfile* profile_;
};

}  // namespace orvel
