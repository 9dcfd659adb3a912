/*
 * Sets a symbol beside a column of headline and detail, the shorter constructor delegating to the
 * longer one with a fixed headline so that both build the same layout.
 */
#include "OrvelBramil/ChatInterface/Views/ThreadErrorBanner.h"

#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include <QBoxLayout>

namespace orvel {

ThreadErrorBanner::ThreadErrorBanner(const QString& detail, const AppTheme& theme, QWidget* parent)
    : ThreadErrorBanner(QStringLiteral("Something went wrong"), detail, theme, parent) {}

ThreadErrorBanner::ThreadErrorBanner(const QString& headline, const QString& detail, const AppTheme& theme,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    // Aligned to the top, the symbol stays beside the headline when the detail wraps.
    row->addWidget(new ChatWidgets::SymbolView(QStringLiteral("exclamationmark.circle"), theme.secondaryForeground, {16, 16},
                                               14, this, 1),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ChatWidgets::label(headline, 13, QFont::DemiBold, theme.headerForeground, this));
    texts->addWidget(ChatWidgets::label(detail, 12, QFont::Normal, theme.secondaryForeground, this));
    row->addLayout(texts, 1);
    // Joins both texts for screen readers, as in "Something went wrong. Connection lost".
    setAccessibleName(headline + QStringLiteral(". ") + detail);
}

}  // namespace orvel
