#pragma once

// Outside programs and data that set-up installs for the tests (LibreOffice,
// openpyxl, unzip, xmllint, the deck tool, the Node bundles, xclip, the
// comma-decimal locale): a test that compares with one of them cannot check
// anything without it. On a developer's machine a missing peer leaves the test
// (or the checks that need it) out, saying so; under CI=true set-up has run, so
// a missing peer is a broken set-up and fails the test instead of letting it
// pass unseen. Header-only: the spreadsheet library's tests link no Qt.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace orvel::test {

// Whether this is a CI run (CI set to anything but "", "0" or "false"), where
// every peer set-up installs must be present.
inline bool peersRequired() {
    const char* ci = std::getenv("CI");
    const std::string_view value = ci ? ci : "";
    return !value.empty() && value != "0" && value != "false";
}

// `present`, for checks inside a test that go on without the peer: a missing
// peer fails the test under CI=true and is noted otherwise.
inline bool peerPresent(bool present, std::string_view what) {
    if (!present) {
        if (peersRequired())
            ADD_FAILURE() << what << " is missing: set-up installs it, and CI=true requires it";
        else
            std::cerr << what << " is not installed: the checks that need it are left out\n";
    }
    return present;
}

// `able`, for checks inside a test that go on without the condition this
// machine cannot make (a private mount namespace): failed under CI=true,
// noted otherwise.
inline bool machineAble(bool able, std::string_view what) {
    if (!able) {
        if (peersRequired())
            ADD_FAILURE() << "this machine cannot make " << what << ", which CI=true requires";
        else
            std::cerr << "this machine cannot make " << what << ": the checks that need it are left out\n";
    }
    return able;
}

}  // namespace orvel::test

// Ends the test when the peer `what` is missing: skipped on a developer's
// machine, failed under CI=true. For test bodies and SetUp.
#define OB_REQUIRE_PEER(present, what)                                                          \
    switch (0)                                                                                  \
    case 0:                                                                                     \
    default:                                                                                    \
        if (present) {                                                                          \
        } else if (::orvel::test::peersRequired())                                              \
            GTEST_FAIL() << (what) << " is missing: set-up installs it, and CI=true requires it"; \
        else                                                                                    \
            GTEST_SKIP() << (what) << " is not installed (set-up installs it)"

// Ends the test when this machine cannot make the condition it needs (a
// private mount namespace for a small disk or a bind mount): skipped on a
// developer's machine, failed under CI=true, where the check must run.
#define OB_REQUIRE_MACHINE(able, what)                                                    \
    switch (0)                                                                            \
    case 0:                                                                               \
    default:                                                                              \
        if (able) {                                                                       \
        } else if (::orvel::test::peersRequired())                                        \
            GTEST_FAIL() << "this machine cannot make " << (what) << ", which CI=true requires"; \
        else                                                                              \
            GTEST_SKIP() << "this machine cannot make " << (what)
