#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "ScrivletCore/Document/TextSupport.h"

#include <algorithm>

namespace scrivlet::MarkdownTokenizer {

namespace {

bool overlaps(TextRange selection, TextRange token) {
    return token.location < selection.end() && selection.location < token.end();
}

}  // namespace

bool touchesTokens(qsizetype location, qsizetype length, const QList<MarkdownToken>& tokens) {
    for (const MarkdownToken& t : tokens) {
        if (length == 0 ? (t.range.location <= location && t.range.end() >= location)
                        : overlaps({location, length}, t.range))
            return true;
    }
    return false;
}

bool isInCode(qsizetype location, qsizetype length, const QString& text) {
    return snapshot(text).isInCode(location, length);
}

bool isLocationInTokens(qsizetype location, const QList<MarkdownToken>& tokens) {
    for (const MarkdownToken& t : tokens) {
        if (t.range.location <= location && t.range.end() >= location)
            return true;
    }
    return false;
}

bool isInLatex(qsizetype location, const QString& text) { return snapshot(text).isInLatex(location); }

int fenceCount(QStringView text, qsizetype location, qsizetype length, bool wholeString) {
    if (wholeString) {
        location = 0;
        length = text.size();
    }
    if (length < 3 || location < 0 || location + length > text.size())
        return 0;
    int count = 0;
    qsizetype i = location;
    const qsizetype end = location + length;
    while (end - i >= 3) {
        // A fence starts only at a backtick: the (vectorised) search skips the rest.
        const qsizetype tick = text.sliced(i, end - i).indexOf(u'`');
        if (tick < 0)
            break;
        i += tick;
        if (end - i < 3)
            break;
        if (text[i + 1] == u'`' && text[i + 2] == u'`') {
            ++count;
            i += 3;
        } else {
            ++i;
        }
    }
    return count;
}

int fenceCountChange(QStringView before, QStringView after, TextEdit edit) {
    // The runs that meet the edited units, whole: the same units on either side
    // of them in both texts, so every other run counts the same in both.
    const auto around = [](QStringView text, qsizetype from, qsizetype to) {
        from = std::clamp<qsizetype>(from, 0, text.size());
        to = std::clamp<qsizetype>(to, from, text.size());
        while (from > 0 && text[from - 1] == u'`')
            --from;
        while (to < text.size() && text[to] == u'`')
            ++to;
        int count = 0;
        for (qsizetype i = from; i < to;) {
            qsizetype run = 0;
            while (i + run < to && text[i + run] == u'`')
                ++run;
            count += int(run / 3);
            i += std::max<qsizetype>(run, 1);
        }
        return count;
    };
    return around(after, edit.location, edit.location + edit.newLength) -
           around(before, edit.location, edit.location + edit.oldLength);
}

QSet<qsizetype> activeTokenIndices(TextRange selection, const QList<MarkdownToken>& tokens, QStringView text,
                                   bool notEditable, std::optional<qsizetype> revealedTableLocation,
                                   bool tablesLikeOtherTokens) {
    QSet<qsizetype> active;
    if (notEditable)
        return active;
    const qsizetype caret = selection.location;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const MarkdownToken& t = tokens[i];
        const qsizetype start = t.range.location;
        const qsizetype end = t.range.end();
        if (t.kind == MarkdownTokenKind::table && !tablesLikeOtherTokens) {
            if (revealedTableLocation && *revealedTableLocation == start)
                active.insert(i);
            continue;
        }
        if (t.kind == MarkdownTokenKind::frontmatter) {
            if ((start < caret && caret <= end) || (selection.length > 0 && overlaps(selection, t.range)))
                active.insert(i);
            continue;
        }
        if ((t.kind == MarkdownTokenKind::blockLatex || t.kind == MarkdownTokenKind::inlineLatex) &&
            selection.length > 0) {
            if (overlaps(selection, t.range))
                active.insert(i);
            continue;
        }
        if (start <= caret && caret < end) {
            active.insert(i);
        } else if (caret == end && caret >= start + 1 && caret - 1 < text.size() && text[caret - 1] != u'\n') {
            active.insert(i);
        }
    }
    QList<TextRange> tables;
    for (qsizetype i : active) {
        if (tokens[i].kind == MarkdownTokenKind::table)
            tables.append(tokens[i].range);
    }
    if (!tables.isEmpty()) {
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (active.contains(i))
                continue;
            for (const TextRange& table : tables) {
                if (table.location <= tokens[i].range.location && tokens[i].range.end() <= table.end()) {
                    active.insert(i);
                    break;
                }
            }
        }
    }
    return active;
}

}  // namespace scrivlet::MarkdownTokenizer

namespace scrivlet {

std::optional<TextRange> standaloneParagraphRange(QStringView text, TextRange range) {
    const TextRange paragraph = text::paragraphRange(text, range);
    QString rest = text.mid(paragraph.location, paragraph.length).toString();
    rest.remove(range.location - paragraph.location, range.length);
    if (text::trimmed(rest).isEmpty())
        return paragraph;
    return std::nullopt;
}

std::optional<QString> codeBlockLanguage(MarkdownTokenKind kind, const MarkerRanges& markers, QStringView text) {
    if (kind != MarkdownTokenKind::codeBlock || markers.isEmpty() || markers[0].length <= 4)
        return std::nullopt;
    const TextRange first = markers[0];
    // The opening line without its three backticks and its line terminator.
    QStringView info = text.mid(first.location + 3, first.length - 4);
    if (info.endsWith(u'\r'))
        info.chop(1);
    info = text::trimmed(info);
    if (info.isEmpty())
        return std::nullopt;
    return info.toString();
}

QString taskCheckboxAttributeKey() { return QStringLiteral("TaskCheckbox"); }

}  // namespace scrivlet
