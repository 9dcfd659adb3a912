/*
 * Builds the shared stores, opens windows over them and brings every way of quitting to one place.
 * Opening a window queues the start-up task, which links the stores and refreshes the gateway. A
 * close request passes through mayCloseWindow(), and for the last window on to requestQuit(),
 * which either calls quitNow() or leaves a prompt open whose Quit button does. quitting_ is set
 * once and never cleared, so closes that happen during the quit go through without a question.
 */
#include "OrvelBramil/AppShell/OrvelBramilApp.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AppUpdater.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/Views/SettingsWindow.h"
#include "OrvelBramil/Agent/AgentTurnRunner.h"
#include "OrvelBramil/Agent/AuthSessionTokens.h"
#include "OrvelBramil/AppShell/BramilCommands.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/Theme/AppearanceSource.h"
#include "OrvelBramil/Theme/ThemedPrompt.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/NotificationCenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <memory>

namespace orvel {

// The session is chosen from environment_, not from the parameter, which has been moved from by
// then. This relies on environment_ being declared before session_.
OrvelBramilApp::OrvelBramilApp(AppEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      session_(environment_.session ? environment_.session : &AuthSession::shared()) {
    auto constructed = [this](const char* name) {
        if (environment_.onStoreConstructed)
            environment_.onStoreConstructed(QString::fromLatin1(name));
    };
    // Members are destroyed in the reverse of their declaration, so commands_, which is given the
    // thread store by reference, goes before it.
    threads_ = std::make_unique<ThreadStore>();
    constructed("ThreadStore");
    workspace_ = std::make_unique<WorkspaceStore>(environment_.workspaceEnvironment());
    constructed("WorkspaceStore");
    stream_ = std::make_unique<StreamTail>();
    constructed("StreamTail");
    gateway_ = std::make_unique<GatewayStatusStore>(*session_);
    constructed("GatewayStatusStore");
    // Starts with the stored session's user, read without network.
    auth_ = std::make_unique<AuthSessionStore>(*session_);
    constructed("AuthSessionStore");

    // An appearance passed in is moved out, leaving environment_.appearance null from here on. It
    // must be in place before the next call, which reads its scheme.
    appearance_ = environment_.appearance ? std::move(environment_.appearance)
                                          : std::make_unique<SystemAppearanceSource>();
    shareAppearanceWithTheEditor();
    // The front window is looked up at each call, so the commands follow the active window. They
    // get no workspace actions when that is the settings window or a signed-out one.
    commands_ = std::make_unique<BramilCommands>(*threads_, [this]() -> std::optional<WorkspaceActions> {
        ShellWindow* front = frontWindow();
        return front ? front->workspaceActions() : std::nullopt;
    });
    commands_->onShowSettings = [this] { showSettings(); };
    commands_->onQuit = [this] { requestQuit(frontWindow()); };
    // The updater is shared by the process, so a presenter set earlier is kept. This one captures
    // nothing and does not depend on the application object's lifetime.
    if (!AppUpdater::shared().hasPresenter())
        AppUpdater::shared().setPresenter([](const QString& title, const QString& message) {
            auto* box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    auto refreshCommands = [this] { commands_->refresh(); };
    connect(auth_.get(), &AuthSessionStore::userChanged, this, refreshCommands);
}

// The editor framework asks for the appearance from any thread (bridges render
// off the main one), so it reads a copy kept up to date on each change; the code
// bridge restyles when the desktop says the theme changed.
void OrvelBramilApp::shareAppearanceWithTheEditor() {
    auto dark = std::make_shared<std::atomic<bool>>(appearance_->scheme() == ColorScheme::dark);
    scrivlet::MarkdownPlatform::setAppearanceSource([dark]() -> std::optional<scrivlet::Appearance> {
        return dark->load() ? scrivlet::Appearance::dark : scrivlet::Appearance::light;
    });
    connect(appearance_.get(), &AppearanceSource::changed, this, [this, dark] {
        const bool nowDark = appearance_->scheme() == ColorScheme::dark;
        // exchange() stores the new value and returns the old one, so a change from light to light
        // posts nothing, and whoever hears the notification already reads the new appearance.
        if (dark->exchange(nowDark) != nowDark)
            scrivlet::MarkdownNotificationCenter::defaultCenter().post(
                QStringLiteral("AppleInterfaceThemeChangedNotification"));
    });
}

// The windows hold references to the stores, which are destroyed only after this body ends. Each
// window's destroyed signal merely queues windowGone(), and that call is dropped along with this
// object, so no quit starts from here.
OrvelBramilApp::~OrvelBramilApp() {
    scrivlet::MarkdownPlatform::setAppearanceSource({});
    // Windows go before the stores they show.
    for (const QPointer<ShellWindow>& window : std::as_const(windows_))
        delete window.data();
    delete settings_.data();
}

ShellWindow* OrvelBramilApp::openMainWindow() {
    auto* window = new ShellWindow(ShellStores{*threads_, *workspace_, *stream_, *gateway_, *auth_}, *appearance_);
    commands_->populate(window->commandBar());
    connect(window, &ShellWindow::workspaceActionsChanged, commands_.get(), &BramilCommands::refresh);
    window->resize(1100, 720);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect available = screen->availableGeometry();
        // Puts centre on centre: with 1920 by 1040 available from 0,0 the centres are 959,519 and
        // 549,359, so the window lands at 410,160.
        window->move(available.center() - window->rect().center());
    }
    // Entries are not removed: a closed window deletes itself and its pointer turns null, which is
    // why readers of the list skip nulls.
    windows_.append(window);
    window->onCloseRequest = [this, window] { return mayCloseWindow(window); };
    // Queued: the window is gone from the list only once it is destroyed.
    connect(window, &QObject::destroyed, this, &OrvelBramilApp::windowGone, Qt::QueuedConnection);
    window->show();
    window->activateWindow();
    QPointer<OrvelBramilApp> self(this);
    // Runs once control is back in the event loop, after the window is shown. Every new window
    // queues it again, so the task has to bear being repeated.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->runStartupTask();
    });
    commands_->refresh();
    return window;
}

ShellWindow* OrvelBramilApp::frontWindow() const {
    QWidget* active = QApplication::activeWindow();
    for (const QPointer<ShellWindow>& window : windows_)
        if (window && window == active)
            return window;
    return nullptr;
}

// Keeps the order of opening, so the last entry is the newest window; callers rely on that.
QList<ShellWindow*> OrvelBramilApp::windows() const {
    QList<ShellWindow*> open;
    for (const QPointer<ShellWindow>& window : windows_)
        if (window)
            open.append(window);
    return open;
}

void OrvelBramilApp::showSettings() {
    // Closing deletes the window and clears this pointer, so the next call builds a new one; while
    // it is open the same one is brought forward.
    if (!settings_) {
        settings_ = new SettingsWindow(*gateway_, *auth_);
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        // The settings window is a theme root of its own and follows the desktop too.
        ThemeRoot* root = &settings_->themeRoot();
        AppearanceSource* appearance = appearance_.get();
        root->setScheme(appearance->scheme());
        // With root as the context the connection ends when the settings window does, so the
        // captured pointer is not used after that.
        connect(appearance, &AppearanceSource::changed, root, [root, appearance] { root->setScheme(appearance->scheme()); });
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void OrvelBramilApp::runStartupTask() {
    threads_->setWorkspace(workspace_.get());
    // Made on the first run and reused by later ones, so the object earlier runners were given
    // stays in place.
    if (!agentNetwork_)
        agentNetwork_ = std::make_unique<QNetworkAccessManager>();
    threads_->setAgentTurnRunner(std::make_shared<agent::GatewayAgentTurnRunner>(
        std::make_shared<agent::AuthSessionTokens>(session_), [] { return accountAPIBaseURL(); }, *agentNetwork_));
    gateway_->setAuth(auth_.get());
    auth_->reloadUser();
    QPointer<OrvelBramilApp> self(this);
    // The answer may arrive after the application object is gone, hence the guarded pointer.
    gateway_->refresh([self] {
        if (self)
            emit self->startupTaskFinished();
    });
}

// With two windows open the first closes unasked; the second is then the only one and closing it
// means quitting. A false answer keeps it open, and choosing Quit in the prompt closes it again
// through quitNow().
bool OrvelBramilApp::mayCloseWindow(ShellWindow* window) {
    if (quitting_)
        return true;
    const bool last = windows() == QList<ShellWindow*>{window};
    return !last || requestQuit(window);
}

// Covers a last window that was destroyed without a close request, for example deleted outright.
void OrvelBramilApp::windowGone() {
    if (windows().isEmpty() && !quitting_)
        requestQuit();
}

// True means the quit is under way. False covers both a refusal and a prompt still waiting for its
// answer, so a caller can't tell them apart.
bool OrvelBramilApp::requestQuit(QWidget* parent) {
    if (quitting_)
        return true;
    // Work the application could not save is tried once more as it quits and
    // lost if that fails too, so the person is told before, as for a reply.
    if (stream_->isStreaming() || !WriteProblems::shared().sentences().isEmpty()) {
        if (!environment_.confirmQuitWhileStreaming) {
            // Asked like every other question of the app, without blocking:
            // the person's answer quits, or leaves everything as it is.
            askToQuitWhileWriting(parent);
            return false;
        }
        if (!environment_.confirmQuitWhileStreaming(parent))
            return false;
    }
    quitNow();
    return true;
}

void OrvelBramilApp::askToQuitWhileWriting(QWidget* parent) {
    // Only one question at a time: asking again raises the open prompt, with the text it was built
    // with.
    if (quitPrompt_) {
        quitPrompt_->raise();
        quitPrompt_->activateWindow();
        return;
    }
    // The prompt goes over the caller's window, else the front one, else the newest; with no
    // window open it has no parent.
    QWidget* over = parent ? parent->window() : nullptr;
    if (!over && !windows().isEmpty())
        over = frontWindow() ? frontWindow() : windows().constLast();
    auto* prompt = new ThemedPrompt(QMessageBox::Warning, QStringLiteral("Quit Orvel Bramil?"), over);
    prompt->setObjectName(QStringLiteral("quitWhileWritingPrompt"));
    QStringList explanation;
    if (stream_->isStreaming())
        explanation.append(QStringLiteral("A reply is still being written. Quitting stops it."));
    const QStringList unsaved = WriteProblems::shared().sentences();
    if (!unsaved.isEmpty())
        explanation.append(QStringLiteral("Some of your work isn\u2019t saved. Saving it is tried once more as Orvel "
                                          "Bramil quits, and it is lost if that fails too.\n\n") +
                           unsaved.join(QStringLiteral("\n\n")));
    prompt->setInformativeText(explanation.join(QStringLiteral("\n\n")));
    QPushButton* quit = prompt->addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    // Cancel is the default, so pressing Return does not quit.
    prompt->setDefaultButton(prompt->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    // Checks the button itself, so any other way of ending the prompt, including quitNow() closing
    // it, changes nothing.
    connect(prompt, &QMessageBox::finished, this, [this, prompt, quit] {
        if (prompt->clickedButton() == quit)
            quitNow();
    });
    quitPrompt_ = prompt;
    prompt->open();
}

void OrvelBramilApp::quitNow() {
    if (quitting_)
        return;
    // Set before anything is closed, because closing the prompt and the windows leads back into
    // this class.
    quitting_ = true;
    if (quitPrompt_)
        quitPrompt_->close();
    // What the stop button does: waits resolved, the turn stopped, the agent's
    // hold on a browser tab ended, before anything is torn down.
    threads_->gate().interrupt();
    stream_->stop();
    workspace_->setControlledBrowserTabID(std::nullopt);
    // Works on a copy of the list. Closed windows are deleted later from the event loop, so the
    // pointers stay valid throughout.
    for (ShellWindow* window : windows())
        window->close();
    if (settings_)
        settings_->close();
    if (environment_.quitApplication)
        environment_.quitApplication();
    else
        QCoreApplication::quit();
}

void OrvelBramilApp::openURL(const QString& url) { gateway_->handleOpenURL(url, auth_.get()); }

void OrvelBramilApp::handleForwardedArguments(const QStringList& arguments) {
    // Makes sure a window exists, since constLast() below needs a list that is not empty.
    if (windows().isEmpty())
        openMainWindow();
    for (const QString& argument : arguments)
        openURL(argument);
    // Brings the newest window forward, whichever was active. Only the minimised bit is cleared,
    // so a maximised window comes back maximised.
    if (ShellWindow* window = windows().constLast()) {
        // A minimised window is restored first: raised as it is, it would
        // stay out of sight. Where the desktop keeps the focus where it was,
        // the window asks for attention instead.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        QApplication::alert(window);
    }
}

}  // namespace orvel
