// The scoped styling pass: the paragraphs an edit, a caret move or a recolouring
// named are styled, never the whole text. The scope is united first (an edit names
// one block by several roads). Past styleAheadBudget (a long text opened or
// restyled whole) what shows, with a visible height above and below, is styled at
// once and the rest waits, nearest first, to be styled in slices of
// styleSliceBudget, one a turn of the event loop, held back while a person types:
// what waits does not show, and what scrolls into view is styled then. Edits carry
// what waits along with the text. Every pass brings back the find highlights of its
// scope, and notes the highlighter's answer a code block's body was styled from, so
// that a key in that body compares answers instead of restyling the block.

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Views/FindHighlighter.h"

#include <algorithm>

namespace scrivlet {

void NativeTextViewCoordinator::runStylingPass(NativeTextView& view, const QList<TextRange>& scope,
                                               const ParsedDocument* parsed) {
    // An edit's scope names the same block by several roads (what the parse
    // scanned again, the caret's block before and after), and text waiting for
    // its slice must not wait twice: a key in a long block would queue the block
    // again each time.
    const QList<TextRange> ranges = text::united(scope);
    lastStyledRanges_ = ranges;
    const MarkdownSnapshot snapshot = parsed ? parsed->snapshot : parsedDocument(view.string()).snapshot;
    QList<TextRange> now = ranges;
    qsizetype total = 0;
    for (const TextRange& range : ranges)
        total += range.length;
    if (total > styleAheadBudget) {
        // Much text: what shows now, the rest later, nearest first.
        const TextRange shown = visibleTextRange(view);
        now = text::splitAround(ranges, shown, unstyled_);
        unstyled_ = text::united(unstyled_);
        std::sort(unstyled_.begin(), unstyled_.end(), [&](const TextRange& a, const TextRange& b) {
            const auto distance = [&](const TextRange& r) {
                return r.end() <= shown.location ? shown.location - r.end() : std::max<qsizetype>(0, r.location - shown.end());
            };
            return distance(a) < distance(b);
        });
        styleSlices_.start();
    }
    styleNow(view, now, snapshot);
    view.updateCaretVisibility();
    view.postWideTableOverlayUpdate();
}

TextRange NativeTextViewCoordinator::visibleTextRange(NativeTextView& view) const {
    const QString text = view.string();
    const QRectF visible = view.visibleRect();
    MarkdownDocumentLayout& layout = view.markdownLayout();
    const auto at = [&](double y) {
        return std::clamp<qsizetype>(layout.hitTest(QPointF(0, std::max(0.0, y)), Qt::FuzzyHit), 0, text.size());
    };
    const qsizetype from = text::paragraphRange(text, {at(visible.top() - visible.height()), 0}).location;
    const qsizetype to = text::paragraphRange(text, {at(visible.bottom() + visible.height()), 0}).end();
    // At least a budget's worth: the layout may still stand on estimates.
    const qsizetype end = text::paragraphRange(text, {std::min(text.size(), std::max(to, from + styleSliceBudget)), 0}).end();
    return {from, std::max(from, std::min(text.size(), end)) - from};
}

void NativeTextViewCoordinator::carryPendingStyling(TextEdit edit) {
    if (styledCode_) {
        // An edit in the body changes what it holds: the edit's own styling says
        // what it holds then.
        if (edit.location + edit.oldLength < styledCode_->body.location)
            styledCode_->body.location += edit.newLength - edit.oldLength;
        else if (edit.location <= styledCode_->body.end())
            styledCode_.reset();
    }
    if (unstyled_.isEmpty())
        return;
    QList<TextRange> kept;
    for (const TextRange& range : std::as_const(unstyled_)) {
        if (const TextRange moved = text::carried(range, edit); moved.length > 0)
            kept.append(moved);
    }
    unstyled_ = kept;
}

void NativeTextViewCoordinator::styleVisiblePending(NativeTextView& view) {
    if (unstyled_.isEmpty())
        return;
    QList<TextRange> later;
    const QList<TextRange> now = text::splitAround(unstyled_, visibleTextRange(view), later);
    if (now.isEmpty())
        return;
    unstyled_ = later;
    styleNow(view, now, parsedDocument(view.string()).snapshot);
}

void NativeTextViewCoordinator::styleNow(NativeTextView& view, const QList<TextRange>& ranges,
                                         const MarkdownSnapshot& snapshot) {
    const MarkdownStyler::BaseStyle base = MarkdownStyler::baseFontAndParagraphStyle(fontName, configuration, fontSize);
    const qsizetype caret = view.isReadOnly() ? -1 : view.selectedRange().location;
    const std::optional<std::pair<TextRange, QString>> cut = std::exchange(cutCodeBody_, std::nullopt);
    MarkdownStyler::applyStyling(view, layoutBridge.get(), ranges, base.font, base.paragraphStyle, fontSize, caret,
                                 activeTokenIndices_, snapshot, configuration,
                                 cut ? std::optional(MarkdownASTStyler::CutBody{cut->first, cut->second}) : std::nullopt);
    keepHighlights(view, ranges);
    // Styled from whatever the highlighter answers now: still the answer the
    // block holds when it is the same (a slice of it styled later), else the
    // roads that know it say so once done.
    const SyntaxHighlighter* highlighter = configuration.services.syntaxHighlighter.get();
    const QString text = view.string();
    if (styledCode_ && std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& range) {
            return range.location <= styledCode_->body.end() && styledCode_->body.location <= range.end();
        })) {
        const TextRange body = styledCode_->body;
        const bool same = [&] {
            if (pendingStyledCode_ || !highlighter || body.end() > text.size() ||
                QStringView(text).mid(body.location, body.length) != styledCode_->answer.text)
                return false;
            const std::optional<AttributedText> now =
                highlighter->highlightWithin(styledCode_->answer.text, styledCode_->language, {});
            return now && now->answer == styledCode_->answer.answer;
        }();
        if (!same)
            styledCode_.reset();
    }
    // The block at the caret styled whole (opened, the caret come into it) holds
    // the answer now, which the first key there need not look for.
    if (!styledCode_ && !pendingStyledCode_ && highlighter && caret >= 0 &&
        configuration.renderingMode != RenderingMode::source) {
        if (const std::optional<CodeBody> code = codeBodyAt(snapshot, text, {caret, 0});
            code && code->body.length > 0 && code->body.length <= MarkdownStyler::highlightedCodeAtMost &&
            std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& range) {
                return range.location <= code->body.location && code->body.end() <= range.end();
            })) {
            if (std::optional<AttributedText> now =
                    highlighter->highlightWithin(text.mid(code->body.location, code->body.length), code->language, {});
                now && now->answer != 0)
                styledCode_ = StyledCode{code->body, code->language, std::move(*now), {}};
        }
    }
}

void NativeTextViewCoordinator::keepHighlights(NativeTextView& view, const QList<TextRange>& scope) {
    if (busHandler_)
        busHandler_->keepHighlights(view, scope);
}

void NativeTextViewCoordinator::styleSlice() {
    NativeTextView* view = textView_;
    if (!view || unstyled_.isEmpty()) {
        unstyled_.clear();
        return;
    }
    // What waits here does not show (what scrolls in is styled then): it waits
    // while a person types, and stays pending meanwhile.
    if (view->typingPause().holdBack(styleSlices_))
        return;
    const QString text = view->string();
    TextRange range = unstyled_.takeFirst();
    range.location = std::clamp<qsizetype>(range.location, 0, text.size());
    range.length = std::clamp<qsizetype>(range.length, 0, text.size() - range.location);
    if (range.length > styleSliceBudget) {
        // Whole paragraphs per slice; the rest waits for the next.
        const qsizetype cut = std::max(text::paragraphRange(text, {range.location + styleSliceBudget, 0}).end(),
                                       range.location + 1);
        if (cut < range.end())
            unstyled_.prepend({cut, range.end() - cut});
        range.length = std::min(range.end(), cut) - range.location;
    }
    if (range.length > 0)
        styleNow(*view, {range}, parsedDocument(text).snapshot);
    if (!unstyled_.isEmpty())
        styleSlices_.start();
}

void NativeTextViewCoordinator::restyle(const QList<TextRange>& ranges, NativeTextView& view) {
    const QString text = view.string();
    const ParsedDocument parsed = parsedDocument(text);
    activeTokenIndices_ = activeTokens(view.selectedRange(), parsed, text, view);
    runStylingPass(view, ranges, &parsed);
}

void NativeTextViewCoordinator::restyleRanges(NativeTextView& view, const QList<TextRange>& ranges) { restyle(ranges, view); }

void NativeTextViewCoordinator::restyleRecolouredCode(const QList<TextRange>& blocks, NativeTextView& view) {
    const QString text = view.string();
    QList<TextRange> ranges;
    std::optional<StyledCode> styled;
    for (const TextRange& block : blocks) {
        const auto known = [&]() -> std::optional<QList<TextRange>> {
            const SyntaxHighlighter* highlighter = configuration.services.syntaxHighlighter.get();
            if (!highlighter || !styledCode_ || configuration.renderingMode == RenderingMode::source)
                return std::nullopt;
            const MarkdownASTStyler::CodeFenceParts parts = MarkdownASTStyler::codeFenceParts(block, text);
            if (parts.body != styledCode_->body || parts.body.end() > text.size() ||
                QStringView(text).mid(parts.body.location, parts.body.length) != styledCode_->answer.text)
                return std::nullopt;
            const std::optional<AttributedText> now =
                highlighter->highlightWithin(styledCode_->answer.text, parts.language, {});
            if (!now || now->answer == 0)
                return std::nullopt;
            const std::optional<TextRange> changed = highlighter->differenceBetween(styledCode_->answer, *now);
            if (!changed)
                return std::nullopt;
            styled = StyledCode{parts.body, parts.language, *now, {}};
            if (changed->length <= 0)
                return QList<TextRange>{};
            return QList<TextRange>{text::paragraphRange(
                text, {parts.body.location + changed->location, std::min(changed->length, parts.body.length - changed->location)})};
        }();
        if (known)
            ranges += *known;
        else
            ranges.append(block);
    }
    if (!ranges.isEmpty())
        restyle(ranges, view);
    // A block restyled whole holds the answer now: the next key there need not
    // compare the block.
    if (!styled && blocks.size() == 1 && configuration.services.syntaxHighlighter &&
        configuration.renderingMode != RenderingMode::source) {
        const MarkdownASTStyler::CodeFenceParts parts = MarkdownASTStyler::codeFenceParts(blocks.front(), text);
        if (parts.body.length > 0 && parts.body.length <= MarkdownStyler::highlightedCodeAtMost &&
            parts.body.end() <= text.size()) {
            if (std::optional<AttributedText> now = configuration.services.syntaxHighlighter->highlightWithin(
                    text.mid(parts.body.location, parts.body.length), parts.language, {});
                now && now->answer != 0)
                styled = StyledCode{parts.body, parts.language, std::move(*now), {}};
        }
    }
    if (styled)
        styledCode_ = std::move(styled);
}

QList<TextRange> NativeTextViewCoordinator::paragraphRangesAround(TextRange range, QStringView text) {
    const qsizetype length = text.size();
    if (length == 0 || range.location < 0)
        return {};
    const qsizetype start = range.location >= length ? length - 1 : range.location;
    const qsizetype end = std::min(length, range.location + range.length);
    if (start >= end)
        return {text::paragraphRange(text, {start, 0})};
    QList<TextRange> out;
    qsizetype position = start;
    while (position < end) {
        const TextRange paragraph = text::paragraphRange(text, {position, 0});
        out.append(paragraph);
        if (paragraph.end() <= position)
            break;
        position = paragraph.end();
    }
    return out;
}

}  // namespace scrivlet
