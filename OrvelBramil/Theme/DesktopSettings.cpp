/*
 * Asks the freedesktop portal for single settings over the session bus and judges one of them, the
 * animation switch. A read blocks on each call, takes the first usable reply and strips its
 * variant wrappers; when no call gives one, the answer is nullopt. The judgement is kept apart
 * from the read, so it can be given any value without a bus.
 */
#include "OrvelBramil/Theme/DesktopSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace orvel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");

}  // namespace

QVariant unwrapDesktopSetting(QVariant value) {
    // At most three wrappers come off; a value nested deeper comes back still wrapped.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<QVariant> readDesktopSetting(const QString& group, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    // ReadOne is the newer method; a portal without it answers with an error and the loop goes on
    // to Read.
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface,
                                                           QString::fromLatin1(method));
        call << group << key;
        // A missing portal answers at once with an error; keep the wait short anyway.
        QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return unwrapDesktopSetting(reply.arguments().constFirst());
    }
    return std::nullopt;
}

bool reducedMotionFor(const std::optional<QVariant>& enableAnimations) {
    // The type is checked because toBool() would also turn the number 0 into false.
    return enableAnimations && enableAnimations->typeId() == QMetaType::Bool && !enableAnimations->toBool();
}

bool prefersReducedMotion() {
    static const bool reduced = reducedMotionFor(
        readDesktopSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")));
    return reduced;
}

}  // namespace orvel
