#pragma once

// Where the fenced code blocks on screen lie, for hosts that float a copy button
// over each: after text and selection changes (with the new tokens), scrolling and
// width changes (with the tokens of the last report, so scrolling never parses),
// the coordinator reports one CodeBlockSelection per placed block. A block whose
// markers show (the caret is in it) is left out. Main thread only.

#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Views/CodeBlockSelection.h"

#include <QList>

#include <functional>
#include <optional>
#include <utility>

namespace scrivlet {

class NativeTextView;
class NativeTextViewCoordinator;

class CodeBlockFeed {
public:
    std::function<void(const QList<CodeBlockSelection>&)> onCodeBlockSelectionChange;

    // Reports the placed code blocks to the callback (when set). A given parse
    // replaces the cached code-block tokens; without one the cache is used. The
    // blocks are looked for only while a callback is set.
    void report(NativeTextView& view, NativeTextViewCoordinator& coordinator, const MarkdownSnapshot* parse);

    const QList<std::pair<qsizetype, MarkdownToken>>& cachedCodeBlockTokens();

    // Whether `range` overlaps a link or image by a positive length.
    static bool rangeTouchesLink(TextRange range, const QList<MarkdownToken>& tokens);

private:
    QList<std::pair<qsizetype, MarkdownToken>> cached_;
    // The parse the cache is still to be made from.
    std::optional<MarkdownSnapshot> pending_;
};

}  // namespace scrivlet
