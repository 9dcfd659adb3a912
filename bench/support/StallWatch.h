#pragma once

// How long the main thread was busy at a stretch, as a person feels it: the
// longest gaps between the turns of a timer that asks for one every 5 ms.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace benchsupport {

// The longest gap while `during` held when the gap ended, and the longest
// otherwise. A watch without `during` counts every gap as "after".
class StallWatch {
public:
    explicit StallWatch(std::function<bool()> during = {}) : during_(std::move(during)) {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            qint64& longest = during_ && during_() ? duringLongest_ : afterLongest_;
            longest = std::max(longest, since_.nsecsElapsed());
            since_.start();
        });
        since_.start();
        timer_.start();
    }
    double duringSeconds() const { return double(duringLongest_) / 1e9; }
    double afterSeconds() const { return double(afterLongest_) / 1e9; }

private:
    std::function<bool()> during_;
    QTimer timer_;
    QElapsedTimer since_;
    qint64 duringLongest_ = 0;
    qint64 afterLongest_ = 0;
};

}  // namespace benchsupport
