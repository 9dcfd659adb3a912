#pragma once

// Splits a Markdown text into a gap-free sequence of top-level blocks. Callable
// from any thread: `scan` keeps the last text and its blocks in a process-wide,
// mutex-guarded cache and, for the next text, rescans only the blocks an edit can
// have changed (always with the blocks a full scan gives; see BlockScan.h).

#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>

namespace scrivlet {

enum class BlockKind { paragraph, heading, blockquote, list, fencedCode, blockLatex, table, thematicBreak, blank, frontmatter };

struct Block {
    BlockKind kind = BlockKind::paragraph;
    TextRange range;
    friend bool operator==(const Block&, const Block&) = default;
};

namespace MarkdownBlockScanner {

// The blocks of `text`, tiling it from 0 to its length; [] for an empty text.
QList<Block> scan(const QString& text);

// The full scan of one text, without the cache; frontmatter only when enabled.
QList<Block> scanLines(QStringView text, bool detectFrontmatter);

// Line tests over one raw line (terminator included).
bool isThematicBreakLine(QStringView line);
bool isHeadingLine(QStringView line);
bool isBlockquoteLine(QStringView line);
bool isListItemLine(QStringView line);
bool isTableRowLine(QStringView line);
bool isTableSeparatorLine(QStringView line);
// Whether a header line and the line after it begin a table: a row, then a
// delimiter row of as many cells.
bool opensTable(QStringView header, QStringView separator);

// Columns of a line's leading blanks, a tab reaching the next multiple of four.
qsizetype indentColumns(QStringView line);
// The column where a list item line's content starts: after its marker and the
// blanks after it (one column when there are none, more than four, or no content).
qsizetype listContentColumn(QStringView line);
// `line` without the leading blanks that fill its first `columns` columns.
QStringView withoutColumns(QStringView line, qsizetype columns);

// The content columns of a list's open items, the deepest last, as its lines
// are read in order: an item line closes the items its indentation does not
// reach and opens its own; a line after a blank line goes on the deepest item
// whose content it reaches, closing those deeper.
class OpenListItems {
public:
    explicit OpenListItems(QStringView itemLine) { item(itemLine); }
    void item(QStringView itemLine);
    // After a blank line: false, and nothing closed, when `indent` reaches no open item.
    bool reach(qsizetype indent);
    // Where the deepest open item's content starts.
    qsizetype column() const { return columns_.back(); }
    // Where the outermost open item's content starts.
    qsizetype outermost() const { return columns_.front(); }
    qsizetype depth() const { return columns_.size(); }

private:
    QList<qsizetype> columns_;
};

// The fenced blocks inside a list block's text (its items' content), each from its
// opening line's start to the end of its closing line, or of the item's last line
// when it stays open; positions within `list`.
QList<TextRange> fencesInList(QStringView list);

// True when three backticks, three tildes or "$$" lie wholly inside [start - 3, end + 3).
bool editTouchesFenceOrMath(QStringView units, qsizetype start, qsizetype end);

}  // namespace MarkdownBlockScanner

}  // namespace scrivlet
