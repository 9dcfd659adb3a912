#pragma once

#include <QLabel>
#include <QToolButton>

namespace orvel {

// One line of plain text, shortened in the middle when it does not fit.
class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QString fullText_;
};

// A text button as wide as its whole label where there is room; in a narrow
// row it gives way down to an ellipsis, its label ending in one.
class ElidedToolButton final : public QToolButton {
    Q_OBJECT

public:
    explicit ElidedToolButton(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth() const;
};

}  // namespace orvel
