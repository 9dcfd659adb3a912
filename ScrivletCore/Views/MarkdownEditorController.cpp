/*
 * Mirrors one text view's focus, selection and block style into observable state and turns host
 * commands into edits of that view. Signals and focus events from the view lead to refresh, which
 * compares with the stored values and emits on a difference. Formatting commands compute an edit
 * from the view's current string and selection and pass it to apply, which replaces the text and
 * places the selection; attribute commands go to the view's applyMarkerAction instead. The view
 * may be destroyed before the controller, so public operations test the weak pointer first.
 */
#include "ScrivletCore/Views/MarkdownEditorController.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/SpreadsheetFormulas.h"
#include "ScrivletCore/Views/EditorFindBar.h"
#include "ScrivletCore/Views/MarkerBar.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QEvent>

#include <algorithm>

namespace scrivlet {

// Rows count from 1 here, so a default cell, with row 0, has no address.
std::optional<QString> MarkdownEditorController::TableCell::address() const {
    if (row <= 0)
        return std::nullopt;
    return SpreadsheetFormulas::columnName(column) + QString::number(row);
}

// Detaching takes the event filter and the connections off a view that lives on after the
// controller.
MarkdownEditorController::~MarkdownEditorController() { setTextView(nullptr); }

void MarkdownEditorController::setTextView(NativeTextView* view) {
    if (view == textView_.data())
        return;
    // The old view's connections go before the new view is stored; otherwise its signals would
    // make refresh read the new view. If the old view is already destroyed, Qt has dropped them
    // and these calls do nothing.
    for (const QMetaObject::Connection& c : std::as_const(observers_))
        disconnect(c);
    observers_.clear();
    if (textView_)
        textView_->removeEventFilter(this);
    textView_ = view;
    if (!view)
        return;
    view->installEventFilter(this);
    // One caret move can raise more than one of these signals; refresh emits on a changed value,
    // so the repeats stay silent.
    observers_.append(connect(view, &QTextEdit::cursorPositionChanged, this, &MarkdownEditorController::refresh));
    observers_.append(connect(view, &QTextEdit::selectionChanged, this, &MarkdownEditorController::refresh));
    observers_.append(connect(view, &NativeTextView::charactersEdited, this, &MarkdownEditorController::refresh));
}

bool MarkdownEditorController::eventFilter(QObject* watched, QEvent* event) {
    // Asked of the object itself before the view kept is compared: the view
    // still sends events while it is being destroyed, when it is no longer a
    // text view.
    if (qobject_cast<NativeTextView*>(watched) && watched == textView_.data()) {
        if (event->type() == QEvent::FocusIn)
            setEditing(true);
        else if (event->type() == QEvent::FocusOut)
            setEditing(false);
    }
    // The focus event is observed, not consumed: the base class returns false, so the view still
    // handles it.
    return QObject::eventFilter(watched, event);
}

void MarkdownEditorController::setEditing(bool editing) {
    if (editing != isEditing_) {
        isEditing_ = editing;
        emit isEditingChanged();
    }
    // Runs even when the flag is unchanged, so a focus event also catches up the selection and
    // block style.
    refresh();
}

void MarkdownEditorController::refresh() {
    if (!textView_)
        return;
    const TextRange selection = textView_->selectedRange();
    if (selection != selection_) {
        // Stored before the signal, so a listener that calls selection() reads the new value.
        selection_ = selection;
        emit selectionChanged();
    }
    const QString text = textView_->string();
    // Guards against a selection past the end of the string. The empty range then asks for the
    // line that holds this position, and the style is taken at that line's start.
    const qsizetype at = std::min(selection.location, text.size());
    const TextRange line = text::lineRange(text, {at, 0});
    const MarkdownFormatting::BlockStyle style = MarkdownFormatting::blockStyle(line.location, text);
    if (style != blockStyle_) {
        blockStyle_ = style;
        emit currentBlockStyleChanged();
    }
}

std::optional<TextRange> MarkdownEditorController::selectedRange() const {
    if (!textView_)
        return std::nullopt;
    return textView_->selectedRange();
}

std::optional<QRectF> MarkdownEditorController::caretRect() const {
    if (!textView_)
        return std::nullopt;
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(textView_->nativeDelegate());
    if (!coordinator)
        return std::nullopt;
    const qsizetype p = textView_->selectedRange().location;
    // Measures the neighbouring character, as a caret covers none itself: for p = 5 the range is
    // {4, 1} and its right edge is used; for p = 0 it is {0, 0} and the left edge is used.
    const TextRange character{std::max<qsizetype>(p, 1) - 1, p > 0 ? 1 : 0};
    const std::optional<QRectF> rect = coordinator->rectForRange(character, textView_->layoutBridge(), *textView_);
    if (!rect || rect->isNull())
        return std::nullopt;
    return QRectF(p <= 0 ? rect->left() : rect->right(), rect->top(), 1.0, rect->height());
}

// Callers must have checked textView_, as the view is used here without a test. edit.range refers
// to the text before the replacement, edit.selection to the text after it.
void MarkdownEditorController::apply(const MarkdownFormattingEdit& edit, const QString& actionName, bool caretOnly) {
    NativeTextView* view = textView_;
    view->replaceText(edit.range, edit.replacement, actionName);
    const qsizetype length = view->string().size();
    // Clamped to the new length: with 10 units, a selection of {8, 5} becomes {8, 2}.
    const qsizetype location = std::min(edit.selection.location, length);
    if (caretOnly)
        view->setSelectedRange({location, 0});
    else
        view->setSelectedRange({location, std::min(edit.selection.length, length - location)});
    refresh();
}

void MarkdownEditorController::toggle(MarkdownFormatting::InlineStyle style) {
    if (textView_)
        apply(MarkdownFormatting::toggle(style, textView_->string(), textView_->selectedRange()), tr("Format"), false);
}

void MarkdownEditorController::setBlockStyle(MarkdownFormatting::BlockStyle style) {
    if (textView_)
        apply(MarkdownFormatting::setBlock(style, textView_->string(), textView_->selectedRange()), tr("Format"), false);
}

void MarkdownEditorController::checklist(MarkdownFormatting::ChecklistAction action) {
    if (!textView_)
        return;
    const std::optional<MarkdownFormattingEdit> edit =
        MarkdownFormatting::checklist(action, textView_->string(), textView_->selectedRange());
    // Without an edit nothing is replaced, so text and selection stay as they are.
    if (edit)
        apply(*edit, tr("Checklist"), true);
}

void MarkdownEditorController::indent() {
    if (textView_)
        apply(MarkdownFormatting::indent(true, textView_->string(), textView_->selectedRange()), tr("Indent"), false);
}

void MarkdownEditorController::outdent() {
    if (textView_)
        apply(MarkdownFormatting::indent(false, textView_->string(), textView_->selectedRange()), tr("Outdent"), false);
}

void MarkdownEditorController::insertTable(int columns, int rows) {
    if (textView_)
        apply(MarkdownFormatting::insertTable(columns, rows, textView_->string(), textView_->selectedRange()),
              tr("Insert Table"), false);
}

void MarkdownEditorController::insertText(const QString& text, const QString& actionName) {
    // Unlike apply, this sets no selection afterwards; where the caret ends up is left to
    // replaceText.
    if (textView_)
        textView_->replaceText(textView_->selectedRange(), text, actionName);
}

void MarkdownEditorController::replace(TextRange range, const QString& text, const QString& actionName) {
    if (textView_)
        textView_->replaceText(range, text, actionName);
}

void MarkdownEditorController::showFind(bool replacing) {
    if (!textView_)
        return;
    textView_->setFocus(Qt::OtherFocusReason);
    EditorFindBar::of(*textView_).showFinding(replacing);
}

std::optional<MarkdownAttributeTarget> MarkdownEditorController::attributeTarget() const {
    if (!textView_)
        return std::nullopt;
    using Kind = MarkdownAttributeTarget::Kind;
    // Looks at the start of the selection, so the end of a selected range plays no part.
    return MarkdownAttributeEditing::target(textView_->selectedRange().location, textView_->string(),
                                            {Kind::image, Kind::link, Kind::bareURL});
}

bool MarkdownEditorController::changeAttributes(const QList<MarkdownAttributeTarget::Kind>& kinds,
                                                const MarkerAction& action) {
    if (!textView_)
        return false;
    return textView_->applyMarkerAction(action, textView_->selectedRange().location, kinds);
}

bool MarkdownEditorController::setImageSize(std::optional<MarkdownAttributes::Size> size) {
    return changeAttributes({MarkdownAttributeTarget::Kind::image}, MarkerAction::setSize(size));
}

bool MarkdownEditorController::setLinkCardSize(std::optional<MarkdownAttributes::Size> size) {
    const std::optional<MarkdownAttributeTarget> target = attributeTarget();
    // Refuses a link that is not shown as a preview; the kind passed on below cannot tell a
    // preview from a plain link.
    if (!target || target->kind != MarkdownAttributeTarget::Kind::link || !target->attributes.wantsPreview())
        return false;
    return changeAttributes({MarkdownAttributeTarget::Kind::link}, MarkerAction::setSize(size));
}

bool MarkdownEditorController::setAlignment(std::optional<MarkdownAttributes::Alignment> alignment) {
    return changeAttributes({MarkdownAttributeTarget::Kind::image, MarkdownAttributeTarget::Kind::link},
                            MarkerAction::setAlignment(alignment));
}

bool MarkdownEditorController::setLinkPreview(bool preview) {
    // Bare addresses are accepted here, unlike in setAlignment and setLinkCardSize.
    return changeAttributes({MarkdownAttributeTarget::Kind::link, MarkdownAttributeTarget::Kind::bareURL},
                            MarkerAction::setPreview(preview));
}

void MarkdownEditorController::endEditing() {
    if (textView_)
        textView_->clearFocus();
}

void MarkdownEditorController::focus() {
    if (textView_)
        textView_->setFocus(Qt::OtherFocusReason);
}

void MarkdownEditorController::reveal(TextRange range) {
    if (!textView_)
        return;
    const qsizetype length = textView_->string().size();
    // Out-of-range input is narrowed, not refused: with 10 units, {12, 5} becomes {10, 0}, a caret
    // at the end. The length is clamped against the clamped location, so the two cannot add up
    // past the text.
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    const TextRange clamped{location, std::clamp<qsizetype>(range.length, 0, length - location)};
    textView_->setSelectedRange(clamped);
    textView_->scrollRangeToVisible(clamped);
    focus();
}

}  // namespace scrivlet
