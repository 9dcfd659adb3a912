#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace orvel {

// One tool call drawn as a card: icon, verb and chip, state word, a detail line,
// the questions of an ask_question call with their options, and Allow/Deny while
// the call waits for approval. Each action is bound to the card's own call: the
// owner gets the tool call id with it. A card built without an action does not
// offer it: Allow/Deny are left out and option buttons are disabled (stored
// cards of an old turn). Main thread.
class ToolPartView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& toolCallId)> onApprove;
        std::function<void(const QString& toolCallId)> onDeny;
        std::function<void(const QString& toolCallId, const QString& label)> onPickOption;
    };

    // `turnOver`: the reply the call belongs to is no longer being written, so
    // a call that has not finished was stopped and reads so.
    ToolPartView(const ChatToolPart& part, Actions actions, const AppTheme& theme, QWidget* parent = nullptr,
                 bool turnOver = false);

    const QString& toolCallId() const { return part_.toolCallId; }
    QAbstractButton* allowButton() const { return allow_; }
    // Offers Allow or greys it, as the approval banner of the same call does:
    // the card alone shows a command it cannot show whole as greyed.
    void setAllowEnabled(bool enabled);
    // While the call waits for the person: what the approval says it does
    // (its first two lines), which names what the call works on where the
    // call's own input names only a tab.
    void setApprovalSummary(const QString& summary);
    QString approvalSummaryShown() const;
    QAbstractButton* denyButton() const { return deny_; }
    QList<QAbstractButton*> optionButtons() const { return options_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatToolPart part_;
    AppTheme theme_;
    class QLabel* summary_ = nullptr;
    QAbstractButton* allow_ = nullptr;
    QAbstractButton* deny_ = nullptr;
    QList<QAbstractButton*> options_;
};

}  // namespace orvel
