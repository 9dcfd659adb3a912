/*
 * Turns many write requests into spaced ones. It holds at most one pending thread id and a
 * single-shot timer that ends in flush(), which hands the id to the callback. wrote() feeds back
 * the duration from which request() works out the next delay.
 */
#include "OrvelBramil/Conversation/RewritePacer.h"

#include <algorithm>

namespace orvel {

RewritePacer::RewritePacer(std::function<void(const QUuid&)> rewrite) : rewrite_(std::move(rewrite)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void RewritePacer::request(const QUuid& threadID) {
    if (pending_ && *pending_ != threadID)
        flush();  // one pending rewrite at a time; the other thread's goes first
    if (pending_)
        return;
    pending_ = threadID;
    // If the last write took 200 ms, the interval is max(1000, 8 * 200) = 1600 ms; with 500 ms
    // gone since, the timer waits 1100 ms. Before a first write it waits 0.
    const qint64 interval = std::max<qint64>(kMinRewriteInterval.count(), kRewriteCostFactor * lastTook_.count());
    const qint64 elapsed = sinceLast_.isValid() ? sinceLast_.elapsed() : interval;
    timer_.start(int(std::clamp<qint64>(interval - elapsed, 0, interval)));
}

void RewritePacer::wrote(const QUuid& threadID, std::chrono::nanoseconds took) {
    sinceLast_.start();
    lastTook_ = std::chrono::ceil<std::chrono::milliseconds>(took);
    if (pending_ == threadID) {
        pending_.reset();
        timer_.stop();
    }
}

void RewritePacer::flush() {
    timer_.stop();
    if (const std::optional<QUuid> threadID = std::exchange(pending_, std::nullopt))
        rewrite_(*threadID);
}

void RewritePacer::cancel(const QUuid& threadID) {
    if (pending_ == threadID) {
        pending_.reset();
        timer_.stop();
    }
}

}  // namespace orvel
