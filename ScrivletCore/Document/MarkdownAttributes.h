#pragma once

// One attribute block written after an image or link, or as a table's last line:
// «{.class #id key=value key="quoted value"}». A plain value: reading never throws
// (malformed text gives std::nullopt) and every operation is safe on any thread.

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace scrivlet {

class MarkdownAttributes {
public:
    struct Class {
        QString name;
        friend bool operator==(const Class&, const Class&) = default;
    };
    struct Id {
        QString name;
        friend bool operator==(const Id&, const Id&) = default;
    };
    struct Pair {
        QString key;
        QString value;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    using Item = std::variant<Class, Id, Pair>;

    enum class Size { icon, small, medium, large, full };
    enum class Alignment { left, center, right };

    MarkdownAttributes() = default;
    explicit MarkdownAttributes(QList<Item> items) : items(std::move(items)) {}

    // Reads «{...}» exactly (no trimming); nothing when the text breaks the grammar.
    static std::optional<MarkdownAttributes> fromSource(QStringView source);
    // Reads the text between the braces; nothing when it is not a well-formed item list.
    static std::optional<QList<Item>> parseItems(QStringView body);
    // The attribute-line test: a trimmed line «{...}» that reads gives its items.
    static std::optional<QList<Item>> parseLine(QStringView line);
    // A width or height text: optional lower-case "px", a C-locale number > 0.
    static std::optional<double> parseLength(QStringView text);

    // The printed block; empty text when there are no items (never "{}"). Reading
    // the printed text gives the same items back, backslashes and quotes included.
    QString markdown() const;

    std::optional<QString> value(const QString& key) const;
    QStringList classes() const;
    std::optional<double> width() const;
    std::optional<double> height() const;
    std::optional<Size> size() const;
    std::optional<Alignment> alignment() const;
    bool wantsPreview() const;

    void setSize(std::optional<Size> size);
    void setAlignment(std::optional<Alignment> alignment);
    void setPreview(bool preview);

    static QString sizeName(Size size);
    static std::optional<Size> sizeFromName(QStringView name);
    static QString alignmentName(Alignment alignment);
    static std::optional<Alignment> alignmentFromName(QStringView name);

    QList<Item> items;

    friend bool operator==(const MarkdownAttributes&, const MarkdownAttributes&) = default;
};

}  // namespace scrivlet
