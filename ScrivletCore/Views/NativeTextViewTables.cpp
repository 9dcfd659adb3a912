// The text view's side of the table grid editor: the named whole-table write, the
// caret leaving a table, the restyle after a table edit, and where a rendered
// table's text lies now.

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/TextAttributes.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/TableGridView.h"
#include "ScrivletCore/Views/WideTableOverlay.h"

namespace scrivlet {

// The range is clamped before anything else, so one left over from a longer text cannot reach past
// the end. The name stands only while performProgrammaticEdit runs and is cleared straight after,
// so that a later edit does not carry it.
void NativeTextView::performNamedEdit(TextRange range, const QString& text, const QString& actionName) {
    range = clamped(range);
    beginEdit();
    pendingActionName_ = actionName;
    performProgrammaticEdit(range, text);
    pendingActionName_.clear();
    finishEdit();
    updatePlaceholderVisibility();
}

// Takes the focus to the text view and sets the caret just outside the table, making an empty line
// where the text has none on that side. The table range must be that of the present text.
void NativeTextView::moveCaretOutOfTable(TextRange table, bool below) {
    setFocus(Qt::OtherFocusReason);
    qsizetype caret = 0;
    if (below) {
        if (table.end() >= text_.text().size())
            performProgrammaticEdit({text_.text().size(), 0}, QStringLiteral("\n"));
        // For a table {5, 15} ending a text of 20, the newline goes in at 20 and the caret lands
        // at 21, after it.
        caret = table.end() + 1;
    } else if (table.location == 0) {
        // The new line pushes the table down by one, and position 0 is then the empty line above
        // it.
        performProgrammaticEdit({0, 0}, QStringLiteral("\n"));
        caret = 0;
    } else {
        caret = table.location - 1;
    }
    setSelectedRange({std::clamp<qsizetype>(caret, 0, text_.text().size()), 0});
    scrollRangeToVisible(selectedRange());
}

// A range that no longer fits the text is dropped, not clamped, since it would name other text
// than the table.
void NativeTextView::restyleAfterTableEdit(TextRange range) {
    if (range.location < 0 || range.end() > text_.text().size())
        return;
    QList<TextRange> ranges{text::paragraphRange(text_.text(), range)};
    // Tables with formulas can need new styling outside the edited range. These ranges may overlap
    // the first one; the coordinator's styling pass unites them.
    ranges += MarkdownFormulas::formulaTableParagraphRanges(text_.text(), range);
    if (native_)
        native_->restyleRanges(*this, ranges);
    scheduleWideTableOverlayUpdate();
}

// The info is looked for by identity, so an equal table elsewhere is not taken for this one; a
// copy of the info would match no run and leave only its sourceRange to try. Either range counts
// only if its text still parses to the same table, and nullopt means that neither did.
std::optional<TextRange> NativeTextView::currentTableRange(const TableRenderInfo& info) const {
    const auto holds = [&](TextRange range) {
        if (range.location < 0 || range.end() > text_.text().size())
            return false;
        const std::optional<MarkdownTable> table = MarkdownTable::fromSource(QStringView(text_.text()).mid(range.location, range.length));
        return table && *table == info.table;
    };
    // The attribute moves with the edits made since the table was drawn.
    std::optional<TextRange> found;
    for (const MarkdownTextStorage::Run& run : layout_->textStorage().runs({0, text_.text().size()})) {
        const QVariant value = run.attributes->custom.value(MarkdownAttributeKey::tableRenderInfo);
        if (!value.isValid() || tableRenderInfo(value).get() != &info) {
            if (found)
                break;
            continue;
        }
        // One table may span several runs: {10, 4} followed by {14, 6} gives {10, 10}. The first
        // run without this info ends the search.
        if (!found)
            found = run.range;
        else
            found->length = run.range.end() - found->location;
    }
    if (found && holds(*found))
        return found;
    if (holds(info.sourceRange))
        return info.sourceRange;
    return std::nullopt;
}

// Use the range returned here, not the info's own sourceRange, which may predate later edits. A
// table that carries no render info at this place gives nullopt even if the parse knows it.
std::optional<std::pair<TextRange, SharedTableRenderInfo>> NativeTextView::renderedTableAt(qsizetype location) const {
    const qsizetype length = text_.text().size();
    if (location < 0 || location >= length)
        return std::nullopt;
    const MarkdownTextStorage& storage = layout_->textStorage();
    const auto infoAt = [&](qsizetype at) {
        return at >= 0 && at < length
                   ? tableRenderInfo(storage.attributes(at).custom.value(MarkdownAttributeKey::tableRenderInfo))
                   : SharedTableRenderInfo();
    };
    SharedTableRenderInfo info = infoAt(location);
    if (!info)
        return std::nullopt;
    // The parse knows where the table is now. A restyle of some of its lines
    // gives those an info of their own, of the same table.
    if (auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(native_)) {
        for (const MarkdownToken& token :
             coordinator->parsedDocument(text_.text()).tokensNear({location, 0}, {MarkdownTokenKind::table})) {
            // tokensNear answers for whole blocks around the place, so the token must be checked
            // to hold it; its end is exclusive.
            if (token.range.location <= location && location < token.range.end())
                return std::pair(TextRange(token.range), info);
        }
        return std::nullopt;
    }
    // Without a coordinator the range is grown over neighbouring characters with any table info, a
    // run at a time. From 12, with runs {10, 4} and {14, 6}, start goes to 10 and end through 13
    // and 14 to 20.
    const auto carries = [&](qsizetype at) { return infoAt(at) != nullptr; };
    TextRange run;
    qsizetype start = location;
    while (carries(start - 1)) {
        storage.attributes(start - 1, &run);
        start = run.location;
    }
    qsizetype end = location + 1;
    while (carries(end)) {
        storage.attributes(end, &run);
        end = run.end();
    }
    return std::pair(TextRange{start, end - start}, info);
}

bool NativeTextView::revealInTableGrid(TextRange match) {
    const std::optional<std::pair<TextRange, SharedTableRenderInfo>> table = renderedTableAt(match.location);
    if (!table)
        return false;
    const QStringView source = QStringView(text_.text()).mid(table->first.location, table->first.length);
    // The match is handed over relative to the table: {130, 4} in a table at 100 becomes {30, 4}.
    const std::optional<TableRenderInfo::ShownMatch> shown =
        table->second->shownMatch(source, {match.location - table->first.location, match.length});
    if (!shown)
        return false;
    // The table's overlay is placed only near what shows: the scroll to it
    // has brought it near.
    updateWideTableOverlays();
    const QList<QRectF> rects = table->second->matchRects(*shown);
    for (const auto& [id, overlay] : wideTableOverlays_) {
        // Overlays are paired by sourceRange because the info found in the text may be another
        // object than the grid's.
        if (overlay && overlay->gridView()->info()->sourceRange == table->second->sourceRange && !rects.isEmpty()) {
            overlay->gridView()->reveal(rects.front());
            return true;
        }
    }
    return false;
}

bool NativeTextView::openTableGridOnEntry(TextRange table, qsizetype previousCaret) {
    WideTableOverlay* overlay = wideTableOverlayAt(table.location);
    if (!overlay)
        return false;
    // A caret coming from past the table's end enters at the row numbered rows.size(), so 3 for
    // three rows; otherwise, or if the source does not parse, at row 0.
    qsizetype row = 0;
    if (previousCaret > table.end()) {
        const std::optional<MarkdownTable> parsed = MarkdownTable::fromSource(QStringView(text_.text()).mid(table.location, table.length));
        row = parsed ? parsed->rows.size() : 0;
    }
    overlay->gridView()->beginEditing(row, 0);
    return true;
}

}  // namespace scrivlet
