#pragma once

// The fence lines of a fenced code block, read as the common Markdown readers
// read them: an opening fence is a run of three or more backticks or tildes after
// at most three spaces, with its info string after the run (a backtick fence's
// info holds no backtick); the block closes at the first later line that is a run
// of the same character at least as long, after at most three spaces, with
// nothing but spaces and tabs after it. Positions are within the line given.

#include "ScrivletCore/Document/TextRange.h"

#include <QStringView>

#include <optional>

namespace scrivlet {

struct CodeFence {
    char16_t mark = u'`';  // '`' or '~'
    qsizetype indent = 0;  // spaces before the run
    qsizetype length = 0;  // of the run
    TextRange info;        // trimmed, within the line; empty when none

    // The first word of the info string, as the highlighter and the export name
    // the language; empty when there is no info.
    QStringView language(QStringView line) const;
};

namespace code_fence {

// The opening fence `line` (with or without its terminator) holds, if any.
std::optional<CodeFence> opening(QStringView line);
// Whether `line` closes a block that `fence` opened.
bool closes(QStringView line, const CodeFence& fence);
// The run of `line` that closes `fence` (from its first mark to its last), if it does.
std::optional<TextRange> closingRun(QStringView line, const CodeFence& fence);
// `line` (a body line of a block `fence` opened) without the spaces, at most
// the fence's indent, that lead it.
QStringView dedented(QStringView line, const CodeFence& fence);

// A fence in a list item may stand further in than three spaces. For the
// opening line of a block found so: its fence, with the leading spaces beyond
// three set aside (`base` of them; `indent` and `info` are within the whole
// line); the closing line may lead with as many more.
struct PlacedFence {
    CodeFence fence;
    qsizetype base = 0;
};
std::optional<PlacedFence> placedOpening(QStringView line);
// The closing run of `line` (within the whole line) for such a fence, if it closes it.
std::optional<TextRange> placedClosingRun(QStringView line, const PlacedFence& placed);

}  // namespace code_fence

}  // namespace scrivlet
