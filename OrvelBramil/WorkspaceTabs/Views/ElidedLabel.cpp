#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"

#include <QFontMetrics>

namespace orvel {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (fullText_ == text)
        return;
    fullText_ = text;
    setToolTip(text.toHtmlEscaped());
    refresh();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::refresh() { setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, std::max(width(), 1))); }

}  // namespace orvel
