#pragma once

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QAbstractButton;
class QVariantAnimation;

namespace orvel {

// A run of reasoning and tool steps folded behind a one-line header ("Editing
// notes.md", "Edited 2 files · 12s"); clicking the header opens the step list.
// A segment created live starts open and opens again whenever it turns live; a
// settled one starts closed. Opening and closing animate the list's height
// (0.15 s, ease in and out). Main thread.
class TimelineSegmentView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    TimelineSegmentView(const ChatParts& parts, bool live, const std::optional<QDateTime>& startedAt,
                        const AppTheme& theme, QWidget* parent = nullptr);

    void setParts(const ChatParts& parts, bool live, const std::optional<QDateTime>& startedAt);
    void setClock(Clock clock);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QString title() const;
    QAbstractButton* headerButton() const { return header_; }
    QWidget* stepList() const { return steps_; }
    // The open/close animation, for tests that step it.
    QVariantAnimation* toggleAnimation() const { return toggle_; }
    // What a reasoning step shows of its text: the start that a long message
    // also shows first (LongText), and an ellipsis where it was cut. A label
    // holding megabytes of reasoning held the window for minutes at each
    // change of the live reply.
    static QString shownReasoning(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildSteps();
    void refreshHeader();
    void showChevron();
    int stepsHeight() const;

    ChatParts parts_;
    bool live_;
    std::optional<QDateTime> startedAt_;
    AppTheme theme_;
    Clock clock_;
    bool expanded_;
    QAbstractButton* header_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QWidget* chevron_ = nullptr;
    QWidget* steps_ = nullptr;
    QVariantAnimation* toggle_ = nullptr;
};

}  // namespace orvel
