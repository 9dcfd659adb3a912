/*
 * Turns formatting commands, file drops and Ctrl+clicks into Markdown text edits or calls to the
 * handlers the host sets. Inline marks, tables and dropped links go through the text binding,
 * while block prefixes are edited with a cursor on the document. The drag and drop overrides share
 * one condition (a drop handler, a writable editor, URLs in the data) and leave other drags to
 * QPlainTextEdit.
 */
#include "OrvelBramil/WorkspaceTabs/Views/PlainMarkdownEditor.h"

#include "OrvelBramil/WorkspaceTabs/Views/EditorTextBinding.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimer>

namespace orvel {

namespace {

// The type the desktop gives the file itself (from its name, then its contents);
// none when it knows no better than "some bytes".
std::optional<QString> contentTypeOf(const QUrl& url) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

}  // namespace

PlainMarkdownEditor::PlainMarkdownEditor(EditorBuffer* buffer, QWidget* parent) : BoundTextEdit(buffer, parent) {
    setFont(systemFont(15));
    setFrameShape(QFrame::NoFrame);
}

void PlainMarkdownEditor::resizeEvent(QResizeEvent* event) {
    // A reading column 760 wide, centred, with the usual inset around it.
    constexpr int kReadingWidth = 760;
    constexpr int kInset = 8;
    // At a width of 1000 each side gets (1000 - 760) / 2 = 120; from 776 down the inset of 8 wins,
    // which also keeps the margin from going negative below 760.
    const int side = std::max(kInset, (width() - kReadingWidth) / 2);
    setViewportMargins(side, 10, side, 10);
    QPlainTextEdit::resizeEvent(event);
}

void PlainMarkdownEditor::insertAt(int position, const QString& text) {
    QTextCursor cursor(document());
    // characterCount() includes the document's final paragraph separator, so the last caret
    // position is one less; an empty document counts 1 and clamps to 0.
    cursor.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
    binding()->insertText(cursor, text);
    // The insertion ran on a local cursor, so the view's own caret has to be set from it.
    setTextCursor(cursor);
}

void PlainMarkdownEditor::toggle(InlineStyle style) {
    const QString mark = style == InlineStyle::Bold            ? QStringLiteral("**")
                         : style == InlineStyle::Italic        ? QStringLiteral("*")
                         : style == InlineStyle::Strikethrough ? QStringLiteral("~~")
                                                               : QStringLiteral("`");
    QTextCursor cursor = textCursor();
    // The selection's own text, its line ends included, so they stay as they are.
    const QString selected = binding()->bufferText(cursor.selectionStart(), cursor.selectionEnd());
    // The length test keeps the two marks from overlapping: "***" both starts and ends with "**",
    // but taking 4 from 3 would hand mid() a length of -1, which means the whole rest of the
    // string.
    if (selected.size() >= 2 * mark.size() && selected.startsWith(mark) && selected.endsWith(mark))
        binding()->insertText(cursor, selected.mid(mark.size(), selected.size() - 2 * mark.size()));
    else
        binding()->insertText(cursor, mark + selected + mark);
    setTextCursor(cursor);
}

void PlainMarkdownEditor::setBlockStyle(BlockStyle style) {
    const QString prefix = style == BlockStyle::Heading  ? QStringLiteral("# ")
                           : style == BlockStyle::Bullet ? QStringLiteral("- ")
                           : style == BlockStyle::Task   ? QStringLiteral("- [ ] ")
                                                         : QStringLiteral("> ");
    QTextCursor cursor = textCursor();
    // A cursor made from a block stands at the block's start, so the prefix is tested and edited
    // there whatever the caret's column. Heading turns "Title" into "# Title" and back again.
    QTextCursor line(cursor.block());
    line.beginEditBlock();
    if (cursor.block().text().startsWith(prefix)) {
        line.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, prefix.size());
        line.removeSelectedText();
    } else {
        line.insertText(prefix);
    }
    line.endEditBlock();
}

void PlainMarkdownEditor::insertTable(int columns, int rows) {
    QString table;
    const auto row = [columns](const QString& cell) {
        QString line = QStringLiteral("|");
        for (int c = 0; c < columns; ++c)
            line += QLatin1Char(' ') + cell + QStringLiteral(" |");
        return line + QLatin1Char('\n');
    };
    // A blank header row and the "---" row come before the body, so `rows` counts body rows only.
    // With two columns the second line is "| --- | --- |".
    table += row(QStringLiteral("   "));
    table += row(QStringLiteral("---"));
    for (int r = 0; r < rows; ++r)
        table += row(QStringLiteral("   "));
    insertAt(textCursor().position(), table);
}

void PlainMarkdownEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (dropHandler_ && !isReadOnly() && event->mimeData()->hasUrls()) {
        // Copy leaves the files with the source of the drag. accept() keeps this action, where
        // acceptProposedAction() would put the proposed one back.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void PlainMarkdownEditor::dragMoveEvent(QDragMoveEvent* event) {
    // Qt asks again on each move, so the test of dragEnterEvent is repeated here.
    if (dropHandler_ && !isReadOnly() && event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void PlainMarkdownEditor::dropEvent(QDropEvent* event) {
    if (!dropHandler_ || isReadOnly() || !event->mimeData()->hasUrls()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    QList<scrivlet::DroppedFile> files;
    // URLs that are not local files are skipped. If none remain, the drop is still accepted but
    // the handler is not called and nothing is inserted.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(scrivlet::DroppedFile(url, contentTypeOf(url)));
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setFocus();
    // The drop point is fixed before the handler runs; insertAt clamps it, should the text be
    // shorter by then.
    const int position = cursorForPosition(event->position().toPoint()).position();
    if (files.isEmpty())
        return;
    const std::optional<QString> links = dropHandler_(files);
    if (links && !links->isEmpty())
        insertAt(position, *links);
}

void PlainMarkdownEditor::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    if (!linkHandler_ || !(event->modifiers() & Qt::ControlModifier))
        return;
    // The link under the click: "[text](destination)" or a bare web address.
    const QTextCursor at = cursorForPosition(event->position().toPoint());
    const QString line = at.block().text();
    const int column = at.positionInBlock();
    // Group 1 is the destination in the parentheses, which ends at a space or ")"; group 2 is a
    // bare address, which runs to the next white space.
    static const QRegularExpression pattern(QStringLiteral(R"(\[[^\]]*\]\(([^)\s]+)\)|(https?://\S+))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = pattern.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The column is a caret position between characters, so both edges count as hits: "[a](b)"
        // at the start of a line takes columns 0 to 6.
        if (column < match.capturedStart() || column > match.capturedEnd())
            continue;
        const QString destination = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        // The handler runs from the event loop, after this mouse event is done, so it may replace
        // the editor. With `this` as context the call is dropped if the editor is deleted first.
        QTimer::singleShot(0, this, [this, destination] { linkHandler_(destination); });
        return;
    }
}

}  // namespace orvel
