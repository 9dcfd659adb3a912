// The edit loop. Before an edit the typing rules have their say (they look at the
// tokens at the edit's start only), and what the styling after it needs of the text
// before it is noted: its length and caret, where the markers that show sit, the
// list item line and the code body the selection stands in. After it the restyle
// covers what the edit touched, measured against that: the caret's paragraph and its
// neighbours, the edit's paragraphs, the blocks the parse scanned again, the blocks
// the caret left and entered and the tokens that came to show or stopped showing
// their markers; the whole text when a fence came or went, or when a change was not
// announced before it was made and so left no text before it. An edit that stayed
// in a list item's text restyles that line, not the list; one that stayed in a code
// body restyles its lines and those whose colours the highlighter's answer changed.
// The binding is written on the next turn of the event loop, once for the keys of
// one turn; each write and rebuild raises a serial, and a queued write of an older
// serial carries older text and is dropped.

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/MarkerBar.h"
#include "ScrivletCore/Views/NativeTextViewCoordinatorSupport.h"

#include <QRegularExpression>

#include <algorithm>

namespace scrivlet {

namespace {

// Whether every token meeting `line` lies within it (none pairs markers across lines).
bool tokensStayOnLine(const MarkdownSnapshot& snapshot, TextRange line) {
    for (const MarkdownToken& token : snapshot.tokensMeeting({line}).tokens) {
        const bool meets = token.range.location <= line.end() && line.location <= token.range.end();
        if (meets && (token.range.location < line.location || token.range.end() > line.end()))
            return false;
    }
    return true;
}

bool holdsLineBreak(const QString& text, TextRange range) {
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16()) + range.location;
    return text::findLineBreak(units, 0, range.length) < range.length;
}

// Whether an edit stayed inside one line of a paragraph or quote long enough to
// have its inlines parsed a line at a time (see InlineParser), a line that held
// text before and still does: nothing but that line then styles differently, and
// the block need not be restyled (nor what shows of it).
bool editStayedInLongBlockLine(const QList<Block>& blocks, const QString& text, TextRange scope, qsizetype delta) {
    if (blocks.size() != 1 || (blocks.front().kind != BlockKind::paragraph && blocks.front().kind != BlockKind::blockquote) ||
        blocks.front().range.length <= InlineParser::inlinesParsedWholeAtMost || scope.end() > text.size() ||
        delta > scope.length || holdsLineBreak(text, scope))
        return false;
    const TextRange block = blocks.front().range;
    const TextRange line = text::lineRange(text, scope);
    if (line.location <= block.location || line.end() >= block.end())
        return false;  // the block's first or last line: its extent may have moved
    const auto blank = [](QStringView part) {
        return std::all_of(part.begin(), part.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
    };
    // The line's text outside what the edit put in: not blank, so the line was
    // no blank line joining two blocks before the edit.
    const QStringView units(text);
    const QStringView kept = units.mid(line.location, scope.location - line.location);
    const QStringView rest = units.mid(scope.end(), line.end() - scope.end());
    return !(blank(kept) && blank(rest)) && !blank(units.mid(line.location, line.length));
}

}  // namespace

bool NativeTextViewCoordinator::shouldChangeText(EditableTextView& editable, TextRange range, const QString& replacement) {
    if (isWritingToolsActive)
        return true;
    auto& view = static_cast<NativeTextView&>(editable);
    if (isProgrammaticEdit_) {
        // No typing rules, but the styling after it needs the text before it as much.
        notePreEditState(view);
        return true;
    }
    pendingEditedRange_ = TextRange{range.location, replacement.size()};
    const qsizetype length = view.string().size();
    if (range.location < 0 || range.length < 0 || range.location > length || range.end() > length) {
        pendingPreEditActiveTokenIndices_.reset();
        pendingPreEditNoted_ = false;
        return false;
    }
    if (view.isUndoingOrRedoing()) {
        pendingPreEditActiveTokenIndices_.reset();
        return true;
    }
    notePreEditState(view);
    const ParsedDocument parsed = parsedDocument(view.string());
    // The rules look at the tokens at the edit's start only.
    if (MarkdownFormatting::breakAfterBlockToken(view, range, replacement,
                                                 parsed.tokensNear({range.location, 0}, {MarkdownTokenKind::blockLatex})))
        return false;
    return MarkdownFormatting::handleReturn(
        view, range, replacement,
        parsed.tokensNear({range.location, 0}, {MarkdownTokenKind::codeBlock, MarkdownTokenKind::inlineCode}));
}

bool NativeTextViewCoordinator::handleBacktab(NativeTextView& view) {
    static const QRegularExpression listLine(QStringLiteral("^([\\t ]*)((\\d+)\\.|[-\u2022*+])\\s"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QString text = view.string();
    const qsizetype location = view.selectedRange().location;
    const TextRange line = text::lineRange(text, {location, 0});
    const QString lineText = text.mid(line.location, line.length);
    const QRegularExpressionMatch match = listLine.match(lineText);
    if (match.hasMatch()) {
        const QString indent = match.captured(1);
        const QString marker = match.captured(2);
        const int level = MarkdownFormatting::indentLevel(indent);
        const int minimum = marker.startsWith(QChar(0x2022)) ? 2 : 1;
        if (level < minimum || indent.isEmpty())
            return true;
        qsizetype caret = 0;
        if (indent.startsWith(u'\t')) {
            view.performProgrammaticEdit({line.location, 1}, {});
            caret = location - 1;
        } else {
            const qsizetype removed = lineText.size() > 1 && lineText[1] == u' ' ? 2 : 1;
            view.performProgrammaticEdit({line.location, removed}, {});
            caret = location - removed;
        }
        view.setSelectedRange({std::max<qsizetype>(caret, 0), 0});
        return true;
    }
    if (lineText.startsWith(u'\t')) {
        view.performProgrammaticEdit({line.location, 1}, {});
        view.setSelectedRange({std::max<qsizetype>(location - 1, 0), 0});
        return true;
    }
    return false;
}

void NativeTextViewCoordinator::notePreEditState(NativeTextView& view) {
    const QString text = view.string();
    const ParsedDocument parsed = parsedDocument(text);
    pendingPreEditActiveTokenIndices_ = activeTokens(view.selectedRange(), parsed, text, view);
    pendingPreEditNoted_ = true;
    viewSnapshot_.mark();
    pendingPreEditLength_ = text.size();
    pendingPreEditCaret_ = view.selectedRange().location;
    pendingPreEditStyledCaret_ = previousCaretLocation_ ? std::min(*previousCaretLocation_, text.size()) : -1;
    pendingPreEditItem_.reset();
    const TextRange selection = view.selectedRange();
    pendingPreEditCode_ = codeBodyAt(parsed.snapshot, text, selection);
    pendingPreEditStyledCode_.reset();
    if (pendingPreEditCode_ && styledCode_ && styledCode_->body == pendingPreEditCode_->body &&
        (styledCode_->cutAt == storageEdits_.generation() ||
         QStringView(text).mid(styledCode_->body.location, styledCode_->body.length) == styledCode_->answer.text))
        pendingPreEditStyledCode_ = styledCode_->answer;
    const TextRange line = text::lineRange(text, {std::min(selection.location, text.size()), 0});
    const QList<Block> blocks = parsed.snapshot.blocksMeeting({line});
    if (selection.end() <= line.end() && blocks.size() == 1 && blocks.front().kind == BlockKind::list &&
        MarkdownBlockScanner::isListItemLine(QStringView(text).mid(line.location, line.length))) {
        const ListItem item = MarkdownDocumentParser::listItem(text, line, false);
        // The units just after the marker (and the blank after a task box) make or
        // unmake the box and place the item's text, where its children's stand.
        const qsizetype safeFrom = item.checkbox ? item.checkbox->end() + 1 : item.contentRange.location + 3;
        const qsizetype contentEnd =
            line.location + text::withoutTerminator(QStringView(text).mid(line.location, line.length)).size();
        pendingPreEditItem_ = PreEditItem{parsed.snapshot, line, safeFrom, contentEnd};
    }
    // The markers showing now: those of the caret and those a caret move left
    // showing (a move onto a rendered link restyles nothing).
    pendingPreEditActiveRanges_.clear();
    for (const qsizetype index : *pendingPreEditActiveTokenIndices_ + previousActiveTokenIndices_) {
        if (const std::optional<MarkdownToken> token = parsed.token(index))
            pendingPreEditActiveRanges_.append(token->range);
    }
}

void NativeTextViewCoordinator::textDidChange(EditableTextView& editable) {
    auto* viewPointer = qobject_cast<NativeTextView*>(&editable);
    if (!viewPointer)
        return;
    NativeTextView& view = *viewPointer;
    view.markerBar().noteTyping();
    view.updatePlaceholderVisibility();
    if (isWritingToolsActive) {
        if (!writingTools.textDidChange(view))
            return;  // proofreading: left alone until the session ends
        if (const std::optional<TextRange> scope = writingTools.editScope(view.string()))
            pendingEditedRange_ = scope;
    }
    if (view.hasMarkedText())
        return;
    previousCaretLocation_ = std::min(view.string().size(), view.selectedRange().location);
    if (!isWritingToolsActive) {
        if (const QString text = view.bindingText(); text != lastSyncedText) {
            // A host carrying its binding's new text into the view as an (undoable)
            // edit finds it there already: nothing to write, but the binding holds that
            // text now, and an undo of the edit is measured against it.
            if (isProgrammaticEdit_ && text_.get && text_.get() == text) {
                ++bindingSerial_;
                lastSyncedText = text;
            } else {
                writeBindingLater(view);
            }
        } else if (queuedBindingWrite_) {
            // Back to the text the binding holds before the write of the text
            // between ran (a key and its Backspace in one turn): that write is stale.
            ++bindingSerial_;
            queuedBindingWrite_.reset();
        }
    }
    // A change nobody asked about before it was made leaves no text before it to
    // compare with: everything is restyled.
    restyleChange(view, view.isAnnouncingOutsideChange());
}

void NativeTextViewCoordinator::restyleChange(NativeTextView& view, bool everything) {
    const QString text = view.string();
    const qsizetype length = text.size();
    const qsizetype caret = std::min(length, view.selectedRange().location);
    const bool noted = std::exchange(pendingPreEditNoted_, false);
    const qsizetype lengthBefore = pendingPreEditLength_;
    const qsizetype caretBefore = pendingPreEditCaret_;
    const qsizetype styledCaretBefore = pendingPreEditStyledCaret_;

    const TextRange caretParagraph = text::paragraphRange(text, {caret, 0});
    const TextRange none{-1, 0};
    const TextRange previous =
        caretParagraph.location > 0 ? text::paragraphRange(text, {caretParagraph.location - 1, 0}) : none;
    const TextRange next = caretParagraph.end() < length ? text::paragraphRange(text, {caretParagraph.end(), 0}) : none;
    // The span the characters changed, as the view saw it, and the one a user edit
    // asked for (a typing rule may have changed other characters instead).
    std::optional<TextRange> edited = view.editedRange();
    if (pendingEditedRange_ && pendingEditedRange_->location >= 0 && pendingEditedRange_->location <= length) {
        const TextRange asked{pendingEditedRange_->location,
                              std::min(pendingEditedRange_->length, length - pendingEditedRange_->location)};
        const qsizetype start = edited ? std::min(edited->location, asked.location) : asked.location;
        const qsizetype end = edited ? std::max(edited->end(), asked.end()) : asked.end();
        edited = TextRange{start, end - start};
    }
    pendingEditedRange_.reset();
    const TextRange scope = edited.value_or(TextRange{caret, 0});
    QList<TextRange> ranges{previous, caretParagraph, next};
    ranges += paragraphRangesAround(scope, text);

    const ParsedDocument parsed = parsedDocument(text);
    const int fences = fenceCount(text);
    const bool fencesChanged = fences != previousBacktickCount_;
    previousBacktickCount_ = fences;
    const QSet<qsizetype> preEdit = pendingPreEditActiveTokenIndices_.value_or(previousActiveTokenIndices_);
    pendingPreEditActiveTokenIndices_.reset();
    activeTokenIndices_ = activeTokens({caret, 0}, parsed, text, view);
    updateSpellingSuppression(view, parsed, caret);
    if (everything)
        pendingPreEditActiveRanges_.clear();
    if (fencesChanged || everything)
        ranges = {{0, length}};
    for (const MarkdownToken& token : parsed.tokensNear(scope, CoordinatorSupport::latexKinds)) {
        const qsizetype start = std::max<qsizetype>(token.range.location, scope.location);
        const qsizetype end = std::min(token.range.end(), scope.end());
        const bool inside = token.range.location <= scope.location && scope.location < token.range.end();
        if (end > start || inside)
            ranges.append(text::paragraphRange(text, token.range));
    }
    ranges += paragraphRangesForTokens(activeTokenIndices_, preEdit, parsed, text);
    // Blocks whose kind or extent the edit changed (a fence opened or closed far
    // below: what the parse scanned again), and the blocks the caret left and entered;
    // of a list whose item's text alone changed, only that line (a keystroke in a long
    // list costs its line, not the list).
    const bool inLongBlockLine = noted && !everything && !fencesChanged && edited &&
                                 editStayedInLongBlockLine(parsed.blocksAt(caret), text, scope, length - lengthBefore);
    const bool inItem = inLongBlockLine || (noted && !everything && !fencesChanged && edited &&
                                            editStayedInItem(parsed, text, scope, length - lengthBefore, caret));
    if (noted && !everything && !fencesChanged) {
        const qsizetype delta = length - lengthBefore;
        if (const std::optional<TextRange> changed = viewSnapshot_.rescannedSinceMark(); changed && changed->length > 0) {
            if (!inItem) {
                ranges.append(*changed);
            } else {
                // The list (or long paragraph) holding the line: what was scanned
                // again outside it.
                const TextRange list = parsed.blocksAt(caret).front().range;
                if (changed->location < list.location)
                    ranges.append({changed->location, list.location - changed->location});
                if (changed->end() > list.end())
                    ranges.append({list.end(), changed->end() - list.end()});
            }
        }
        const auto map = [&](qsizetype position) {
            return std::clamp<qsizetype>(
                position < scope.location ? position : std::max(scope.location, position + delta), 0, length);
        };
        if (!inItem)
            ranges += CoordinatorSupport::rangesOf(parsed.blocksAt(map(caretBefore)));
        if (styledCaretBefore >= 0 && styledCaretBefore != caretBefore) {
            ranges.append(text::paragraphRange(text, {map(styledCaretBefore), 0}));
            // Within the long block typed into, only its line changes styling.
            const qsizetype styledBefore = map(styledCaretBefore);
            const TextRange block = inLongBlockLine ? parsed.blocksAt(caret).front().range : TextRange{-1, 0};
            if (!(styledBefore >= block.location && styledBefore < block.end()))
                ranges += CoordinatorSupport::rangesOf(parsed.blocksAt(styledBefore));
        }
        for (const TextRange& range : std::as_const(pendingPreEditActiveRanges_)) {
            const qsizetype start = map(range.location);
            ranges.append(text::paragraphRange(text, {start, std::max<qsizetype>(0, map(range.end()) - start)}));
        }
    }
    if (!fencesChanged && !inItem)
        ranges += CoordinatorSupport::rangesOf(parsed.blocksAt(caret));
    if (noted && !everything && !fencesChanged && edited) {
        if (std::optional<QList<TextRange>> code =
                codeBodyScope(view, parsed, text, scope, length - lengthBefore, caret, ranges))
            ranges = std::move(*code);
    }
    pendingPreEditItem_.reset();
    pendingPreEditCode_.reset();
    pendingPreEditStyledCode_.reset();
    runStylingPass(view, ranges, &parsed);
    if (pendingStyledCode_)
        styledCode_ = std::exchange(pendingStyledCode_, std::nullopt);
    codeBlockFeed.report(view, *this, &parsed.snapshot);
    if (!isWritingToolsActive) {
        if (ClampedScrollView* scroll = view.enclosingScrollView())
            view.updateManagedFrame(scroll, std::nullopt, QStringLiteral("textDidChange"));
    }
    previousActiveTokenIndices_ = activeTokenIndices_;
}

bool NativeTextViewCoordinator::editStayedInItem(const ParsedDocument& parsed, const QString& text, TextRange scope,
                                                 qsizetype delta, qsizetype caret) const {
    if (!pendingPreEditItem_)
        return false;
    const PreEditItem& item = *pendingPreEditItem_;
    const TextRange replaced{scope.location, scope.length - delta};  // in the text before
    if (replaced.length < 0 || replaced.location < item.safeFrom || replaced.end() > item.contentEnd ||
        scope.end() > text.size() || holdsLineBreak(text, scope))
        return false;
    const TextRange line{item.line.location, item.line.length + delta};
    if (line.end() > text.size() || caret < line.location || caret > item.contentEnd + delta)
        return false;
    const QList<Block> blocks = parsed.blocksAt(caret);
    if (blocks.size() != 1 || blocks.front().kind != BlockKind::list ||
        parsed.snapshot.blocksMeeting({line}).size() != 1)
        return false;
    return tokensStayOnLine(item.snapshot, item.line) && tokensStayOnLine(parsed.snapshot, line);
}

std::optional<QList<TextRange>> NativeTextViewCoordinator::codeBodyScope(NativeTextView& view,
                                                                         const ParsedDocument& parsed,
                                                                         const QString& text, TextRange scope,
                                                                         qsizetype delta, qsizetype caret,
                                                                         const QList<TextRange>& ranges) {
    // Source mode colours code by its own rules.
    if (!pendingPreEditCode_ || configuration.renderingMode == RenderingMode::source)
        return std::nullopt;
    const TextRange replaced{scope.location, scope.length - delta};  // in the text before
    const std::optional<CodeBody> code =
        codeBodyAfterEdit(*pendingPreEditCode_, parsed.snapshot, text, replaced, scope, caret);
    if (!code)
        return std::nullopt;
    // Whatever else the edit's scope named outside the block stays; inside it the
    // caret's moves and the block's own range change nothing but the fences' look.
    QList<TextRange> out;
    for (const TextRange& range : ranges) {
        if (range.location < code->block.location)
            out.append({range.location, std::min(range.end(), code->block.location) - range.location});
        if (range.end() > code->block.end()) {
            const qsizetype start = std::max(range.location, code->block.end());
            out.append({start, range.end() - start});
        }
    }
    out += paragraphRangesAround(scope, text);
    // The fences look as they did when the caret was in the block as last styled
    // too: restyled, their lines would have the layout take in the whole block
    // between them again.
    const TextRange blockBefore = pendingPreEditCode_->block;
    const bool fencesAsBefore = pendingPreEditStyledCaret_ >= blockBefore.location &&
                                pendingPreEditStyledCaret_ < blockBefore.end();
    if (!fencesAsBefore) {
        out.append(code->openingLine);
        out.append(code->closingLine);
    }
    static const PlainTextSyntaxHighlighter plain;
    const SyntaxHighlighter& highlighter =
        configuration.services.syntaxHighlighter ? *configuration.services.syntaxHighlighter
                                                 : static_cast<const SyntaxHighlighter&>(plain);
    // The answer the body was styled from, its text the body's before the edit,
    // and the edit in the body's offsets (the body starts where it did).
    std::optional<EditOfAnswer> stored;
    if (pendingPreEditStyledCode_)
        stored = EditOfAnswer{&*pendingPreEditStyledCode_, {replaced.location - code->body.location, replaced.length},
                              scope.length};
    std::optional<AttributedText> answer;
    const QString bodyText = text.mid(code->body.location, code->body.length);
    cutCodeBody_ = std::pair(code->body, bodyText);
    out += recolouredLines(view.markdownLayout().textStorage(), text, *code, bodyText, highlighter,
                           configuration.theme.bodyText, unstyled_, stored ? &*stored : nullptr, &answer);
    if (answer) {
        // Its text the body cut above (not an equal one): the next key need not
        // compare them while no characters change.
        const bool cut = text::sameData(answer->text, bodyText);
        pendingStyledCode_ = StyledCode{code->body, code->language, std::move(*answer),
                                        cut ? std::optional(storageEdits_.generation()) : std::nullopt};
    }
    return out;
}

void NativeTextViewCoordinator::writeBindingLater(NativeTextView& view) {
    const QString text = view.bindingText();
    const quint64 serial = ++bindingSerial_;
    queuedBindingWrite_ = QueuedBindingWrite{serial, text};
    QTimer::singleShot(0, this, [this, text, serial] {
        // A later edit queued its own write, or the binding took newer text since
        // (an undo written at once, the host's own text rebuilt, this write run
        // early by a flush): this one is stale.
        if (serial != bindingSerial_)
            return;
        queuedBindingWrite_.reset();
        writeBindingNow(text);
    });
}

void NativeTextViewCoordinator::writeBindingNow(const QString& text) {
    ++bindingSerial_;
    lastSyncedText = text;
    if (text_.set)
        text_.set(text);
    emit bindingWritten();
}

void NativeTextViewCoordinator::flushQueuedBindingWrite() {
    if (!queuedBindingWrite_ || queuedBindingWrite_->serial != bindingSerial_)
        return;
    // The binding moved since the last write: the host's own text, newer than the key.
    if (text_.get && text_.get() != lastSyncedText)
        return;
    const QString text = queuedBindingWrite_->text;
    queuedBindingWrite_.reset();
    writeBindingNow(text);
}

}  // namespace scrivlet
