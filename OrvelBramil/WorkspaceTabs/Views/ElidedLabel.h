#pragma once

#include <QLabel>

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

}  // namespace orvel
