/*
 * Decides between light and dark and reports changes. SystemAppearanceSource keeps the last portal
 * number, follows the portal's change signal and the application's palette events, and sends both
 * through update, which emits only if the resolved scheme differs. FixedAppearanceSource applies
 * the same rule to a scheme set by its caller.
 */
#include "OrvelBramil/Theme/AppearanceSource.h"

#include "OrvelBramil/Theme/DesktopSettings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QEvent>

namespace orvel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// A missing setting and one that is not a number both give no value, which resolve treats as a
// reason to use the palette.
std::optional<uint> portalNumber(const std::optional<QVariant>& value) {
    if (!value)
        return std::nullopt;
    bool ok = false;
    const uint number = value->toUInt(&ok);
    return ok ? std::optional<uint>(number) : std::nullopt;
}

std::optional<uint> readPortal() { return portalNumber(readDesktopSetting(appearanceGroup, colorSchemeKey)); }

}  // namespace

void FixedAppearanceSource::setScheme(ColorScheme scheme) {
    if (scheme == scheme_)
        return;
    scheme_ = scheme;
    emit changed();
}

SystemAppearanceSource::SystemAppearanceSource(QObject* parent) : AppearanceSource(parent) {
    portalValue_ = readPortal();
    // Connected by signature text, so the slot's name and argument types must match this string;
    // the compiler does not check it.
    QDBusConnection::sessionBus().connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"),
                                          this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    qApp->installEventFilter(this);
    // Set directly, without a signal, since nothing can be connected to this object during its
    // construction.
    scheme_ = resolve(portalValue_, QGuiApplication::palette());
}

ColorScheme SystemAppearanceSource::resolve(std::optional<uint> portalValue, const QPalette& palette) {
    if (portalValue == 1u)
        return ColorScheme::dark;
    if (portalValue == 2u)
        return ColorScheme::light;
    // Lightness runs from 0 to 255 and is split in the middle: a window colour of (33, 33, 33) has
    // lightness 33 and counts as dark.
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

bool SystemAppearanceSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    // Returning false lets the application handle the event as usual.
    return false;
}

void SystemAppearanceSource::portalSettingChanged(const QString& group, const QString& key,
                                                  const QDBusVariant& value) {
    // The portal sends this signal for other settings too, so both group and key must match.
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    // An unreadable value clears the stored number, so the palette decides again.
    portalValue_ = portalNumber(unwrapDesktopSetting(value.variant()));
    update();
}

void SystemAppearanceSource::update() {
    ColorScheme scheme = resolve(portalValue_, QGuiApplication::palette());
    if (scheme == scheme_)
        return;
    // Stored before the signal, so receivers that call scheme() get the new value.
    scheme_ = scheme;
    emit changed();
}

}  // namespace orvel
