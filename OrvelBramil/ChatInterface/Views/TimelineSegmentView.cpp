#include "OrvelBramil/ChatInterface/Views/TimelineSegmentView.h"

#include "OrvelBramil/ChatInterface/LongText.h"
#include "OrvelBramil/ChatInterface/ThreadActivity.h"
#include "OrvelBramil/ChatInterface/ToolCard.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/Foundation/Clock.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace orvel {

using ChatWidgets::label;
using ChatWidgets::withAlpha;

namespace {

// The header row: clickable over its whole rectangle, sized by its layout.
class HeaderButton : public QAbstractButton {
public:
    explicit HeaderButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

class Dot : public QWidget {
public:
    Dot(QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour)) { setFixedSize(4, 9); }
    void setColour(const QColor& colour) {
        if (colour == colour_)
            return;
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(0, 5, 4, 4));
    }

private:
    QColor colour_;
};

// The colours of a tool step's labels, by their object names.
QString stepStyleSheet(const AppTheme& theme) {
    const auto rule = [](const char* name, const QColor& colour) {
        return QStringLiteral("QLabel#%1 { color: %2; background: transparent; }")
            .arg(QLatin1String(name), colour.name(QColor::HexArgb));
    };
    return rule("stepVerb", theme.secondaryForeground) + rule("stepChip", withAlpha(theme.secondaryForeground, 0.85)) +
           rule("stepState", withAlpha(theme.secondaryForeground, 0.65)) +
           rule("stepDetail", withAlpha(theme.secondaryForeground, 0.75));
}

// A label as ChatWidgets::label makes it, coloured by its group's style sheet.
QLabel* stepLabel(QStringView name, qreal size, QFont::Weight weight, bool wrap, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name.toString());
    l->setTextFormat(Qt::PlainText);
    l->setFont(ChatWidgets::font(size, weight));
    l->setWordWrap(wrap);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The shown text of a reasoning step, word-wrapped: up to LongText::shownStep
// characters. A QLabel lays its whole text out for each size it is asked for,
// its minimum size alone at three widths, each time its text changes, so a
// long reasoning held the window at every change and at its end; this one lays
// it out once per width until the text changes, and needs a line at least.
class ReasoningText : public QLabel {
public:
    using QLabel::QLabel;

    void setReasoning(const QString& text) {
        if (text == this->text())
            return;
        heights_.clear();
        setText(text);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override {
        if (const auto it = heights_.constFind(width); it != heights_.constEnd())
            return *it;
        const int height = QLabel::heightForWidth(width);
        if (heights_.size() >= 4)
            heights_.clear();
        heights_.insert(width, height);
        return height;
    }

    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : 400;
        return {w, heightForWidth(w)};
    }

    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            heights_.clear();
        QLabel::changeEvent(event);
    }

private:
    mutable QHash<int, int> heights_;
};

}  // namespace

qsizetype TimelineSegmentView::shownReasoningLength(int partIndex) const {
    const auto* reasoning = std::get_if<ChatReasoningPart>(&parts_.at(partIndex));
    return LongText::shownLength(reasoning->text, reasoningLimits_.value(partIndex, LongText::shownStep));
}

void TimelineSegmentView::showReasoning(int partIndex) {
    const ReasoningStep& step = reasoningSteps_.value(partIndex);
    const QString& whole = std::get<ChatReasoningPart>(parts_.at(partIndex)).text;
    const qsizetype shown = shownReasoningLength(partIndex);
    // Past its first step a live reasoning text grows where it is not shown.
    if (step.text->text() != QStringView(whole).first(shown))
        static_cast<ReasoningText*>(step.text)->setReasoning(whole.first(shown));
    step.more->setVisible(shown < whole.size());
}

void TimelineSegmentView::showMoreReasoning(int partIndex) {
    reasoningLimits_.insert(partIndex, shownReasoningLength(partIndex) + LongText::shownStep);
    showReasoning(partIndex);
    updateGeometry();
}

bool TimelineSegmentView::onlyReasoningChanged(const ChatParts& parts, bool live) const {
    if (live != live_ || parts.size() != parts_.size() || reasoningSteps_.isEmpty())
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        const bool reasoning = std::holds_alternative<ChatReasoningPart>(parts[i]);
        if (reasoning != std::holds_alternative<ChatReasoningPart>(parts_[i]))
            return false;
        if (!reasoning && !(parts[i] == parts_[i]))
            return false;
    }
    return true;
}

TimelineSegmentView::TimelineSegmentView(const ChatParts& parts, bool live, const std::optional<QDateTime>& startedAt,
                                         const AppTheme& theme, QWidget* parent)
    : QWidget(parent), parts_(parts), live_(live), startedAt_(startedAt), theme_(theme),
      clock_([] { return currentDateTime(); }), expanded_(live) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);

    auto* header = new HeaderButton(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* chevron = new ChatWidgets::SymbolView(QStringLiteral("chevron.right"), theme.secondaryForeground, {12, 12}, 11,
                                                header, 0, true);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    titleLabel_ = label(QString(), 12, QFont::Medium, theme.secondaryForeground, header);
    titleLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel_->setMaximumHeight(titleLabel_->fontMetrics().lineSpacing() * 2 + 2);
    row->addWidget(titleLabel_, 1);
    connect(header, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    column->addWidget(header);
    header_ = header;
    chevron_ = chevron;

    steps_ = new QWidget(this);
    auto* list = new QVBoxLayout(steps_);
    list->setContentsMargins(14, 0, 0, 0);
    list->setSpacing(6);
    column->addWidget(steps_);
    syncSteps({}, live_);
    refreshHeader();
    steps_->setVisible(expanded_);

    toggle_ = new QVariantAnimation(this);
    toggle_->setDuration(150);
    toggle_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(toggle_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        steps_->setMaximumHeight(value.toInt());
        updateGeometry();
    });
    connect(toggle_, &QVariantAnimation::finished, this, [this] {
        steps_->setMaximumHeight(QWIDGETSIZE_MAX);
        steps_->setVisible(expanded_);
        updateGeometry();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void TimelineSegmentView::setParts(const ChatParts& parts, bool live, const std::optional<QDateTime>& startedAt) {
    const bool turnedLive = live && !live_;
    const bool settledNow = !live && live_;
    // While only reasoning texts grow, their steps are brought up to date in
    // place: rebuilding every step at each change of the live reply cost
    // more than the change.
    const bool inPlace = onlyReasoningChanged(parts, live);
    // As one built settled: closed, before its steps change, so that a long
    // list that closes at once is not laid out again for what it no longer
    // shows.
    if (settledNow)
        setExpanded(false);
    const ChatParts before = std::exchange(parts_, parts);
    const bool liveBefore = std::exchange(live_, live);
    startedAt_ = startedAt;
    if (inPlace) {
        for (auto it = reasoningSteps_.cbegin(); it != reasoningSteps_.cend(); ++it)
            showReasoning(it.key());
        updateGeometry();
    } else {
        syncSteps(before, liveBefore);
    }
    if (turnedLive)
        setExpanded(true);
    refreshHeader();
}

void TimelineSegmentView::setEnd(const std::optional<QDateTime>& end, bool running) {
    if (end == end_ && endsNow_ == (!end && running))
        return;
    end_ = end;
    endsNow_ = !end && running;
    refreshHeader();
}

void TimelineSegmentView::setClock(Clock clock) {
    clock_ = std::move(clock);
    refreshHeader();
}

void TimelineSegmentView::setExpanded(bool expanded) {
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    showChevron();
    if (stepViews_.size() > kStepsPerGroup) {
        // A list longer than a group opens and closes at once: each step of
        // an animation would lay all of its steps out again.
        toggle_->stop();
        steps_->setMaximumHeight(QWIDGETSIZE_MAX);
        steps_->setVisible(expanded_);
        updateGeometry();
        return;
    }
    // The step list grows from (or shrinks to) nothing; a toggle during the
    // animation turns back from the height reached.
    const bool running = toggle_->state() == QAbstractAnimation::Running;
    const int full = stepsHeight();
    const int from = running ? steps_->maximumHeight() : (expanded ? 0 : full);
    toggle_->stop();
    steps_->setMaximumHeight(from);
    steps_->show();
    toggle_->setStartValue(from);
    toggle_->setEndValue(expanded ? full : 0);
    toggle_->start();
    updateGeometry();
}

int TimelineSegmentView::stepsHeight() const {
    const QMargins margins = layout()->contentsMargins();
    const int width = this->width() > margins.left() + margins.right() ? this->width() - margins.left() - margins.right()
                                                                      : steps_->sizeHint().width();
    const int height = steps_->layout()->hasHeightForWidth() ? steps_->layout()->totalHeightForWidth(width)
                                                              : steps_->layout()->totalSizeHint().height();
    return std::max(0, height);
}

QString TimelineSegmentView::title() const {
    if (live_) {
        const QString text = ThreadActivity::summary(parts_, true).text;
        return text.isEmpty() ? QStringLiteral("Thinking") : text;
    }
    QString base = ThreadActivity::summary(parts_, false).text;
    if (base.isEmpty())
        base = QStringLiteral("Thought");
    const std::optional<QString> duration = end_      ? ThreadActivity::runDuration(startedAt_, *end_)
                                            : endsNow_ ? ThreadActivity::runDuration(startedAt_, clock_())
                                                       : std::nullopt;
    return ThreadActivity::headline(base, duration);
}

void TimelineSegmentView::showChevron() {
    static_cast<ChatWidgets::SymbolView*>(chevron_)->setSymbol(expanded_ ? QStringLiteral("chevron.down")
                                                                         : QStringLiteral("chevron.right"));
}

void TimelineSegmentView::refreshHeader() {
    titleLabel_->setText(title());
    showChevron();
}

void TimelineSegmentView::syncSteps(const ChatParts& before, bool liveBefore) {
    auto* list = static_cast<QVBoxLayout*>(steps_->layout());
    while (stepViews_.size() > std::size_t(parts_.size())) {
        delete stepViews_.back().box;
        stepViews_.pop_back();
        reasoningSteps_.remove(int(stepViews_.size()));
        if (stepViews_.size() % kStepsPerGroup == 0) {
            delete stepGroups_.back();
            stepGroups_.pop_back();
        }
    }
    const auto liveStepAt = [](const ChatParts& parts, bool live, int i) { return live && i == parts.size() - 1; };
    // What a step shows depends on the reply being live only for its last
    // step and for a call that never finished (stopped once settled).
    const auto showsLiveness = [](const ChatPart& part) {
        const auto* tool = std::get_if<ChatToolPart>(&part);
        return tool && ThreadActivity::endedUnfinished(*tool);
    };
    for (int i = 0; i < parts_.size(); ++i) {
        const bool fresh = std::size_t(i) >= stepViews_.size();
        if (fresh) {
            // Steps go in groups, each with a layout of its own: a new step
            // lays out its group again, not every step before it.
            if (stepViews_.size() % kStepsPerGroup == 0) {
                stepGroups_.push_back(new QWidget(steps_));
                // The steps' colours, set once for the group: a style sheet
                // of each label's own cost more than the rest of its step.
                stepGroups_.back()->setStyleSheet(stepStyleSheet(theme_));
                auto* groupLayout = new QVBoxLayout(stepGroups_.back());
                groupLayout->setContentsMargins(0, 0, 0, 0);
                groupLayout->setSpacing(6);
                list->addWidget(stepGroups_.back());
            }
            QWidget* group = stepGroups_.back();
            stepViews_.push_back(StepViews{});
            stepViews_.back().box = new QWidget(group);
            auto* boxLayout = new QVBoxLayout(stepViews_.back().box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->setSpacing(6);
            group->layout()->addWidget(stepViews_.back().box);
        } else if (i < before.size() && parts_[i] == before[i] &&
                   (live_ == liveBefore || !showsLiveness(parts_[i])) &&
                   liveStepAt(parts_, live_, i) == liveStepAt(before, liveBefore, i)) {
            continue;
        }
        StepViews& views = stepViews_[std::size_t(i)];
        const auto kind = std::holds_alternative<ChatReasoningPart>(parts_[i]) ? StepViews::Kind::Reasoning
                          : std::holds_alternative<ChatToolPart>(parts_[i])    ? StepViews::Kind::Tool
                                                                               : StepViews::Kind::None;
        if (kind != views.kind) {
            // The box stays where it is in the list; only what it holds changes.
            for (QWidget* child : views.box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                delete child;
            while (QLayoutItem* item = views.box->layout()->takeAt(0))
                delete item;
            reasoningSteps_.remove(i);
            const StepViews emptied{kind, views.box};
            views = emptied;
            buildStep(views, i);
        }
        showStep(views, i);
    }
    // A group that shows no step takes no room, nor the gap after it.
    for (std::size_t g = 0; g < stepGroups_.size(); ++g) {
        const std::size_t from = g * kStepsPerGroup;
        const std::size_t to = std::min(stepViews_.size(), from + kStepsPerGroup);
        const bool shows = std::any_of(stepViews_.begin() + qsizetype(from), stepViews_.begin() + qsizetype(to),
                                       [](const StepViews& views) { return views.kind != StepViews::Kind::None; });
        if (stepGroups_[g]->isVisibleTo(steps_) != shows)
            stepGroups_[g]->setVisible(shows);
    }
}

void TimelineSegmentView::buildStep(StepViews& views, int partIndex) {
    auto* boxLayout = static_cast<QVBoxLayout*>(views.box->layout());
    views.box->setVisible(views.kind != StepViews::Kind::None);
    if (views.kind == StepViews::Kind::Reasoning) {
        auto* text = new ReasoningText(views.box);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ChatWidgets::setTextColour(text, theme_.secondaryForeground);
        QFont italic = ChatWidgets::font(12);
        italic.setItalic(true);
        text->setFont(italic);
        boxLayout->addWidget(text);
        auto* more = ChatWidgets::textButton(QStringLiteral("Show more"), theme_, views.box);
        more->setObjectName(QStringLiteral("showMore"));
        connect(more, &QAbstractButton::clicked, this, [this, partIndex] { showMoreReasoning(partIndex); });
        boxLayout->addWidget(more, 0, Qt::AlignLeft);
        reasoningSteps_.insert(partIndex, ReasoningStep{text, more});
        return;
    }
    if (views.kind != StepViews::Kind::Tool)
        return;
    views.line = new QHBoxLayout;
    views.line->setSpacing(6);
    views.dot = new Dot(withAlpha(theme_.secondaryForeground, 0.45), views.box);
    views.line->addWidget(views.dot, 0, Qt::AlignTop);
    views.verb = stepLabel(u"stepVerb", 12, QFont::Medium, false, views.box);
    views.line->addWidget(views.verb);
    views.chip = stepLabel(u"stepChip", 12, QFont::Normal, false, views.box);
    views.chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    views.line->addWidget(views.chip, 1);
    // Takes the room the chip leaves when there is none.
    views.line->addStretch(0);
    views.state = stepLabel(u"stepState", 11, QFont::Normal, false, views.box);
    views.line->addWidget(views.state);
    boxLayout->addLayout(views.line);
    views.detail = stepLabel(u"stepDetail", 11, QFont::Normal, true, views.box);
    views.detail->setContentsMargins(10, 0, 0, 0);
    views.detail->setMaximumHeight(views.detail->fontMetrics().lineSpacing() * 3 + 2);
    boxLayout->addWidget(views.detail);
}

void TimelineSegmentView::showStep(StepViews& views, int partIndex) {
    if (views.kind == StepViews::Kind::Reasoning) {
        showReasoning(partIndex);
        return;
    }
    if (views.kind != StepViews::Kind::Tool)
        return;
    const ChatPart& part = parts_[partIndex];
    const auto& tool = std::get<ChatToolPart>(part);
    // Calls are asked and run one at a time: a call after the current one
    // that has not run yet waits its turn and reads as a call to come.
    const bool liveStep = live_ && (partIndex == parts_.size() - 1 || ToolCard::isLive(tool.state));
    // A settled run whose call never finished was stopped: it must not read as done.
    const bool stopped = !live_ && ThreadActivity::endedUnfinished(tool);
    const ThreadActivity::Step step = stopped ? ThreadActivity::stoppedStep(tool) : ThreadActivity::step(part, liveStep);
    static_cast<Dot*>(views.dot)->setColour(step.failed ? withAlpha(QColor(0xFF, 0x3B, 0x30), 0.7)
                                                        : withAlpha(theme_.secondaryForeground, 0.45));
    views.verb->setText(step.verb);
    views.chip->setText(step.chip);
    views.chip->setVisible(!step.chip.isEmpty());
    views.line->setStretch(3, step.chip.isEmpty() ? 1 : 0);
    views.state->setText(stopped ? ToolCard::stoppedWord() : ToolCard::stateWord(ThreadActivity::shownState(tool)));
    const bool hasDetail = step.detail && !step.detail->isEmpty();
    views.detail->setText(hasDetail ? *step.detail : QString());
    views.detail->setVisible(hasDetail);
}

void TimelineSegmentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, withAlpha(theme_.selectionFill, 0.45));
}

}  // namespace orvel
