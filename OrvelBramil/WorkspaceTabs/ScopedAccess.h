#pragma once

#include <QUrl>

namespace orvel {

// Access to a file or folder the person picked, held for as long as a tab
// needs it. Linux has no sandbox grants, so the default grants every request
// and does nothing else; tests install a counting or refusing fake to check
// that every access started is stopped exactly once.
class ScopedAccess {
public:
    virtual ~ScopedAccess() = default;
    // True when access was granted; only then must stop() follow.
    virtual bool start(const QUrl& url) = 0;
    virtual void stop(const QUrl& url) = 0;
};

ScopedAccess& defaultScopedAccess();

}  // namespace orvel
