#pragma once

#include "OrvelBramil/Theme/AppearanceSource.h"
#include "OrvelBramil/Workspace/WorkspaceEnvironment.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace orvel {

class AuthSession;
class AuthSessionStore;
class BramilCommands;
class GatewayStatusStore;
class ShellWindow;
class StreamTail;
class ThreadStore;
class WorkspaceStore;
class SettingsWindow;

// What the application runs on; the defaults are the real desktop.
struct AppEnvironment {
    std::function<WorkspaceEnvironment()> workspaceEnvironment = &WorkspaceEnvironment::system;
    // Null: the process-wide account session.
    AuthSession* session = nullptr;
    // Null: follow the desktop's appearance.
    std::unique_ptr<AppearanceSource> appearance;
    // Told the name of each store as it is constructed.
    std::function<void(const QString& storeName)> onStoreConstructed;
    // Asks the person whether to quit while a reply is being written or some
    // work could not be saved, and answers at once; null: the app's own prompt
    // over `parent`'s window, which quits when the person says so.
    std::function<bool(QWidget* parent)> confirmQuitWhileStreaming;
    // Ends the event loop; null: QCoreApplication::quit.
    std::function<void()> quitApplication;
};

// The application: creates the five stores in a fixed order and keeps them for
// the life of the process, opens main windows and the settings window, owns the
// menu commands, links the stores when a window's content is shown and passes
// opened URLs to the gateway store. Main thread only.
class OrvelBramilApp : public QObject {
    Q_OBJECT
public:
    explicit OrvelBramilApp(AppEnvironment environment = {}, QObject* parent = nullptr);
    ~OrvelBramilApp() override;

    ThreadStore& threads() { return *threads_; }
    WorkspaceStore& workspace() { return *workspace_; }
    StreamTail& stream() { return *stream_; }
    GatewayStatusStore& gateway() { return *gateway_; }
    AuthSessionStore& auth() { return *auth_; }
    AppearanceSource& appearance() { return *appearance_; }
    BramilCommands& commands() { return *commands_; }

    // A new main window at 1100 by 720, shown; its start-up task runs from the
    // event loop right after.
    ShellWindow* openMainWindow();
    // The active main window, else none.
    ShellWindow* frontWindow() const;
    QList<ShellWindow*> windows() const;
    void showSettings();

    // Links the stores, re-reads the stored user and refreshes the gateway;
    // startupTaskFinished() once the refresh has settled.
    void runStartupTask();
    // Every URL the desktop opens here, as given; only "orvel-computer" ones act.
    void openURL(const QString& url);
    // Arguments of a later launch: URLs are opened; a window is shown if none is.
    void handleForwardedArguments(const QStringList& arguments);

    // File > Quit, and closing the last main window: while a reply is being
    // written the person is asked first (false while the question is open,
    // or when they keep the app; their "Quit" quits then); then the turn is
    // stopped, every window closes and the event loop ends, after which the
    // stores go with their shells and pages.
    bool requestQuit(QWidget* parent = nullptr);
    // Quit without asking, as after the person said Quit: a termination
    // signal (a logout, `kill`).
    void quitWithoutAsking() { quitNow(); }
    // The question asked while a reply is being written, while it is open.
    QMessageBox* quitPrompt() const { return quitPrompt_; }

signals:
    void startupTaskFinished();

private:
    AppEnvironment environment_;
    AuthSession* session_;
    // Declared before the stores so it outlives every turn they run.
    std::unique_ptr<QNetworkAccessManager> agentNetwork_;
    std::unique_ptr<ThreadStore> threads_;
    std::unique_ptr<WorkspaceStore> workspace_;
    std::unique_ptr<StreamTail> stream_;
    std::unique_ptr<GatewayStatusStore> gateway_;
    std::unique_ptr<AuthSessionStore> auth_;
    std::unique_ptr<AppearanceSource> appearance_;
    std::unique_ptr<BramilCommands> commands_;
    // Whether closing `window` may go ahead (asks while a turn runs and it is
    // the last main window); quitting follows once it is gone.
    bool mayCloseWindow(ShellWindow* window);
    void askToQuitWhileWriting(QWidget* parent);
    void quitNow();
    void windowGone();
    void shareAppearanceWithTheEditor();

    QList<QPointer<ShellWindow>> windows_;
    QPointer<SettingsWindow> settings_;
    QPointer<QMessageBox> quitPrompt_;
    bool quitting_ = false;
};

}  // namespace orvel
