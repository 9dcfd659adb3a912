#pragma once

// For tests of code that asks the editor framework which appearance is in force:
// sets it for the life of the scope and puts the framework's own answer back.
// Header-only, for tests that link ScrivletCore.

#include "ScrivletCore/Platform/MarkdownPlatform.h"

namespace orvel::test {

class AppearanceScope {
public:
    explicit AppearanceScope(scrivlet::Appearance appearance) { set(appearance); }
    ~AppearanceScope() { scrivlet::MarkdownPlatform::setAppearanceSource({}); }
    AppearanceScope(const AppearanceScope&) = delete;
    AppearanceScope& operator=(const AppearanceScope&) = delete;

    void set(scrivlet::Appearance appearance) {
        scrivlet::MarkdownPlatform::setAppearanceSource(
            [appearance] { return std::optional<scrivlet::Appearance>(appearance); });
    }
};

}  // namespace orvel::test
