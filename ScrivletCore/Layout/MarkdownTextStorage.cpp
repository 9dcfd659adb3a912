/*
 * Keeps the formatting of a text as a sorted list of runs, each entry holding only its start and a
 * shared handle to its attributes; a run ends where the next one starts, or at the text's length.
 * Starts from a gap index onwards are stored without a pending shift, so typing at one place need
 * not rewrite the entries behind it. Text changes come in through replaceCharacters, which moves
 * and splits runs and emits nothing. Formatting changes all pass through replaceRuns, which
 * splices in the new runs and announces only the stretch that differs, at once or when the
 * outermost editing bracket closes.
 */
#include "ScrivletCore/Layout/MarkdownTextStorage.h"

#include <algorithm>

namespace scrivlet {

namespace {

const SharedTextAttributes& emptyAttributes() {
    static const SharedTextAttributes empty = std::make_shared<const TextAttributes>();
    return empty;
}

// The pointer test settles the common case of a shared handle cheaply; otherwise the contents are
// compared. A null handle on just one side would be dereferenced, which is why entries hold the
// shared empty attributes instead of null.
bool sameAttributes(const SharedTextAttributes& a, const SharedTextAttributes& b) {
    return a == b || *a == *b;
}

// Cuts a range to the text: {-2, 5} in a text of 10 gives {0, 3}. A zero or negative length, or a
// start past the end, gives an empty range.
TextRange clipped(TextRange range, qsizetype length) {
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.length > 0 ? range.location + range.length : start, start, length);
    return {start, end - start};
}

}  // namespace

MarkdownTextStorage::MarkdownTextStorage(QObject* parent) : QObject(parent) {}

// Entries before the gap hold true positions, those from it on still lack shift_. Stored starts 0,
// 4, 9 with the gap at 1 and a shift of 2 mean 0, 6, 11; moving the gap to 2 writes 6 into the
// second entry. Only entries between the old and new gap are touched, so edits close together stay
// cheap. Code that reads or writes a stored start directly must first move the gap past that
// entry.
void MarkdownTextStorage::moveGap(qsizetype index) {
    index = std::clamp<qsizetype>(index, 0, qsizetype(entries_.size()));
    if (shift_ != 0) {
        for (qsizetype i = index; i < gap_; ++i)
            entries_[size_t(i)].start -= shift_;
        for (qsizetype i = gap_; i < index; ++i)
            entries_[size_t(i)].start += shift_;
    }
    gap_ = index;
    // With no entry left behind the gap nothing is owed, so the shift can be dropped.
    if (size_t(gap_) == entries_.size())
        shift_ = 0;
}

qsizetype MarkdownTextStorage::entryIndex(qsizetype location) const {
    // The last entry starting at or before `location`.
    qsizetype low = 0;
    qsizetype high = qsizetype(entries_.size());
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (startOf(middle) <= location)
            low = middle + 1;
        else
            high = middle;
    }
    // low is now the first entry starting after the location, so the one before it holds the
    // location. The result is -1 for an empty list.
    return low - 1;
}

// Makes a run start exactly at the location and returns its index. At or past the end it returns
// the entry count, which serves as an end bound for erasing.
qsizetype MarkdownTextStorage::splitAt(qsizetype location) {
    if (location >= length_)
        return qsizetype(entries_.size());
    const qsizetype i = entryIndex(location);
    if (startOf(i) == location)
        return i;
    // The new entry is written with its true position, so it has to land before the gap; the
    // increment below keeps it there.
    moveGap(i + 1);
    entries_.insert(entries_.begin() + i + 1, Entry{location, entries_[size_t(i)].attributes});
    ++gap_;
    return i + 1;
}

// The effective range is that of one entry. Neighbouring entries can hold equal attributes after a
// removal, so it is not necessarily the longest stretch that looks alike.
const TextAttributes& MarkdownTextStorage::attributes(qsizetype location, TextRange* effectiveRange) const {
    if (location < 0 || location >= length_) {
        if (effectiveRange)
            *effectiveRange = {};
        return *emptyAttributes();
    }
    const qsizetype i = entryIndex(location);
    if (effectiveRange)
        *effectiveRange = {startOf(i), endOf(i) - startOf(i)};
    return *entries_[size_t(i)].attributes;
}

QList<MarkdownTextStorage::Run> MarkdownTextStorage::runs(TextRange range) const {
    QList<Run> out;
    range = clipped(range, length_);
    if (range.length == 0)
        return out;
    for (qsizetype i = entryIndex(range.location); size_t(i) < entries_.size(); ++i) {
        const qsizetype start = std::max(startOf(i), range.location);
        if (start >= range.end())
            break;
        const qsizetype end = std::min(endOf(i), range.end());
        out.append({{start, end - start}, entries_[size_t(i)].attributes});
    }
    return out;
}

void MarkdownTextStorage::beginEditing() { ++editing_; }

void MarkdownTextStorage::endEditing() {
    if (editing_ == 0 || --editing_ > 0 || editedStart_ < 0)
        return;
    const TextRange edited{editedStart_, editedEnd_ - editedStart_};
    // Cleared before the signal, so that a slot which edits again starts from a fresh range.
    editedStart_ = editedEnd_ = -1;
    emit attributesEdited(edited);
}

void MarkdownTextStorage::noteEdited(TextRange range) {
    if (editing_ == 0) {
        emit attributesEdited(range);
        return;
    }
    // Edits inside a bracket grow into one covering range: 2 to 5 and 8 to 9 are announced as 2 to
    // 9, the untouched part between included.
    editedStart_ = editedStart_ < 0 ? range.location : std::min(editedStart_, range.location);
    editedEnd_ = std::max(editedEnd_, range.end());
}

void MarkdownTextStorage::setAttributes(TextRange range, const TextAttributes& attributes) {
    range = clipped(range, length_);
    if (range.length > 0)
        replaceRuns(range, {Run{range, std::make_shared<const TextAttributes>(attributes)}});
}

void MarkdownTextStorage::addAttributes(TextRange range, const TextAttributes& attributes) {
    range = clipped(range, length_);
    if (range.length == 0 || attributes.isEmpty())
        return;
    // Each run is merged separately, so differences between runs survive the addition.
    QList<Run> merged = runs(range);
    for (Run& run : merged) {
        TextAttributes sum = *run.attributes;
        sum.add(attributes);
        run.attributes = std::make_shared<const TextAttributes>(std::move(sum));
    }
    replaceRuns(range, merged);
}

// Replaces all formatting in the range. Runs must come in ascending order; one that is empty,
// overlaps an earlier one or reaches past the range is skipped whole, and what no run covers ends
// up with empty attributes. Runs 0 to 4 and 6 to 10 over the range 0 to 10 give entries at 0, 4
// (empty) and 6.
void MarkdownTextStorage::replaceRuns(TextRange range, const QList<Run>& runs) {
    range = clipped(range, length_);
    if (range.length == 0)
        return;
    std::vector<Entry> fresh;
    fresh.reserve(size_t(runs.size()));
    qsizetype covered = range.location;
    for (const Run& run : runs) {
        const TextRange part = clipped(run.range, length_);
        if (part.length == 0 || part.location < covered || part.end() > range.end())
            continue;
        if (part.location > covered)  // a gap the caller left: it keeps no attributes
            fresh.push_back({covered, emptyAttributes()});
        const SharedTextAttributes& attributes = run.attributes ? run.attributes : emptyAttributes();
        if (fresh.empty() || !sameAttributes(fresh.back().attributes, attributes))
            fresh.push_back({part.location, attributes});
        covered = part.end();
    }
    if (covered < range.end())
        fresh.push_back({covered, emptyAttributes()});

    // Only what changes is announced (and laid out again, its text shaped anew): a
    // restyle around one typed character mostly changes nothing, and comparing the
    // runs costs far less than shaping a paragraph again.
    const std::optional<TextRange> changed = changedPart(range, fresh);
    if (!changed)
        return;
    // The entries from the one holding the range's start to the one holding its
    // last character give way to the parts of them outside the range and the fresh
    // runs between: one splice, so the long tail of a large text moves at most once
    // (not once per split).
    qsizetype first = entryIndex(range.location);
    qsizetype last = entryIndex(range.end() - 1) + 1;
    moveGap(last + 1);  // the entries read and replaced below, and the one after them
    std::vector<Entry> splice;
    splice.reserve(fresh.size() + 2);
    // The head of the first run keeps its attributes. New formatting for 3 to 5 inside a run of 0
    // to 10 splices in entries at 0, 3 and 5, the last made from the saved tail.
    if (entries_[size_t(first)].start < range.location)
        splice.push_back(entries_[size_t(first)]);
    const qsizetype lastEnd = size_t(last) < entries_.size() ? entries_[size_t(last)].start : length_;
    const SharedTextAttributes tail = entries_[size_t(last - 1)].attributes;
    // Runs that continue their neighbours join them. The run before the next one:
    // the last spliced, else the entry before the range (none at the start).
    const auto runBefore = [&]() -> SharedTextAttributes {
        if (!splice.empty())
            return splice.back().attributes;
        return first > 0 ? entries_[size_t(first - 1)].attributes : SharedTextAttributes();
    };
    const auto continuesRunBefore = [&](const SharedTextAttributes& attributes) {
        const SharedTextAttributes before = runBefore();
        return before && sameAttributes(before, attributes);
    };
    const auto append = [&](Entry entry) {
        if (!continuesRunBefore(entry.attributes))
            splice.push_back(std::move(entry));
    };
    for (Entry& entry : fresh)
        append(std::move(entry));
    if (lastEnd > range.end())
        append({range.end(), tail});
    // The following run now continues the one before it, so its entry is taken into the replaced
    // span and disappears.
    if (size_t(last) < entries_.size() && continuesRunBefore(entries_[size_t(last)].attributes))
        ++last;
    const qsizetype oldCount = last - first;
    const qsizetype newCount = qsizetype(splice.size());
    const qsizetype common = std::min(oldCount, newCount);
    // Overwrites the slots both lists have in common; only the difference in count then makes the
    // vector shift its tail.
    std::move(splice.begin(), splice.begin() + common, entries_.begin() + first);
    if (newCount < oldCount)
        entries_.erase(entries_.begin() + first + common, entries_.begin() + last);
    else if (newCount > oldCount)
        entries_.insert(entries_.begin() + last, std::make_move_iterator(splice.begin() + common),
                        std::make_move_iterator(splice.end()));
    // All replaced entries lay before the gap, so it moves by the change in count while the shift
    // stays as it is.
    gap_ += newCount - oldCount;
    // Comes last, since outside a bracket it emits at once and slots may read the finished list.
    noteEdited(*changed);
}

// Walks the old and new runs side by side, stopping at each boundary of either. The result spans
// from the first to the last difference: changes at 2 to 3 and 7 to 8 give 2 to 8. The fresh list
// must start at the range's location.
std::optional<TextRange> MarkdownTextStorage::changedPart(TextRange range, const std::vector<Entry>& fresh) const {
    qsizetype oldIndex = entryIndex(range.location);
    size_t freshIndex = 0;
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype position = range.location; position < range.end();) {
        const qsizetype oldEnd = std::min(endOf(oldIndex), range.end());
        const qsizetype freshEnd = std::min(freshIndex + 1 < fresh.size() ? fresh[freshIndex + 1].start : range.end(),
                                            range.end());
        const qsizetype end = std::min(oldEnd, freshEnd);
        if (!sameAttributes(entries_[size_t(oldIndex)].attributes, fresh[freshIndex].attributes)) {
            if (firstChanged < 0)
                firstChanged = position;
            lastChanged = end;
        }
        position = end;
        if (position == oldEnd)
            ++oldIndex;
        if (position == freshEnd)
            ++freshIndex;
    }
    if (firstChanged < 0)
        return std::nullopt;
    return TextRange{firstChanged, lastChanged - firstChanged};
}

// Follows a text change in which `removed` characters at the location gave way to `added` new
// ones. Without given attributes the new characters take those of the character before, at the
// start of the text those of the first one remaining after the removal, and in an emptied text
// none.
void MarkdownTextStorage::replaceCharacters(qsizetype location, qsizetype removed, qsizetype added,
                                            const SharedTextAttributes& inserted) {
    location = std::clamp<qsizetype>(location, 0, length_);
    removed = std::clamp<qsizetype>(removed, 0, length_ - location);
    added = std::max<qsizetype>(added, 0);
    SharedTextAttributes taken = inserted;
    // Typing after a character: the entries after it move along, and the list grows
    // by at most the two entries of the new run and the rest of the run it splits.
    if (removed == 0 && added > 0 && location > 0) {
        const qsizetype before = entryIndex(location - 1);
        const Entry& run = entries_[size_t(before)];
        const bool grows = !taken || sameAttributes(taken, run.attributes);
        const bool splits = !grows && location < endOf(before);
        if (grows || splits) {
            moveGap(before + 1);
            shift_ += added;
            length_ += added;
            // Two characters put at 4 into a run of 0 to 10 leave entries at 0, 4 and 6. The
            // pieces copy the run's handle before the insertion, which may reallocate the vector
            // and invalidate `run`.
            if (splits) {
                const Entry pieces[] = {{location, taken}, {location + added, run.attributes}};
                entries_.insert(entries_.begin() + before + 1, std::begin(pieces), std::end(pieces));
                gap_ += 2;
            }
            return;
        }
    }
    // Looked up before the splits and the erasure, while the neighbouring entries still stand at
    // their old positions.
    if (!taken) {
        if (location > 0)
            taken = entries_[size_t(entryIndex(location - 1))].attributes;
        else if (location + removed < length_)
            taken = entries_[size_t(entryIndex(location + removed))].attributes;
        else
            taken = emptyAttributes();
    }
    const qsizetype first = splitAt(location);
    const qsizetype last = splitAt(location + removed);
    // Puts the erased entries before the gap, so that every survivor from `first` on takes the
    // same shift. Removing 4 characters at 5 from runs at 0, 4 and 8 splits them to 0, 4, 5, 8, 9,
    // erases 5 and 8, and leaves the stored 9 to read as 5.
    moveGap(last);
    entries_.erase(entries_.begin() + first, entries_.begin() + last);
    gap_ = first;
    const qsizetype delta = added - removed;
    shift_ += delta;
    length_ += delta;
    if (added == 0)
        return;
    // Handles are compared here, not contents: inherited attributes are the neighbour's own object
    // and join it, while an equal but separate object keeps its own entry.
    const bool joinsBefore = first > 0 && entries_[size_t(first - 1)].attributes == taken;
    const bool joinsAfter = size_t(first) < entries_.size() && entries_[size_t(first)].attributes == taken;
    // The run before now reaches over the new characters and the run after them, so the latter's
    // entry goes.
    if (joinsBefore && joinsAfter) {
        moveGap(first + 1);
        entries_.erase(entries_.begin() + first);
        gap_ = first;
    } else if (joinsAfter) {
        moveGap(first + 1);
        // The following run is stretched back over the new characters; with the gap moved past it,
        // its true start can be written.
        entries_[size_t(first)].start = location;
    } else if (!joinsBefore) {
        entries_.insert(entries_.begin() + first, Entry{location, taken});
        ++gap_;
    }
}

}  // namespace scrivlet
