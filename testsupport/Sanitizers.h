#pragma once

// Whether this program runs under the address sanitizer (the sanitizer tree's
// copy of a test program). A test whose rounds repeat one check over more
// seeded inputs runs fewer of them there, where each costs several times as
// much: the copy in the main tree runs them all, and the sanitized one still
// takes every road the rounds take. Header-only, plain C++.

namespace orvel::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underSanitizers = true;
#else
inline constexpr bool underSanitizers = false;
#endif
#else
inline constexpr bool underSanitizers = false;
#endif

// `all` rounds, or `sanitized` of them under the sanitizers.
constexpr int rounds(int all, int sanitized) { return underSanitizers ? sanitized : all; }

}  // namespace orvel::test
