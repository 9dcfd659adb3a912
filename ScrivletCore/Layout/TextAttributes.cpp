/*
 * Combines, compares and reads back sets of text attributes. Adding one set over another
 * overwrites just the members the second one holds, while equality looks at every member, so sets
 * built separately can still be found equal. The value readers check the stored type before
 * converting, because QVariant would otherwise turn strings and other numbers into plausible
 * values.
 */
#include "ScrivletCore/Layout/TextAttributes.h"

namespace scrivlet {

// An integer 1 or the string "true" would pass toBool(), so the type test comes first.
bool isTrueFlag(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// Takes integer types alone: a double 2.0 gives nullopt, not 2.
std::optional<qint64> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return value.toLongLong();
    default: return std::nullopt;
    }
}

std::optional<double> floatValue(const QVariant& value) {
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble();
    return std::nullopt;
}

void TextAttributes::add(const TextAttributes& other) {
    if (other.font)
        font = other.font;
    if (other.foregroundColor)
        foregroundColor = other.foregroundColor;
    if (other.backgroundColor)
        backgroundColor = other.backgroundColor;
    // Styles are replaced whole, not merged: a new style naming just headIndent resets the old
    // line spacing to its default.
    if (other.paragraphStyle)
        paragraphStyle = other.paragraphStyle;
    if (other.kern)
        kern = other.kern;
    if (other.link)
        link = other.link;
    if (other.underlineStyle)
        underlineStyle = other.underlineStyle;
    if (other.strikethroughStyle)
        strikethroughStyle = other.strikethroughStyle;
    if (other.strikethroughColor)
        strikethroughColor = other.strikethroughColor;
    if (other.spellingState)
        spellingState = other.spellingState;
    if (!other.custom.isEmpty()) {
        // With nothing to keep, the map is taken as a whole; otherwise each incoming key
        // overwrites its namesake and other keys stay.
        if (custom.isEmpty()) {
            custom = other.custom;
        } else {
            for (auto it = other.custom.cbegin(); it != other.custom.cend(); ++it)
                custom.insert(it.key(), it.value());
        }
    }
}

bool TextAttributes::isEmpty() const {
    return !font && !foregroundColor && !backgroundColor && !paragraphStyle && !kern && !link && !underlineStyle &&
           !strikethroughStyle && !strikethroughColor && !spellingState && custom.isEmpty();
}

bool TextAttributes::hidesText(double collapsedSize) const {
    // A clear colour is clear in either appearance.
    if (foregroundColor && foregroundColor->resolved(Appearance::light).alpha() == 0)
        return true;
    // A font sized in pixels reports a point size of -1, so the first test keeps it from counting
    // as collapsed.
    return font && font->pointSizeF() > 0 && font->pointSizeF() <= collapsedSize;
}

bool operator==(const TextAttributes& a, const TextAttributes& b) {
    // Styles compare by content, with the pointer test as a shortcut that also covers two nulls;
    // one null against a style is unequal.
    const bool sameParagraph = a.paragraphStyle == b.paragraphStyle ||
                               (a.paragraphStyle && b.paragraphStyle && *a.paragraphStyle == *b.paragraphStyle);
    return sameParagraph && a.font == b.font && a.foregroundColor == b.foregroundColor &&
           a.backgroundColor == b.backgroundColor && a.kern == b.kern && a.link == b.link &&
           a.underlineStyle == b.underlineStyle && a.strikethroughStyle == b.strikethroughStyle &&
           a.strikethroughColor == b.strikethroughColor && a.spellingState == b.spellingState && a.custom == b.custom;
}

}  // namespace scrivlet
