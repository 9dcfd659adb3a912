#pragma once

#include <QUrl>

namespace orvel {

// Access to a file or folder the person chose, held for a tab. Linux has no
// sandbox grant: the default provider always grants and has nothing to stop.
// Tests inject one that refuses.
class ScopedAccessProvider {
public:
    virtual ~ScopedAccessProvider() = default;
    // True when access to `url` is now held.
    virtual bool startAccessing(const QUrl& url) = 0;
    virtual void stopAccessing(const QUrl& url) = 0;
};

class GrantingScopedAccessProvider : public ScopedAccessProvider {
public:
    bool startAccessing(const QUrl&) override { return true; }
    void stopAccessing(const QUrl&) override {}
};

}  // namespace orvel
