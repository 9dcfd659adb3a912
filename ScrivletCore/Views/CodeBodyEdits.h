#pragma once

// An edit inside the body of a fenced code block changes the look of the lines it
// touches and of the lines whose colours the highlighter now gives otherwise (a
// string of several lines opened, a comment begun); nothing else of the block, so
// a key in a long block restyles those lines, not the block.

#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/TextRange.h"
#include "ScrivletCore/Platform/MarkdownColor.h"

#include <QList>
#include <QString>

#include <optional>

namespace scrivlet {

class MarkdownTextStorage;
class SyntaxHighlighter;
struct AttributedText;
struct EditOfAnswer;

struct CodeBody {
    TextRange block;
    TextRange body;
    TextRange openingLine;   // its line break included
    TextRange closingLine;   // empty at the block's end while the fence is still open
    std::optional<QString> language;
};

// The code block whose body holds `selection` (not its closing fence's line), alone
// in the blocks of the selection's line.
std::optional<CodeBody> codeBodyAt(const MarkdownSnapshot& snapshot, const QString& text, TextRange selection);

// The block `before` after an edit that replaced `replaced` (of the text before it)
// with `scope` of `text`: when the edit stayed inside its body and left the block
// one block of the same fences and info word, with the caret in its body.
std::optional<CodeBody> codeBodyAfterEdit(const CodeBody& before, const MarkdownSnapshot& snapshot,
                                          const QString& text, TextRange replaced, TextRange scope, qsizetype caret);

// The lines of `code`'s body whose foreground in `storage` differs from the colours
// `highlighter` gives the body now (`plain` where it gives none), but for the
// parts in `pending` (still to be styled); ascending. `bodyText` is the body's
// text, cut from `text` once by the caller. `stored`, when known, names the
// highlighter's answer the body's colours were styled from and the edit made to
// its text since (in the body's offsets): the highlighter is told the edit, and
// only where the answer now differs from it is looked at. `answer`, when given,
// receives the answer now (what the body holds once those lines are styled).
QList<TextRange> recolouredLines(const MarkdownTextStorage& storage, const QString& text, const CodeBody& code,
                                 const QString& bodyText, const SyntaxHighlighter& highlighter,
                                 const MarkdownColor& plain, const QList<TextRange>& pending,
                                 const EditOfAnswer* stored = nullptr, std::optional<AttributedText>* answer = nullptr);

}  // namespace scrivlet
