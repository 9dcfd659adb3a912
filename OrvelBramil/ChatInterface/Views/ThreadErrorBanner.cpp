#include "OrvelBramil/ChatInterface/Views/ThreadErrorBanner.h"

#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/ChatInterface/Views/SymbolIcon.h"

#include <QBoxLayout>
#include <QPainter>

namespace orvel {

namespace {

class ErrorIcon : public QWidget {
public:
    ErrorIcon(QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour)) { setFixedSize(16, 17); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        SymbolIcon::paint(p, QRectF(0, 1, 16, 16), QStringLiteral("exclamationmark.circle"), colour_, 14);
    }

private:
    QColor colour_;
};

}  // namespace

ThreadErrorBanner::ThreadErrorBanner(const QString& detail, const AppThemeStandIn& theme, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addWidget(new ErrorIcon(theme.secondaryForeground, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ChatWidgets::label(QStringLiteral("Something went wrong"), 13, QFont::DemiBold,
                                        theme.headerForeground, this));
    texts->addWidget(ChatWidgets::label(detail, 12, QFont::Normal, theme.secondaryForeground, this));
    row->addLayout(texts, 1);
    setAccessibleName(QStringLiteral("Something went wrong. ") + detail);
}

}  // namespace orvel
