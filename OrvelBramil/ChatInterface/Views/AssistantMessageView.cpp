/*
 * Shows one assistant reply either in a paced streaming view or in a Markdown view, with a "Show
 * more" button and a footer below it. The setters store their value and call rebuild(), which
 * picks the view from pace_, isStreaming_ and writing_ and refreshes the controls. The end of the
 * stream does not end the reveal: writing_ stays set until the streaming view reports that it
 * caught up, and a queued rebuild() then settles that view and lets the footer appear.
 */
#include "OrvelBramil/ChatInterface/Views/AssistantMessageView.h"

#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"
#include "OrvelBramil/ChatInterface/InlineSpec.h"
#include "OrvelBramil/ChatInterface/LongText.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/ChatInterface/Views/MarkdownTextView.h"
#include "OrvelBramil/ChatInterface/Views/StreamingMarkdownText.h"
#include "OrvelBramil/ChatInterface/Views/SymbolIcon.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Both views take their style from here, so a reply looks the same whichever of them lays it out.
ChatMarkdown::Style replyStyle(const AppTheme& theme) {
    return {theme.headerForeground, theme.accent, theme.selectionFill, 15};
}

}  // namespace

// The reveal starts only when pace and isStreaming are both true; a reply that is already finished
// goes straight to the Markdown view, and its footer can show at once.
AssistantMessageView::AssistantMessageView(const QString& text, const std::optional<QDateTime>& createdAt,
                                           bool isStreaming, bool pace, const QString& revealKey,
                                           const AppTheme& theme, QWidget* parent)
    : QWidget(parent),
      text_(text),
      createdAt_(createdAt),
      isStreaming_(isStreaming),
      pace_(pace),
      revealKey_(revealKey),
      theme_(theme),
      writing_(pace && isStreaming),
      shownLimit_(LongText::shownStep) {
    // With `this` as the timer's context, a pending action is dropped if the view is destroyed
    // first.
    scheduler_ = [this](int ms, std::function<void()> action) { QTimer::singleShot(ms, this, std::move(action)); };
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);

    auto* more = ChatWidgets::textButton(QStringLiteral("Show more"), theme_, this);
    more->setObjectName(QStringLiteral("showMore"));
    connect(more, &QPushButton::clicked, this, &AssistantMessageView::showMore);
    more_ = more;
    // The text view is not in the layout yet: rebuild() inserts it at index 0, which keeps it
    // above this button and the footer.
    body->addWidget(more_, 0, Qt::AlignLeft);

    footer_ = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(8);
    time_ = new QLabel(footer_);
    time_->setTextFormat(Qt::PlainText);
    QFont timeFont = ChatMarkdown::bodyFont(11);
    time_->setFont(timeFont);
    QPalette pal = time_->palette();
    pal.setColor(QPalette::WindowText, theme_.secondaryForeground);
    time_->setPalette(pal);
    auto* button = new SymbolButton(QStringLiteral("square.on.square"), 24, 11, false, footer_);
    button->setColour(theme_.secondaryForeground);
    copyButton_ = button;
    connect(copyButton_, &QToolButton::clicked, this, &AssistantMessageView::copy);
    footerRow->addWidget(time_);
    footerRow->addWidget(copyButton_);
    footerRow->addStretch(1);
    body->addWidget(footer_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Has to come last, since rebuild() uses the button, the footer and its children without null
    // checks.
    rebuild();
}

AssistantMessageView::~AssistantMessageView() = default;

// Returns null after settling too, although streaming_ still exists and goes on showing the reply.
StreamingMarkdownText* AssistantMessageView::streamingView() const {
    return streaming_ && !streaming_->isSettled() ? streaming_ : nullptr;
}

void AssistantMessageView::setScheduler(std::function<void(int, std::function<void()>)> scheduler) {
    scheduler_ = std::move(scheduler);
}

void AssistantMessageView::setText(const QString& text) {
    text_ = text;
    rebuild();
}

void AssistantMessageView::setStreaming(bool streaming) {
    if (streaming == isStreaming_)
        return;
    isStreaming_ = streaming;
    // Only the start is marked here. When a paced stream ends, writing_ is left alone, because the
    // streaming view may still have text to reveal.
    if (streaming)
        setWriting(true);
    rebuild();
}

void AssistantMessageView::setPace(bool pace) {
    if (pace == pace_)
        return;
    pace_ = pace;
    if (pace && isStreaming_)
        setWriting(true);
    rebuild();
}

void AssistantMessageView::setCreatedAt(const std::optional<QDateTime>& createdAt) {
    if (createdAt == createdAt_)
        return;
    createdAt_ = createdAt;
    footer_->setVisible(footerVisible());
    time_->setVisible(createdAt_.has_value());
    if (createdAt_)
        time_->setText(ChatTimeLabels::timeOfDay(*createdAt_));
}

void AssistantMessageView::setWriting(bool writing) {
    writing_ = writing;
}

bool AssistantMessageView::footerVisible() const {
    // A reply of nothing but whitespace gets no footer.
    return !isStreaming_ && !writing_ && !QStringView(text_).trimmed().isEmpty();
}

QString AssistantMessageView::copyToolTip() const {
    return didCopy_ ? QStringLiteral("Copied") : QStringLiteral("Copy");
}

QString AssistantMessageView::copySymbol() const {
    return didCopy_ ? QStringLiteral("checkmark") : QStringLiteral("square.on.square");
}

qsizetype AssistantMessageView::shownLength() const {
    return LongText::shownLength(text_, shownLimit_);
}

void AssistantMessageView::showMore() {
    // The next step is counted from the length now laid out, not from the previous limit.
    shownLimit_ = shownLength() + LongText::shownStep;
    rebuild();
}

QString AssistantMessageView::copyText() const {
    const QString prose = InlineSpec::parse(text_, true).prose;
    return prose.isEmpty() ? text_ : prose;
}

void AssistantMessageView::copy() {
    QGuiApplication::clipboard()->setText(copyText());
    didCopy_ = true;
    rebuild();
    // Each click schedules its own end; the first one to fire ends the confirmation.
    QPointer<AssistantMessageView> self(this);
    // The guard matters for a scheduler passed to setScheduler(), which may run the action after
    // this view is gone. With the default one, clicks at 0 and 1000 ms return the button to "Copy"
    // at 1500 ms; the action at 2500 ms changes nothing more.
    scheduler_(1500, [self] {
        if (!self)
            return;
        self->didCopy_ = false;
        self->rebuild();
    });
}

// Safe to call repeatedly: existing views are reused. At most one of markdown_ and streaming_ is
// set, and once streaming_ exists it is kept for the life of this view.
void AssistantMessageView::rebuild() {
    auto* body = static_cast<QVBoxLayout*>(layout());
    // Example: with pace_ true, isStreaming_ false and writing_ true, the stream is over but the
    // reveal is not, so this stays true and the text keeps its pace.
    const bool paced = pace_ && (isStreaming_ || writing_);
    if (paced) {
        if (markdown_) {
            delete markdown_;
            markdown_ = nullptr;
        }
        if (!streaming_) {
            streaming_ = new StreamingMarkdownText(this);
            streaming_->setRevealKey(revealKey_);
            streaming_->setStyle(replyStyle(theme_));
            connect(streaming_, &StreamingMarkdownText::writingChanged, this, [this](bool writing) {
                // The signal can arrive while rebuild() is itself calling into the streaming view;
                // a repeat of the known state must not queue another rebuild.
                if (writing == writing_)
                    return;
                setWriting(writing);
                // Leave the streaming view's own frame before replacing it.
                QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
            });
            body->insertWidget(0, streaming_);
        }
        // A live reply lays out no more than its finished message will: the
        // start, with the rest a step at a time once it has ended. A reply
        // of megabytes would otherwise build a view per paragraph of it.
        const qsizetype shown = shownLength();
        streaming_->setText(shown < text_.size() ? text_.first(shown) : text_);
        // Comes after setText(), so the view already holds the latest text when it learns that the
        // stream ended.
        streaming_->setStreaming(isStreaming_);
    } else if (streaming_) {
        // A reply revealed here keeps its views once it ended: building the
        // blocks of a long reply's start again, and dropping the old ones,
        // held the window at its end.
        const qsizetype shown = shownLength();
        // Later rebuilds take this branch as well, so new text, "Show more" and the copy
        // confirmation all call settle() again with the part to show now.
        streaming_->settle(shown < text_.size() ? text_.first(shown) : text_);
    } else {
        if (!markdown_) {
            markdown_ = new MarkdownTextView(this);
            body->insertWidget(0, markdown_);
        }
        // A very long reply lays out its start; the rest comes a step at a time.
        const qsizetype shown = shownLength();
        markdown_->setMarkdown(shown < text_.size() ? text_.first(shown) : text_, replyStyle(theme_));
    }
    // Stays hidden during the reveal even when the text was cut; the rebuild after the reveal
    // brings it up if some of the text is still left out.
    more_->setVisible(!paced && shownLength() < text_.size());
    footer_->setVisible(footerVisible());
    time_->setVisible(createdAt_.has_value());
    if (createdAt_)
        time_->setText(ChatTimeLabels::timeOfDay(*createdAt_));
    // Symbol, tooltip and accessible name all follow didCopy_, which is why copy() and its delayed
    // reset both go through rebuild().
    copyButton_->setSymbol(copySymbol());
    copyButton_->setToolTip(copyToolTip());
    copyButton_->setAccessibleName(copyToolTip());
}

}  // namespace orvel
