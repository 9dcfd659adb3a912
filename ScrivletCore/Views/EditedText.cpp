#include "ScrivletCore/Views/EditedText.h"

#include <algorithm>
#include <utility>

namespace scrivlet {

namespace {

// Each replayed edit moves the text after it, so a few are worth it, never a long
// run (the earlier text is then dropped: the next edit of a held text copies).
constexpr size_t replayedEditsAtMost = 8;

}  // namespace

void EditedText::assign(QString text) {
    text_ = std::move(text);
    spare_ = QString();
    since_.clear();
    sinceUnits_ = 0;
    prepared_ = false;
}

bool EditedText::spareWorthReplaying() const {
    // isDetached(): the buffer is this object's alone (a null one never is).
    return spare_.isDetached() && since_.size() < replayedEditsAtMost && sinceUnits_ <= text_.size() / 4;
}

void EditedText::append(std::vector<Edit>& edits, Edit edit) {
    if (!edits.empty()) {
        Edit& last = edits.back();
        const qsizetype insertedEnd = last.location + last.inserted.size();
        const qsizetype editEnd = edit.location + edit.removed;
        if (edit.location <= insertedEnd && editEnd >= last.location) {
            // One edit of the union of both spans, in the text before `last`: what
            // `last` inserted around the new edit is kept, and the units after both
            // lie as far past their end there as they did.
            const qsizetype start = std::min(last.location, edit.location);
            const qsizetype end = std::max(insertedEnd, editEnd);  // in the text after `last`
            QString inserted = last.inserted.left(std::max<qsizetype>(0, edit.location - last.location));
            inserted += edit.inserted;
            if (editEnd < insertedEnd)
                inserted += QStringView(last.inserted).mid(editEnd - last.location);
            last.removed = end - last.inserted.size() + last.removed - start;
            last.location = start;
            last.inserted = std::move(inserted);
            return;
        }
    }
    edits.push_back(std::move(edit));
}

void EditedText::apply(QString& text, const Edit& edit) {
    if (edit.removed != edit.inserted.size())
        moved_ += quint64(text.size() - edit.location - edit.removed);
    text.replace(edit.location, edit.removed, edit.inserted);
}

void EditedText::prepareForNextKey() {
    if (prepared_ || since_.empty() || !spareWorthReplaying())
        return;
    const Edit& last = since_.back();
    const qsizetype at = last.location + last.inserted.size();
    // The key expected next, made ahead in the spare, and the edit taking it back
    // (the one edit from the spare to the text): typing on gets a unit of room,
    // taking keys back has the unit before the caret gone. The key's own edit then
    // joins that one into a replacement of as many units as it puts.
    const bool deleting = last.inserted.isEmpty() && last.removed > 0 && at > 0;
    Edit ahead{at, 0, QString(1, QChar::Null)};
    Edit back{at, 1, QString()};
    if (deleting) {
        ahead = Edit{at - 1, 1, QString()};
        back = Edit{at - 1, 0, text_.mid(at - 1, 1)};
    }
    std::vector<Edit> replayed = std::move(since_);
    append(replayed, std::move(ahead));
    for (const Edit& e : replayed)
        apply(spare_, e);
    since_.clear();
    since_.push_back(std::move(back));
    sinceUnits_ = 1;
    prepared_ = true;
}

void EditedText::replace(qsizetype location, qsizetype removed, const QString& inserted) {
    const Edit edit{location, removed, inserted};
    // The key the spare was made ready for replays into it (moving nothing) even
    // when the text could be edited where it is.
    const bool expected = std::exchange(prepared_, false) && edit.location <= since_.back().location &&
                          edit.location + edit.removed >= since_.back().location;
    if (text_.isDetached() && !expected) {
        apply(text_, edit);
    } else if (spareWorthReplaying()) {
        std::vector<Edit> replayed = std::move(since_);
        append(replayed, edit);
        for (const Edit& e : replayed)
            apply(spare_, e);
        std::swap(text_, spare_);
        since_.clear();
        sinceUnits_ = 0;
    } else {
        spare_ = text_;
        apply(text_, edit);  // copies: the holders keep the text they have
        ++copies_;
        since_.clear();
        sinceUnits_ = 0;
    }
    if (spare_.isNull())
        return;
    append(since_, edit);
    sinceUnits_ += removed + inserted.size();
    if (since_.size() > replayedEditsAtMost || sinceUnits_ > text_.size() / 4) {
        spare_ = QString();
        since_.clear();
        sinceUnits_ = 0;
    }
}

}  // namespace scrivlet
