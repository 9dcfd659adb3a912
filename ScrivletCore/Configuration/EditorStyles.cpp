/*
 * Converts rendering modes and checkbox shapes to and from strings, and looks up heading sizes by
 * level. Reading is case-sensitive and may give nothing, while writing always yields a string.
 * Both heading getters share one clamping lookup.
 */
#include "ScrivletCore/Configuration/EditorStyles.h"

#include <algorithm>

namespace scrivlet {

namespace {

// Editors never build empty lists, but a host may: it gets the neutral value.
double lookup(const QList<double>& entries, int level, double whenEmpty) {
    // Must precede the clamp: with no entries its upper bound 0 would lie below 1, which
    // std::clamp does not allow.
    if (entries.isEmpty())
        return whenEmpty;
    // With six entries, level 9 reads index 5 and level 0 reads index 0.
    const qsizetype index = std::clamp<qsizetype>(level, 1, entries.size()) - 1;
    return entries[index];
}

}  // namespace

std::optional<RenderingMode> renderingModeFromRawValue(QStringView raw) {
    if (raw == u"formatted")
        return RenderingMode::formatted;
    if (raw == u"source")
        return RenderingMode::source;
    return std::nullopt;
}

QString rawValue(RenderingMode mode) {
    return mode == RenderingMode::source ? QStringLiteral("source") : QStringLiteral("formatted");
}

double HeadingStyle::fontMultiplier(int level) const { return lookup(fontMultipliers, level, 1.0); }

double HeadingStyle::topSpacing(int level) const { return lookup(topSpacingEm, level, 0.0); }

std::optional<CheckboxStyle::Shape> CheckboxStyle::shapeFromRawValue(QStringView raw) {
    if (raw == u"square")
        return Shape::square;
    if (raw == u"roundedSquare")
        return Shape::roundedSquare;
    if (raw == u"circle")
        return Shape::circle;
    return std::nullopt;
}

QString CheckboxStyle::rawValue(Shape shape) {
    switch (shape) {
    case Shape::square: return QStringLiteral("square");
    case Shape::roundedSquare: return QStringLiteral("roundedSquare");
    case Shape::circle: return QStringLiteral("circle");
    }
    return QStringLiteral("square");
}

}  // namespace scrivlet
