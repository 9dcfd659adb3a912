/*
 * Holds the offsets of bracket pairs and moves them along with the text. A pair enters through
 * add, and every edit has to be reported through edited, because the queries compare exact offsets
 * and would otherwise answer for an older text. selectionChanged drops the pairs that the caret
 * has left.
 */
#include "ScrivletCore/Document/TypedPairs.h"

#include <algorithm>

namespace scrivlet {

void TypedPairs::add(qsizetype opener, qsizetype closer) {
    if (opener < 0 || closer <= opener)
        return;
    if (pairs_.size() >= maximumPairs)
        pairs_.erase(pairs_.begin());
    pairs_.push_back({opener, closer});
}

void TypedPairs::edited(qsizetype location, qsizetype removed, qsizetype added) {
    if (pairs_.empty())
        return;
    const qsizetype end = location + removed;
    // A bracket taken away, or replaced, ends its pair; text typed anywhere else
    // carries the brackets along.
    const auto touched = [&](qsizetype p) { return removed > 0 && p >= location && p < end; };
    // With nothing removed, text typed exactly at a bracket pushes it right: for a pair at 3 and
    // 4, one unit typed at 4 leaves the opener at 3 and moves the closer to 5.
    const auto carried = [&](qsizetype p) { return p >= end ? p - removed + added : p; };
    std::erase_if(pairs_, [&](const Pair& pair) { return touched(pair.opener) || touched(pair.closer); });
    for (Pair& pair : pairs_) {
        pair.opener = carried(pair.opener);
        pair.closer = carried(pair.closer);
    }
}

void TypedPairs::selectionChanged(TextRange selection) {
    std::erase_if(pairs_, [&](const Pair& pair) {
        // A caret right before the closer is still inside: a pair at 3 and 4 survives only a caret
        // at 4.
        return selection.location <= pair.opener || selection.end() > pair.closer;
    });
}

bool TypedPairs::hasCloserAt(qsizetype closer) const {
    return std::any_of(pairs_.begin(), pairs_.end(), [&](const Pair& pair) { return pair.closer == closer; });
}

bool TypedPairs::hasEmptyPairAt(qsizetype opener) const {
    return std::any_of(pairs_.begin(), pairs_.end(),
                       [&](const Pair& pair) { return pair.opener == opener && pair.closer == opener + 1; });
}

void TypedPairs::forgetCloserAt(qsizetype closer) {
    std::erase_if(pairs_, [&](const Pair& pair) { return pair.closer == closer; });
}

}  // namespace scrivlet
