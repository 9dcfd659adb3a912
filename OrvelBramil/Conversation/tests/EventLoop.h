#pragma once

#include <QCoreApplication>

namespace orvel::test {

// Delivers everything queued on the event loop, including what the delivered
// calls queue in turn. The conversation store never uses timers, so this is all
// it takes for every resume and every started turn to run.
inline void drainEvents() {
    for (int round = 0; round < 50; ++round)
        QCoreApplication::sendPostedEvents();
}

}  // namespace orvel::test
