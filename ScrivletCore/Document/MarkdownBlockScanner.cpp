#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include "ScrivletCore/Document/LastResultCache.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/TextSupport.h"


#include <optional>

namespace scrivlet::MarkdownBlockScanner {

namespace {

bool startsWithFence(QStringView line) { return line.startsWith(u"```"); }

bool isBlank(QStringView line) { return text::trimmed(line).isEmpty(); }

bool isPipeRow(QStringView trimmedLine) {
    return trimmedLine.size() >= 3 && trimmedLine.front() == u'|' && trimmedLine.back() == u'|' &&
           text::graphemeCount(trimmedLine) > 2;
}

class Scanner {
public:
    Scanner(QStringView text, bool detectFrontmatter) : text_(text), frontmatter_(detectFrontmatter) {
        lines_ = text::lines(text);
    }

    QList<Block> run() {
        QList<Block> blocks;
        if (text_.isEmpty())
            return blocks;
        qsizetype i = 0;
        if (frontmatter_) {
            if (auto close = frontmatterClose()) {
                blocks.append({BlockKind::frontmatter, span(0, *close)});
                i = *close + 1;
            }
        }
        const qsizetype n = lines_.size();
        while (i < n) {
            const QStringView raw = line(i);
            qsizetype last = i;
            BlockKind kind = BlockKind::paragraph;
            if (isBlank(raw)) {
                kind = BlockKind::blank;
                while (last + 1 < n && isBlank(line(last + 1)))
                    ++last;
            } else if (startsWithFence(raw)) {
                kind = BlockKind::fencedCode;
                last = n - 1;
                for (qsizetype j = i + 1; j < n; ++j) {
                    if (startsWithFence(line(j))) {
                        last = j;
                        break;
                    }
                }
            } else if (isThematicBreakLine(raw)) {
                kind = BlockKind::thematicBreak;
            } else if (isHeadingLine(raw)) {
                kind = BlockKind::heading;
            } else if (isBlockquoteLine(raw)) {
                kind = BlockKind::blockquote;
                while (last + 1 < n && isBlockquoteLine(line(last + 1)))
                    ++last;
            } else if (isListItemLine(raw)) {
                kind = BlockKind::list;
                while (last + 1 < n && isListItemLine(line(last + 1)))
                    ++last;
            } else if (opensTable(i)) {
                kind = BlockKind::table;
                last = i + 1;
                while (last + 1 < n && isPipeRow(text::trimmed(line(last + 1))))
                    ++last;
                if (last + 1 < n && MarkdownAttributes::parseLine(line(last + 1)))
                    ++last;
            } else if (auto close = opensBlockLatex(i)) {
                kind = BlockKind::blockLatex;
                last = *close;
            } else {
                while (last + 1 < n && !interruptsParagraph(last + 1))
                    ++last;
            }
            blocks.append({kind, span(i, last)});
            i = last + 1;
        }
        return blocks;
    }

private:
    QStringView line(qsizetype i) const { return text_.mid(lines_[i].location, lines_[i].length); }

    TextRange span(qsizetype first, qsizetype last) const {
        return {lines_[first].location, lines_[last].end() - lines_[first].location};
    }

    std::optional<qsizetype> frontmatterClose() const {
        if (lines_.size() < 2 || text::trimmed(line(0)) != u"---")
            return std::nullopt;
        bool sawContent = false;
        for (qsizetype i = 1; i < lines_.size(); ++i) {
            const QStringView t = text::trimmed(line(i));
            if (t == u"---" || t == u"...")
                return i;
            if (!sawContent && !t.isEmpty()) {
                if (!(t.startsWith(u'#') || t.startsWith(u"- ") || t.contains(u':')))
                    return std::nullopt;
                sawContent = true;
            }
        }
        return std::nullopt;
    }

    bool opensTable(qsizetype i) const {
        return i + 1 < lines_.size() && isTableRowLine(line(i)) && isTableSeparatorLine(line(i + 1));
    }

    std::optional<qsizetype> opensBlockLatex(qsizetype i) const {
        const QStringView t = text::trimmed(line(i));
        if (!t.startsWith(u"$$"))
            return std::nullopt;
        if (t.mid(2).contains(u"$$"))
            return i;
        for (qsizetype j = i + 1; j < lines_.size(); ++j) {
            if (line(j).contains(u"$$"))
                return j;
        }
        return std::nullopt;
    }

    bool interruptsParagraph(qsizetype i) const {
        const QStringView raw = line(i);
        return isBlank(raw) || startsWithFence(raw) || isThematicBreakLine(raw) || isHeadingLine(raw) ||
               isBlockquoteLine(raw) || isListItemLine(raw) || opensTable(i) || opensBlockLatex(i).has_value();
    }

    QStringView text_;
    bool frontmatter_;
    QList<TextRange> lines_;
};

LastResultCache<QList<Block>>& lastScan() {
    static auto* cache = new LastResultCache<QList<Block>>;  // kept for the life of the process
    return *cache;
}

bool tiles(const QList<Block>& blocks, qsizetype length) {
    qsizetype at = 0;
    for (const Block& b : blocks) {
        if (b.range.location != at || b.range.length <= 0)
            return false;
        at = b.range.end();
    }
    return at == length;
}

bool isOpaque(BlockKind kind) { return kind == BlockKind::fencedCode || kind == BlockKind::blockLatex; }

std::optional<QList<Block>> rescan(QStringView oldText, const QList<Block>& oldBlocks, QStringView newText) {
    if (oldBlocks.isEmpty() || oldText.isEmpty() || newText.isEmpty())
        return std::nullopt;
    const qsizetype oldLength = oldText.size();
    const qsizetype newLength = newText.size();
    const auto [k, j] = text::editSpan(oldText, newText);
    const qsizetype oldEditEnd = oldLength - j;
    const qsizetype newEditEnd = newLength - j;
    const qsizetype delta = newLength - oldLength;

    if (editTouchesFenceOrMath(oldText, k, oldEditEnd) || editTouchesFenceOrMath(newText, k, newEditEnd))
        return std::nullopt;
    if (oldBlocks.front().kind == BlockKind::frontmatter) {
        if (k <= oldBlocks.front().range.end())
            return std::nullopt;
    } else if (newLength > 2 && newText.startsWith(u"---")) {
        return std::nullopt;
    }

    const qsizetype count = oldBlocks.size();
    qsizetype first = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (oldBlocks[i].range.location <= k)
            first = i;
        else
            break;
    }
    qsizetype last = count - 1;
    for (qsizetype i = 0; i < count; ++i) {
        if (oldBlocks[i].range.end() >= oldEditEnd) {
            last = i;
            break;
        }
    }
    qsizetype lo = qMax<qsizetype>(0, qMin(first, last) - 1);
    qsizetype hi = qMin(qMax(first, last) + 1, count - 1);

    // One block of context on each side is not always enough: a paragraph at the
    // edge of the region may now run into its neighbour (or stop being run into).
    // So the region also takes the next block on each side as a witness, and the
    // rescan is only trusted when each witness comes back unchanged; otherwise the
    // region grows past it and is scanned again.
    QList<Block> middle;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 16)
            return std::nullopt;
        for (qsizetype i = lo; i <= hi; ++i) {
            if (isOpaque(oldBlocks[i].kind))
                return std::nullopt;
        }
        const bool frontWitness = lo > 0;
        const bool backWitness = hi + 1 < count;
        const qsizetype from = frontWitness ? lo - 1 : lo;
        const qsizetype to = backWitness ? hi + 1 : hi;
        const qsizetype regionStart = oldBlocks[from].range.location;
        const qsizetype regionEnd = oldBlocks[to].range.end() + delta;
        if (regionEnd < regionStart || regionEnd > newLength)
            return std::nullopt;
        middle = scanLines(newText.mid(regionStart, regionEnd - regionStart), regionStart == 0);
        for (Block& b : middle)
            b.range.location += regionStart;
        if (!middle.isEmpty() && isOpaque(middle.back().kind) && middle.back().range.end() >= regionEnd)
            return std::nullopt;
        bool stable = true;
        if (frontWitness && (middle.isEmpty() || middle.front() != oldBlocks[from])) {
            lo = from;
            stable = false;
        }
        if (backWitness) {
            Block expected = oldBlocks[to];
            expected.range.location += delta;
            if (middle.isEmpty() || middle.back() != expected) {
                hi = to;
                stable = false;
            }
        }
        if (!stable)
            continue;
        if (frontWitness)
            middle.removeFirst();
        if (backWitness)
            middle.removeLast();
        break;
    }

    QList<Block> result;
    result.reserve(count + middle.size());
    for (qsizetype i = 0; i < lo; ++i)
        result.append(oldBlocks[i]);
    result.append(middle);
    for (qsizetype i = hi + 1; i < count; ++i) {
        Block b = oldBlocks[i];
        b.range.location += delta;
        result.append(b);
    }
    if (!tiles(result, newLength))
        return std::nullopt;
    return result;
}

}  // namespace

bool isThematicBreakLine(QStringView line) {
    const QStringView t = text::trimmed(line);
    if (t.size() <= 2)
        return false;
    const QChar first = t.front();
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (QChar c : t) {
        if (c != first)
            return false;
    }
    return true;
}

bool isHeadingLine(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6 || i + hashes >= line.size())
        return false;
    return line[i + hashes] == u' ';
}

bool isBlockquoteLine(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && i < 3 && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return i < line.size() && line[i] == u'>';
}

bool isListItemLine(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (i >= line.size())
        return false;
    const QChar c = line[i];
    if (c == u'-' || c == u'*' || c == u'+') {
        ++i;
    } else {
        int digits = 0;
        while (i < line.size()) {
            qsizetype width = 1;
            const char32_t cp = text::codePointAt(line, i, &width);
            if (!QChar::isNumber(cp))
                break;
            ++digits;
            i += width;
            if (digits > 9)
                return false;
        }
        if (digits == 0 || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return false;
        ++i;
    }
    return i < line.size() && (line[i] == u' ' || line[i] == u'\t');
}

bool isTableRowLine(QStringView line) { return isPipeRow(text::trimmed(line)); }

bool isTableSeparatorLine(QStringView line) {
    const QStringView t = text::trimmed(line);
    if (!isPipeRow(t))
        return false;
    for (QChar c : t.mid(1, t.size() - 2)) {
        if (c != u'-' && c != u':' && c != u'|' && c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

bool editTouchesFenceOrMath(QStringView units, qsizetype start, qsizetype end) {
    const qsizetype from = qMax<qsizetype>(0, start - 3);
    const qsizetype to = qMin(end + 3, units.size());
    for (qsizetype i = from; i + 1 < to; ++i) {
        if (units[i] == u'$' && units[i + 1] == u'$')
            return true;
        if (i + 2 < to && units[i] == u'`' && units[i + 1] == u'`' && units[i + 2] == u'`')
            return true;
    }
    return false;
}

QList<Block> scanLines(QStringView text, bool detectFrontmatter) { return Scanner(text, detectFrontmatter).run(); }

QList<Block> scan(const QString& text) {
    std::optional<QList<Block>> result;
    if (const auto last = lastScan().read()) {
        if (last->text.size() == text.size() && (text.isEmpty() || last->text == text))
            return last->result;
        result = rescan(last->text, last->result, text);
    }
    if (!result)
        result = scanLines(text, true);
    lastScan().store(text, *result);
    return *result;
}

}  // namespace scrivlet::MarkdownBlockScanner
