/*
 * Reveals a growing reply at a set pace in two parts, a Markdown view for the settled text and a
 * hand-painted newest word under it, with a caret beside them. The setters mostly store values;
 * advanceFrame(), run by the timer, by showEvent() or directly, turns text, key and uptime into a
 * snapshot and hands the result to the three child widgets. A frame that finds the stream over and
 * the reveal caught up ends in showWhole(), as settle() does at once. setStreaming(true) is what
 * leaves that finished state.
 */
#include "OrvelBramil/ChatInterface/Views/StreamingMarkdownText.h"

#include "OrvelBramil/ChatInterface/Views/MarkdownTextView.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace orvel {

// The newest word, unparsed, drawn at the fade's opacity and offset.
class StreamingMarkdownText::TipWord : public QWidget {
public:
    explicit TipWord(QWidget* parent) : QWidget(parent) {}

    void set(const QString& word, const QFont& font, const QColor& colour, qreal opacity, qreal offset) {
        word_ = word;
        font_ = font;
        colour_ = colour;
        opacity_ = opacity;
        offset_ = offset;
        setFixedHeight(QFontMetrics(font_).height() + 4);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        p.setOpacity(opacity_);
        p.setPen(colour_);
        const QFontMetricsF m(font_);
        // drawText() takes a baseline, hence the added ascent. At offset 3 the word sits 3 pixels
        // low, and it rises to its resting line as the offset falls to 0.
        p.drawText(QPointF(0, 2 + m.ascent() + offset_), word_);
    }

private:
    QString word_;
    QFont font_;
    QColor colour_;
    qreal opacity_ = 1;
    qreal offset_ = 0;
};

// A capsule 2.5 wide and size + 1 tall.
class StreamingMarkdownText::Caret : public QWidget {
public:
    explicit Caret(QWidget* parent) : QWidget(parent) {}

    void set(const QColor& colour, int size, bool lit) {
        colour_ = colour;
        lit_ = lit;
        // The 4 extra pixels are 2 above and 2 below the capsule, and paintEvent() takes them off
        // again: size 14 gives a widget 19 tall and a capsule 15 tall.
        setFixedSize(3, size + 1 + 4);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = colour_;
        c.setAlphaF(lit_ ? 0.9 : 0.18);
        const qreal h = height() - 4;
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF((width() - 2.5) / 2, 2, 2.5, h), 1.25, 1.25);
        p.fillPath(capsule, c);
    }

private:
    QColor colour_;
    bool lit_ = true;
};

StreamingMarkdownText::StreamingMarkdownText(QWidget* parent)
    : QWidget(parent),
      uptime_(&StreamingReveal::uptimeNow),
      wallMilliseconds_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      frameTimer_(new QTimer(this)),
      tipFade_(new QVariantAnimation(this)) {
    snapshot_.writing = true;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    revealRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(revealRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto* column = new QWidget(revealRow_);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    settled_ = new MarkdownTextView(column);
    tip_ = new TipWord(column);
    columnLayout->addWidget(settled_);
    columnLayout->addWidget(tip_);
    caret_ = new Caret(revealRow_);
    // Hidden once the reply is whole, the caret keeps its place, so the text
    // keeps its width and no block is laid out again.
    QSizePolicy caretPolicy = caret_->sizePolicy();
    caretPolicy.setRetainSizeWhenHidden(true);
    caret_->setSizePolicy(caretPolicy);
    row->addWidget(column, 1);
    row->addWidget(caret_, 0, Qt::AlignBottom);
    outer->addWidget(revealRow_);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    frameTimer_->setInterval(1000 / 30);
    connect(frameTimer_, &QTimer::timeout, this, &StreamingMarkdownText::advanceFrame);

    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1), QPointF(0.36, 1), QPointF(1, 1));
    tipFade_->setDuration(400);
    tipFade_->setEasingCurve(curve);
    tipFade_->setStartValue(0.0);
    tipFade_->setEndValue(1.0);
    // The fade repaints the word between frames by itself. At t = 0.5 the opacity is 0.525 and the
    // offset 1.5.
    connect(tipFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toReal();
        tipOpacity_ = 0.05 + 0.95 * t;
        tipOffset_ = 3 * (1 - t);
        tip_->set(tipWord_, ChatMarkdown::bodyFont(style_.size), style_.foreground, tipOpacity_, tipOffset_);
    });
    setAccessibleName(QStringLiteral("Assistant reply"));
}

StreamingMarkdownText::~StreamingMarkdownText() = default;

void StreamingMarkdownText::setText(const QString& text) {
    text_ = text;
}

// Switching off leaves the timer running, so the words still held back go on appearing at the same
// pace. Switching on must clear `finished_`, or the next frame would show the whole text at once.
void StreamingMarkdownText::setStreaming(bool streaming) {
    streaming_ = streaming;
    if (streaming) {
        finished_ = false;
        settledWhole_ = false;
        if (timerEnabled_ && isVisible())
            frameTimer_->start();
    }
}

void StreamingMarkdownText::settle(const QString& text) {
    text_ = text;
    streaming_ = false;
    finished_ = true;
    showWhole();
    // Comes after showWhole(), so a slot on writingChanged already finds isSettled() true.
    setWriting(false);
}

void StreamingMarkdownText::showWhole() {
    settledWhole_ = true;
    frameTimer_->stop();
    tipFade_->stop();
    settled_->setMarkdown(text_, style_);
    settled_->setVisible(!text_.isEmpty());
    tip_->hide();
    caret_->hide();
    // From here settledText() and tipWord() return nothing, although the view shows all of
    // `text_`.
    settledText_.clear();
    tipWord_.clear();
}

void StreamingMarkdownText::setRevealKey(const std::optional<QString>& key) {
    revealKey_ = key;
}

void StreamingMarkdownText::setStyle(const ChatMarkdown::Style& style) {
    style_ = style;
}

void StreamingMarkdownText::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
}

// Uptime paces the reveal and wall time only blinks the caret, so a changed system clock cannot
// disturb the words.
void StreamingMarkdownText::setClocks(std::function<double()> uptime, std::function<qint64()> wallMilliseconds) {
    uptime_ = std::move(uptime);
    wallMilliseconds_ = std::move(wallMilliseconds);
}

void StreamingMarkdownText::setFrameTimerEnabled(bool enabled) {
    timerEnabled_ = enabled;
    if (!enabled)
        frameTimer_->stop();
    else if (isVisible() && !settledWhole_)
        frameTimer_->start();
}

void StreamingMarkdownText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (timerEnabled_ && !settledWhole_)
        frameTimer_->start();
    // Draws at once rather than a timer interval later. For a finished reply this frame just shows
    // the whole text again.
    advanceFrame();
}

void StreamingMarkdownText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frameTimer_->stop();
}

// `report` sends the signal even when the value is unchanged. The field is set first, so a slot
// that asks isWriting() gets the new value.
void StreamingMarkdownText::setWriting(bool writing, bool report) {
    if (writing == writing_ && !report)
        return;
    writing_ = writing;
    setAccessibleName(writing ? QStringLiteral("Streaming reply") : QStringLiteral("Assistant reply"));
    emit writingChanged(writing);
}

void StreamingMarkdownText::advanceFrame() {
    // Whole 480 ms slots alternate: 0 to 479 is lit, 480 to 959 dim, and 960 is lit again.
    caretOn_ = (wallMilliseconds_() / 480) % 2 == 0;
    if (finished_) {
        // The key was reset when the reveal caught up; pacing the same text again
        // from its first word would replay the whole reply.
        showWhole();
        return;
    }
    const StreamingReveal::Snapshot s = StreamingReveal::snapshot(text_, tokenizer_.update(text_), streaming_,
                                                                  revealKey_, StreamingReveal::chatPace, uptime_());
    // The first frame cannot count as a flip, since `snapshot_` then holds only the constructor's
    // starting value. The old word count is also read here, before `snapshot_` is overwritten.
    const bool writingFlipped = !firstFrame_ && s.writing != snapshot_.writing;
    const bool firstReport = firstFrame_;
    const qsizetype previousCount = snapshot_.visibleCount;
    firstFrame_ = false;
    snapshot_ = s;

    if (writingFlipped && !s.writing && !streaming_) {
        StreamingReveal::reset(revealKey_, uptime_());
        finished_ = true;
    }
    // The first frame always reports, so the owner's binding starts in step.
    setWriting(s.writing || streaming_, firstReport);

    // Also catches a reply that was already over at its first frame, where no flip is seen.
    if (!streaming_ && !s.writing) {
        showWhole();
        return;
    }

    const qsizetype count = s.visibleCount;
    // Once its fade is over the newest word joins the settled text: a reply
    // that pauses (waiting on an approval) must not keep its last word apart.
    const bool tipFaded = count == lastTipIndex_ && tipFade_->state() != QAbstractAnimation::Running;
    // Words below `fadeFromWord` appear without a fade: with 5 words visible, a value of 3 allows
    // a tip and a value of 5 does not.
    const bool hasTip = count > 0 && s.fadeFromWord < count && !reduceMotion_ && !tipFaded;
    const qsizetype length = text_.size();
    if (count == 0) {
        settledText_.clear();
        tipWord_.clear();
    } else if (hasTip) {
        // `visibleCount` is a count, so the newest word is at count - 1. The settled text stops
        // where that token starts, so the word is not drawn twice.
        const auto& last = s.tokens[count - 1];
        tipWord_ = last.text.trimmed();
        settledText_ = text_.left(std::min(length, last.start));
    } else {
        tipWord_.clear();
        // A `clip` of 0 means none: clip 0 with revealed 12 shows 12 characters, clip 9 shows 9.
        const qsizetype cut = s.clip != 0 ? s.clip : s.revealed;
        settledText_ = text_.left(std::min(length, cut));
    }

    // `lastTipIndex_` makes each count start its fade once. If one frame goes from 4 words to 7,
    // only the seventh fades; the fifth and sixth go straight into the settled text.
    if (count > 0 && count != previousCount && !reduceMotion_ && count != lastTipIndex_) {
        lastTipIndex_ = count;
        tipOpacity_ = 0.05;
        tipOffset_ = 3;
        // start() does nothing on a running animation, so the previous word's fade is stopped
        // first.
        tipFade_->stop();
        tipFade_->start();
    }
    if (reduceMotion_) {
        tipOpacity_ = 1;
        tipOffset_ = 0;
    }

    if (settledText_.isEmpty()) {
        settled_->hide();
    } else {
        // The prefix can end inside a Markdown span, as in "**bold wo", so the closer's result for
        // it is passed along with the text.
        settled_->setMarkdown(settledText_, style_, MarkdownTextView::Layout{}, closer_.closing(settledText_));
        settled_->show();
    }
    tip_->setVisible(!tipWord_.isEmpty());
    tip_->set(tipWord_, ChatMarkdown::bodyFont(style_.size), style_.foreground, tipOpacity_, tipOffset_);
    caret_->set(style_.foreground, style_.size, caretOn_);
    caret_->show();
    settledWhole_ = false;
}

}  // namespace orvel
