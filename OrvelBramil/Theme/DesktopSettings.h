#pragma once

// The desktop's settings as the freedesktop portal publishes them over the
// session bus. Without a session bus or portal every read answers nothing,
// quickly, so callers fall back to their own defaults.

#include <QString>
#include <QVariant>

#include <optional>

namespace orvel {

// One setting, unwrapped from the portal's variants; blocks for at most one
// second. Main thread only (it uses the application's bus connection).
std::optional<QVariant> readDesktopSetting(const QString& group, const QString& key);

// The portal wraps a value in one or two variants depending on its version.
QVariant unwrapDesktopSetting(QVariant value);

// Whether the person asked the desktop for less motion ("enable-animations"
// off in the GNOME interface settings). Read once and kept for the process:
// views read it when they are built.
bool prefersReducedMotion();

// What `prefersReducedMotion` answers for a setting value; absent or not a
// boolean means animations stay on.
bool reducedMotionFor(const std::optional<QVariant>& enableAnimations);

}  // namespace orvel
