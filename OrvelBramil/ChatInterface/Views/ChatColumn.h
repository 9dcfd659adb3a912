#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvel {

class ApprovalBanner;
class ChatComposer;
class GatewayStatusStore;
class StreamTail;
class SymbolButton;
class ThreadErrorBanner;
class ThreadStore;
class ThreadTranscript;

// The middle column of the main window: header with the thread's title, the
// gateway status line, the transcript, the approval banner, the error banner and
// the composer. Everything is read from the stores, and every action calls
// them: the composer shows the selected thread's draft (ChatDrafts), and each
// edit of its text or files is that draft at once, so another thread, a quit
// or a restart never loses it; a sent message clears it. The stores must
// outlive the column. Main thread.
class ChatColumn : public QWidget {
    Q_OBJECT
public:
    ChatColumn(ThreadStore& threads, StreamTail& stream, GatewayStatusStore& gateway, const AppTheme& theme,
               QWidget* parent = nullptr);
    ~ChatColumn() override;

    void setThreadMaxWidth(int width);
    int threadMaxWidth() const { return threadMaxWidth_; }
    void setWorkspacePresented(bool presented);
    std::function<void()> onToggleWorkspace;
    std::function<void(const QList<QUrl>&)> onAttachFiles;

    // The actions, public for the main window's shortcuts and for tests.
    void sendDraft();
    void stopTurn();
    void pickOption(const QString& toolCallId, const QString& label);
    void replyWithMessage(const QString& message);
    void approve(const QString& toolCallId);
    void deny(const QString& toolCallId);

    // The header strip, where a title bar would be: the shell makes it move
    // the window (the title lets clicks through to it).
    QWidget* header() const { return header_; }
    QString titleText() const;
    std::optional<QString> statusLine() const;
    ChatComposer& composer() const { return *composer_; }
    ThreadTranscript& transcript() const { return *transcript_; }
    ApprovalBanner* approvalBanner() const { return approval_; }
    ThreadErrorBanner* errorBanner() const { return error_; }
    // What was not saved and why (WriteProblems), while anything is not.
    ThreadErrorBanner* notSavedBanner() const { return notSaved_; }
    SymbolButton* showWorkspaceButton() const { return showWorkspace_; }

signals:
    void chatFieldFocusedChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshHeader();
    void refreshStatus();
    void refreshGate();
    void refreshError();
    void refreshNotSaved();
    void refreshTranscript();
    // The selected thread's draft into the composer, and the composer's text
    // and files into that draft.
    void showDraft();
    void keepDraft();
    // The composer's name of the selected thread's draft.
    QString draftKey() const;
    // Puts `widget` centred and at most threadMaxWidth wide into a full-width row.
    QWidget* centred(QWidget* widget);
    // Runs the person's decision (a button of the banner or of a card, which
    // took the focus and goes away with it), then gives the keys back to
    // where the person was typing before: that widget while it is still
    // shown, else the composer.
    void decideKeepingTheKeys(const std::function<void()>& decide);

    ThreadStore& threads_;
    StreamTail& stream_;
    GatewayStatusStore& gateway_;
    AppTheme theme_;
    int threadMaxWidth_ = 460;
    bool workspacePresented_ = true;
    QVBoxLayout* layout_;
    QWidget* header_;
    QLabel* title_;
    SymbolButton* showWorkspace_;
    QWidget* statusRow_;
    QLabel* status_;
    ThreadTranscript* transcript_;
    QWidget* approvalRow_ = nullptr;
    ApprovalBanner* approval_ = nullptr;
    QWidget* errorRow_ = nullptr;
    ThreadErrorBanner* error_ = nullptr;
    QWidget* notSavedRow_ = nullptr;
    ThreadErrorBanner* notSaved_ = nullptr;
    ChatComposer* composer_;
    // The thread whose draft the composer holds.
    std::optional<QUuid> selection_;
    bool sending_ = false;
    // The last widget of the window that took the focus and is no button.
    QPointer<QWidget> typingFocus_;
};

}  // namespace orvel
