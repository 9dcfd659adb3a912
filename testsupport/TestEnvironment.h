#pragma once

#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

namespace orvel::test {

// Gives the process (or one test) its own HOME and XDG data, config, cache and
// runtime folders, so nothing a test does reaches the real home folder.
// Each instance points the variables at fresh folders and restores the previous
// values when destroyed.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    QString root() const;        // parent of all the folders below
    QString dataHome() const;    // XDG_DATA_HOME
    QString configHome() const;  // XDG_CONFIG_HOME
    QString cacheHome() const;   // XDG_CACHE_HOME
    QString home() const;        // HOME

private:
    std::unique_ptr<QTemporaryDir> dir_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Runs the event loop until `condition` holds or `timeoutMs` passed; returns
// the condition. Unlike QTest::qWaitFor, which sleeps 10 ms between rounds of
// events, it sleeps only until the next event arrives: a peer that answers in
// many small steps through the loop (a web page: every step of a load is a
// task posted to the main thread) is not held up at each of them. The
// condition is also checked every few milliseconds without events, for one
// changed by another thread.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);

}  // namespace orvel::test
