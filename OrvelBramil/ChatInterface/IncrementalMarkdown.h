#pragma once

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"

#include <QList>
#include <QString>

namespace orvel::ChatMarkdown {

// The blocks of a text that grows at its end (a reply as it streams), at a
// cost that follows what was added, not the whole text: the blocks before
// the last stable cut are kept and only the text after it is parsed again.
//
// A stable cut is the start of a complete line that follows a blank line,
// lies outside any code fence, and starts a block that no earlier block can
// take in: not indented (no continuation, no indented code), not a list item
// (which could join the list above) and not a fence line (which could close a
// fence a list item above left open). Nothing before such a cut can
// change however the text goes on, so the blocks before it parse the same on
// their own as within the whole text, and so do the lines after it: each
// piece is parsed as at its place in the whole text (md4c reads a few lines
// by their byte offset, see parsePiece). Each cut is also checked: the two
// sides must parse alone to exactly the blocks they make together (the
// parser may see a fence or a continuation the line scan did not), or the
// cut is not taken. A link reference definition ("[id]: url") reaches links
// anywhere in the text, so a text that may hold one is parsed whole.
//
// Any other change (an edit inside the kept text, another style) starts over.
// Main thread; one per view.
class IncrementalMarkdown {
public:
    // The blocks of `text` followed by `closing` (markup that closes what is
    // still open at the end, which only the last blocks can hold); the same as
    // parseBlocks(text + closing, style).
    const QList<Block>& parse(const QString& text, const QString& closing, const Style& style);

    // How many leading blocks of the last result were carried over, untouched,
    // from the result before it.
    qsizetype carriedBlocks() const { return carried_; }
    // The offset of the last stable cut (for tests).
    qsizetype stableLength() const { return stableEnd_; }

private:
    void restart();
    // Reads the complete lines from scanned_ on, moving the stable cut.
    qsizetype scanForCut(const QString& text);

    QString text_;
    Style style_;
    bool hasStyle_ = false;
    QList<Block> stableBlocks_;  // the blocks of text_[0, stableEnd_)
    qsizetype stableEnd_ = 0;
    qsizetype stableBytes_ = 0;  // the UTF-8 length of text_[0, stableEnd_)
    // Line scanner state at scanned_ (a line start).
    qsizetype scanned_ = 0;
    qsizetype candidate_ = 0;  // the latest cut the scan found, not tried yet
    bool previousBlank_ = false;
    bool labelOpen_ = false;  // a "[" since the last blank line
    QChar fenceChar_;
    qsizetype fenceLength_ = 0;  // 0: outside a fence
    bool wholeText_ = false;     // a line may define a link: no cuts
    QList<Block> result_;
    qsizetype carried_ = 0;
};

}  // namespace orvel::ChatMarkdown
