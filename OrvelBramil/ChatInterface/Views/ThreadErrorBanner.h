#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QWidget>

namespace orvel {

// "Something went wrong" over the failed turn's error text, which wraps and is
// never cut. No actions; the owner removes it when the error clears. Main thread.
class ThreadErrorBanner : public QWidget {
    Q_OBJECT
public:
    ThreadErrorBanner(const QString& detail, const AppTheme& theme, QWidget* parent = nullptr);
};

}  // namespace orvel
