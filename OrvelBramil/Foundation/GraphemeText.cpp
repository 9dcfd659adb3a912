#include "OrvelBramil/Foundation/GraphemeText.h"

#include <QTextBoundaryFinder>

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
    const qsizetype total = graphemeClusterCount(text);
    if (total <= count)
        return text;
    return text.mid(graphemeOffset(text, total - count));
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
