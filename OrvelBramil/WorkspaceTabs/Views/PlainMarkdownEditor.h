#pragma once

// Stand-in for the live Markdown editor of the editor framework until that
// subsystem lands: a plain text view with the same hooks (text binding,
// formatting commands, file drops, link clicks). Formatting commands are
// simple text edits on the selection.

#include "OrvelBramil/WorkspaceTabs/Views/BoundTextEdit.h"
#include "ScrivletCore/Services/DroppedFile.h"

#include <QList>

#include <functional>
#include <optional>

namespace orvel {

enum class InlineStyle { Bold, Italic, Strikethrough, Code };
enum class BlockStyle { Heading, Bullet, Task, Quote };

class EditorBuffer;

class PlainMarkdownEditor final : public BoundTextEdit {
    Q_OBJECT

public:
    using DropHandler = std::function<std::optional<QString>(const QList<scrivlet::DroppedFile>&)>;

    // Shows the buffer's text; edits go to the buffer as the editor's own.
    explicit PlainMarkdownEditor(EditorBuffer* buffer, QWidget* parent = nullptr);

    // Called with the files dropped; a non-empty result is inserted at the
    // drop point as one undoable edit. Without a handler drops are refused.
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
    // Ctrl+click on a Markdown link or a bare address.
    void setLinkHandler(std::function<void(const QString&)> handler) { linkHandler_ = std::move(handler); }

    // Inserts `text` at `position` (clamped) as one edit, caret after it.
    void insertAt(int position, const QString& text);

    void toggle(InlineStyle style);
    void setBlockStyle(BlockStyle style);
    void insertTable(int columns, int rows);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DropHandler dropHandler_;
    std::function<void(const QString&)> linkHandler_;
};

}  // namespace orvel
