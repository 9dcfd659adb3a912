#pragma once

// The block scanner's line walk, resumable and self-accounting. Internal to the
// Markdown model: the public entry points are MarkdownBlockScanner and
// MarkdownSnapshot.
//
// Every block the walk gives says how much of the text decided it: `reach` is one
// past the last unit the walk looked at (a line's terminator, the unit after a
// lone CR, or one past the end of the text when it saw the text end there). A
// block whose reach is at or before an edit's start comes through the edit
// unchanged, and so does every block after it when the walk, started again at a
// block start before the edit, reaches a block start in the text after the edit
// that was a block start before it: from a block start on, the walk depends only
// on the text ahead (and on whether it may find frontmatter there, which only the
// text's start may). That is what makes an incremental scan agree with a full one.
//
// Searches that look for a closing line to the end of the text (block math's
// "$$", frontmatter's "---" or "...") and find none would put the reach at the
// end of the text, so that every edit anywhere after them rescans from them. They
// are kept out of `reach` and noted in `openSearches` instead: such a block stays
// valid after an edit as long as no line the edit touched would close the search.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include <QStringView>

#include <optional>
#include <vector>

namespace scrivlet::block_scan {

enum OpenSearch : quint8 {
    openLatex = 1,        // a closing line of block math: one containing "$$"
    openFrontmatter = 2,  // a closing line of frontmatter: one that trims to "---" or "..."
};

struct ScannedBlock {
    Block block;
    qsizetype reach = 0;
    quint8 openSearches = 0;
};

class Walk {
public:
    // Walks `text` from `start`, which must be a line start; frontmatter is looked
    // for only when `detectFrontmatter` is set (and only at the walk's start).
    Walk(QStringView text, qsizetype start, bool detectFrontmatter);

    // The next block, or none at the end of the text.
    std::optional<ScannedBlock> next();

private:
    struct Line {
        qsizetype start;
        qsizetype end;           // after the terminator
        qsizetype dependsUntil;  // reach of having read this line
    };

    // Whether line `i` exists, reading it if needed; `counts` makes seeing the
    // text end there part of the block's reach.
    bool hasLine(qsizetype i, bool counts);
    QStringView line(qsizetype i);       // counts toward the block's reach
    QStringView peekLine(qsizetype i);   // an open search's look: does not
    TextRange span(qsizetype first, qsizetype last) const;

    std::optional<qsizetype> frontmatterClose();
    bool opensTable(qsizetype i);
    std::optional<qsizetype> opensBlockLatex(qsizetype i);
    bool interruptsParagraph(qsizetype i);
    // The last line of the list whose first item line is `i`.
    qsizetype listEnd(qsizetype i);
    // The last line of the quote whose first line is `i`.
    qsizetype quoteEnd(qsizetype i);

    QStringView text_;
    qsizetype frontier_;       // where the first line not yet read starts
    std::vector<Line> lines_;  // lines from `base_` on, read so far
    qsizetype base_ = 0;
    qsizetype current_ = 0;    // index of the next block's first line
    qsizetype reach_ = 0;
    quint8 open_ = 0;
    bool frontmatter_;
};

// Whether a line of `text` holding a unit of [from, to] would close one of the
// searches in `openSearches` (the lines an edit touched, in the edited text).
bool touchedLinesClose(QStringView text, qsizetype from, qsizetype to, quint8 openSearches);

}  // namespace scrivlet::block_scan
