#pragma once

// The attributes the styling passes put on the editor's text and the layout reads
// back: fonts, colours, paragraph geometry, links, and the drawing keys through
// which a pass asks the layout to draw a picture, a checkbox, a bullet, a rule or
// quote bars in place of hidden source. Plain values; any thread.

#include "ScrivletCore/Document/TextRange.h"
#include "ScrivletCore/Platform/MarkdownColor.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace scrivlet {

// How a paragraph is laid out. Lengths are points; a maximum line height of 0
// means none, and a negative or zero tail indent counts from the trailing edge.
struct TextParagraphStyle {
    enum class Alignment { natural, left, center, right, justified };
    enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping };

    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double lineSpacing = 0;
    double paragraphSpacing = 0;        // after the paragraph
    double paragraphSpacingBefore = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;
    Alignment alignment = Alignment::natural;
    LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;
    QList<double> tabStops;  // left-aligned stops, from the leading edge of the text
    double defaultTabInterval = 0;

    friend bool operator==(const TextParagraphStyle&, const TextParagraphStyle&) = default;
};

using SharedParagraphStyle = std::shared_ptr<const TextParagraphStyle>;

inline SharedParagraphStyle shareParagraphStyle(const TextParagraphStyle& style) {
    return std::make_shared<const TextParagraphStyle>(style);
}

// The names of the drawing keys. A reader takes a Boolean key as set only when it
// holds the Boolean true, and "BlockquoteLevel" only when it holds an integer.
namespace MarkdownAttributeKey {
inline const QString latexRenderedImage = QStringLiteral("LatexRenderedImage");    // QImage
inline const QString latexImageBounds = QStringLiteral("LatexImageBounds");        // QRectF, points
inline const QString latexIsBlock = QStringLiteral("LatexIsBlock");                // bool
inline const QString latexBlockOffsetY = QStringLiteral("LatexBlockOffsetY");      // double
inline const QString thematicBreak = QStringLiteral("ThematicBreak");              // bool
inline const QString blockquoteLevel = QStringLiteral("BlockquoteLevel");          // int
inline const QString bulletListMarker = QStringLiteral("BulletListMarker");        // bool
inline const QString taskCheckbox = QStringLiteral("TaskCheckbox");                // bool: checked
inline const QString scrollableBlockNaturalWidth = QStringLiteral("ScrollableBlockNaturalWidth");  // double
inline const QString scrollableBlockSourceID = QStringLiteral("ScrollableBlockSourceID");          // integer
inline const QString scrollableBlockTotalHeight = QStringLiteral("ScrollableBlockTotalHeight");    // double
inline const QString scrollableBlockFullRange = QStringLiteral("ScrollableBlockFullRange");        // TextRange
inline const QString tableRenderInfo = QStringLiteral("TableRenderInfo");
}  // namespace MarkdownAttributeKey

// The value readers of the drawing keys.
bool isTrueFlag(const QVariant& value);
std::optional<qint64> integerValue(const QVariant& value);
std::optional<double> floatValue(const QVariant& value);

// One set of attributes. Absent members are "not named": adding a set over text
// overrides only the members it holds.
struct TextAttributes {
    TextAttributes() = default;
    TextAttributes(const TextAttributes&) = default;
    TextAttributes& operator=(const TextAttributes&) = default;
    // QFont's move is not marked noexcept, though it cannot throw; marked here so
    // that lists of attributes move rather than copy when they grow.
    TextAttributes(TextAttributes&&) noexcept = default;
    TextAttributes& operator=(TextAttributes&&) noexcept = default;

    std::optional<QFont> font;
    std::optional<MarkdownColor> foregroundColor;
    std::optional<MarkdownColor> backgroundColor;
    SharedParagraphStyle paragraphStyle;  // null: absent
    // Added to the advance of every character (each grapheme) of the range.
    std::optional<double> kern;
    std::optional<QUrl> link;
    std::optional<int> underlineStyle;      // 1: single
    std::optional<int> strikethroughStyle;  // 1: single
    std::optional<MarkdownColor> strikethroughColor;
    // 0 marks text that must carry no spelling marks.
    std::optional<int> spellingState;
    QVariantMap custom;  // the drawing keys and any others, by name

    // Sets every member that `other` holds.
    void add(const TextAttributes& other);
    bool isEmpty() const;
    // Whether text set in these attributes leaves nothing of itself on screen:
    // clear, or collapsed into a font of at most `collapsedSize` points (the
    // hidden-marker size). A picture may be drawn in its place.
    bool hidesText(double collapsedSize) const;
    QVariant value(const QString& key) const { return custom.value(key); }

    friend bool operator==(const TextAttributes& a, const TextAttributes& b);
};

using SharedTextAttributes = std::shared_ptr<const TextAttributes>;

}  // namespace scrivlet
