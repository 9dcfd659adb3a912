#pragma once

#include <string>

namespace razad {

// A fresh random UUID in upper-case text form (36 characters), from getrandom(2).
// Stands in for the library's UUID service until one exists.
std::string makeUpperUuidText();

// Test seam: replaces the UUID source for the scope's lifetime (not thread-safe).
class ScopedUuidSourceForTesting {
public:
    using Source = std::string (*)();
    explicit ScopedUuidSourceForTesting(Source source) noexcept;
    ~ScopedUuidSourceForTesting();
    ScopedUuidSourceForTesting(const ScopedUuidSourceForTesting&) = delete;
    ScopedUuidSourceForTesting& operator=(const ScopedUuidSourceForTesting&) = delete;

private:
    Source previous_;
};

}  // namespace razad
