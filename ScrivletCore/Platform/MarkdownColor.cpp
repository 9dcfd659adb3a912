/*
 * Holds a light and a dark value per colour and picks one when asked for an appearance. Named
 * colours are built afresh on each call, either from two values through dynamic() or from one
 * value used for both sides. An invalid side stays invalid through resolving and alpha changes, so
 * callers can test for it.
 */
#include "ScrivletCore/Platform/MarkdownColor.h"

namespace scrivlet {

namespace {

// Alpha is a fraction rounded to 8 bits: 0.85 * 255 = 216.75 is stored as 217.
QColor rgba(int r, int g, int b, double alpha = 1.0) { return QColor(r, g, b, qRound(alpha * 255)); }

}  // namespace

MarkdownColor MarkdownColor::dynamic(const QColor& light, const QColor& dark) {
    MarkdownColor color;
    color.light_ = light;
    color.dark_ = dark;
    return color;
}

// toRgb() converts a colour given in another spec, such as HSV, so callers can read RGB components
// directly.
QColor MarkdownColor::resolved(Appearance appearance) const {
    const QColor& c = appearance == Appearance::dark ? dark_ : light_;
    return c.isValid() ? c.toRgb() : QColor();
}

// Alpha is replaced, not multiplied: labelColor() at 0.5 ends at 0.5, not 0.425. Values outside 0
// to 1 are clamped first, so 1.5 means opaque.
MarkdownColor MarkdownColor::withAlphaComponent(double alpha) const {
    MarkdownColor color = *this;
    const float a = float(qBound(0.0, alpha, 1.0));
    if (color.light_.isValid())
        color.light_.setAlphaF(a);
    if (color.dark_.isValid())
        color.dark_.setAlphaF(a);
    return color;
}

// Light and dark values close to the desktop palettes these names come from;
// they only need to read well on white and on near-black backgrounds.
MarkdownColor MarkdownColor::labelColor() { return dynamic(rgba(0, 0, 0, 0.85), rgba(255, 255, 255, 0.85)); }
MarkdownColor MarkdownColor::secondaryLabelColor() { return dynamic(rgba(0, 0, 0, 0.5), rgba(255, 255, 255, 0.55)); }
MarkdownColor MarkdownColor::tertiaryLabelColor() { return dynamic(rgba(0, 0, 0, 0.26), rgba(255, 255, 255, 0.25)); }
MarkdownColor MarkdownColor::grayColor() { return MarkdownColor(rgba(128, 128, 128)); }
MarkdownColor MarkdownColor::linkColor() { return dynamic(rgba(0, 104, 218), rgba(65, 156, 255)); }
MarkdownColor MarkdownColor::systemBlueColor() { return dynamic(rgba(0, 122, 255), rgba(10, 132, 255)); }
MarkdownColor MarkdownColor::systemYellowColor() { return dynamic(rgba(255, 204, 0), rgba(255, 214, 10)); }
MarkdownColor MarkdownColor::systemPinkColor() { return dynamic(rgba(255, 45, 85), rgba(255, 55, 95)); }
MarkdownColor MarkdownColor::systemOrangeColor() { return dynamic(rgba(255, 149, 0), rgba(255, 159, 10)); }
MarkdownColor MarkdownColor::systemPurpleColor() { return dynamic(rgba(175, 82, 222), rgba(191, 90, 242)); }
MarkdownColor MarkdownColor::systemRedColor() { return dynamic(rgba(255, 59, 48), rgba(255, 69, 58)); }
MarkdownColor MarkdownColor::blackColor() { return MarkdownColor(rgba(0, 0, 0)); }
MarkdownColor MarkdownColor::whiteColor() { return MarkdownColor(rgba(255, 255, 255)); }
// Alpha 0 is what TextAttributes::hidesText looks for, so text in this colour counts as hidden.
MarkdownColor MarkdownColor::clearColor() { return MarkdownColor(rgba(0, 0, 0, 0)); }
MarkdownColor MarkdownColor::textBackgroundColor() { return dynamic(rgba(255, 255, 255), rgba(30, 30, 30)); }
MarkdownColor MarkdownColor::controlBackgroundColor() { return dynamic(rgba(255, 255, 255), rgba(30, 30, 30)); }

}  // namespace scrivlet
