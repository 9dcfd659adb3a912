#include "OrvelBramil/ChatInterface/Views/TimelineSegmentView.h"

#include "OrvelBramil/ChatInterface/LongText.h"
#include "OrvelBramil/ChatInterface/ThreadActivity.h"
#include "OrvelBramil/ChatInterface/ToolCard.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>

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
        step.text->setText(whole.first(shown));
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
      clock_([] { return QDateTime::currentDateTimeUtc(); }), expanded_(live) {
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
    column->addWidget(steps_);
    rebuildSteps();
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
    // While only reasoning texts grow, their steps are brought up to date in
    // place: rebuilding every step at each change of the live reply cost
    // more than the change.
    const bool inPlace = onlyReasoningChanged(parts, live);
    parts_ = parts;
    live_ = live;
    startedAt_ = startedAt;
    if (inPlace) {
        for (auto it = reasoningSteps_.cbegin(); it != reasoningSteps_.cend(); ++it)
            showReasoning(it.key());
        updateGeometry();
    } else {
        rebuildSteps();
    }
    if (turnedLive)
        setExpanded(true);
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
    return ThreadActivity::headline(base, ThreadActivity::duration(startedAt_, clock_()));
}

void TimelineSegmentView::showChevron() {
    static_cast<ChatWidgets::SymbolView*>(chevron_)->setSymbol(expanded_ ? QStringLiteral("chevron.down")
                                                                         : QStringLiteral("chevron.right"));
}

void TimelineSegmentView::refreshHeader() {
    titleLabel_->setText(title());
    showChevron();
}

void TimelineSegmentView::rebuildSteps() {
    delete steps_->layout();
    for (QWidget* child : steps_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    reasoningSteps_.clear();
    auto* list = new QVBoxLayout(steps_);
    list->setContentsMargins(14, 0, 0, 0);
    list->setSpacing(6);
    for (int i = 0; i < parts_.size(); ++i) {
        const ChatPart& part = parts_[i];
        if (std::holds_alternative<ChatReasoningPart>(part)) {
            auto* text = label(QString(), 12, QFont::Normal, theme_.secondaryForeground, steps_);
            QFont italic = text->font();
            italic.setItalic(true);
            text->setFont(italic);
            list->addWidget(text);
            auto* more = ChatWidgets::textButton(QStringLiteral("Show more"), theme_, steps_);
            more->setObjectName(QStringLiteral("showMore"));
            connect(more, &QAbstractButton::clicked, this, [this, i] { showMoreReasoning(i); });
            list->addWidget(more, 0, Qt::AlignLeft);
            reasoningSteps_.insert(i, ReasoningStep{text, more});
            showReasoning(i);
            continue;
        }
        const auto* tool = std::get_if<ChatToolPart>(&part);
        if (!tool)
            continue;
        const bool liveStep = live_ && i == parts_.size() - 1;
        // A settled run whose call never finished was stopped: it must not read as done.
        const bool stopped = !live_ && ThreadActivity::endedUnfinished(*tool);
        const ThreadActivity::Step step = stopped ? ThreadActivity::stoppedStep(*tool) : ThreadActivity::step(part, liveStep);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new Dot(step.failed ? withAlpha(QColor(0xFF, 0x3B, 0x30), 0.7)
                                            : withAlpha(theme_.secondaryForeground, 0.45),
                                steps_),
                        0, Qt::AlignTop);
        line->addWidget(label(step.verb, 12, QFont::Medium, theme_.secondaryForeground, steps_, false));
        if (!step.chip.isEmpty()) {
            auto* chip = label(step.chip, 12, QFont::Normal, withAlpha(theme_.secondaryForeground, 0.85), steps_, false);
            chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(chip, 1);
        } else {
            line->addStretch(1);
        }
        line->addWidget(label(stopped ? ToolCard::stoppedWord() : ToolCard::stateWord(ThreadActivity::shownState(*tool)),
                              11, QFont::Normal,
                              withAlpha(theme_.secondaryForeground, 0.65), steps_, false));
        list->addLayout(line);
        if (step.detail && !step.detail->isEmpty()) {
            auto* detail = label(*step.detail, 11, QFont::Normal, withAlpha(theme_.secondaryForeground, 0.75), steps_);
            detail->setContentsMargins(10, 0, 0, 0);
            detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 3 + 2);
            list->addWidget(detail);
        }
    }
}

void TimelineSegmentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, withAlpha(theme_.selectionFill, 0.45));
}

}  // namespace orvel
