/*
 * Edits only pile up in pending_; current() takes them as one, parses once, and brings the fence
 * count and the rescanned range up to date together with the snapshot. fenceCount() and
 * rescannedSinceMark() go through current() first, so what they answer belongs to the view's
 * present text.
 */
#include "ScrivletCore/Views/TextViewSnapshot.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <algorithm>

namespace scrivlet {

TextViewSnapshot::TextViewSnapshot(QObject* parent)
    : QObject(parent), parser_([](const MarkdownSnapshot& previous, const QString& text, std::optional<TextEdit> edit) {
          // Through the tokenizer's last result, so that its text-taking queries
          // answer for this text too.
          return edit ? MarkdownTokenizer::snapshot(previous, text, *edit) : MarkdownTokenizer::snapshot(text);
      }) {}

void TextViewSnapshot::attach(NativeTextView* view) {
    if (view == view_.data())
        return;
    // Without this, edits of the former view would still land in pending_. The emptied snapshot
    // makes the next current() parse from nothing.
    disconnect(connection_);
    view_ = view;
    snapshot_.reset();
    pending_.reset();
    if (view)
        connection_ = connect(view, &NativeTextView::charactersEdited, this, &TextViewSnapshot::edited);
}

// Example, as location, old length, new length: in 10 units, {2, 1, 3} and then {8, 2, 0} give a
// length of 12 between and 10 after, prefix 2 and suffix min(7, 2) = 2, so the joined edit is {2,
// 6, 6}.
TextEdit TextViewSnapshot::joined(TextEdit first, TextEdit second, qsizetype lengthBefore) {
    // The units both edits left alone at either end stay outside the joined one.
    const qsizetype between = lengthBefore - first.oldLength + first.newLength;
    const qsizetype prefix = std::min(first.location, second.location);
    const qsizetype suffix = std::min(lengthBefore - first.location - first.oldLength,
                                      between - second.location - second.oldLength);
    const qsizetype after = between - second.oldLength + second.newLength;
    return {prefix, lengthBefore - prefix - suffix, after - prefix - suffix};
}

void TextViewSnapshot::edited(TextEdit edit) {
    if (!snapshot_)
        return;  // the first request builds from the text as it then is
    const qsizetype before = pending_ ? pendingLength_ : snapshot_->text().size();
    // The joined edit is measured against the snapshot's text, hence that length here and not the
    // running pendingLength_.
    pending_ = pending_ ? joined(*pending_, edit, snapshot_->text().size()) : edit;
    pendingLength_ = before - edit.oldLength + edit.newLength;
}

const MarkdownSnapshot& TextViewSnapshot::current() {
    const QString text = view_ ? view_->string() : QString();
    if (!snapshot_) {
        ++parseCount_;
        snapshot_ = parser_(MarkdownSnapshot(), text, std::nullopt);
        rescanned_ = TextRange{0, text.size()};
        fences_ = MarkdownTokenizer::fenceCount(text, 0, text.size(), true);
        return *snapshot_;
    }
    if (!pending_) {
        // An edit the view did not report (none should): the texts tell.
        if (snapshot_->text().size() == text.size() &&
            (snapshot_->text().constData() == text.constData() || snapshot_->text() == text))
            return *snapshot_;
    }
    std::optional<TextEdit> edit = std::exchange(pending_, std::nullopt);
    // A length that does not fit means some change went unreported; the parser then gets no edit
    // and compares the texts.
    if (edit && pendingLength_ != text.size())
        edit.reset();
    ++parseCount_;
    const QString before = snapshot_->text();
    snapshot_ = parser_(*snapshot_, text, edit);
    fences_ = edit ? fences_ + MarkdownTokenizer::fenceCountChange(before, text, *edit)
                   : MarkdownTokenizer::fenceCount(text, 0, text.size(), true);
    const TextRange fresh = snapshot_->retokenizedRange();
    if (!rescanned_) {
        rescanned_ = fresh;
    } else if (edit) {
        // The earlier range holds positions of the previous text, so it is carried over this edit
        // before being widened to take in the fresh one.
        const qsizetype start = std::min(text::carried(rescanned_->location, *edit, false), fresh.location);
        const qsizetype end = std::max(text::carried(rescanned_->end(), *edit, true), fresh.end());
        rescanned_ = TextRange{start, end - start};
    } else {
        rescanned_ = TextRange{0, text.size()};  // where the earlier range went is not known
    }
    return *snapshot_;
}

int TextViewSnapshot::fenceCount() {
    current();
    return fences_;
}

// Edits still pending at this moment are parsed later, so they count as made after the mark.
void TextViewSnapshot::mark() { rescanned_.reset(); }

std::optional<TextRange> TextViewSnapshot::rescannedSinceMark() {
    current();
    return rescanned_;
}

}  // namespace scrivlet
