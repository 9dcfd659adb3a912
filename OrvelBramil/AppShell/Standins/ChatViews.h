#pragma once

// Stand-ins for the thread navigator and the chat column of the chat
// interface, with the arguments the main window hands them. The chat interface
// replaces this file.

#include "OrvelBramil/Account/GatewayStatusStore.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace orvel {

class StreamTail;
class ThreadStore;

namespace standin {

// The left column: the threads, newest first; selecting one selects it in the store.
class ThreadNavigator : public QWidget {
    Q_OBJECT
public:
    explicit ThreadNavigator(ThreadStore& threads, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void reload();
    ThreadStore& threads_;
    QListWidget* list_;
};

// The middle column: the selected thread's messages as text, the streamed
// reply, a one-line composer and the workspace toggle.
class ChatColumn : public QWidget {
    Q_OBJECT
public:
    ChatColumn(ThreadStore& threads, StreamTail& stream, GatewayStatusStore& gateway, QWidget* parent = nullptr);

    void setThreadMaxWidth(int width);
    int threadMaxWidth() const { return threadMaxWidth_; }
    void setWorkspacePresented(bool presented);
    std::function<void()> onToggleWorkspace;
    std::function<void(const QList<QUrl>&)> onAttachFiles;
    QLineEdit* field() const { return field_; }

signals:
    // Each change of the text field's focus, not the initial state.
    void chatFieldFocusedChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void reload();
    void applyTheme();
    ThreadStore& threads_;
    StreamTail& stream_;
    GatewayStatusStore& gateway_;
    QLabel* title_;
    QLabel* transcript_;
    QLineEdit* field_;
    QToolButton* toggle_;
    int threadMaxWidth_ = 460;
    bool fieldFocused_ = false;
};

}  // namespace standin
}  // namespace orvel
