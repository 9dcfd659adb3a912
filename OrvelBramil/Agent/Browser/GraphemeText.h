#pragma once

#include <QString>

namespace orvel {

// User-perceived characters (extended grapheme clusters) of a text.
qsizetype graphemeClusterCount(const QString& text);
// The first `count` grapheme clusters of `text` (all of it when it has fewer).
QString graphemePrefix(const QString& text, qsizetype count);

}  // namespace orvel

namespace orvel {
// The last `count` grapheme clusters of `text` (all of it when it has fewer).
QString graphemeSuffix(const QString& text, qsizetype count);
}  // namespace orvel
