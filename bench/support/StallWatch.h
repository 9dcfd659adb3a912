#pragma once

// How long the main thread was busy at a stretch, as a person feels it: the
// longest gaps between the turns of a timer that asks for one every 5 ms.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace benchsupport {

// The longest gap while `during` held when the gap ended, and the longest
// otherwise. A watch without `during` counts every gap as "after". With
// OB_STALL_LOG set, each gap past 100 ms is written to standard error as
// "stall <start> <end>" in seconds of CLOCK_MONOTONIC, the clock of
// `perf record -k CLOCK_MONOTONIC`, so `perf report --time <start>,<end>`
// shows what held the thread.
class StallWatch {
public:
    explicit StallWatch(std::function<bool()> during = {}) : during_(std::move(during)) {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            qint64& longest = during_ && during_() ? duringLongest_ : afterLongest_;
            const qint64 gap = since_.nsecsElapsed();
            longest = std::max(longest, gap);
            if (log_ && gap > 100'000'000) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
                std::fprintf(stderr, "stall %.6f %.6f\n", end - double(gap) / 1e9, end);
            }
            since_.start();
        });
        since_.start();
        timer_.start();
    }
    double duringSeconds() const { return double(duringLongest_) / 1e9; }
    double afterSeconds() const { return double(afterLongest_) / 1e9; }

private:
    std::function<bool()> during_;
    const bool log_ = qEnvironmentVariableIsSet("OB_STALL_LOG");
    QTimer timer_;
    QElapsedTimer since_;
    qint64 duringLongest_ = 0;
    qint64 afterLongest_ = 0;
};

}  // namespace benchsupport
