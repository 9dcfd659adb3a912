#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Services/NotificationCenter.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/FindHighlighter.h"
#include "ScrivletCore/Views/MarkerBar.h"
#include "ScrivletCore/Views/ScrollingHeaderController.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>

namespace scrivlet {

namespace {

bool isLatex(MarkdownTokenKind kind) {
    return kind == MarkdownTokenKind::inlineLatex || kind == MarkdownTokenKind::blockLatex;
}

// The range of `group` of `pattern` on the line at `location`, if it matches.
std::optional<TextRange> onLine(const QRegularExpression& pattern, int group, qsizetype location, const QString& text) {
    if (location < 0 || location > text.size())
        return std::nullopt;
    const TextRange line = text::lineRange(text, {location, 0});
    const QRegularExpressionMatch match = pattern.match(QStringView(text).mid(line.location, line.length));
    if (!match.hasMatch())
        return std::nullopt;
    return TextRange{line.location + match.capturedStart(group), match.capturedLength(group)};
}

// What sits under the caret and changes its look when the caret comes or goes.
// Each range is where the caret shows the element: from the list marker to the
// box's end, the rule, the bullet and the blanks after it.
std::optional<TextRange> taskCheckboxAt(qsizetype location, const QString& text) {
    static const QRegularExpression box(QStringLiteral("^[\\t ]*((?:[-*+]|\\d+\\.)[ \\t]+\\[[ xX]\\])"));
    return onLine(box, 1, location, text);
}
std::optional<TextRange> thematicBreakAt(qsizetype location, const QString& text) {
    static const QRegularExpression rule(QStringLiteral("^( {0,3}([-*_])[ \\t]*(?:\\2[ \\t]*){2,})\\r?\\n?$"));
    return onLine(rule, 1, location, text);
}
std::optional<TextRange> bulletMarkerAt(qsizetype location, const QString& text) {
    static const QRegularExpression bullet(QStringLiteral("^[\\t ]*([-*+\u2022][ \\t]+)"));
    return onLine(bullet, 1, location, text);
}

QList<TextRange> rangesOf(const QList<Block>& blocks) {
    QList<TextRange> ranges;
    for (const Block& block : blocks)
        ranges.append(block.range);
    return ranges;
}

// The blocks whose look has the caret in them: the styler's own test, so a caret
// after a block's last line break is out of it.
QList<TextRange> blocksTouched(qsizetype position, const QList<Block>& blocks, QStringView text) {
    QList<TextRange> touched;
    for (const Block& block : blocks) {
        if (MarkdownASTStyler::caretTouches(block.range, position, text))
            touched.append(block.range);
    }
    return touched;
}

QList<MarkdownToken> ofKinds(const QList<MarkdownToken>& tokens, std::initializer_list<MarkdownTokenKind> kinds) {
    QList<MarkdownToken> out;
    for (const MarkdownToken& token : tokens) {
        if (std::find(kinds.begin(), kinds.end(), token.kind) != kinds.end())
            out.append(token);
    }
    return out;
}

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

constexpr std::initializer_list<MarkdownTokenKind> latexKinds = {MarkdownTokenKind::inlineLatex,
                                                                 MarkdownTokenKind::blockLatex};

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

NativeTextViewCoordinator::NativeTextViewCoordinator(TextBinding text, const QString& fontName, double fontSize,
                                                     std::function<void(const QString&)> onLinkClick, QObject* parent)
    : QObject(parent),
      fontName(fontName),
      fontSize(fontSize),
      text_(std::move(text)),
      onLinkClick_(std::move(onLinkClick)) {
    lastSyncedText = text_.get ? text_.get() : QString();
    widthRestyle_.setSingleShot(true);
    widthRestyle_.setInterval(150);
    styleSlices_.setSingleShot(true);
    styleSlices_.setInterval(0);
    connect(&styleSlices_, &QTimer::timeout, this, &NativeTextViewCoordinator::styleSlice);
    connect(&widthRestyle_, &QTimer::timeout, this, [this] {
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
    });
}

NativeTextViewCoordinator::~NativeTextViewCoordinator() {
    if (textView_ && textView_->nativeDelegate() == this)
        textView_->setNativeDelegate(nullptr);
}

void NativeTextViewCoordinator::setTextView(NativeTextView* view) {
    if (textView_ && textView_ != view && textView_->nativeDelegate() == this)
        textView_->setNativeDelegate(nullptr);
    if (textView_ != view) {
        if (textView_)
            disconnect(textView_, &NativeTextView::charactersEdited, this, nullptr);
        unstyled_.clear();
        if (view)
            connect(view, &NativeTextView::charactersEdited, this, &NativeTextViewCoordinator::carryPendingStyling);
    }
    textView_ = view;
    viewSnapshot_.attach(view);
    viewParse_.reset();
    if (view)
        view->setNativeDelegate(this);
}

// --- Parse cache ---

const NativeTextViewCoordinator::ParsedDocument& NativeTextViewCoordinator::parsedDocument(const QString& text) {
    NativeTextView* view = textView_;
    storageEdits_.attach(view);
    if (view) {
        const QString present = view->string();
        if (present.size() == text.size() && (present.constData() == text.constData() || present == text)) {
            const MarkdownSnapshot& snapshot = viewSnapshot_.current();
            if (!viewParse_ || viewParse_->snapshot.index() != snapshot.index())
                viewParse_ = ParsedDocument{snapshot};
            return *viewParse_;
        }
    }
    if (!otherParse_ || !text::sameText(otherParse_->snapshot.text(), text)) {
        ++otherParses_;
        otherParse_ = ParsedDocument{MarkdownTokenizer::snapshot(text)};
    }
    return *otherParse_;
}

QList<MarkdownToken> NativeTextViewCoordinator::ParsedDocument::tokensNear(
    TextRange range, std::initializer_list<MarkdownTokenKind> kinds) const {
    return snapshot.tokensMeeting({range}, kinds).tokens;
}

std::optional<MarkdownToken> NativeTextViewCoordinator::ParsedDocument::token(qsizetype index) const {
    return snapshot.token(index);
}

QList<Block> NativeTextViewCoordinator::ParsedDocument::blocksAt(qsizetype position) const {
    QList<Block> blocks;
    if (position < 0)
        return blocks;
    for (const Block& block : snapshot.blocksMeeting({{position, 0}})) {
        if (block.range.location <= position && position <= block.range.end())
            blocks.append(block);
    }
    return blocks;
}

QSet<qsizetype> NativeTextViewCoordinator::activeTokens(TextRange selection, const ParsedDocument& parsed,
                                                        const QString& text, const NativeTextView& view) const {
    const bool source = configuration.renderingMode == RenderingMode::source;
    const ActiveTokensQuery query{tokenizeCount(), parsed.snapshot.index().get(), text.constData(), text.size(), selection,
                                  view.isReadOnly(), source ? std::nullopt : revealedTableLocation, source};
    // An edit asks the same of one parse up to three times (before it, on its
    // selection change, after it).
    if (lastActiveTokens_ && lastActiveTokens_->first == query)
        return lastActiveTokens_->second;
    // A token whose markers show holds the caret or meets the selection, or is the
    // revealed table, or lies in an active table: all of them in the blocks there.
    QList<TextRange> places{selection};
    if (query.revealedTable)
        places.append({*query.revealedTable, 0});
    const MarkdownSnapshot::IndexedTokens near = parsed.tokensNear(places);
    QSet<qsizetype> active;
    for (const qsizetype local : MarkdownTokenizer::activeTokenIndices(selection, near.tokens, text, view.isReadOnly(),
                                                                        query.revealedTable, source))
        active.insert(near.indices[local]);
    lastActiveTokens_.emplace(query, active);
    return active;
}

// --- Styling ---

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
            code && code->body.length > 0 && std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& range) {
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
        if (parts.body.length > 0 && parts.body.end() <= text.size()) {
            if (std::optional<AttributedText> now = configuration.services.syntaxHighlighter->highlightWithin(
                    text.mid(parts.body.location, parts.body.length), parts.language, {});
                now && now->answer != 0)
                styled = StyledCode{parts.body, parts.language, std::move(*now), {}};
        }
    }
    if (styled)
        styledCode_ = std::move(styled);
}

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

QList<TextRange> NativeTextViewCoordinator::paragraphRangesForTokens(const QSet<qsizetype>& a, const QSet<qsizetype>& b,
                                                                     const ParsedDocument& parsed, QStringView text) {
    QList<TextRange> out;
    const auto add = [&](const QSet<qsizetype>& set) {
        for (const qsizetype index : set) {
            const std::optional<MarkdownToken> token = parsed.token(index);
            if (token && token->range.end() <= text.size())
                out.append(text::paragraphRange(text, token->range));
        }
    };
    add(a);
    add(b);
    return out;
}

std::optional<MarkdownToken> NativeTextViewCoordinator::tableToken(qsizetype location, const QString& text) {
    for (const MarkdownToken& token : parsedDocument(text).tokensNear({location, 0}, {MarkdownTokenKind::table})) {
        if (token.range.location <= location && location <= token.range.end())
            return token;
    }
    return std::nullopt;
}

void NativeTextViewCoordinator::revealTable(qsizetype location, NativeTextView& view) {
    revealedTableLocation = location;
    view.setFocus(Qt::OtherFocusReason);
    view.setSelectedRange({location, 0});
    if (const std::optional<MarkdownToken> table = tableToken(location, view.string()))
        restyle({text::paragraphRange(view.string(), table->range)}, view);
}

bool NativeTextViewCoordinator::handleTableCaretEntry(NativeTextView& view) {
    if (configuration.renderingMode == RenderingMode::source)
        return false;
    // The revealed table closes again once the caret leaves it.
    const QString text = view.string();
    const TextRange selection = view.selectedRange();
    const qsizetype caret = selection.location;
    if (revealedTableLocation) {
        const std::optional<MarkdownToken> table = tableToken(*revealedTableLocation, text);
        if (!table || caret < table->range.location || caret > table->range.end()) {
            revealedTableLocation.reset();
            if (table)
                restyle({text::paragraphRange(text, table->range)}, view);
        }
    }
    // An empty caret arriving in a rendered table opens its grid editor instead.
    const std::optional<MarkdownToken> entered = tableToken(caret, text);
    if (entered && view.hasFocus() && selection.length == 0 && entered->range.location != revealedTableLocation)
        return view.openTableGridOnEntry(entered->range, previousCaretLocation_.value_or(0));
    return false;
}

void NativeTextViewCoordinator::postSelectionFormatting(NativeTextView& view) {
    const MarkdownEditorBus& bus = configuration.services.bus;
    if (!bus.selectionBoldDidChange && !bus.selectionItalicDidChange)
        return;
    const qsizetype at = view.selectedRange().location;
    bool bold = false;
    bool italic = false;
    for (const MarkdownToken& token : parsedDocument(view.string()).tokensNear({{at, 0}}).tokens) {
        if (token.range.location > at || at > token.range.end())
            continue;
        bold = bold || token.kind == MarkdownTokenKind::bold || token.kind == MarkdownTokenKind::boldItalic;
        italic = italic || token.kind == MarkdownTokenKind::italic || token.kind == MarkdownTokenKind::boldItalic;
    }
    if (bus.selectionBoldDidChange)
        MarkdownNotificationCenter::defaultCenter().post(*bus.selectionBoldDidChange, {{QStringLiteral("isBold"), bold}});
    if (bus.selectionItalicDidChange)
        MarkdownNotificationCenter::defaultCenter().post(*bus.selectionItalicDidChange,
                                                         {{QStringLiteral("isItalic"), italic}});
}

std::optional<QRectF> NativeTextViewCoordinator::rectForRange(TextRange range, LayoutBridge* bridge, NativeTextView& view) {
    if (range.location < 0 || !bridge)
        return std::nullopt;
    QRectF rect = bridge->boundingRect(range);
    rect.translate(view.viewport()->pos());
    ClampedScrollView* scroll = view.enclosingScrollView();
    if (scroll && scroll->widget() && scroll->widget() != &view)
        rect.translate(view.mapTo(scroll->widget(), QPoint(0, 0)));
    if (scroll)
        rect.translate(-scroll->horizontalScrollBar()->value(), -scroll->clipY());
    return rect;
}

// --- Undo sync ---

void NativeTextViewCoordinator::syncAfterUndo(NativeTextView& view) {
    if (isWritingToolsActive)
        return;
    // Back at the text last synced (an undo before the typed text's write ran) the
    // binding needs no write, but the styling of the undone edit must go all the same.
    if (const QString text = view.bindingText(); text != lastSyncedText)
        writeBindingNow(text);
    else
        ++bindingSerial_;
    // What the step changed, as a typed edit: the text before it was noted when the
    // step began (without that, the whole text).
    restyleChange(view, !pendingPreEditNoted_);
}

void NativeTextViewCoordinator::willUndoOrRedo(NativeTextView& view) {
    if (!isWritingToolsActive)
        notePreEditState(view);
}

void NativeTextViewCoordinator::writeBindingNow(const QString& text) {
    ++bindingSerial_;
    lastSyncedText = text;
    if (text_.set)
        text_.set(text);
    emit bindingWritten();
}

void NativeTextViewCoordinator::didUndoOrRedo(NativeTextView& view) {
    writingTools.didUndoOrRedo(*this, view);
    // The edit loop's bookkeeping for the change the undo made.
    pendingEditedRange_.reset();
    // Outside a writing-assistant session the sync restyles the step as an edit,
    // which also counts the fences and sizes the view.
    const bool restyles = !isWritingToolsActive;
    syncAfterUndo(view);
    pendingPreEditActiveTokenIndices_.reset();
    pendingPreEditNoted_ = false;
    previousCaretLocation_ = view.selectedRange().location;
    if (restyles)
        return;
    const QString text = view.string();
    previousBacktickCount_ = fenceCount(text);
    previousActiveTokenIndices_ = activeTokenIndices_;
    if (ClampedScrollView* scroll = view.enclosingScrollView())
        view.updateManagedFrame(scroll, std::nullopt, QStringLiteral("textDidChange"));
}

void NativeTextViewCoordinator::restyleRanges(NativeTextView& view, const QList<TextRange>& ranges) { restyle(ranges, view); }

// --- The edit loop ---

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
    for (const MarkdownToken& token : parsed.tokensNear(scope, latexKinds)) {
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
            ranges += rangesOf(parsed.blocksAt(map(caretBefore)));
        if (styledCaretBefore >= 0 && styledCaretBefore != caretBefore) {
            ranges.append(text::paragraphRange(text, {map(styledCaretBefore), 0}));
            // Within the long block typed into, only its line changes styling.
            const qsizetype styledBefore = map(styledCaretBefore);
            const TextRange block = inLongBlockLine ? parsed.blocksAt(caret).front().range : TextRange{-1, 0};
            if (!(styledBefore >= block.location && styledBefore < block.end()))
                ranges += rangesOf(parsed.blocksAt(styledBefore));
        }
        for (const TextRange& range : std::as_const(pendingPreEditActiveRanges_)) {
            const qsizetype start = map(range.location);
            ranges.append(text::paragraphRange(text, {start, std::max<qsizetype>(0, map(range.end()) - start)}));
        }
    }
    if (!fencesChanged && !inItem)
        ranges += rangesOf(parsed.blocksAt(caret));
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

int NativeTextViewCoordinator::fenceCount(const QString& text) {
    NativeTextView* view = textView_;
    if (view && view->string().constData() == text.constData() && view->string().size() == text.size())
        return viewSnapshot_.fenceCount();
    return MarkdownTokenizer::fenceCount(text, 0, text.size(), true);
}

void NativeTextViewCoordinator::updateSpellingSuppression(NativeTextView& view, const ParsedDocument& parsed,
                                                          qsizetype location) {
    const QList<MarkdownToken> near = parsed.tokensNear({{location, 0}}).tokens;
    spellingSuppression.update(view, ofKinds(near, {MarkdownTokenKind::codeBlock, MarkdownTokenKind::inlineCode}),
                               ofKinds(near, {MarkdownTokenKind::inlineLatex}), near, location);
}

void NativeTextViewCoordinator::selectionDidChange(NativeTextView& view) {
    view.markerBar().scheduleUpdate(false);
    if (isWritingToolsActive || handleTableCaretEntry(view) || isRebuildingDocument_)
        return;
    const TextRange selection = view.selectedRange();
    const NativeTextView::InputEvent event = view.currentInputEvent();
    const QString text = view.string();
    if (event != NativeTextView::InputEvent::keyDown && selection.location < text.size() &&
        view.markdownLayout().textStorage().attributes(selection.location).link)
        return;  // a click on a rendered link does not reveal its source
    postSelectionFormatting(view);
    const ParsedDocument parsed = parsedDocument(text);
    const QSet<qsizetype> old = activeTokenIndices_;
    activeTokenIndices_ = activeTokens(selection, parsed, text, view);
    updateSpellingSuppression(view, parsed, selection.location);
    // Code blocks are placed once the styling below has laid them out; not during an edit,
    // whose text change reports them.
    const auto feedCodeBlocks = qScopeGuard([this, &view, &parsed, editing = pendingEditedRange_.has_value()] {
        if (!editing)
            codeBlockFeed.report(view, *this, &parsed.snapshot);
    });
    // The marker on the caret's line, and whether the caret is where it shows the
    // marker: a move along one line onto or off a marker changes its look too.
    const auto sameRange = [&](auto finder, bool endInclusive) {
        const auto state = [&](qsizetype location) {
            const std::optional<TextRange> range = finder(location, text);
            const bool on = range && location >= range->location &&
                            (endInclusive ? location <= range->end() : location < range->end());
            return std::pair(range, on);
        };
        const std::pair<std::optional<TextRange>, bool> now = state(selection.location);
        if (!previousCaretLocation_)
            return !now.first && !now.second;
        return state(std::min(*previousCaretLocation_, text.size())) == now;
    };
    const bool changed = activeTokenIndices_ != old ||
                         !sameRange([](qsizetype l, const QString& t) { return taskCheckboxAt(l, t); }, true) ||
                         !sameRange([](qsizetype l, const QString& t) { return thematicBreakAt(l, t); }, true) ||
                         !sameRange([](qsizetype l, const QString& t) { return bulletMarkerAt(l, t); }, false);
    const QList<Block> blocksBefore =
        previousCaretLocation_ ? parsed.blocksAt(std::min(*previousCaretLocation_, text.size())) : QList<Block>();
    const QList<Block> blocksNow = parsed.blocksAt(selection.location);
    const QList<TextRange> blocksLeft = rangesOf(blocksBefore);
    const QList<TextRange> blocksEntered = rangesOf(blocksNow);
    const bool blocksChanged =
        blocksLeft != blocksEntered ||
        (previousCaretLocation_ && blocksTouched(std::min(*previousCaretLocation_, text.size()), blocksBefore, text) !=
                                       blocksTouched(selection.location, blocksNow, text));
    const bool editing = pendingEditedRange_.has_value();
    if (editing) {
        needsRestyleAfterDrag_ = false;
    } else if (event == NativeTextView::InputEvent::leftMouseDragged) {
        needsRestyleAfterDrag_ = true;
        previousActiveTokenIndices_ = activeTokenIndices_;
        previousCaretLocation_ = selection.location;
        return;
    } else if (changed || blocksChanged || needsRestyleAfterDrag_) {
        needsRestyleAfterDrag_ = false;
        QList<TextRange> ranges{text::paragraphRange(text, {selection.location, 0})};
        ranges += blocksLeft + blocksEntered;
        if (ranges.front().length == 0 && selection.location > 0)
            ranges.append(text::paragraphRange(text, {selection.location - 1, 0}));
        if (previousCaretLocation_ && *previousCaretLocation_ != selection.location)
            ranges.append(text::paragraphRange(text, {std::min(text.size(), *previousCaretLocation_), 0}));
        // The formulas in the blocks restyled: their pictures follow the caret.
        QList<TextRange> formulas;
        for (const MarkdownToken& token : ofKinds(parsed.tokensNear(ranges).tokens, latexKinds)) {
            if (std::any_of(ranges.cbegin(), ranges.cend(), [&](const TextRange& r) {
                    return token.range.location < r.end() && token.range.end() > r.location;
                }))
                formulas.append(text::paragraphRange(text, token.range));
        }
        ranges += formulas;
        ranges += paragraphRangesForTokens(activeTokenIndices_, previousActiveTokenIndices_, parsed, text);
        runStylingPass(view, ranges, &parsed);
    }
    // A click into a rendered formula or picture selects its source.
    if (selection.length == 0 && (event == NativeTextView::InputEvent::leftMouseDown ||
                                  event == NativeTextView::InputEvent::leftMouseUp)) {
        for (const qsizetype index : std::as_const(activeTokenIndices_)) {
            if (previousActiveTokenIndices_.contains(index))
                continue;
            const std::optional<MarkdownToken> found = parsed.token(index);
            if (!found)
                continue;
            const MarkdownToken& token = *found;
            if ((isLatex(token.kind) || token.kind == MarkdownTokenKind::imageLink) && token.contentRange.length > 0) {
                previousActiveTokenIndices_ = activeTokenIndices_;
                previousCaretLocation_ = token.contentRange.location;
                view.setSelectedRange(token.contentRange);
                return;
            }
        }
    }
    previousActiveTokenIndices_ = activeTokenIndices_;
    previousCaretLocation_ = selection.location;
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

bool NativeTextViewCoordinator::clickedOnLink(NativeTextView&, const QString& link) {
    if (!onLinkClick_)
        return false;
    QPointer<NativeTextViewCoordinator> self(this);
    QTimer::singleShot(0, this, [self, link] {
        if (self && self->onLinkClick_)
            self->onLinkClick_(link);
    });
    return true;
}

}  // namespace scrivlet
