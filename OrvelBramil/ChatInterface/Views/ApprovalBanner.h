#pragma once

#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace orvel {

// The prompt for the pending tool approval: the tool's readable name, its
// summary (two lines, each cut with "…" to the width left beside the buttons)
// and Allow/Deny, both bound to the approval's tool call id. A summary longer
// than its two lines (a long or multi-line command, the whole text an edit
// writes, the cells it fills) gets a "Show full command" ("… text", "… cells")
// control under it that opens the whole text, monospaced and scrollable; Allow
// is disabled until it has been opened, so nothing is approved unseen. A
// shorter one that the column's width cuts (a long path or address) gets the
// control too, once it is cut. Main thread.
class ApprovalBanner : public QWidget {
    Q_OBJECT
public:
    ApprovalBanner(const PendingApproval& approval, std::function<void(const QString& toolCallId)> onApprove,
                   std::function<void(const QString& toolCallId)> onDeny, const AppTheme& theme,
                   QWidget* parent = nullptr);

    const PendingApproval& approval() const { return approval_; }
    // Whether Allow may be pressed: nothing of the summary is hidden, or its
    // whole text has been opened. The call's card in the transcript follows it.
    bool mayAllow() const { return mayAllow_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

    QAbstractButton* allowButton() const { return allow_; }
    QAbstractButton* denyButton() const { return deny_; }
    QAbstractButton* expandButton() const { return expand_; }
    QPlainTextEdit* fullText() const { return full_; }

signals:
    void mayAllowChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Adds "Show full …" and the whole text it opens, once.
    void offerFullText();

    PendingApproval approval_;
    bool mayAllow_ = true;
    AppTheme theme_;
    QString noun_;  // what "Show full …" opens
    QVBoxLayout* texts_ = nullptr;  // the name, the summary and "Show full …"
    QLabel* summary_ = nullptr;
    QPlainTextEdit* full_ = nullptr;
    QAbstractButton* expand_ = nullptr;
    QAbstractButton* allow_ = nullptr;
    QAbstractButton* deny_ = nullptr;
};

}  // namespace orvel
