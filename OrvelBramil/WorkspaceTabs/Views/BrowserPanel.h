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
class QToolButton;
class QWebEngineView;

namespace orvel {

class TabWorkspace;

// What a browser tab shows: back, forward, reload-or-stop and the address
// field; a banner while the agent controls the tab, with "Take over"; a thin
// loading bar; the page. The page belongs to the workspace's registry. The
// panel keeps the tab's stored address and title current, and every move of
// the page drops the agent's element references.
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

    // Gets the page from the registry (first showing); with none to be had
    // the panel stays on its waiting indicator.
    void loadPage();
    // Return in the address field.
    void navigate();
    void goBack();
    void goForward();
    void reloadOrStop();
    void takeOver();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyTheme();
    void forgetSnapshot();
    void seedAddress();
    void pageURLChanged(const QUrl& url);
    void pageTitleChanged(const QString& title);
    void refreshControls();
    bool addressHasFocus() const;

    const QUuid tabID_;
    QPointer<TabWorkspace> workspace_;
    QPointer<QWebEnginePage> page_;
    bool loading_ = false;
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
};

}  // namespace orvel
