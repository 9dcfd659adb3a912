#pragma once

// Colouring a block again after an edit by colouring only the lines around it.
// highlight.js colours a whole text at once, so a key typed into a long block would
// colour all of it. Instead a window of lines is coloured: it starts at a line
// where the earlier colouring had no construct of several lines open (comment,
// string, template), checked by the window giving the unchanged lines before the
// edit the colours they had, and ends once, past the edit, the colours agree with
// the earlier ones again from a line start with nothing open on either side; the
// rest is the earlier colouring, moved by the edit's length change.
//
// Agreement is evidence, not proof: highlight.js keeps some constructs open
// without a span (a declaration up to its brace), and a few grammars match a
// construct with one expression that looks past the window's end (a raw string
// up to its closing quote). So agreement counts only over lines whose colours
// change, a text that embeds other languages, or that differs by more than a few
// lines, is coloured whole; and still, rarely, an edit can leave a line coloured
// otherwise than colouring the whole would, until the block is coloured whole.

#include "ScrivletCore/Services/Providers.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace scrivlet {

// A text's colours and the line starts where no span of highlight.js's was open.
struct Colouring {
    AttributedText coloured;
    // Ascending; 0 first, and the text's end when it ends a line.
    QList<qsizetype> cleanLineStarts;
    // Whether parts were coloured as another language (a script in a page):
    // highlight.js colours such a part as a whole, by what it finds at its end.
    bool embedsLanguages = false;
    // Coloured around an edit (recolourAround): its first `keptBefore` and last
    // `keptAfter` code units have the earlier colouring's colours, moved by the
    // edit; both 0 when it was coloured whole.
    qsizetype keptBefore = 0;
    qsizetype keptAfter = 0;
};

// Colours a piece of code from scratch; nothing when it cannot.
using ColourPiece = std::function<std::optional<Colouring>(const QString& piece)>;

// `code` coloured as `colourPiece(code)` would, from the colouring of an earlier
// text (`previous`, whose runs cover its text in one run per stretch of equal
// format) and `colourPiece` over a window around where the two texts differ.
// Nothing when the texts differ by more than an edit of a few lines, when every
// window that settles holds more than half of `code`, when either colouring
// embeds languages, or when `colourPiece` fails: then the caller colours the
// whole.
std::optional<Colouring> recolourAround(const Colouring& previous, const QString& code, const ColourPiece& colourPiece);

// Where two texts differ: they agree on their first `prefix` and their last
// `suffix` code units, which never overlap in either text.
struct TextDifference {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
};
TextDifference differenceOf(const QString& before, const QString& after);
// The same, knowing that they share at least `known`'s start and end: only what
// lies between is compared, so an edit told costs its own length to place.
TextDifference differenceFrom(const QString& before, const QString& after, TextDifference known);

// Whether `after` is `before` edited, rather than another text: what they share at
// their ends is at least half of the longer.
bool isEditOf(const QString& before, const QString& after);

// `code` in the colours of `previous` moved by the edit between their texts: the
// shared start and end keep theirs, the changed stretch takes the colour of the
// character before it (of the one after it at the start). A stand-in until the
// edit is coloured: it holds exactly `code`, its runs cover it in order.
AttributedText shiftedColours(const Colouring& previous, const QString& code);
// The same for the parts of `code` in `within` (ascending, apart) alone, given
// the difference of the two texts: it costs what the parts hold, not the block.
AttributedText shiftedColours(const Colouring& previous, const QString& code, TextDifference difference,
                              const QList<TextRange>& within);

}  // namespace scrivlet
