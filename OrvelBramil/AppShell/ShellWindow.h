#pragma once

#include "OrvelBramil/AppShell/WorkspaceActions.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QMainWindow>

#include <functional>
#include <optional>

class QMenuBar;
class QSplitter;

namespace orvel {

class AppearanceSource;
class AuthGateView;
class AuthSessionStore;
class GatewayStatusStore;
class StreamTail;
class ThreadStore;
class TrafficLightPositioner;
class WindowResizeGrips;
class WorkspaceDialogs;
class WorkspaceSidebar;

class ChatColumn;
class ThreadNavigator;

// The five stores a main window shows; owned by the application object.
struct ShellStores {
    ThreadStore& threads;
    WorkspaceStore& workspace;
    StreamTail& stream;
    GatewayStatusStore& gateway;
    AuthSessionStore& auth;
};

// A main window: frameless, with drawn window buttons, resized from its edges
// and moved from its headers through the window manager, themed from the
// desktop's appearance. Shows the sign-in gate while nobody is signed in, else
// the navigator, the chat column and (while presented) the workspace column,
// with the window's dialogs. Its minimum size is 936 by 520 with the workspace
// shown and 696 by 520 without. Main thread only; the stores outlive it.
class ShellWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int navigatorWidth = 260;
    static constexpr int minimumHeight = 520;
    static int minimumWidth(bool workspacePresented) { return workspacePresented ? 936 : 696; }

    ShellWindow(ShellStores stores, AppearanceSource& appearance, QWidget* parent = nullptr);
    ~ShellWindow() override;

    // What this window offers the menus; none while signed out.
    std::optional<WorkspaceActions> workspaceActions() const;
    bool isSignedIn() const { return working_ != nullptr; }
    bool chatFieldFocused() const { return chatFieldFocused_; }

    ThemeRoot& themeRoot() const { return *themeRoot_; }
    QMenuBar* commandBar() const { return commandBar_; }
    QSplitter* splitter() const { return splitter_; }
    ThreadNavigator* navigator() const { return navigator_; }
    ChatColumn* chatColumn() const { return chatColumn_; }
    WorkspaceSidebar* sidebar() const { return sidebar_; }
    AuthGateView* gate() const { return gate_; }
    WorkspaceDialogs* dialogs() const { return dialogs_; }
    TrafficLightPositioner& chrome() const { return *chrome_; }
    WindowResizeGrips& resizeGrips() const { return *grips_; }

    // The workspace toggle: flips `isPresented` and writes the snapshot.
    void toggleWorkspace();

    // Asked before the window closes; false keeps it open.
    std::function<bool()> onCloseRequest;

signals:
    // The focused actions may differ: sign-in, visibility, selection, focus.
    void workspaceActionsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showGateOrWorkingWindow();
    void buildGate();
    void buildWorkingWindow();
    void buildChatColumns();
    void applyWorkspacePresented();
    void threadSelectionChanged();
    void layoutChrome();

    ShellStores stores_;
    ThemeRoot* themeRoot_;
    TrafficLightPositioner* chrome_;
    WindowResizeGrips* grips_ = nullptr;
    QMenuBar* commandBar_;
    QWidget* working_ = nullptr;
    AuthGateView* gate_ = nullptr;
    QSplitter* splitter_ = nullptr;
    ThreadNavigator* navigator_ = nullptr;
    ChatColumn* chatColumn_ = nullptr;
    WorkspaceSidebar* sidebar_ = nullptr;
    WorkspaceDialogs* dialogs_ = nullptr;
    bool chatFieldFocused_ = false;
    std::optional<QUuid> previousThread_;
    QList<QMetaObject::Connection> workingConnections_;
};

}  // namespace orvel
