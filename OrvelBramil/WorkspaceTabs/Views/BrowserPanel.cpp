/*
 * Shows one browser tab: an address row, an agent banner, a loading bar, a download notice and the
 * web page, behind a waiting indicator until the workspace supplies the page. The first show that
 * finds a page adopts it, and from then on the page's signals drive the bars, the address field
 * and the tab's record in the workspace. Navigation the person starts here drops the agent's
 * snapshot of the tab and notes the person's start before the page is told to load. Controls are
 * not set piecemeal: state changes first, then refreshControls derives them from it.
 */
#include "OrvelBramil/WorkspaceTabs/Views/BrowserPanel.h"

#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"
#include "OrvelBramil/WorkspaceTabs/BrowserPage.h"
#include "OrvelBramil/WorkspaceTabs/TabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QApplication>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <utility>

namespace orvel {

BrowserPanel::BrowserPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(workspace) {
    stack_ = new QStackedLayout(this);

    // Added first, so the indicator has index 0 and is what shows at the start. The body is added
    // last as index 1, the number loadPage switches to.
    stack_->addWidget(makeWaitingIndicator(this));

    auto* body = new QWidget(this);
    QBoxLayout* column = makeTightColumn(body);

    auto* toolbar = new QWidget(body);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    const auto toolButton = [toolbar](QStyle::StandardPixmap icon, const QString& tip) {
        return makeIconButton(toolbar, icon, tip);
    };
    back_ = toolButton(QStyle::SP_ArrowBack, QStringLiteral("Back"));
    forward_ = toolButton(QStyle::SP_ArrowForward, QStringLiteral("Forward"));
    reload_ = toolButton(QStyle::SP_BrowserReload, QStringLiteral("Reload"));
    address_ = new QLineEdit(toolbar);
    address_->setPlaceholderText(QStringLiteral("Address"));
    address_->setClearButtonEnabled(false);
    row->addWidget(back_);
    row->addWidget(forward_);
    row->addWidget(reload_);
    row->addWidget(address_, 1);
    column->addWidget(toolbar);

    banner_ = new QWidget(body);
    // Without this the widget would not paint the Highlight role set on the next line as its own
    // background.
    banner_->setAutoFillBackground(true);
    banner_->setBackgroundRole(QPalette::Highlight);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(10, 7, 10, 7);
    bannerRow->setSpacing(10);
    bannerDot_ = new QLabel(banner_);
    bannerDot_->setFixedSize(6, 6);
    auto* bannerText = new QLabel(QStringLiteral("Agent is controlling this tab"), banner_);
    bannerText->setTextFormat(Qt::PlainText);
    bannerText->setFont(systemFont(12, QFont::Medium));
    takeOver_ = new QPushButton(QStringLiteral("Take over"), banner_);
    takeOver_->setFlat(true);
    takeOver_->setFont(systemFont(12, QFont::DemiBold));
    bannerRow->addWidget(bannerDot_);
    bannerRow->addWidget(bannerText);
    bannerRow->addStretch(1);
    bannerRow->addWidget(takeOver_);
    column->addWidget(banner_);

    loadingBar_ = new QProgressBar(body);
    loadingBar_->setRange(0, 100);
    loadingBar_->setTextVisible(false);
    loadingBar_->setFixedHeight(3);
    column->addWidget(loadingBar_);

    downloadBar_ = new QWidget(body);
    auto* downloadRow = new QHBoxLayout(downloadBar_);
    downloadRow->setContentsMargins(10, 6, 10, 6);
    downloadRow->setSpacing(10);
    downloadText_ = new QLabel(downloadBar_);
    // The text contains a file name from outside. Left to itself, QLabel guesses whether a text is
    // rich and could render markup in the name.
    downloadText_->setTextFormat(Qt::PlainText);
    downloadText_->setWordWrap(true);
    downloadText_->setFont(systemFont(12));
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), downloadBar_);
    dismiss->setFlat(true);
    downloadRow->addWidget(downloadText_, 1);
    downloadRow->addWidget(dismiss);
    downloadBar_->hide();
    column->addWidget(downloadBar_);

    pageArea_ = new QStackedWidget(body);
    view_ = new QWebEngineView(pageArea_);
    // Input reaches the widget the engine puts in the view, made with the
    // page and made again after a renderer ends: each one is watched.
    view_->installEventFilter(this);
    pageArea_->addWidget(view_);
    // The tab shown takes the keys in its page.
    setFocusProxy(view_);
    endedNotice_ = new QWidget(pageArea_);
    auto* endedColumn = new QVBoxLayout(endedNotice_);
    endedColumn->setContentsMargins(24, 24, 24, 24);
    endedColumn->setSpacing(12);
    endedText_ = new QLabel(endedNotice_);
    endedText_->setTextFormat(Qt::PlainText);
    endedText_->setWordWrap(true);
    endedText_->setAlignment(Qt::AlignHCenter);
    endedText_->setFont(systemFont(13));
    reloadEnded_ = new QPushButton(QStringLiteral("Reload"), endedNotice_);
    // The stretches of 1 and 2 put the notice above the middle: of 300 spare pixels, 100 go above
    // it and 200 below.
    endedColumn->addStretch(1);
    endedColumn->addWidget(endedText_);
    endedColumn->addWidget(reloadEnded_, 0, Qt::AlignHCenter);
    endedColumn->addStretch(2);
    pageArea_->addWidget(endedNotice_);
    column->addWidget(pageArea_, 1);
    stack_->addWidget(body);

    connect(reloadEnded_, &QPushButton::clicked, this, &BrowserPanel::reloadEndedPage);
    connect(dismiss, &QPushButton::clicked, downloadBar_, &QWidget::hide);

    connect(back_, &QToolButton::clicked, this, &BrowserPanel::goBack);
    connect(forward_, &QToolButton::clicked, this, &BrowserPanel::goForward);
    connect(reload_, &QToolButton::clicked, this, &BrowserPanel::reloadOrStop);
    connect(address_, &QLineEdit::returnPressed, this, &BrowserPanel::navigate);
    connect(takeOver_, &QPushButton::clicked, this, &BrowserPanel::takeOver);
    // With no workspace the panel stays on the waiting indicator, since loadPage returns at once.
    if (workspace_) {
        connect(workspace_, &TabWorkspace::browserAddressSeedIDChanged, this, &BrowserPanel::seedAddress);
        connect(workspace_, &TabWorkspace::controlledBrowserTabIDChanged, this, &BrowserPanel::refreshControls);
    }
    // Run before there is a page, this disables Back and Forward and settles whether the banner
    // and the loading bar show.
    refreshControls();
    applyTheme();
}

void BrowserPanel::applyTheme() {
    applyPanelPalette(this);
    const AppTheme theme = AppTheme::of(this);
    // The field stands out from the toolbar as the composer does from the chat.
    QPalette field = address_->palette();
    field.setColor(QPalette::Base, theme.composerFill);
    field.setColor(QPalette::Mid, theme.composerStroke);
    address_->setPalette(field);
    const QString accent = cssColour(theme.accent);
    // The radius is half the label's fixed side of 6 pixels, which turns the square into a circle.
    bannerDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(accent));
    takeOver_->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(accent));
}

bool BrowserPanel::event(QEvent* event) {
    if (isThemeChange(event))
        applyTheme();
    return QWidget::event(event);
}

bool BrowserPanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The filter also sits on the engine's widgets, so the sender is checked: children added
        // to the view are followed, children added further down are not.
        if (watched == view_) {
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                child->installEventFilter(this);
        }
        break;
    // Presses count as the person acting; moves, releases and the wheel do not. The event is noted
    // and then passed on, so the page still receives it.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
        personStarts();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserPanel::personStarts() {
    // The cast gives null both before a page is adopted and for a page of another class, and
    // nothing is noted in either case.
    if (auto* browserPage = qobject_cast<BrowserPage*>(page_))
        browserPage->notePersonStarted();
}

BrowserPanel::~BrowserPanel() {
    // The page is the registry's: it must survive this view.
    if (view_ && page_)
        view_->setPage(nullptr);
}

void BrowserPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Tried on every show. Once a page is adopted the guard in loadPage makes this do nothing,
    // while a show that found no page leaves the next one to try again.
    loadPage();
}

void BrowserPanel::loadPage() {
    if (page_ || !workspace_)
        return;
    const std::optional<TabRecord> tab = workspace_->tab(tabID_);
    if (!tab)
        return;
    QWebEnginePage* page = workspace_->page(*tab);
    // A registry without web pages behind it (page fakes) has none to show:
    // the panel keeps waiting rather than fail.
    if (!page)
        return;
    // The page's own address wins over the recorded one, which may be older. The record serves a
    // page that has not loaded anything yet.
    if (!page->url().isEmpty())
        address_->setText(page->url().toString(QUrl::FullyEncoded));
    else
        address_->setText(tab->urlString.value_or(QString()));
    // Set before showEnded can run below, because refreshControls reads the history through it.
    page_ = page;
    // A page whose renderer ended is not put in the view: showing it would
    // start it again, and a page that ended for its memory would start over.
    auto* browserPage = qobject_cast<BrowserPage*>(page);
    if (browserPage && browserPage->ending() != BrowserPage::Ending::None)
        showEnded(BrowserPage::endingSentence(browserPage->ending()));
    else
        view_->setPage(page);
    // The ending is read when the signal arrives, not when it is connected. A page that is no
    // BrowserPage carries no ending and is described as crashed.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, browserPage] {
        showEnded(browserPage ? BrowserPage::endingSentence(browserPage->ending())
                              : BrowserPage::endingSentence(BrowserPage::Ending::Crashed));
    });
    if (browserPage)
        connect(browserPage, &BrowserPage::downloadRefused, this, &BrowserPanel::showRefusedDownload);
    // A page may have moved on before this view watched it (a window another
    // tab's page opened): the tab's record starts from where it is now.
    if (!page->url().isEmpty())
        workspace_->updateBrowserTab(tabID_, page->url(), page->title());
    connect(page, &QWebEnginePage::urlChanged, this, &BrowserPanel::pageURLChanged);
    connect(page, &QWebEnginePage::titleChanged, this, &BrowserPanel::pageTitleChanged);
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        // A load may start while the ended notice is up, whoever began it, so the view is brought
        // back first.
        showPage();
        loading_ = true;
        loadingBar_->setValue(0);
        refreshControls();
    });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int progress) { loadingBar_->setValue(progress); });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        loading_ = false;
        refreshControls();
        // An address the person typed has loaded: the keys go on to the page,
        // unless the person has started typing another address meanwhile.
        if (std::exchange(focusPageAfterLoad_, false) && ok && address_->hasFocus() && !address_->isModified())
            view_->setFocus(Qt::OtherFocusReason);
    });
    // Uncovers the body now that the page, or the notice of its ending, is in place.
    stack_->setCurrentIndex(1);
    refreshControls();

    // The request to focus the address is answered once, by the panel of the tab it names. It is
    // cleared after the focus has been given, so a panel destroyed within the 50 ms leaves it
    // standing for the tab's next panel.
    if (workspace_->addressFocusID() == tabID_) {
        QPointer<BrowserPanel> self(this);
        QTimer::singleShot(50, this, [self] {
            if (!self)
                return;
            self->address_->setFocus(Qt::OtherFocusReason);
            if (self->workspace_)
                self->workspace_->setAddressFocusID(std::nullopt);
        });
    }
}

// Both parts are needed. A field merely clicked into still follows the page, and half-typed text
// is protected while the field has the focus but not after it has lost it.
bool BrowserPanel::isEditingAddress() const { return address_->hasFocus() && address_->isModified(); }

QString BrowserPanel::downloadRefusedSentence(const QString& fileName) {
    return QStringLiteral("“%1” was not downloaded: this browser doesn’t keep downloads.").arg(fileName);
}

void BrowserPanel::showEnded(const QString& sentence) {
    endedText_->setText(sentence);
    pageArea_->setCurrentWidget(endedNotice_);
    // Cleared by hand so the loading bar goes and Stop turns back into Reload without waiting for
    // a loadFinished.
    loading_ = false;
    refreshControls();
}

void BrowserPanel::showPage() {
    // A page that had already ended when the panel adopted it was never given to the view; this is
    // where it gets there. A page already in the view is not set again.
    if (page_ && view_->page() != page_)
        view_->setPage(page_);
    pageArea_->setCurrentWidget(view_);
}

void BrowserPanel::showRefusedDownload(const QString& fileName) {
    downloadText_->setText(downloadRefusedSentence(fileName));
    // The notice stays until it is dismissed or the page's address changes. A second refusal
    // replaces the sentence of the first.
    downloadBar_->show();
}

void BrowserPanel::reloadEndedPage() {
    if (!page_)
        return;
    // Comes first so that the page is in the view when the reload is triggered.
    showPage();
    forgetSnapshot();
    personStarts();
    page_->triggerAction(QWebEnginePage::Reload);
}

void BrowserPanel::seedAddress() {
    // Panels of other tabs hear the same signal, and this check leaves the request to the one it
    // names.
    if (!workspace_ || workspace_->browserAddressSeedID() != tabID_)
        return;
    if (page_ && !page_->url().isEmpty()) {
        // Replaces even text the person was typing. setText also resets the modified flag, so the
        // field follows the page again.
        address_->setText(page_->url().toString(QUrl::FullyEncoded));
    } else if (const std::optional<TabRecord> tab = workspace_->tab(tabID_); tab && tab->urlString) {
        address_->setText(*tab->urlString);
    }
    // Cleared even when no address was found, so the request is answered once. If clearing raises
    // the signal again, the check at the top ends that call.
    workspace_->setBrowserAddressSeedID(std::nullopt);
}

void BrowserPanel::forgetSnapshot() {
    if (workspace_)
        workspace_->forgetAgentSnapshot(tabID_);
}

void BrowserPanel::navigate() {
    if (!page_)
        return;
    const std::optional<QUrl> url = resolveAddress(address_->text());
    if (!url) {
        // Nothing to load (an empty field, or only spaces): the field goes
        // back to where the page is.
        if (!page_->url().isEmpty())
            address_->setText(page_->url().toString(QUrl::FullyEncoded));
        // setText would reset the flag by itself, but it does not run when the page has no
        // address. Without this line the field would still count as being edited, and the page's
        // next address would not be shown.
        address_->setModified(false);
        return;
    }
    // Shows the address as resolved and leaves the field unmodified, so pageURLChanged can replace
    // it if the load is redirected.
    address_->setText(url->toString(QUrl::FullyEncoded));
    forgetSnapshot();
    personStarts();
    // Set before the load starts, so that the handler of loadFinished finds it.
    focusPageAfterLoad_ = true;
    page_->load(*url);
}

void BrowserPanel::goBack() {
    if (!page_ || !page_->history()->canGoBack())
        return;
    // Asks for at most one item, the nearest step back, so last() is that step. The emptiness
    // check guards last(), which needs an item.
    const QList<QWebEngineHistoryItem> items = page_->history()->backItems(1);
    if (items.isEmpty())
        return;
    forgetSnapshot();
    personStarts();
    page_->history()->goToItem(items.last());
}

void BrowserPanel::goForward() {
    if (!page_ || !page_->history()->canGoForward())
        return;
    const QList<QWebEngineHistoryItem> items = page_->history()->forwardItems(1);
    if (items.isEmpty())
        return;
    forgetSnapshot();
    personStarts();
    // The list holds at most one item, the nearest step forward. As in goBack, the snapshot is
    // dropped after the checks, so a press that leads nowhere leaves it alone.
    page_->history()->goToItem(items.first());
}

void BrowserPanel::reloadOrStop() {
    if (!page_)
        return;
    // The same flag picks the button's icon in refreshControls, so the action matches what the
    // button shows. Stopping is not a navigation, so this branch keeps the snapshot and notes no
    // start.
    if (loading_) {
        page_->triggerAction(QWebEnginePage::Stop);
        // Stopping does not always report a finished load.
        loading_ = false;
        refreshControls();
        return;
    }
    forgetSnapshot();
    personStarts();
    page_->triggerAction(QWebEnginePage::Reload);
}

void BrowserPanel::takeOver() {
    if (!workspace_)
        return;
    // Control is given up before the hook runs, so the hook finds the tab already released. The
    // hook is called through a local copy, and an empty one is skipped.
    workspace_->setControlledBrowserTabID(std::nullopt);
    if (const std::function<void()> hook = workspace_->onBrowserTakeOver())
        hook();
}

void BrowserPanel::pageURLChanged(const QUrl& url) {
    // Dropped for any move of the page, including those that did not come from this panel's
    // buttons.
    forgetSnapshot();
    downloadBar_->hide();
    if (workspace_)
        workspace_->updateBrowserTab(tabID_, url.isEmpty() ? std::nullopt : std::optional<QUrl>(url),
                                     page_ ? page_->title() : QString());
    refreshControls();
    // The field shows where the page is. Only what the person is typing into
    // it is left alone: a page that moves itself, a redirect or the agent's
    // navigation never leaves an earlier address standing beside the page,
    // where it would pass for the page's own.
    if (isEditingAddress() || url.isEmpty())
        return;
    address_->setText(url.toString(QUrl::FullyEncoded));
}

void BrowserPanel::pageTitleChanged(const QString& title) {
    if (!workspace_ || !page_)
        return;
    // The record takes address and title together, so the page's current address goes along with
    // the new title.
    const QUrl url = page_->url();
    workspace_->updateBrowserTab(tabID_, url.isEmpty() ? std::nullopt : std::optional<QUrl>(url), title);
}

void BrowserPanel::refreshControls() {
    // Works from the current state alone, so it can be called at any time and in any order, also
    // with no page or workspace, when the banner is hidden and Back and Forward are disabled.
    banner_->setVisible(workspace_ && workspace_->isAgentControlled(tabID_));
    loadingBar_->setVisible(loading_);
    back_->setEnabled(page_ && page_->history()->canGoBack());
    forward_->setEnabled(page_ && page_->history()->canGoForward());
    reload_->setIcon(style()->standardIcon(loading_ ? QStyle::SP_BrowserStop : QStyle::SP_BrowserReload));
    reload_->setToolTip(loading_ ? QStringLiteral("Stop") : QStringLiteral("Reload"));
}

}  // namespace orvel
