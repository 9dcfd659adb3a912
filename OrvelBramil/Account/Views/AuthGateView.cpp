/*
 * Builds the signed-out page: a card with the mark, the texts and the account form, centred by
 * stretching space around it. The constructor sets up the whole widget tree and passes both stores
 * on to the form without keeping them in the view. After that the code here only paints, the view
 * its background and MarkView its two squares.
 */
#include "OrvelBramil/Account/Views/AuthGateView.h"

#include "OrvelBramil/Account/Views/AccountViewStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvel {

MarkView::MarkView(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(44, 44);
    setAccessibleName(QString());  // decoration only
}

void MarkView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 3-wide pen reaches 1.5 beyond the path, so the inset keeps the outline from being cut off.
    // In the 44 by 44 widget the box is 38 wide and runs from 3 to 41.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    // Two offset rounded squares: the workspace beside the chat.
    QPen pen(color_, 3.0);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF back(box.left(), box.top(), box.width() * 0.68, box.height() * 0.68);
    painter.drawRoundedRect(back, 7, 7);
    QColor fill = color_;
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    // With a box of 38 the outlined square runs from 3 to 28.84 and this one from 20.1 to 41. They
    // overlap, so the filled square must be drawn second to cover the outline's corner.
    const QRectF front(box.right() - box.width() * 0.55, box.bottom() - box.height() * 0.55, box.width() * 0.55,
                       box.height() * 0.55);
    painter.drawRoundedRect(front, 6, 6);
}

AuthGateView::AuthGateView(GatewayStatusStore& gateway, AuthSessionStore& auth, AccountAuthForm::Mode initialMode,
                           const AppTheme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(kSideMargin, 4, kSideMargin, 0);
    page->setSpacing(0);
    // This spacer and its twin at the end share the spare height, which centres the card
    // vertically. The 40 is a preferred gap that can shrink in a low window.
    page->addSpacerItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    card_ = new QFrame(this);
    // Limits the style rule to the card, since the labels inside are QFrames too.
    card_->setObjectName(QStringLiteral("authCard"));
    card_->setMaximumWidth(kCardMaximumWidth);
    // Vertically the card stays at its size hint at most, leaving extra height to the spacers;
    // horizontally it grows up to its maximum width.
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    card_->setStyleSheet(QStringLiteral("QFrame#authCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                             .arg(styleColor(theme.workspaceBackground, 0.92), styleColor(theme.secondaryForeground, 0.12)));
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(28, 28, 28, 28);
    cardLayout->setSpacing(20);

    auto* header = new QVBoxLayout();
    header->setSpacing(8);
    header->addWidget(new MarkView(theme.headerForeground, card_), 0, Qt::AlignLeft);
    QLabel* title = makePlainLabel(QStringLiteral("Orvel Bramil"), AccountTextStyle::Title, theme.headerForeground, card_);
    header->addWidget(title);
    header->addWidget(makePlainLabel(QStringLiteral("Sign in to your Orvel account to chat. No AI Gateway key is needed on "
                                                    "this computer, and your threads stay on this computer."),
                                     AccountTextStyle::Body, theme.secondaryForeground, card_));
    cardLayout->addLayout(header);

    form_ = new AccountAuthForm(gateway, auth, true, initialMode, {}, theme, card_);
    cardLayout->addWidget(form_);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The factor of 1000 against 1 on each side gives the card nearly all the width until it
    // reaches its maximum. A page 800 wide has 752 between its margins: the card takes 420 and
    // each side gets 166. A page 400 wide has 352, and the card takes almost all of it.
    row->addWidget(card_, 1000);
    row->addStretch(1);
    page->addLayout(row);
    page->addSpacerItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void AuthGateView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.chatBackground);
}

}  // namespace orvel
