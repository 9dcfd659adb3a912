#pragma once

// highlight.js's HTML (escaped text inside <span class="…"> elements) read into
// the editor's attributed text, coloured by a theme.

#include "ScrivletCore/Services/Providers.h"
#include "ScrivletCodeBlocks/HighlightTheme.h"
#include "ScrivletCodeBlocks/IncrementalHighlight.h"

#include <QString>

#include <optional>

namespace scrivlet {

// `html` as text with one run per stretch of equal format, runs covering the whole
// text without overlapping. Nothing when the HTML holds anything but balanced
// spans and the entities highlight.js writes, or when its text is not `code`:
// the runs would not fit the editor's text.
// With `cleanLineStarts`, also the offsets, ascending, of the line starts no span
// crosses (0 first, and the text's end when it ends a line): where highlight.js
// had no construct of several lines open.
std::optional<AttributedText> attributedHighlight(const QString& html, const QString& code, const HighlightTheme& theme,
                                                  QList<qsizetype>* cleanLineStarts = nullptr);

// `html` read as above, with its clean line starts and whether it embeds other
// languages; nothing when attributedHighlight() gives nothing.
std::optional<Colouring> colouringOf(const QString& html, const QString& code, const HighlightTheme& theme);

}  // namespace scrivlet
