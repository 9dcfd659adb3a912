#include "OrvelBramil/Workspace/WebEnginePageFactory.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace orvel {

namespace {

class WebEnginePage : public WebPage {
public:
    explicit WebEnginePage(QWebEngineProfile* profile) : page_(new QWebEnginePage(profile)) {
        QWebEngineSettings* settings = page_->settings();
        // Qt turns file access for local content on by default; a page the agent
        // drives must never read the person's files through it.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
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

private:
    QWebEnginePage* page_;
};

}  // namespace

std::shared_ptr<WebPage> WebEnginePageFactory::makePage() {
    return std::make_shared<WebEnginePage>(profile_ ? profile_ : QWebEngineProfile::defaultProfile());
}

}  // namespace orvel
