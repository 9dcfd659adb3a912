#pragma once

// A colour of the editor: fixed, or dynamic like the desktop's named system
// colours (one value under a light appearance, another under a dark one), resolved
// for an appearance when it is drawn. A plain value, safe on any thread.

#include <QColor>

namespace scrivlet {

enum class Appearance { light, dark };

class MarkdownColor {
public:
    // No colour: it resolves to an invalid QColor and has no RGB form.
    MarkdownColor() = default;
    // A fixed colour, the same under both appearances.
    MarkdownColor(const QColor& color) : light_(color), dark_(color) {}  // NOLINT: implicit on purpose
    static MarkdownColor dynamic(const QColor& light, const QColor& dark);

    bool isValid() const { return light_.isValid() && dark_.isValid(); }
    bool isDynamic() const { return light_ != dark_; }

    // The colour under `appearance` as an sRGB colour (QColor::Rgb spec); invalid
    // when this holds no colour.
    QColor resolved(Appearance appearance) const;
    // The same colour with alpha `alpha` (0 to 1) under both appearances.
    MarkdownColor withAlphaComponent(double alpha) const;

    // The desktop's named colours, with values chosen once for this framework.
    static MarkdownColor labelColor();
    static MarkdownColor secondaryLabelColor();
    static MarkdownColor tertiaryLabelColor();
    static MarkdownColor grayColor();
    static MarkdownColor linkColor();
    static MarkdownColor systemBlueColor();
    static MarkdownColor systemYellowColor();
    static MarkdownColor systemPinkColor();
    static MarkdownColor systemOrangeColor();
    static MarkdownColor systemPurpleColor();
    static MarkdownColor systemRedColor();
    static MarkdownColor blackColor();
    static MarkdownColor whiteColor();
    static MarkdownColor clearColor();
    static MarkdownColor textBackgroundColor();
    static MarkdownColor controlBackgroundColor();

    // The framework's semantic colours.
    static MarkdownColor mdLabel() { return labelColor(); }
    static MarkdownColor mdSecondaryLabel() { return secondaryLabelColor(); }
    static MarkdownColor mdTertiaryLabel() { return tertiaryLabelColor(); }
    static MarkdownColor mdLink() { return linkColor(); }
    static MarkdownColor mdTextBackground() { return textBackgroundColor(); }

    friend bool operator==(const MarkdownColor& a, const MarkdownColor& b) {
        return a.light_ == b.light_ && a.dark_ == b.dark_;
    }

private:
    QColor light_;
    QColor dark_;
};

}  // namespace scrivlet
