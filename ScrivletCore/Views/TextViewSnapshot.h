#pragma once

// The Markdown snapshot of one text view's text, kept in step with the edits the
// view reports: the edits since the snapshot was last asked for are joined into
// one and handed to MarkdownSnapshot::edited, so a keystroke costs the blocks
// around it, never the length of the text. Also says which text the edits since a
// mark have scanned again (where blocks may have changed kind or extent). Main
// thread only.

#include "ScrivletCore/Document/MarkdownSnapshot.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace scrivlet {

class NativeTextView;

class TextViewSnapshot final : public QObject {
    Q_OBJECT
public:
    // Makes the snapshot of `text` from `previous`, by `edit` when one is known
    // (else by comparing the texts).
    using Parser =
        std::function<MarkdownSnapshot(const MarkdownSnapshot& previous, const QString& text, std::optional<TextEdit> edit)>;

    explicit TextViewSnapshot(QObject* parent = nullptr);

    // Follows `view` from now on (null: nothing); the same view again changes nothing.
    void attach(NativeTextView* view);
    NativeTextView* view() const { return view_; }

    // The snapshot of the view's present text (of the empty text without a view).
    const MarkdownSnapshot& current();

    // Replaces the parser (tests and benchmarks count and time its calls).
    void setParser(Parser parser) { parser_ = std::move(parser); }
    // Number of snapshots made for new text so far.
    quint64 parseCount() const { return parseCount_; }

    // Starts collecting what later parses scan again.
    void mark();
    // The text (of the present snapshot) that the parses since the mark scanned
    // again, carried over the edits after each; none when nothing was scanned.
    std::optional<TextRange> rescannedSinceMark();

    // Runs of three backticks in the view's present text (MarkdownTokenizer::
    // fenceCount of the whole text), counted again only where edits were.
    int fenceCount();

    // The edit joining `first` (of a text `lengthBefore` long) and `second` after it.
    static TextEdit joined(TextEdit first, TextEdit second, qsizetype lengthBefore);

private:
    void edited(TextEdit edit);

    QPointer<NativeTextView> view_;
    QMetaObject::Connection connection_;
    Parser parser_;
    quint64 parseCount_ = 0;
    std::optional<MarkdownSnapshot> snapshot_;
    // The edits since the snapshot, joined, and the length of the text after them.
    std::optional<TextEdit> pending_;
    qsizetype pendingLength_ = 0;
    std::optional<TextRange> rescanned_;
    int fences_ = 0;
};

}  // namespace scrivlet
