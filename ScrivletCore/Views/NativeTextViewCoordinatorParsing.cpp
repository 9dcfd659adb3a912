// The parse cache. The view's text has one parse, kept in step with the edits the
// view reports (TextViewSnapshot joins them and reparses the blocks they reached),
// so the questions one edit asks (before it, on its selection change, after it)
// cost one parse of what the edit touched. Any other text gets a parse of its own
// from the tokenizer, kept until another text is asked about. A parse is asked
// about the blocks around a place: what a keystroke or a caret move needs costs
// what lies there, not the text; the list of every token is made on first use, for
// work on the whole text, never for a keystroke. The fence count takes the same two
// roads: counted around the edits for the view's text, afresh for any other.

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"

namespace scrivlet {

const NativeTextViewCoordinator::ParsedDocument& NativeTextViewCoordinator::parsedDocument(const QString& text) {
    NativeTextView* view = textView_;
    storageEdits_.attach(view);
    if (view) {
        const QString present = view->string();
        if (present.size() == text.size() && (present.constData() == text.constData() || present == text)) {
            const MarkdownSnapshot& snapshot = viewSnapshot_.current();
            if (!viewParse_ || viewParse_->snapshot.index() != snapshot.index())
                viewParse_ = ParsedDocument{snapshot};
            return *viewParse_;
        }
    }
    if (!otherParse_ || !text::sameText(otherParse_->snapshot.text(), text)) {
        ++otherParses_;
        otherParse_ = ParsedDocument{MarkdownTokenizer::snapshot(text)};
    }
    return *otherParse_;
}

QList<MarkdownToken> NativeTextViewCoordinator::ParsedDocument::tokensNear(
    TextRange range, std::initializer_list<MarkdownTokenKind> kinds) const {
    return snapshot.tokensMeeting({range}, kinds).tokens;
}

std::optional<MarkdownToken> NativeTextViewCoordinator::ParsedDocument::token(qsizetype index) const {
    return snapshot.token(index);
}

QList<Block> NativeTextViewCoordinator::ParsedDocument::blocksAt(qsizetype position) const {
    QList<Block> blocks;
    if (position < 0)
        return blocks;
    for (const Block& block : snapshot.blocksMeeting({{position, 0}})) {
        if (block.range.location <= position && position <= block.range.end())
            blocks.append(block);
    }
    return blocks;
}

int NativeTextViewCoordinator::fenceCount(const QString& text) {
    NativeTextView* view = textView_;
    if (view && view->string().constData() == text.constData() && view->string().size() == text.size())
        return viewSnapshot_.fenceCount();
    return MarkdownTokenizer::fenceCount(text, 0, text.size(), true);
}

}  // namespace scrivlet
