// The whole-document rebuild and the restyle after a width change. A rebuild (a
// file opened, the host's own text put in, a new configuration) styles everything
// from scratch and sets the edit loop's bookkeeping to the new text; it raises the
// binding serial, so that a write still queued, which carries older text, is
// dropped. A text up to styleAheadBudget is styled whole at once; a longer one shows
// in its plain body style and goes through the scoped pass, what shows first, which
// gives the look the whole road gives. A width change restyles only the tokens whose
// look depends on the width, once the width stood still for 0.15 s, so that a window
// being resized is not restyled at every step.

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

namespace scrivlet {

void NativeTextViewCoordinator::rebuildDocument(NativeTextView& view, const QString& text, bool invalidateLayout) {
    isRebuildingDocument_ = true;
    const MarkdownStyler::BaseStyle base = MarkdownStyler::baseFontAndParagraphStyle(fontName, configuration, fontSize);
    view.setBaseFont(base.font);
    if (view.bindingText() != text) {
        view.setMarkdown(text);
    } else if (invalidateLayout) {
        view.document()->markContentsDirty(0, view.document()->characterCount());
    }
    const QString documentText = view.string();
    const ParsedDocument parsed = parsedDocument(documentText);
    activeTokenIndices_ = activeTokens(view.selectedRange(), parsed, documentText, view);
    previousActiveTokenIndices_ = activeTokenIndices_;
    updateSpellingSuppression(view, parsed, view.selectedRange().location);
    const qsizetype caret = view.isReadOnly() ? -1 : view.selectedRange().location;
    unstyled_.clear();
    if (documentText.size() <= styleAheadBudget) {
        MarkdownStyler::restyleWholeDocument(view, layoutBridge.get(), fontName, fontSize, caret, activeTokenIndices_,
                                             parsed.tokens(), configuration);
        keepHighlights(view, {{0, documentText.size()}});
    } else {
        // A long text shows in its plain body style until its slice is styled:
        // what shows is styled first (the incremental road gives what the whole
        // road gives).
        view.markdownLayout().textStorage().setAttributes(
            {0, documentText.size()}, MarkdownStyler::baseAttributes(base.font, base.paragraphStyle, configuration.theme));
        runStylingPass(view, {{0, documentText.size()}}, &parsed);
    }
    lastStyledRanges_ = {{0, documentText.size()}};
    ++bindingSerial_;  // the text of a queued write is older than this one
    previousBacktickCount_ = fenceCount(documentText);
    previousCaretLocation_ = view.selectedRange().location;
    lastSyncedText = text;
    didInitialFormatting = true;
    didEnsureLayoutForCurrentDocument = true;
    view.updatePlaceholderVisibility();
    view.updateCaretVisibility();
    view.postWideTableOverlayUpdate();
    isRebuildingDocument_ = false;
}

void NativeTextViewCoordinator::scheduleWidthRestyle(NativeTextView&) { widthRestyle_.start(); }

void NativeTextViewCoordinator::restyleWidthDependent() {
    NativeTextView* view = textView_;
    if (!view)
        return;
    // Tokens whose look depends on the width: pictures, frontmatter, rendered
    // tables and links laid out as cards (more than four marker ranges).
    const QString text = view->string();
    const ParsedDocument parsed = parsedDocument(text);
    QList<TextRange> ranges;
    for (const MarkdownToken& token : parsed.tokens()) {
        if (token.kind == MarkdownTokenKind::imageLink || token.kind == MarkdownTokenKind::frontmatter ||
            token.kind == MarkdownTokenKind::table ||
            (token.kind == MarkdownTokenKind::link && token.markerRanges.size() > 4))
            ranges.append(text::paragraphRange(text, token.range));
    }
    if (!ranges.isEmpty())
        restyle(ranges, *view);
}

}  // namespace scrivlet
