// The text view's side of the table grid editor: the named whole-table write, the
// caret leaving a table, the restyle after a table edit, and where a rendered
// table's text lies now.

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/TextAttributes.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/TableGridView.h"
#include "ScrivletCore/Views/WideTableOverlay.h"

namespace scrivlet {

void NativeTextView::performNamedEdit(TextRange range, const QString& text, const QString& actionName) {
    range = clamped(range);
    beginEdit();
    pendingActionName_ = actionName;
    performProgrammaticEdit(range, text);
    pendingActionName_.clear();
    finishEdit();
    updatePlaceholderVisibility();
}

void NativeTextView::moveCaretOutOfTable(TextRange table, bool below) {
    setFocus(Qt::OtherFocusReason);
    qsizetype caret = 0;
    if (below) {
        if (table.end() >= text_.text().size())
            performProgrammaticEdit({text_.text().size(), 0}, QStringLiteral("\n"));
        caret = table.end() + 1;
    } else if (table.location == 0) {
        performProgrammaticEdit({0, 0}, QStringLiteral("\n"));
        caret = 0;
    } else {
        caret = table.location - 1;
    }
    setSelectedRange({std::clamp<qsizetype>(caret, 0, text_.text().size()), 0});
    scrollRangeToVisible(selectedRange());
}

void NativeTextView::restyleAfterTableEdit(TextRange range) {
    if (range.location < 0 || range.end() > text_.text().size())
        return;
    QList<TextRange> ranges{text::paragraphRange(text_.text(), range)};
    ranges += MarkdownFormulas::formulaTableParagraphRanges(text_.text(), range);
    if (native_)
        native_->restyleRanges(*this, ranges);
    scheduleWideTableOverlayUpdate();
}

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

bool NativeTextView::openTableGridOnEntry(TextRange table, qsizetype previousCaret) {
    WideTableOverlay* overlay = wideTableOverlayAt(table.location);
    if (!overlay)
        return false;
    qsizetype row = 0;
    if (previousCaret > table.end()) {
        const std::optional<MarkdownTable> parsed = MarkdownTable::fromSource(QStringView(text_.text()).mid(table.location, table.length));
        row = parsed ? parsed->rows.size() : 0;
    }
    overlay->gridView()->beginEditing(row, 0);
    return true;
}

}  // namespace scrivlet
