#pragma once

// The layout fragment of one block: where its characters stand and what it draws
// around its glyphs from the drawing keys of its text, in this order: the code
// band, the pictures, the glyphs (with selection, strikethrough, spelling marks
// and caret), the task checkboxes, the bullets, the thematic rules and the quote
// bars. A light object made on demand from the document layout, valid until the
// next change of the document or of its layout. Main thread only.

#include "ScrivletCore/Configuration/EditorStyles.h"
#include "ScrivletCore/Layout/TextAttributes.h"
#include "ScrivletCore/Platform/MarkdownEditorTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <optional>

class QPainter;

namespace scrivlet {

class MarkdownDocumentLayout;
class MarkdownLayoutHost;

// What every fragment of one drawing reads from the editor's view, or the
// defaults for another view.
struct FragmentEnvironment {
    MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    CheckboxStyle checkbox;
    MarkdownColor codeBackground;  // the highlighter's background colour
    QList<TextRange> selectedRanges;
    std::optional<QFont> viewFont;  // the editor view's font
    double scale = 2;
    Appearance appearance = Appearance::light;

    static FragmentEnvironment of(const MarkdownLayoutHost* host);
};

class MarkdownTextLayoutFragment {
public:
    MarkdownTextLayoutFragment(const MarkdownDocumentLayout& layout, const QTextBlock& block);

    const QTextBlock& block() const { return block_; }
    // The block's characters with its line break, within the storage; absent when empty.
    std::optional<TextRange> range() const;
    // The frame in document coordinates: across the container, from the block's top.
    QRectF layoutFragmentFrame() const;
    // Number of lines laid out.
    int lineCount() const;
    // A line's box relative to the frame's origin (x at the start of its text).
    QRectF lineBox(int line) const;

    // The baseline point of the character at document index `index` when the frame's
    // origin is `origin`, and the height of its line's box; nothing when no line of
    // the fragment holds it. A block's line break belongs to its last line.
    std::optional<QPointF> characterPoint(qsizetype index, QPointF origin, double* lineHeight = nullptr) const;
    // The box of the line holding fragment-relative index `r`.
    std::optional<QRectF> lineFrame(qsizetype r, QPointF origin) const;

    // Whether the first character's background is the code background (each of red,
    // green and blue within 0.03).
    bool hasCodeBackground(const FragmentEnvironment& environment) const;
    static bool isCodeBackground(const QColor& color, const QColor& codeBackground);
    // The rectangle of a block picture run starting at `anchor`, `length` long.
    std::optional<QRectF> blockImageFrame(qsizetype anchor, qsizetype length, QPointF origin) const;
    // Where drawing may reach, relative to the frame's origin: the frame, across the
    // whole container for bands, rules and bars, and around block pictures.
    QRectF renderingSurfaceBounds(const FragmentEnvironment& environment) const;

    // Draws the fragment at its frame's place (document coordinates).
    void draw(QPainter& painter, const QAbstractTextDocumentLayout::PaintContext& context,
              const FragmentEnvironment& environment) const;

    // Attribute probes, also used by the editor views: the Boolean true; an integer.
    static bool trueFlagProbe(const QVariant& value);
    static bool integerProbe(const QVariant& value);

    // The attributes the empty last line takes in the editor's view (its base font,
    // body colour and a paragraph style of its base line height); nothing for others.
    static std::optional<TextAttributes> extraLineFragmentAttributes(const MarkdownLayoutHost* host);

private:
    int lineOf(qsizetype r) const;
    QFont fontAt(qsizetype index, const FragmentEnvironment& environment) const;
    void drawCodeBackground(QPainter& painter, QPointF origin, const FragmentEnvironment& environment,
                            const QAbstractTextDocumentLayout::PaintContext& context) const;
    void drawLatexImages(QPainter& painter, QPointF origin) const;
    void drawGlyphs(QPainter& painter, QPointF origin, const QAbstractTextDocumentLayout::PaintContext& context,
                    const FragmentEnvironment& environment) const;
    void drawTaskCheckboxes(QPainter& painter, QPointF origin, const FragmentEnvironment& environment) const;
    void drawBullets(QPainter& painter, QPointF origin, const FragmentEnvironment& environment) const;
    void drawThematicBreaks(QPainter& painter, QPointF origin, const FragmentEnvironment& environment) const;
    void drawBlockquoteBars(QPainter& painter, QPointF origin, const FragmentEnvironment& environment) const;
    bool selectionHides(TextRange run, const FragmentEnvironment& environment) const;

    const MarkdownDocumentLayout& layout_;
    QTextBlock block_;
    double top_ = 0;
};

}  // namespace scrivlet
