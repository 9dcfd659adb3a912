/*
 * Reads single lines as the opening or closing fence of a code block, holding no state between
 * calls. A caller keeps the fence that an opening line gave and passes it back with each later
 * line, to test for the close or strip the indent. The placed variants cut off deep leading
 * spaces, run the plain checks on the rest, then shift the positions back to the whole line.
 */
#include "ScrivletCore/Document/CodeFence.h"

namespace scrivlet {

namespace {

bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r'; }

qsizetype leadingSpaces(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    return i;
}

}  // namespace

// `line` must be the line the fence was read from, as `info` holds only positions in it.
QStringView CodeFence::language(QStringView line) const {
    const QStringView text = line.mid(info.location, info.length);
    qsizetype end = 0;
    while (end < text.size() && text[end] != u' ' && text[end] != u'\t')
        ++end;
    return text.left(end);
}

namespace code_fence {

std::optional<CodeFence> opening(QStringView line) {
    const qsizetype indent = leadingSpaces(line);
    // The second test keeps `line[indent]` in range for an empty or all-space line.
    if (indent > 3 || indent >= line.size())
        return std::nullopt;
    const QChar mark = line[indent];
    if (mark != u'`' && mark != u'~')
        return std::nullopt;
    qsizetype end = indent;
    while (end < line.size() && line[end] == mark)
        ++end;
    if (end - indent < 3)
        return std::nullopt;
    qsizetype infoStart = end;
    qsizetype infoEnd = line.size();
    // Terminators go first, because the trim of trailing blanks below would stop at them.
    while (infoEnd > infoStart && isLineEnd(line[infoEnd - 1]))
        --infoEnd;
    // A backtick after the run would make the line an inline code span.
    if (mark == u'`' && line.mid(infoStart, infoEnd - infoStart).contains(u'`'))
        return std::nullopt;
    while (infoStart < infoEnd && (line[infoStart] == u' ' || line[infoStart] == u'\t'))
        ++infoStart;
    while (infoEnd > infoStart && (line[infoEnd - 1] == u' ' || line[infoEnd - 1] == u'\t'))
        --infoEnd;
    CodeFence fence;
    fence.mark = mark.unicode();
    fence.indent = indent;
    fence.length = end - indent;
    fence.info = {infoStart, infoEnd - infoStart};
    return fence;
}

std::optional<TextRange> closingRun(QStringView line, const CodeFence& fence) {
    const qsizetype indent = leadingSpaces(line);
    if (indent > 3)
        return std::nullopt;
    qsizetype end = indent;
    while (end < line.size() && line[end] == fence.mark)
        ++end;
    // A line without the mark gives a run of 0 and fails here, since `opening` sets a length of at
    // least 3.
    if (end - indent < fence.length)
        return std::nullopt;
    for (qsizetype i = end; i < line.size(); ++i) {
        if (line[i] != u' ' && line[i] != u'\t' && !isLineEnd(line[i]))
            return std::nullopt;
    }
    return TextRange{indent, end - indent};
}

bool closes(QStringView line, const CodeFence& fence) { return closingRun(line, fence).has_value(); }

QStringView dedented(QStringView line, const CodeFence& fence) {
    // With a fence indent of 2, a line led by 4 spaces keeps 2 and one led by 1 keeps none.
    return line.mid(std::min(leadingSpaces(line), fence.indent));
}

std::optional<PlacedFence> placedOpening(QStringView line) {
    const qsizetype lead = leadingSpaces(line);
    const qsizetype base = lead > 3 ? lead : 0;
    std::optional<CodeFence> fence = opening(line.mid(base));
    if (!fence)
        return std::nullopt;
    fence->indent += base;
    fence->info.location += base;
    return PlacedFence{*fence, base};
}

std::optional<TextRange> placedClosingRun(QStringView line, const PlacedFence& placed) {
    // With a base of 6, a closing line may lead with up to 9 spaces: 6 are skipped and
    // `closingRun` allows 3 more.
    const qsizetype skip = std::min(placed.base, leadingSpaces(line));
    std::optional<TextRange> run = closingRun(line.mid(skip), placed.fence);
    if (run)
        run->location += skip;
    return run;
}

}  // namespace code_fence

}  // namespace scrivlet
