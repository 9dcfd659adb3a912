#pragma once

// Lengths and cuts of text in user-perceived characters (extended grapheme
// clusters), the unit every limit shown to a person or the model is counted in.
// A cut never splits a cluster, so an emoji sequence or a letter with combining
// marks is kept or dropped whole.

#include <QString>
#include <QStringView>

#include <vector>

namespace orvel {

qsizetype graphemeClusterCount(QStringView text);

// UTF-16 offset at which cluster number `index` (from 0) starts; text.size()
// when the text has no more than `index` clusters; 0 for index <= 0.
qsizetype graphemeOffset(QStringView text, qsizetype index);

// Every cluster boundary: 0, the end of each cluster, text.size() last.
std::vector<qsizetype> graphemeBoundaries(QStringView text);

// The first `count` clusters (all of the text when it has fewer).
QString graphemePrefix(const QString& text, qsizetype count);

// The last `count` clusters (all of the text when it has fewer).
QString graphemeSuffix(const QString& text, qsizetype count);

// UTF-16 offset at which the last `count` clusters of `text` start (0 when it
// has no more; text.size() for count <= 0); `*taken` gets how many clusters
// follow it. Only as much of the end is read as those clusters need, so
// the cost follows `count`, not the length of the text.
qsizetype graphemeSuffixStart(QStringView text, qsizetype count, qsizetype* taken = nullptr);

// Where the longest start of `text` ends that holds at most `clusters`
// clusters in at most `units` UTF-16 code units; `*taken` gets how many
// clusters that is. The cut falls between clusters.
qsizetype graphemeStartWithin(QStringView text, qsizetype clusters, qsizetype units, qsizetype* taken = nullptr);

}  // namespace orvel
