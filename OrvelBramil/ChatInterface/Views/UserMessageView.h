#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QHash>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace orvel {

// A message the person sent: plain text in a rounded bubble at the trailing
// edge, 72 px clear of the leading edge. A message longer than
// LongText::shownStep shows its start, with "Show more" under the bubble.
// Main thread.
class UserMessageView : public QWidget {
    Q_OBJECT
public:
    UserMessageView(const QString& text, const AppTheme& theme, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // How much of the text the bubble shows, and the control that shows the
    // next step of it (hidden once all of it shows).
    qsizetype shownLength() const { return shown_; }
    QAbstractButton* showMoreButton() const { return more_; }
    void showMore();
    // The bubble's rectangle in this view's coordinates.
    QRect bubbleRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr int leadingPad = 72;
    static constexpr int cornerRadius = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Measured once per width: measuring asks the label to lay its text out
    // again, which repaints it, so it must never happen while painting.
    QRect bubbleFor(int width) const;

    void showText(qsizetype limit);
    void placeChildren();

    QString text_;
    AppTheme theme_;
    QLabel* label_;
    QAbstractButton* more_;
    qsizetype shown_ = 0;
    mutable QHash<int, QRect> bubbles_;
    QRect bubble_;  // at the current width
};

}  // namespace orvel
