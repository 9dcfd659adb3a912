#pragma once

#include <cstdint>
#include <memory>

// The library keeps dates without zones; where an instant meets a calendar day
// it asks this small interface. The application fills it from its own zone
// database; the library ships only fixed offsets (UTC among them).
namespace razad {

// A point in time: seconds since 1970-01-01T00:00:00Z plus 0..999,999,999 ns.
struct Instant {
    std::int64_t secondsSince1970 = 0;
    std::int64_t nanosecond = 0;
    bool operator==(const Instant&) const = default;
};

class TimeZone {
public:
    virtual ~TimeZone() = default;
    // Seconds to add to UTC to get the wall clock of this zone at that instant.
    // Must be thread-safe and must not throw.
    virtual std::int64_t utcOffsetSeconds(Instant instant) const = 0;
};

class FixedOffsetTimeZone final : public TimeZone {
public:
    explicit FixedOffsetTimeZone(std::int64_t offsetSeconds) : offset_(offsetSeconds) {}
    std::int64_t utcOffsetSeconds(Instant) const override { return offset_; }

private:
    std::int64_t offset_;
};

// The shared UTC zone.
const TimeZone& utcTimeZone();

}  // namespace razad
