/*
 * Counts and cuts text by grapheme cluster with Qt's boundary finder, so a cut does not split a
 * character made of several UTF-16 units.
 */
#include "OrvelBramil/Agent/Browser/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace orvel {

namespace {

// The UTF-16 offset after `count` clusters, or -1 when the text has no more than `count`.
qsizetype offsetAfter(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        ++seen;
        // For "abc", a count of 2 gives offset 2, but 3 gives -1 because nothing is left to cut.
        if (seen == count)
            return finder.position() < text.size() ? finder.position() : -1;
    }
    return -1;
}

}  // namespace

qsizetype graphemeClusterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString& text, qsizetype count) {
    // Needed because offsetAfter() never matches a count of 0 and would yield the whole text.
    if (count <= 0)
        return {};
    const qsizetype end = offsetAfter(text, count);
    return end < 0 ? text : text.left(end);
}

}  // namespace orvel

namespace orvel {

QString graphemeSuffix(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    // Walks back from the end. "abc" with 2 stops at offset 1, giving "bc"; reaching offset 0 ends
    // the walk uncounted, so 3 returns the whole text.
    while (seen < count && finder.toPreviousBoundary() > 0)
        ++seen;
    if (seen < count)
        return text;
    return text.mid(finder.position());
}

}  // namespace orvel
