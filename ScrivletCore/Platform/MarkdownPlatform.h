#pragma once

// How the editor framework asks the desktop about appearance, colours and fonts.
//
// Lengths are points, and a point is one device-independent pixel: a font of 13
// points is drawn 13 pixels high at scale 1 whatever the screen's DPI. Fonts made
// here carry their size as QFont::pointSizeF = points × 72 / 96; pointSize() reads
// it back.

#include "ScrivletCore/Platform/MarkdownColor.h"

#include <QFont>
#include <QString>

#include <functional>
#include <optional>

namespace scrivlet::MarkdownPlatform {

// Whether the appearance in force is dark. Asks, in this order: the source a host
// installed with setAppearanceSource; the palette of the application's active
// window (main thread only), else the application palette (dark when its window
// colour is darker than its text); light without an application. Any thread.
bool isDarkAppearance();
Appearance currentAppearance();

// Lets a host say which appearance is in force (the desktop's colour-scheme
// setting, which Qt 6.4 does not report). `source` may answer nothing to defer to
// the palette; an empty function removes it. Called from any thread, so `source`
// must be safe there.
void setAppearanceSource(std::function<std::optional<Appearance>()> source);

struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

// The red, green and blue components (0 to 1) of `color` under the appearance in
// force, alpha dropped; nothing when the colour has no RGB form.
std::optional<RGB> rgb(const MarkdownColor& color);

// `color` as it resolves under `appearance`, in sRGB; for pictures that are drawn
// once and cannot follow a later change of appearance.
QColor resolvedColor(const MarkdownColor& color, Appearance appearance);

// The font for a font name (a MarkdownFontName value or a family name, compared
// exactly) at `points`. Never fails: an unknown family, and names starting with
// ".", give the system font. Main thread or any thread with a QGuiApplication.
QFont font(const QString& name, double points);

// The system font (monospaced when `fixedPitch`) at `points`, regular weight.
QFont systemFont(double points, bool fixedPitch = false);

// Size in points of a font, whichever way its size was set.
double pointSize(const QFont& font);
// `font` at `points` (kept above 0; 13 when not finite).
QFont withPointSize(QFont font, double points);

// A name for the face of `font` that tells its metrics apart: the family, then
// "-" and the weight, style and stretch when they are not regular ("DejaVu Sans",
// "DejaVu Sans-W700-Italic").
QString fontName(const QFont& font);

}  // namespace scrivlet::MarkdownPlatform
