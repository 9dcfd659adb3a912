/*
 * Supplies the default access object, one shared instance without state that grants every start()
 * and ignores stop().
 */
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

namespace orvel {
namespace {

class GrantingAccess final : public ScopedAccess {
public:
    bool start(const QUrl&) override { return true; }
    void stop(const QUrl&) override {}
};

}  // namespace

ScopedAccess& defaultScopedAccess() {
    static GrantingAccess access;
    return access;
}

}  // namespace orvel
