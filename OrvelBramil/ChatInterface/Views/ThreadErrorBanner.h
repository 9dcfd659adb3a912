#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QWidget>

namespace orvel {

// A headline ("Something went wrong" over the failed turn's error text) over
// its detail, which wraps and is never cut. No actions; the owner removes it
// when the error clears. Main thread.
class ThreadErrorBanner : public QWidget {
    Q_OBJECT
public:
    ThreadErrorBanner(const QString& detail, const AppTheme& theme, QWidget* parent = nullptr);
    ThreadErrorBanner(const QString& headline, const QString& detail, const AppTheme& theme, QWidget* parent = nullptr);
};

}  // namespace orvel
