#pragma once

#include <QDateTime>
#include <QUuid>

#include <functional>

namespace orvel {

// The current time, or the time a test installed. Every "now" the stores take
// goes through here so tests never wait on the real clock.
QDateTime currentDateTime();

namespace testhooks {

// Installs a clock (and, below, a UUID source) for the lifetime of the object;
// the previous one comes back on destruction. Main thread only.
class ScopedClock {
public:
    explicit ScopedClock(std::function<QDateTime()> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::function<QDateTime()> previous_;
};

class ScopedUuidSource {
public:
    explicit ScopedUuidSource(std::function<QUuid()> source);
    ~ScopedUuidSource();
    ScopedUuidSource(const ScopedUuidSource&) = delete;
    ScopedUuidSource& operator=(const ScopedUuidSource&) = delete;

private:
    std::function<QUuid()> previous_;
};

// The installed UUID source, empty when none.
const std::function<QUuid()>& uuidSource();

}  // namespace testhooks
}  // namespace orvel
