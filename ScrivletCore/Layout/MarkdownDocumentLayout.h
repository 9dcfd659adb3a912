#pragma once

// The editor's document layout: one layout fragment per block of a QTextDocument,
// laid out from the attributes of its MarkdownTextStorage instead of the
// document's own formats, so that the document holds nothing but characters and
// its undo stack sees nothing but text edits.
//
// Geometry. The text container is the document's page width (unbounded when it is
// 0 or less) with `lineFragmentPadding` on both sides. A block's frame runs across
// the container and holds, from the top: its paragraph spacing before, its lines,
// and its paragraph spacing after, so that frames tile the document. A line's box
// is its natural height (ascent + descent + leading) raised to the paragraph's
// minimum line height and cut to its maximum; the glyphs stand at the bottom of the
// box. The layout of a block's lines is kept in the block's own QTextLayout (as
// QTextEdit expects), positioned at the top-left of its text area.
//
// Blocks are laid out lazily, from the top down to what is asked for (painting,
// a hit test, a block's rectangle, ensureLayout); blocks below keep an estimated
// height until then.
//
// Main thread only. Never restyle (edit the storage's attributes) while the
// document is inside an edit block (QTextCursor::beginEditBlock … endEditBlock):
// the layout announces attribute edits to the document as a change of layout,
// which would end that block's pending change early.

#include "ScrivletCore/Layout/MarkdownTextStorage.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <memory>
#include <optional>
#include <vector>

namespace scrivlet {

class MarkdownLayoutHost;
class MarkdownTextLayoutFragment;

class MarkdownDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // Installs itself as `document`'s layout (the document owns it).
    explicit MarkdownDocumentLayout(QTextDocument* document);
    ~MarkdownDocumentLayout() override;

    // The attributes of the document's characters, kept in step with every edit.
    MarkdownTextStorage& textStorage() { return storage_; }
    const MarkdownTextStorage& textStorage() const { return storage_; }

    // The editor's own view, or null (the default) for any other view. Not owned;
    // it must outlive the layout or be reset to null first.
    void setHost(MarkdownLayoutHost* host);
    MarkdownLayoutHost* host() const { return host_; }

    // What characters typed from now on take until they are styled; null: the
    // attributes of the character before them.
    void setTypingAttributes(const SharedTextAttributes& attributes) { typing_ = attributes; }
    const SharedTextAttributes& typingAttributes() const { return typing_; }

    // The attributes of the empty line after a final line break: in the editor's
    // view its base font, body colour and base line height; nothing in others.
    std::optional<TextAttributes> extraLineFragmentAttributes() const;

    // Width of the text container: the document's page width, 0 when unbounded.
    double containerWidth() const;
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding);

    // Lays out every block whose top lies above `bottom` (document coordinates).
    void ensureLayout(double bottom);
    // Lays out every block down to and including the one that holds `position`.
    void ensureLayoutForPosition(qsizetype position);
    // Lays out the blocks not laid out yet, from the first of them down, until
    // about `characters` characters more are laid out; true when every block is.
    bool ensureLayoutSlice(qsizetype characters);
    bool isFullyLaidOut() const;
    // Number of blocks laid out so far, for tests and benchmarks.
    int laidOutBlockCount() const;

    // The edit a QTextDocument change report stands for, given the text's length
    // before and after it: the document reports changes that reach its closing
    // separator, and a layout change announced during an edit widens the report,
    // so the lengths decide.
    struct CharacterEdit {
        qsizetype location = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
    };
    static CharacterEdit reconciledEdit(int from, int removed, qsizetype oldLength, qsizetype newLength);

    // The fragment of `block`, laid out (with everything above it) first.
    MarkdownTextLayoutFragment fragment(const QTextBlock& block) const;
    // The frames of the line segments covering `range`, one per line; empty when
    // the range is empty or outside the text.
    QList<QRectF> segmentRects(TextRange range) const;

    // Ranges the spell checker has marked; the styling clears them where text must
    // carry no spelling marks. Drawn as a wavy underline.
    void addSpellingMark(TextRange range);
    void removeSpellingMarks(TextRange range);
    const QList<TextRange>& spellingMarks() const { return spelling_; }
    // Asks the view to paint again the lines holding `range`, where they stand
    // (what is drawn over them changed), without laying anything out.
    void damageRange(TextRange range) const;

    // QAbstractTextDocumentLayout
    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

signals:
    // Blocks wholly above the top of what the host shows changed their height by
    // `delta` together (laid out again, or for the first time in place of their
    // estimate): the text below them, what shows included, moved down by it. The
    // layout asked nothing to be painted for that move; the host that does not
    // follow it with its scroll position paints the view again. Sent at the end
    // of the layout pass that made the change.
    void heightChangedAbove(double delta);
    // A change (an edit, a restyle, a new width) left blocks not laid out, which
    // nothing may ask for until they show: whoever lays the text out ahead of
    // what is asked goes on with them. Sent at the end of the change.
    void blocksLeftToLayOut();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    friend class MarkdownTextLayoutFragment;
    struct LineBox {
        double top = 0;
        double height = 0;
    };
    struct Slot {
        double height = 0;
        bool laidOut = false;
        // Its height came from a layout, not an estimate: what the last paint of
        // the block used (an edit keeps it until the block is laid out again).
        bool measured = false;
        // How far the block's drawing reaches above its frame and below it
        // (glyphs over the top of a cut line, a formula's picture).
        double overflowAbove = 0;
        double overflowBelow = 0;
        std::vector<LineBox> lines;
        // The paint that last drew the block while it kept its glyphs (0: it
        // keeps none), and its length then.
        qint64 drawnAt = 0;
        qsizetype keptLength = 0;
    };

    void contentsChanged(int from, int removed, int added);
    void attributesEdited(TextRange range);
    void refreshFormats(const QTextBlock& block) const;
    void layoutBlock(const QTextBlock& block) const;
    // The attributes of `added` characters inserted at `location` (none: those of
    // the character before them).
    SharedTextAttributes insertedAttributes(qsizetype location, qsizetype removed, qsizetype added) const;
    // Whether the caret (no selection) stands in `block`.
    bool holdsCaret(const QTextBlock& block) const;
    // Painted blocks keep their glyphs, so that the next paint shapes only what
    // changed; past a bound, those painted longest ago let theirs go.
    void keepGlyphs(const QTextBlock& block);
    void forgetGlyphs(QPainter& painter);
    void forgetSlots(std::vector<Slot>::iterator from, std::vector<Slot>::iterator to);
    // Height of a block not laid out yet.
    struct Estimate {
        double lineHeight = 16;
        double characterWidth = 7;
        double width = 1;
        double height(qsizetype characters) const;
    };
    Estimate estimateMetrics() const;
    double blockTop(int number) const;
    void ensureLayoutThrough(int number) const;
    int blockNumberAt(double y) const;
    TextAttributes blockAttributes(const QTextBlock& block) const;
    QFont fallbackFont() const;
    void announceGeometry() const;
    // Whether a block whose frame ends at `bottom` lies wholly above what the
    // host shows; a height change of `delta` of such a block moves the top of
    // what shows with it, and is reported at the end of the pass.
    bool aboveShownTop(double bottom) const;
    // The heights of the slots of blocks `first` to `last` together, as they stand.
    double heightOf(int first, int last) const;
    void noteHeightChangeAbove(double delta) const;
    // Asks the view to paint again what blocks `first` to `last` cover, as
    // their slots stand; with `below`, everything under the first one's top too
    // (the text below moved).
    void damage(int first, int last, bool below = false) const;
    // Lays the edited blocks from `first` to `last` out again at once, down to
    // what the view shows, so that the repaint covers what a new height moves.
    void relayOutEdited(int first, int last);
    void position(const QTextBlock& block) const;

    MarkdownTextStorage storage_;
    MarkdownLayoutHost* host_ = nullptr;
    SharedTextAttributes typing_;
    double padding_ = 5;
    QList<TextRange> spelling_;

    mutable std::vector<Slot> slots_;
    mutable std::vector<double> tops_;  // valid through topsValid_
    mutable int topsValid_ = -1;
    mutable int firstUnlaid_ = 0;  // every block above it is laid out
    mutable double lastHeight_ = -1;
    // The top of what the host shows, asked once per layout pass (none: not
    // asked yet), moved with the height changes above it; their sum not
    // reported yet.
    mutable std::optional<double> shownTop_;
    mutable double shiftAbove_ = 0;
    qint64 paints_ = 0;
    qsizetype keptCharacters_ = 0;  // the kept lengths of the blocks keeping glyphs
    // Text whose formats must be rebuilt from the storage at the next layout change.
    qsizetype staleStart_ = -1;
    qsizetype staleEnd_ = -1;
};

}  // namespace scrivlet
