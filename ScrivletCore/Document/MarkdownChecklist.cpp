/*
 * Finds and edits Markdown task lines such as "- [ ] milk". Everything rests on taskLineInfo,
 * which locates a line's box. Edits over several lines split a range of whole lines, rewrite or
 * reorder them and join them again. Moving and deleting work on the checklist around a position,
 * found by taskBlockRange and grouped by taskItems so that nested lines stay with their parent.
 * The given text is not changed: the result is an edit holding a range, its replacement and the
 * selection to set afterwards.
 */
#include "ScrivletCore/Document/FormattingLines.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <QRegularExpression>

namespace scrivlet::MarkdownFormatting {

namespace {

// Group 1 is the indentation and group 4 the state character, the two parts taskLineInfo reads.
// With Unicode properties on, \d also matches digits beyond ASCII. Nothing is asked of what
// follows the bracket, so "- [x]done" matches too.
const QRegularExpression& taskPattern() {
    static const QRegularExpression pattern(QStringLiteral("^([ \\t]*)([-*+]|\\d{1,9}[.)])([ \\t]+)\\[([ xX])\\]"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QStringView stripBreaks(QStringView line) {
    qsizetype b = 0;
    qsizetype e = line.size();
    while (b < e && (line[b] == u'\n' || line[b] == u'\r'))
        ++b;
    while (e > b && (line[e - 1] == u'\n' || line[e - 1] == u'\r'))
        --e;
    return line.mid(b, e - b);
}

bool isTaskLine(QStringView line) { return taskLineInfo(line).has_value(); }

// Whether a line (without terminators) joins a checklist block.
bool joinsBlock(QStringView line) {
    if (isTaskLine(line))
        return true;
    if (text::trimmed(line).isEmpty())
        return false;
    // A line that is no task joins when indented by two spaces or a tab, as further text of an
    // item; one space is not enough.
    return line.startsWith(u"  ") || line.startsWith(u'\t');
}

QStringView lineAt(QStringView text, TextRange r) { return stripBreaks(text.mid(r.location, r.length)); }

// Grows from the line at `location` upwards, then downwards, for as long as lines join, so a blank
// line or unindented plain text ends the block. `location` is clamped to the text; the result is
// nullopt when its own line does not join.
std::optional<TextRange> taskBlockRange(QStringView text, qsizetype location) {
    const qsizetype at = qBound<qsizetype>(0, location, text.size());
    const TextRange first = text::lineRange(text, {at, 0});
    if (!joinsBlock(lineAt(text, first)))
        return std::nullopt;
    qsizetype start = first.location;
    while (start > 0) {
        const TextRange previous = text::lineRange(text, {start - 1, 0});
        if (!joinsBlock(lineAt(text, previous)))
            break;
        start = previous.location;
    }
    qsizetype end = first.end();
    while (end < text.size()) {
        const TextRange next = text::lineRange(text, {end, 0});
        // An empty range would leave `end` where it is, and the loop would not finish.
        if (next.length == 0 || !joinsBlock(lineAt(text, next)))
            break;
        end = next.end();
    }
    return TextRange{start, end - start};
}

// `checked` comes from the first line alone, whatever the state of tasks nested below it.
struct Item {
    QStringList lines;
    bool checked = false;
};

// The first task line sets the base indentation: a task at or left of it opens an item, and other
// lines go to the item before them. "- [x] a", "  - [ ] b", "- [ ] c" give a checked item of two
// lines and an unchecked item of one.
QList<Item> taskItems(const QStringList& lines) {
    QList<Item> items;
    std::optional<int> base;
    for (const QString& line : lines) {
        const auto info = taskLineInfo(line);
        if (info && !base)
            base = info->indent;
        if (info && info->indent <= *base) {
            items.append({{line}, info->checked});
        } else if (!items.isEmpty()) {
            items.back().lines.append(line);
        } else {
            // Indented text ahead of the first task has no item to join, so it starts an unchecked
            // one and is kept when checked items are deleted.
            items.append({{line}, false});
        }
    }
    return items;
}

QStringList flatten(const QList<Item>& items) {
    QStringList out;
    for (const Item& item : items)
        out.append(item.lines);
    return out;
}

// Both groups keep their inner order, and nested tasks are not sorted among themselves.
QStringList checkedItemsToBottom(const QStringList& lines) {
    QList<Item> unchecked;
    QList<Item> checked;
    for (const Item& item : taskItems(lines))
        (item.checked ? checked : unchecked).append(item);
    return flatten(unchecked + checked);
}

// `info` must come from this same line. The old and the new box are both three characters long, so
// the line keeps its length and later positions stay valid.
QString withBox(const QString& line, const TaskLineInfo& info, bool checked) {
    QString out = line;
    out.replace(info.box.location, info.box.length, checked ? QStringLiteral("[x]") : QStringLiteral("[ ]"));
    return out;
}

}  // namespace

std::optional<TaskLineInfo> taskLineInfo(QStringView line) {
    const QRegularExpressionMatch m = taskPattern().match(line);
    if (!m.hasMatch())
        return std::nullopt;
    TaskLineInfo info;
    for (QChar c : m.capturedView(1))
        info.indent += c == u'\t' ? 4 : 1;
    info.checked = m.capturedView(4) != u" ";
    // Group 4 is the character between the brackets, so the box starts one before it: in "- [x] a"
    // the group is at 3 and the box is {2, 3}.
    info.box = {m.capturedStart(4) - 1, 3};
    return info;
}

std::optional<MarkdownFormattingEdit> checklist(ChecklistAction action, QStringView text, TextRange selection) {
    if (action == ChecklistAction::toggleChecked) {
        const TextRange r = text::lineRange(text, selection);
        formatting_lines::Lines lines = formatting_lines::split(text.mid(r.location, r.length));
        bool anyTask = false;
        bool allChecked = true;
        for (const QString& line : lines.lines) {
            if (const auto info = taskLineInfo(line)) {
                anyTask = true;
                allChecked = allChecked && info->checked;
            }
        }
        if (!anyTask)
            return setBlock(BlockStyle::task, text, selection);
        // A mixed selection becomes fully checked; boxes are cleared only when all of them were
        // checked. The selection can be returned as it was because no line changes length.
        for (QString& line : lines.lines) {
            if (const auto info = taskLineInfo(line))
                line = withBox(line, *info, !allChecked);
        }
        return MarkdownFormattingEdit{r, lines.joined(), selection};
    }
    const auto block = taskBlockRange(text, selection.location);
    if (!block)
        return std::nullopt;
    formatting_lines::Lines lines = formatting_lines::split(text.mid(block->location, block->length));
    switch (action) {
    case ChecklistAction::checkAll:
    case ChecklistAction::uncheckAll:
        for (QString& line : lines.lines) {
            if (const auto info = taskLineInfo(line))
                line = withBox(line, *info, action == ChecklistAction::checkAll);
        }
        break;
    case ChecklistAction::moveCheckedToBottom:
        lines.lines = checkedItemsToBottom(lines.lines);
        break;
    case ChecklistAction::deleteChecked: {
        QList<Item> kept;
        for (const Item& item : taskItems(lines.lines)) {
            if (!item.checked)
                kept.append(item);
        }
        lines.lines = flatten(kept);
        break;
    }
    case ChecklistAction::toggleChecked:
        break;
    }
    const QString replacement = lines.joined();
    const QStringView before = text.mid(block->location, block->length);
    // Moving or deleting lines shifts the text under the caret, so its offset within the block is
    // carried over to the replacement, then capped at the replacement's end.
    const qsizetype caret =
        selection.location <= block->location
            ? selection.location
            : block->location + formatting_lines::carriedCaret(before, replacement, selection.location - block->location);
    return MarkdownFormattingEdit{*block, replacement, {qMin(caret, block->location + replacement.size()), 0}};
}

std::optional<MarkdownFormattingEdit> toggleCheckbox(qsizetype location, QStringView text, bool moveCheckedToBottom) {
    const qsizetype at = qBound<qsizetype>(0, location, text.size());
    const TextRange r = text::lineRange(text, {at, 0});
    // lineAt drops leading breaks as well, so `lineStart` has to skip them to remain the position
    // of `line` in the text.
    qsizetype lineStart = r.location;
    while (lineStart < r.end() && (text[lineStart] == u'\n' || text[lineStart] == u'\r'))
        ++lineStart;
    const QStringView line = lineAt(text, r);
    const auto info = taskLineInfo(line);
    if (!info)
        return std::nullopt;
    const QString newLine = withBox(line.toString(), *info, !info->checked);
    // Only checking a box moves its item; unchecking falls through to the one-line edit below and
    // leaves the order alone.
    if (moveCheckedToBottom && !info->checked) {
        if (const auto block = taskBlockRange(text, at)) {
            formatting_lines::Lines lines = formatting_lines::split(text.mid(block->location, block->length));
            // The newlines between the block's start and this line give its index among the split
            // lines: two of them mean index 2, the third line.
            const qsizetype index = text.mid(block->location, lineStart - block->location).count(u'\n');
            if (index < 0 || index >= lines.lines.size())
                return std::nullopt;
            lines.lines[index] = newLine;
            lines.lines = checkedItemsToBottom(lines.lines);
            return MarkdownFormattingEdit{*block, lines.joined(), {block->location, 0}};
        }
    }
    // The range leaves out the line's terminator, which therefore stays untouched.
    return MarkdownFormattingEdit{{lineStart, line.size()}, newLine, {lineStart, 0}};
}

// Nested tasks count one by one here, unlike in taskItems, where they are part of their parent.
ChecklistProgress checklistProgress(QStringView text) {
    ChecklistProgress progress;
    for (const TextRange& r : text::lines(text)) {
        if (const auto info = taskLineInfo(text::withoutTerminator(text.mid(r.location, r.length)))) {
            ++progress.total;
            if (info->checked)
                ++progress.done;
        }
    }
    return progress;
}

}  // namespace scrivlet::MarkdownFormatting
