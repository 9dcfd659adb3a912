#pragma once

// The closers the pair rule typed after their openers, as long as a person may
// still type over them or take them back with their opener: a closer is
// followed through every edit of the text and forgotten once an edit touches
// either bracket, once the caret leaves the stretch between them, or on an undo
// step. A closer typed by hand, or one whose pair was forgotten, is a character
// like any other. Main thread only, like the view that holds it.

#include "ScrivletCore/Document/TextRange.h"

#include <vector>

namespace scrivlet {

class TypedPairs {
public:
    // The rule typed an opener at `opener` and its closer at `closer`.
    void add(qsizetype opener, qsizetype closer);
    // The `removed` units at `location` became `added` units.
    void edited(qsizetype location, qsizetype removed, qsizetype added);
    // The selection moved: pairs it stepped out of are forgotten.
    void selectionChanged(TextRange selection);
    void clear() { pairs_.clear(); }

    // Whether the rule typed the closer at `closer` (for the opener before it).
    bool hasCloserAt(qsizetype closer) const;
    // Whether the rule typed the opener at `opener` and its closer right after it.
    bool hasEmptyPairAt(qsizetype opener) const;
    // Forgets the pair whose closer is at `closer`.
    void forgetCloserAt(qsizetype closer);

    // Nested pairs are typed one at a time: past this many open at once the
    // oldest is forgotten.
    static constexpr size_t maximumPairs = 64;

private:
    struct Pair {
        qsizetype opener;
        qsizetype closer;
    };
    std::vector<Pair> pairs_;
};

}  // namespace scrivlet
