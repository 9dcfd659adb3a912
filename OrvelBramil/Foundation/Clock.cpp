/*
 * Gives the time and the UUID source that callers use, each from a process-wide slot that a scoped
 * object fills and later restores. Slots have no lock, and scopes must end in reverse order.
 */
#include "OrvelBramil/Foundation/Clock.h"

namespace orvel {

namespace {
std::function<QDateTime()>& clockOverride() {
    static std::function<QDateTime()> clock;
    return clock;
}
std::function<QUuid()>& uuidOverride() {
    static std::function<QUuid()> source;
    return source;
}
}  // namespace

QDateTime currentDateTime() {
    if (const auto& clock = clockOverride())
        return clock();
    return QDateTime::currentDateTimeUtc();
}

namespace testhooks {

// Moving the old clock out before installing the new one lets scopes nest: an inner scope's end
// brings back the outer clock.
ScopedClock::ScopedClock(std::function<QDateTime()> clock) : previous_(std::move(clockOverride())) {
    clockOverride() = std::move(clock);
}
ScopedClock::~ScopedClock() { clockOverride() = std::move(previous_); }

ScopedUuidSource::ScopedUuidSource(std::function<QUuid()> source) : previous_(std::move(uuidOverride())) {
    uuidOverride() = std::move(source);
}
ScopedUuidSource::~ScopedUuidSource() { uuidOverride() = std::move(previous_); }

const std::function<QUuid()>& uuidSource() { return uuidOverride(); }

}  // namespace testhooks
}  // namespace orvel
