#pragma once

// How often a thread file is written while a reply grows in it (what the
// reply added appended as a growth line, any other change a rewrite). A
// rewrite costs the whole file, so rewriting it for every delta of a long tool
// input made the cost grow with the square of its size. Instead, a write that
// is asked for runs later, from the event loop, no sooner than
// kMinRewriteInterval after the previous one and no sooner than
// kRewriteCostFactor times as long as the previous one took: writes then take
// at most about a ninth of the main thread's time, whatever the file's size,
// and what is lost to a crash is the last second or so of the reply.
// Main thread only.

#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace orvel {

inline constexpr std::chrono::milliseconds kMinRewriteInterval{1000};
inline constexpr int kRewriteCostFactor = 8;

class RewritePacer {
public:
    // `rewrite` writes the thread's file now (and reports it through wrote()).
    explicit RewritePacer(std::function<void(const QUuid&)> rewrite);
    RewritePacer(const RewritePacer&) = delete;
    RewritePacer& operator=(const RewritePacer&) = delete;

    // Asks for the thread's file to be rewritten soon (see above). Asking
    // again while a rewrite is pending changes nothing.
    void request(const QUuid& threadID);
    // A rewrite of the thread's file just ran and took `took`: a pending
    // request for that thread is answered by it.
    void wrote(const QUuid& threadID, std::chrono::nanoseconds took);
    // Runs a pending rewrite now.
    void flush();
    // Forgets a pending rewrite of the thread (its file is gone).
    void cancel(const QUuid& threadID);
    bool isPending() const { return pending_.has_value(); }

private:
    std::function<void(const QUuid&)> rewrite_;
    QTimer timer_;
    QElapsedTimer sinceLast_;
    std::chrono::milliseconds lastTook_{0};
    std::optional<QUuid> pending_;
};

}  // namespace orvel
