/*
 * Shows a message as a bubble against the right edge, as wide as its longest line until it has to
 * wrap, with a button under it while part of the text is held back. showText picks the prefix to
 * show and drops the cached geometry. bubbleFor then measures that prefix for a given width, and
 * both the height reported to layouts and the placing of the children come from it, so the two
 * agree.
 */
#include "OrvelBramil/ChatInterface/Views/UserMessageView.h"

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/LongText.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace orvel {

namespace {
constexpr int padX = 16;
constexpr int padY = 8;
constexpr int moreGap = 4;
}  // namespace

UserMessageView::UserMessageView(const QString& text, const AppTheme& theme, QWidget* parent)
    : QWidget(parent), text_(text), theme_(theme), label_(new QLabel(this)),
      more_(ChatWidgets::textButton(QStringLiteral("Show more"), theme, this)) {
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFont(ChatMarkdown::bodyFont(15));
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    more_->setObjectName(QStringLiteral("showMore"));
    connect(more_, &QAbstractButton::clicked, this, &UserMessageView::showMore);
    // The font has to be set before this, because placing the bubble measures text with the
    // label's font.
    showText(LongText::shownStep);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, theme.headerForeground);
    label_->setPalette(pal);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void UserMessageView::showText(qsizetype limit) {
    // shown_ holds the length really shown, which the measuring and the next "Show more" both
    // start from.
    shown_ = LongText::shownLength(text_, limit);
    label_->setText(shown_ < text_.size() ? text_.first(shown_) : text_);
    more_->setVisible(shown_ < text_.size());
    // Cached bubbles are keyed by width alone, so they would keep the old text's height if they
    // outlived a change of text.
    bubbles_.clear();
    updateGeometry();
    update();
    if (width() > 0)
        placeChildren();
}

void UserMessageView::showMore() { showText(shown_ + LongText::shownStep); }

// With 300 pixels available and a longest line of 120, the label is 120 wide and the bubble 152; a
// longest line of 900 gives a label of 268, and the text wraps.
QRect UserMessageView::bubbleFor(int width) const {
    if (const auto it = bubbles_.constFind(width); it != bubbles_.constEnd())
        return *it;
    // The floor leaves the label at least one pixel wide in a very narrow view.
    const int available = std::max(2 * padX + 1, width - leadingPad);
    const QFontMetrics metrics(label_->font());
    int natural = 0;
    for (const QStringView line : QStringView(text_).first(shown_).split(u'\n'))
        natural = std::max(natural, metrics.horizontalAdvance(line.toString()) + 1);
    const int labelWidth = std::min(available - 2 * padX, natural);
    // Keeps the bubble one line high even for an empty message.
    const int labelHeight = std::max(metrics.height(), label_->heightForWidth(labelWidth));
    const int bubbleWidth = labelWidth + 2 * padX;
    const QRect bubble(width - bubbleWidth, 0, bubbleWidth, labelHeight + 2 * padY);
    // Bounds the cache while a resize runs through many widths.
    if (bubbles_.size() >= 8)
        bubbles_.clear();
    bubbles_.insert(width, bubble);
    return bubble;
}

QRect UserMessageView::bubbleRect() const {
    // QRect::right() is the last pixel inside, so a bubble placed for a width of 500 ends at 499.
    // Any other value means the placed bubble belongs to another width, and it is worked out anew.
    return bubble_.isValid() && bubble_.right() == width() - 1 ? bubble_ : bubbleFor(width());
}

int UserMessageView::heightForWidth(int width) const {
    // isHidden, unlike isVisible, is right before the window is shown, when layouts already ask
    // for heights.
    const int more = more_->isHidden() ? 0 : moreGap + more_->sizeHint().height();
    return bubbleFor(width).height() + more;
}

QSize UserMessageView::sizeHint() const {
    const int w = width() > 0 ? width() : 460;
    return {w, heightForWidth(w)};
}

void UserMessageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void UserMessageView::placeChildren() {
    bubble_ = bubbleFor(width());
    label_->setGeometry(bubble_.adjusted(padX, padY, -padX, -padY));
    // Under the bubble, at its trailing edge.
    const QSize more = more_->sizeHint();
    // bottom() is also the last pixel inside, hence the 1: a bubble 36 high ends at 35 and the
    // button starts at 40, matching heightForWidth.
    more_->setGeometry(width() - more.width(), bubble_.bottom() + 1 + moreGap, more.width(), more.height());
}

void UserMessageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Paints the rectangle stored by placeChildren, so the fill and the label share one geometry.
    path.addRoundedRect(QRectF(bubble_), cornerRadius, cornerRadius);
    p.fillPath(path, theme_.userBubbleFill);
}

}  // namespace orvel
