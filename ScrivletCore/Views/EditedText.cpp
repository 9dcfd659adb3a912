#include "ScrivletCore/Views/EditedText.h"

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
}

bool EditedText::spareWorthReplaying() const {
    // isDetached(): the buffer is this object's alone (a null one never is).
    return spare_.isDetached() && since_.size() < replayedEditsAtMost && sinceUnits_ <= text_.size() / 4;
}

void EditedText::append(std::vector<Edit>& edits, Edit edit) {
    if (!edits.empty()) {
        Edit& last = edits.back();
        const qsizetype insertedEnd = last.location + last.inserted.size();
        if (edit.location >= last.location && edit.location <= insertedEnd &&
            edit.location + edit.removed >= insertedEnd) {
            last.removed += edit.location + edit.removed - insertedEnd;
            last.inserted.truncate(edit.location - last.location);
            last.inserted += edit.inserted;
            return;
        }
    }
    edits.push_back(std::move(edit));
}

void EditedText::replace(qsizetype location, qsizetype removed, const QString& inserted) {
    const Edit edit{location, removed, inserted};
    if (text_.isDetached()) {
        text_.replace(location, removed, inserted);
    } else if (spareWorthReplaying()) {
        std::vector<Edit> replayed = std::move(since_);
        append(replayed, edit);
        for (const Edit& e : replayed)
            spare_.replace(e.location, e.removed, e.inserted);
        std::swap(text_, spare_);
        since_.clear();
        sinceUnits_ = 0;
    } else {
        spare_ = text_;
        text_.replace(location, removed, inserted);  // copies: the holders keep the text they have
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
