#pragma once

// The formatting commands, checklist commands and typing rules as pure text
// functions: each takes the text and a selection and returns the edit to apply
// (replace `range` with `replacement`, then select `selection`). Positions are
// UTF-16 offsets. Safe on any thread, except the typing rules, which act on a text
// view on the main thread.

#include "ScrivletCore/Document/MarkdownTextView.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QString>

#include <optional>

namespace scrivlet {

struct MarkdownFormattingEdit {
    TextRange range;
    QString replacement;
    TextRange selection;  // in the text after the replacement

    friend bool operator==(const MarkdownFormattingEdit&, const MarkdownFormattingEdit&) = default;
};

namespace MarkdownFormatting {

enum class InlineStyle { bold, italic, strikethrough, code };
enum class BlockStyle { body, title, heading, subheading, bullet, numbered, task, quote };
enum class ChecklistAction { toggleChecked, checkAll, uncheckAll, moveCheckedToBottom, deleteChecked };

QString rawValue(InlineStyle style);
std::optional<InlineStyle> inlineStyleFromRawValue(QStringView raw);
QString marker(InlineStyle style);
QString rawValue(BlockStyle style);
std::optional<BlockStyle> blockStyleFromRawValue(QStringView raw);

struct LinePrefix {
    QString indent;            // leading spaces and tabs
    qsizetype prefixLength = 0;  // the block marker with its blanks, 0 for none
    BlockStyle style = BlockStyle::body;
};

// --- Formatting edits ---
LinePrefix linePrefix(QStringView line);
std::optional<TextRange> wordRange(QStringView text, qsizetype location);
MarkdownFormattingEdit toggle(InlineStyle style, QStringView text, TextRange selection);
BlockStyle blockStyle(qsizetype location, QStringView text);
MarkdownFormattingEdit setBlock(BlockStyle style, QStringView text, TextRange selection);
MarkdownFormattingEdit indent(bool deeper, QStringView text, TextRange selection);
MarkdownFormattingEdit insertTable(int columns, int rows, QStringView text, TextRange selection);

// --- Checklists ---
struct TaskLineInfo {
    int indent = 0;  // a tab counts 4, a space 1
    bool checked = false;
    TextRange box;   // "[ ]" within the line
};
std::optional<TaskLineInfo> taskLineInfo(QStringView line);
// Nothing when the action needs a checklist and there is none at the selection.
std::optional<MarkdownFormattingEdit> checklist(ChecklistAction action, QStringView text, TextRange selection);
// Nothing when the line at `location` is not a task line.
std::optional<MarkdownFormattingEdit> toggleCheckbox(qsizetype location, QStringView text, bool moveCheckedToBottom);
struct ChecklistProgress {
    int done = 0;
    int total = 0;
    friend bool operator==(const ChecklistProgress&, const ChecklistProgress&) = default;
};
// Counts task lines; LF, CR LF and CR all end lines.
ChecklistProgress checklistProgress(QStringView text);

// --- Typing rules (main thread; they edit `view` themselves) ---
// True lets the view apply the typed change; false means a rule made its own edit.
bool handleReturn(MarkdownTextView& view, TextRange edited, const std::optional<QString>& replacement,
                  const std::optional<QList<MarkdownToken>>& codeTokens);
// True when it moved typed text off a display formula's line (refuse the change).
bool breakAfterBlockToken(MarkdownTextView& view, TextRange edited, const std::optional<QString>& replacement,
                          const QList<MarkdownToken>& blockLatexTokens);
QString prefixPastedLines(const QString& pasted, qsizetype location, QStringView text);
// List lines pasted at the end of an empty list item take the item's place: the
// first pasted marker stands for the item's, and every pasted line keeps its
// place among the others, at the item's indentation. Nothing when `selection`
// is not an empty caret at the end of an item that holds nothing, or the
// pasted text does not begin with a list item.
std::optional<MarkdownFormattingEdit> pasteOntoEmptyItem(const QString& pasted, TextRange selection, QStringView text);
int indentLevel(QStringView leadingWhitespace);

}  // namespace MarkdownFormatting

}  // namespace scrivlet
