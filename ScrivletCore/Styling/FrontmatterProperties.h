#pragma once

// The properties of a frontmatter block (key: value lines, flow lists in square
// brackets, block lists of "- " items) and the chips that show them: pinned first,
// then tags, then the other properties. Reading never fails: lines it cannot read
// are skipped. Plain values; any thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace scrivlet {

struct FrontmatterProperties {
    // A scalar (empty when a key has neither a value nor items) or a list.
    using Value = std::variant<QString, QStringList>;

    struct Property {
        QString key;  // as written, without surrounding quotes
        Value value;
        friend bool operator==(const Property&, const Property&) = default;
    };

    struct Chip {
        enum class Kind { tag, property, pinned, empty };
        Kind kind = Kind::empty;
        QString key;    // tag: the tag without "#"; property: the key
        QString value;  // property: the value (lists joined with ", ")
        static Chip tag(const QString& t) { return {Kind::tag, t, {}}; }
        static Chip property(const QString& k, const QString& v) { return {Kind::property, k, v}; }
        static Chip pinned() { return {Kind::pinned, {}, {}}; }
        static Chip empty() { return {Kind::empty, {}, {}}; }
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    QList<Property> properties;  // in source order; keys may repeat

    // Reads the text between the delimiter lines.
    static FrontmatterProperties parse(QStringView content);
    // Without one pair of matching surrounding quotes (" or '), else unchanged.
    static QString unquote(const QString& text);
    // The chips to draw; never empty (nothing to show gives the one empty chip).
    static QList<Chip> chips(const FrontmatterProperties& properties);

    friend bool operator==(const FrontmatterProperties&, const FrontmatterProperties&) = default;
};

}  // namespace scrivlet
