#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QDateTime>
#include <QLabel>

namespace orvel {

// The row before the first message of a calendar day: "Today", "Yesterday" or a
// short date, centred, announced as a heading. Main thread.
class DaySeparatorView : public QLabel {
    Q_OBJECT
public:
    // `now` is the time of drawing; the transcript passes the current time.
    DaySeparatorView(const QDateTime& date, const QDateTime& now, const AppTheme& theme,
                     QWidget* parent = nullptr);
};

}  // namespace orvel
