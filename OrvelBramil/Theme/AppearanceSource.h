#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QObject>
#include <QDBusVariant>
#include <QPalette>

#include <optional>

namespace orvel {

// Where the light or dark appearance comes from. Main thread only; `changed`
// fires only when scheme() really changes.
class AppearanceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ColorScheme scheme() const = 0;

signals:
    void changed();
};

// A source the caller sets; tests and the screenshot program use it.
class FixedAppearanceSource : public AppearanceSource {
    Q_OBJECT
public:
    explicit FixedAppearanceSource(ColorScheme scheme, QObject* parent = nullptr)
        : AppearanceSource(parent), scheme_(scheme) {}
    ColorScheme scheme() const override { return scheme_; }
    void setScheme(ColorScheme scheme);

private:
    ColorScheme scheme_;
};

// The desktop's appearance: the freedesktop portal setting
// "org.freedesktop.appearance" "color-scheme" read over the session bus and
// followed through its change signal; without a portal answer, or when it says
// "no preference", the lightness of the application palette's window colour,
// re-read on every application palette change.
class SystemAppearanceSource : public AppearanceSource {
    Q_OBJECT
public:
    explicit SystemAppearanceSource(QObject* parent = nullptr);
    ColorScheme scheme() const override { return scheme_; }

    // Portal value 1 is dark, 2 light; 0 or anything else defers to the palette.
    static ColorScheme resolve(std::optional<uint> portalValue, const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void update();

    std::optional<uint> portalValue_;
    ColorScheme scheme_ = ColorScheme::light;
};

}  // namespace orvel
