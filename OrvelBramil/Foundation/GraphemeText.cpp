#include "OrvelBramil/Foundation/GraphemeText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace orvel {

namespace {

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Cluster ends in order. Qt's finder puts a boundary between the two regional
// indicators of a flag; those boundaries are skipped so a flag is one cluster.
class ClusterWalker {
public:
    explicit ClusterWalker(QStringView text)
        : text_(text), finder_(QTextBoundaryFinder::Grapheme, text.data(), text.size()) {}

    // The end of the next cluster, or -1 at the end of the text.
    qsizetype next() {
        for (;;) {
            const qsizetype end = finder_.toNextBoundary();
            if (end <= 0)
                return end;
            // Qt's clusters of regional indicators are single indicators; count the run.
            const bool lone = end - last_ == 2 && isRegionalIndicator(codePointAt(last_));
            indicatorRun_ = lone ? indicatorRun_ + 1 : 0;
            last_ = end;
            if (end < text_.size() && indicatorRun_ % 2 == 1 && isRegionalIndicator(codePointAt(end)))
                continue;  // the second half of this flag follows
            indicatorRun_ = 0;
            return end;
        }
    }

private:
    char32_t codePointAt(qsizetype offset) const {
        if (offset + 1 < text_.size() && text_[offset].isHighSurrogate() && text_[offset + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(text_[offset], text_[offset + 1]);
        return text_[offset].unicode();
    }

    QStringView text_;
    QTextBoundaryFinder finder_;
    qsizetype last_ = 0;
    qsizetype indicatorRun_ = 0;
};

}  // namespace

qsizetype graphemeClusterCount(QStringView text) {
    if (text.isEmpty())
        return 0;
    ClusterWalker walker(text);
    qsizetype count = 0;
    while (walker.next() != -1)
        ++count;
    return count;
}

qsizetype graphemeOffset(QStringView text, qsizetype index) {
    if (index <= 0 || text.isEmpty())
        return 0;
    ClusterWalker walker(text);
    qsizetype position = 0;
    for (qsizetype seen = 0; seen < index; ++seen) {
        position = walker.next();
        if (position == -1)
            return text.size();
    }
    return position;
}

std::vector<qsizetype> graphemeBoundaries(QStringView text) {
    std::vector<qsizetype> result{0};
    if (text.isEmpty())
        return result;
    ClusterWalker walker(text);
    for (qsizetype end = walker.next(); end != -1; end = walker.next())
        result.push_back(end);
    if (result.back() != text.size())
        result.push_back(text.size());
    return result;
}

QString graphemePrefix(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    return text.left(graphemeOffset(text, count));
}

QString graphemeSuffix(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    return text.mid(graphemeSuffixStart(text, count));
}

namespace {

// A place at or before `from` where reading clusters may begin: not inside a
// surrogate pair, and not inside a run of regional indicators, whose pairs
// into flags are counted from the run's start.
qsizetype readableFrom(QStringView text, qsizetype from) {
    if (from > 0 && from < text.size() && text[from].isLowSurrogate())
        --from;
    while (from >= 2 && text[from - 1].isLowSurrogate() && text[from - 2].isHighSurrogate() &&
           isRegionalIndicator(QChar::surrogateToUcs4(text[from - 2], text[from - 1])))
        from -= 2;
    return from;
}

}  // namespace

qsizetype graphemeSuffixStart(QStringView text, qsizetype count, qsizetype* taken) {
    if (count <= 0 || text.isEmpty()) {
        if (taken)
            *taken = 0;
        return count <= 0 ? text.size() : 0;
    }
    // Read a window at the end, twice as long each time it holds too few
    // clusters. Its first cluster may be the end of a longer one (a window can
    // begin among a letter's combining marks, or after the start of an emoji
    // sequence), so a window that does not reach the start of the text must
    // hold a few clusters more than asked for; the boundaries after its first
    // are those of the whole text.
    constexpr qsizetype kSpare = 3;
    for (qsizetype window = std::max<qsizetype>(64, 2 * count);; window *= 2) {
        const qsizetype from = readableFrom(text, std::max<qsizetype>(0, text.size() - window));
        const std::vector<qsizetype> ends = graphemeBoundaries(text.sliced(from));
        const qsizetype clusters = qsizetype(ends.size()) - 1;
        if (from == 0 || clusters >= count + kSpare) {
            const qsizetype kept = std::min(count, clusters);
            if (taken)
                *taken = kept;
            return from + ends[std::size_t(clusters - kept)];
        }
    }
}

qsizetype graphemeStartWithin(QStringView text, qsizetype clusters, qsizetype units, qsizetype* taken) {
    qsizetype end = 0;
    qsizetype count = 0;
    if (clusters > 0 && units > 0 && !text.isEmpty()) {
        ClusterWalker walker(text);
        while (count < clusters) {
            qsizetype next = walker.next();
            if (next == -1) {
                if (end == text.size())
                    break;
                next = text.size();  // text the finder left unbounded ends a cluster
            }
            if (next > units)
                break;
            end = next;
            ++count;
        }
    }
    if (taken)
        *taken = count;
    return end;
}

}  // namespace orvel
