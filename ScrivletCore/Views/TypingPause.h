#pragma once

// The hold on background work while a person types. The slices of a long text's
// styling, layout ahead and spelling that run between keys cost each key twice:
// a key that comes while a slice runs waits behind it, and the next key finds the
// caches the slice went through cold. So a person's edit holds back that work on
// text that does not show until no edit came for the quiet time; then it goes on
// where it stopped. What shows is never held back. Main thread only.

#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace scrivlet {

class TypingPause {
public:
    // How long after a person's last edit the work waits.
    static constexpr std::chrono::milliseconds quietTime{500};

    // A person edited the text: the work waits the quiet time from now.
    void noteTyping() { quietUntil_.setRemainingTime(quiet_); }
    // Whether a person's edit came within the quiet time.
    bool isActive() const { return !quietUntil_.hasExpired(); }
    // For the slot of `timer`, on entry: while the pause lasts, re-arms the timer for
    // the rest of it and answers true, and the slot does nothing now; else false, and
    // the timer's interval is zero again for the slices that follow.
    bool holdBack(QTimer& timer) const {
        if (const qint64 left = quietUntil_.remainingTime(); left > 0) {
            timer.start(int(std::min<qint64>(left, quiet_.count())));
            return true;
        }
        timer.setInterval(0);
        return false;
    }
    // Another quiet time from the next edit on, for tests that would not wait a
    // person's.
    void setQuietTime(std::chrono::milliseconds quiet) { quiet_ = quiet; }

private:
    std::chrono::milliseconds quiet_ = quietTime;
    QDeadlineTimer quietUntil_;  // expired while no edit holds the work back
};

}  // namespace scrivlet
