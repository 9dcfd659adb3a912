#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QDateTime>
#include <QHash>
#include <QWidget>

#include <functional>
#include <vector>
#include <optional>

class QLabel;
class QAbstractButton;
class QVariantAnimation;

namespace orvel {

// A run of reasoning and tool steps folded behind a one-line header ("Editing
// notes.md", "Edited 2 files · 12s"); clicking the header opens the step list.
// A segment created live starts open and opens again whenever it turns live; a
// settled one starts closed. Opening and closing animate the list's height
// (0.15 s, ease in and out), but for a list of more than 32 steps, which
// opens and closes at once. A reasoning step shows its text, selectable; a
// long one its start, with "Show more" under it, as a long message does.
// Each part keeps its views while the parts change: a new part adds its own,
// and a changed one updates its labels in place, so a live reply of many
// steps costs each step once. Main thread.
class TimelineSegmentView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    TimelineSegmentView(const ChatParts& parts, bool live, const std::optional<QDateTime>& startedAt,
                        const AppTheme& theme, QWidget* parent = nullptr);

    void setParts(const ChatParts& parts, bool live, const std::optional<QDateTime>& startedAt);
    void setClock(Clock clock);
    // Where a settled segment's duration ends: at `end` when the reply's end
    // is known, at the clock's now while the reply is `running`, and nowhere
    // (no duration shown) for a stored reply whose end was not kept. Until
    // this is called it runs to now.
    void setEnd(const std::optional<QDateTime>& end, bool running);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QString title() const;
    QAbstractButton* headerButton() const { return header_; }
    QWidget* stepList() const { return steps_; }
    // The open/close animation, for tests that step it.
    QVariantAnimation* toggleAnimation() const { return toggle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Brings the step views to `parts_`, leaving alone those of parts that
    // are as they were in `before` with the same liveness.
    void syncSteps(const ChatParts& before, bool liveBefore);
    struct StepViews;
    void buildStep(StepViews& views, int partIndex);
    void showStep(StepViews& views, int partIndex);
    // A reasoning step longer than LongText::shownStep shows its start, as a
    // long message does, with "Show more" (object name "showMore") under
    // it; each click shows the next step, until the whole text shows, and
    // what a step shows stays through changes of the live reply. A label
    // holding megabytes of reasoning held the window for minutes at each
    // change of the live reply.
    qsizetype shownReasoningLength(int partIndex) const;
    void showReasoning(int partIndex);
    void showMoreReasoning(int partIndex);
    bool onlyReasoningChanged(const ChatParts& parts, bool live) const;
    void refreshHeader();
    void showChevron();
    int stepsHeight() const;

    ChatParts parts_;
    // How much of each reasoning part (by index in `parts_`) may show, once
    // the person asked for more than the first step.
    QHash<int, qsizetype> reasoningLimits_;
    struct ReasoningStep {
        QLabel* text = nullptr;
        QAbstractButton* more = nullptr;
    };
    QHash<int, ReasoningStep> reasoningSteps_;  // by index in `parts_`
    // The views of each part, by index in `parts_`; a part that shows no step
    // has a hidden box.
    struct StepViews {
        enum class Kind { None, Reasoning, Tool } kind = Kind::None;
        QWidget* box = nullptr;
        QWidget* dot = nullptr;
        QLabel* verb = nullptr;
        QLabel* chip = nullptr;
        QLabel* state = nullptr;
        QLabel* detail = nullptr;
        class QHBoxLayout* line = nullptr;
    };
    std::vector<StepViews> stepViews_;
    static constexpr std::size_t kStepsPerGroup = 32;
    std::vector<QWidget*> stepGroups_;  // of kStepsPerGroup steps each, in order
    bool live_;
    std::optional<QDateTime> startedAt_;
    std::optional<QDateTime> end_;
    bool endsNow_ = true;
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
