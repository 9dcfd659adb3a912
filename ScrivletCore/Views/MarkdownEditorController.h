#pragma once

// The host's handle on one editor: observable editing state (focus, selection,
// block style of the caret line) and the formatting operations of the toolbar and
// menus, each one named undo step on the attached text view. Holds the view
// weakly; detached, operations do nothing and queries answer none or false.
// Main thread only; a setter notifies only on a real change.

#include "ScrivletCore/Document/MarkdownAttributeEditing.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/TextRange.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <optional>

namespace scrivlet {

class NativeTextView;
struct MarkerAction;

class MarkdownEditorController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY isEditingChanged)
public:
    struct TableCell {
        int row = 0;
        int column = 0;
        // Column letters and the row ("AB3"); none for row 0 or less.
        std::optional<QString> address() const;
        friend bool operator==(const TableCell&, const TableCell&) = default;
    };

    explicit MarkdownEditorController(QObject* parent = nullptr) : QObject(parent) {}
    ~MarkdownEditorController() override;

    // Attaches a view (null detaches); the same view again changes nothing.
    void setTextView(NativeTextView* view);
    NativeTextView* textView() const { return textView_; }

    bool isEditing() const { return isEditing_; }
    MarkdownFormatting::BlockStyle currentBlockStyle() const { return blockStyle_; }
    TextRange selection() const { return selection_; }
    const std::optional<TableCell>& tableCell() const { return tableCell_; }
    bool isAttached() const { return textView_ != nullptr; }
    bool isEditingAnything() const { return isEditing_ || tableCell_.has_value(); }
    std::optional<TextRange> selectedRange() const;
    // The caret's rectangle relative to the visible area: the right edge of the
    // character before the caret (the left edge at 0), 1 wide.
    std::optional<QRectF> caretRect() const;

    void toggle(MarkdownFormatting::InlineStyle style);
    void setBlockStyle(MarkdownFormatting::BlockStyle style);
    void checklist(MarkdownFormatting::ChecklistAction action);
    void indent();
    void outdent();
    void insertTable(int columns, int rows);
    void insertText(const QString& text, const QString& actionName);
    void replace(TextRange range, const QString& text, const QString& actionName);
    // Shows the view's find bar, with its replace field when `replacing`.
    void showFind(bool replacing);
    void endEditing();
    void focus();
    // Selects the range (clamped to the text), scrolls it into view and focuses.
    void reveal(TextRange range);
    // The image, link or bare address at the caret.
    std::optional<MarkdownAttributeTarget> attributeTarget() const;
    // Presentation edits of the target at the caret, each one named undo step;
    // false when detached, read-only, or no target of the kinds is there.
    bool setImageSize(std::optional<MarkdownAttributes::Size> size);
    bool setLinkCardSize(std::optional<MarkdownAttributes::Size> size);
    bool setAlignment(std::optional<MarkdownAttributes::Alignment> alignment);
    bool setLinkPreview(bool preview);

    // Table cells are edited in the grid; these leave the text alone.
    void insertInTableCell(const QString&) {}
    void insertFunctionInTableCell(const QString&) {}

signals:
    void isEditingChanged();
    void currentBlockStyleChanged();
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void setEditing(bool editing);
    void apply(const MarkdownFormattingEdit& edit, const QString& actionName, bool caretOnly);
    bool changeAttributes(const QList<MarkdownAttributeTarget::Kind>& kinds, const MarkerAction& action);

    QPointer<NativeTextView> textView_;
    QList<QMetaObject::Connection> observers_;
    bool isEditing_ = false;
    MarkdownFormatting::BlockStyle blockStyle_ = MarkdownFormatting::BlockStyle::body;
    TextRange selection_;
    std::optional<TableCell> tableCell_;
};

}  // namespace scrivlet
