#pragma once

#include <QPointer>
#include <QWebEnginePage>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class QWebEngineView;

namespace orvel {

class TabWorkspace;

// What a browser tab shows: back, forward, reload-or-stop and the address
// field; a banner while the agent controls the tab, with "Take over"; a thin
// loading bar; the page. The page belongs to the workspace's registry. The
// panel keeps the tab's stored address and title current, and every move of
// the page drops the agent's element references. The address field shows
// where the page is at every move, unless the person is typing in it; once an
// address typed there loads, the keys go on to the page.
//
// When the page's renderer ends (it crashed, the system ended it, or it went
// past its memory limit) the page's place holds a sentence that says so and a
// Reload button; the page stays ended, also when the tab is shown again,
// until the person or the agent loads it again. A download the page starts is
// not kept, and a bar above the page says so.
class BrowserPanel final : public QWidget {
    Q_OBJECT

public:
    // Colours come from the theme root the panel sits in, and follow it.
    BrowserPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent = nullptr);
    ~BrowserPanel() override;

    QWebEnginePage* page() const { return page_; }
    QLineEdit* addressField() const { return address_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* reloadButton() const { return reload_; }
    QWidget* banner() const { return banner_; }
    QPushButton* takeOverButton() const { return takeOver_; }
    QProgressBar* loadingBar() const { return loadingBar_; }
    bool isLoading() const { return loading_; }
    // What the bar above the page says of a refused download.
    static QString downloadRefusedSentence(const QString& fileName);

    // Gets the page from the registry (first showing); with none to be had
    // the panel stays on its waiting indicator.
    void loadPage();
    // Return in the address field: loads what it resolves to, or, when it
    // resolves to nothing, shows the page's address again.
    void navigate();
    void goBack();
    void goForward();
    void reloadOrStop();
    void takeOver();
    // The Reload button of an ended page.
    void reloadEndedPage();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    // The person's own presses and keys in the page: a page held to a site
    // lets the moves they start go (the agent's clicks come as none).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();
    // The person started what the page does next (their press or key in it,
    // or a Back, Forward or Reload of theirs).
    void personStarts();
    void forgetSnapshot();
    void seedAddress();
    void pageURLChanged(const QUrl& url);
    void pageTitleChanged(const QString& title);
    void refreshControls();
    // The person is typing in the address field: it has the keys and holds
    // text they changed since it last showed the page's address or took Return.
    bool isEditingAddress() const;
    void showEnded(const QString& sentence);
    void showPage();
    void showRefusedDownload(const QString& fileName);

    const QUuid tabID_;
    QPointer<TabWorkspace> workspace_;
    QPointer<QWebEnginePage> page_;
    bool loading_ = false;
    bool focusPageAfterLoad_ = false;
    QStackedLayout* stack_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* reload_ = nullptr;
    QLineEdit* address_ = nullptr;
    QWidget* banner_ = nullptr;
    QPushButton* takeOver_ = nullptr;
    QLabel* bannerDot_ = nullptr;
    QProgressBar* loadingBar_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QStackedWidget* pageArea_ = nullptr;
    QWidget* endedNotice_ = nullptr;
    QLabel* endedText_ = nullptr;
    QPushButton* reloadEnded_ = nullptr;
    QWidget* downloadBar_ = nullptr;
    QLabel* downloadText_ = nullptr;
};

}  // namespace orvel
