/*
 * Keeps a plain copy of the document's text, its blocks and its tokens in step with a QTextEdit,
 * and restyles only a scope worked out from each edit or caret move. An edit takes two steps:
 * textChangedAt patches text_ and widens the pending range, then restyleAfterEdit compares old and
 * new blocks, gathers the scope and hands it to restyle. Caret moves go through
 * restyleAfterSelection, which holds back while an edit is pending. active_ holds indices into
 * tokens_, so both must describe the same text. New text or a new configuration styles the whole
 * document instead.
 */
#include "ScrivletCore/EditorViewsStandIn/MarkdownTextViewStandIn.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QWindow>

#include <algorithm>

namespace scrivlet {

namespace {

// Overlapping and touching ranges joined, in order.
QList<TextRange> merged(QList<TextRange> ranges, qsizetype textLength) {
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    QList<TextRange> out;
    for (TextRange range : ranges) {
        range.location = std::clamp<qsizetype>(range.location, 0, textLength);
        // The location is clamped first, so the room left for the length is never negative: in a
        // text of 10 units, {12, 3} becomes {10, 0} and is dropped.
        range.length = std::clamp<qsizetype>(range.length, 0, textLength - range.location);
        if (range.length == 0)
            continue;
        if (!out.isEmpty() && range.location <= out.back().end())
            out.back().length = std::max(out.back().end(), range.end()) - out.back().location;
        else
            out.append(range);
    }
    return out;
}

// Where a position of the text before an edit of [start, oldEnd) → [start, newEnd) lies after it.
qsizetype mapped(qsizetype position, qsizetype start, qsizetype oldEnd, qsizetype newEnd) {
    if (position < start)
        return position;
    if (position >= oldEnd)
        return position + newEnd - oldEnd;
    // A position inside the replaced units falls back to their start. For [5, 8) becoming [5, 10),
    // 4 stays 4, 6 goes to 5 and 8 goes to 10.
    return start;
}

}  // namespace

MarkdownTextViewStandIn::MarkdownTextViewStandIn(QWidget* parent)
    : QTextEdit(parent), layout_(new MarkdownDocumentLayout(document())), bridge_(layout_) {
    setAcceptRichText(false);
    layout_->setHost(this);
    // After the layout's own connection: the attributes have followed the edit.
    connect(document(), &QTextDocument::contentsChange, this, &MarkdownTextViewStandIn::textChangedAt);
    connect(this, &QTextEdit::textChanged, this, &MarkdownTextViewStandIn::restyleAfterEdit);
    connect(this, &QTextEdit::cursorPositionChanged, this, &MarkdownTextViewStandIn::restyleAfterSelection);
    connect(this, &QTextEdit::selectionChanged, this, &MarkdownTextViewStandIn::restyleAfterSelection);
    setConfiguration(configuration_, fontName_, fontSize_);
}

// The layout keeps this view as its host, so it is detached while the view is still whole; the
// document belongs to the base class and goes later.
MarkdownTextViewStandIn::~MarkdownTextViewStandIn() { layout_->setHost(nullptr); }

void MarkdownTextViewStandIn::setConfiguration(const MarkdownEditorConfiguration& configuration,
                                               const QString& fontName, double fontSize) {
    configuration_ = configuration;
    fontName_ = fontName;
    fontSize_ = fontSize;
    baseFont_ = MarkdownStyler::baseFontAndParagraphStyle(fontName_, configuration_, fontSize_).font;
    QTextEdit::setFont(baseFont_);
    applyTheme();
    restyleWholeDocument();
}

void MarkdownTextViewStandIn::applyTheme() {
    const Appearance appearance = MarkdownPlatform::currentAppearance();
    const MarkdownEditorTheme& theme = configuration_.theme;
    QPalette colours = palette();
    if (const std::optional<MarkdownColor> background = configuration_.activeBackground())
        colours.setColor(QPalette::Base, background->resolved(appearance));
    colours.setColor(QPalette::Text, theme.bodyText.resolved(appearance));
    if (theme.selection)
        colours.setColor(QPalette::Highlight, theme.selection->resolved(appearance));
    setPalette(colours);
}

void MarkdownTextViewStandIn::setMarkdown(const QString& text) {
    // setPlainText emits the change and cursor signals at once. The flag makes both restyle slots
    // return, while textChangedAt still runs and brings text_ up to date.
    loading_ = true;
    setPlainText(text);
    loading_ = false;
    // A range left pending here would block restyleAfterSelection and be joined to the next edit,
    // so it is dropped before the full restyle.
    editStart_ = editEnd_ = -1;
    restyleWholeDocument();
}

qsizetype MarkdownTextViewStandIn::styledCaret() const {
    return isReadOnly() ? -1 : textCursor().selectionStart();
}

QSet<qsizetype> MarkdownTextViewStandIn::computeActive() const {
    const QTextCursor cursor = textCursor();
    return MarkdownTokenizer::activeTokenIndices({cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()},
                                                 tokens_, text_, isReadOnly(), std::nullopt, false);
}

void MarkdownTextViewStandIn::restyleWholeDocument() {
    // The order matters: computeActive reads tokens_ and text_, and the styler needs the caret and
    // active set that belong to these tokens.
    tokens_ = MarkdownTokenizer::tokenize(text_);
    blocks_ = MarkdownBlockScanner::scan(text_);
    caret_ = styledCaret();
    active_ = computeActive();
    MarkdownStyler::restyleWholeDocument(*this, &bridge_, fontName_, fontSize_, caret_, active_, tokens_, configuration_);
}

void MarkdownTextViewStandIn::textChangedAt(int from, int removed, int) {
    // characterCount includes the document's final paragraph separator, which text_ does not hold,
    // hence the minus one. text_ must still have its old size here, so it is patched last.
    const MarkdownDocumentLayout::CharacterEdit edit =
        MarkdownDocumentLayout::reconciledEdit(from, removed, text_.size(), document()->characterCount() - 1);
    const qsizetype location = edit.location;
    const qsizetype cut = edit.removed;
    const qsizetype put = edit.added;
    QTextCursor span(document());
    span.setPosition(int(location));
    span.setPosition(int(location + put), QTextCursor::KeepAnchor);
    QString inserted = span.selectedText();
    // selectedText gives U+2029 between blocks, while text_ uses line feeds; both are one unit, so
    // offsets stay equal to document positions.
    inserted.replace(QChar::ParagraphSeparator, u'\n');
    if (editStart_ < 0) {
        textBeforeEdit_ = text_;
        blocksBeforeEdit_ = blocks_;
        editStart_ = location;
        editEnd_ = location + put;
    } else {
        // A further change before the restyle widens the pending range, after its end is moved
        // into the newest text. With [5, 8) pending, three units inserted at 2 give the end 11 and
        // the start 2.
        editEnd_ = std::max(mapped(editEnd_, location, location + cut, location + put), location + put);
        editStart_ = std::min(editStart_, location);
    }
    text_.replace(location, cut, inserted);
}

QList<TextRange> MarkdownTextViewStandIn::blocksAround(qsizetype position) const {
    QList<TextRange> around;
    if (position < 0)
        return around;
    for (const Block& block : blocks_) {
        // Both ends count, so a caret on the border of two touching blocks yields both.
        if (block.range.location <= position && position <= block.range.end())
            around.append(block.range);
    }
    return around;
}

void MarkdownTextViewStandIn::restyleAfterEdit() {
    if (loading_ || editStart_ < 0)
        return;
    const qsizetype delta = text_.size() - textBeforeEdit_.size();
    // The same end in the text before the edit: one unit at 10 replaced by three gives editEnd_ 13
    // and delta 2, so 11.
    const qsizetype oldEditEnd = editEnd_ - delta;
    QList<TextRange> scope{text::paragraphRange(text_, {editStart_, editEnd_ - editStart_})};

    // The blocks the edit changed: all but the common leading and trailing ones.
    blocks_ = MarkdownBlockScanner::scan(text_);
    const QList<Block>& before = blocksBeforeEdit_;
    qsizetype head = 0;
    // Equal blocks count as unchanged only if they end at or before the edit, since a replacement
    // of the same length can leave a block equal although its text differs.
    while (head < before.size() && head < blocks_.size() && before[head] == blocks_[head] &&
           blocks_[head].range.end() <= editStart_)
        ++head;
    qsizetype tail = 0;
    // The bounds leave out the blocks already counted in head, so no block is counted from both
    // sides. Old blocks are shifted by delta before comparing, as everything after the edit has
    // moved by that much.
    while (tail < before.size() - head && tail < blocks_.size() - head) {
        Block shifted = before[before.size() - 1 - tail];
        shifted.range.location += delta;
        const Block& now = blocks_[blocks_.size() - 1 - tail];
        if (!(shifted == now) || now.range.location < editEnd_)
            break;
        ++tail;
    }
    if (head < blocks_.size() - tail) {
        const qsizetype start = blocks_[head].range.location;
        scope.append({start, blocks_[blocks_.size() - 1 - tail].range.end() - start});
    }

    // Tokens whose markers show or hide now, and the blocks around both carets.
    for (const qsizetype index : std::as_const(active_)) {
        // active_ still indexes the old tokens here, so this loop has to run before tokenize
        // replaces them; the old ranges are then mapped into the new text.
        const TextRange range = tokens_[index].range;
        const qsizetype start = mapped(range.location, editStart_, oldEditEnd, editEnd_);
        const qsizetype end = mapped(range.end(), editStart_, oldEditEnd, editEnd_);
        scope.append(text::paragraphRange(text_, {start, std::max<qsizetype>(0, end - start)}));
    }
    const qsizetype oldCaret = caret_ < 0 ? -1 : mapped(caret_, editStart_, oldEditEnd, editEnd_);
    tokens_ = MarkdownTokenizer::tokenize(text_);
    caret_ = styledCaret();
    active_ = computeActive();
    for (const qsizetype index : std::as_const(active_))
        scope.append(text::paragraphRange(text_, tokens_[index].range));
    scope += blocksAround(oldCaret);
    scope += blocksAround(caret_);
    // Cleared before styling, so that the edit counts as done and later caret moves are handled
    // again.
    editStart_ = editEnd_ = -1;
    restyle(scope);
}

void MarkdownTextViewStandIn::restyleAfterSelection() {
    // During an edit tokens_ and active_ still describe the old text, while text_ is already new;
    // restyleAfterEdit takes the new caret into account itself.
    if (loading_ || editStart_ >= 0)
        return;
    const qsizetype caret = styledCaret();
    const QSet<qsizetype> active = computeActive();
    // One caret move can emit both connected signals; the second finds nothing changed and ends
    // here.
    if (caret == caret_ && active == active_)
        return;
    QList<TextRange> scope = blocksAround(caret_) + blocksAround(caret);
    for (const qsizetype index : active_ + active) {
        // The text has not changed, so both sets index the same tokens. Only tokens in exactly one
        // set switch: {1, 2} against {2, 3} restyles 1 and 3.
        if (active_.contains(index) != active.contains(index))
            scope.append(text::paragraphRange(text_, tokens_[index].range));
    }
    caret_ = caret;
    active_ = active;
    restyle(scope);
}

void MarkdownTextViewStandIn::restyle(QList<TextRange> scope) {
    lastScope_ = merged(std::move(scope), text_.size());
    const MarkdownStyler::BaseStyle base = MarkdownStyler::baseFontAndParagraphStyle(fontName_, configuration_, fontSize_);
    MarkdownStyler::applyStyling(*this, &bridge_, lastScope_, base.font, base.paragraphStyle, fontSize_, caret_, active_,
                                 tokens_, configuration_);
}

void MarkdownTextViewStandIn::setTypingAttributes(const TextAttributes& attributes) {
    layout_->setTypingAttributes(std::make_shared<const TextAttributes>(attributes));
}

MarkdownTextStorage* MarkdownTextViewStandIn::textStorage() { return &layout_->textStorage(); }

void MarkdownTextViewStandIn::setNeedsDisplayInVisibleRect() { viewport()->update(); }

QRectF MarkdownTextViewStandIn::visibleRect() const {
    return {double(horizontalScrollBar()->value()), double(verticalScrollBar()->value()), double(viewport()->width()),
            double(viewport()->height())};
}

QList<TextRange> MarkdownTextViewStandIn::selectedRanges() const {
    const QTextCursor cursor = textCursor();
    return {{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()}};
}

std::optional<double> MarkdownTextViewStandIn::backingScaleFactor() const {
    // A top-level widget has no window handle until its native window is created; until then no
    // scale is reported.
    if (const QWidget* top = window(); top && top->windowHandle())
        return top->devicePixelRatioF();
    return std::nullopt;
}

}  // namespace scrivlet
