#pragma once

#include <QCoreApplication>

namespace orvel::test {

// Delivers everything queued on the event loop, including what the delivered
// calls queue in turn. Every resume and every started turn runs from this; the
// store's one timer, which paces the rewrites of a growing reply, needs
// waitFor (TestEnvironment.h).
inline void drainEvents() {
    for (int round = 0; round < 50; ++round)
        QCoreApplication::sendPostedEvents();
}

}  // namespace orvel::test
