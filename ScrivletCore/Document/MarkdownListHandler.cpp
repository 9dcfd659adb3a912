#include "ScrivletCore/Document/CodeFence.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <QRegularExpression>

#include <algorithm>

namespace scrivlet::MarkdownFormatting {

namespace {

const QRegularExpression& listPattern() {
    static const QRegularExpression pattern(QStringLiteral("^\\s*((?:(\\d+)\\.|[-•*+])(?:\\s+\\[[ xX]\\])?\\s+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& quotePattern() {
    static const QRegularExpression pattern(QStringLiteral("^( {0,3})(>+(?:[ \\t]+>+)*)[ \\t]*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& bareDashPattern() {
    static const QRegularExpression pattern(QStringLiteral("^\\s*-(?!\\s)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& leadingBlankPattern() {
    static const QRegularExpression pattern(QStringLiteral("^\\s*"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& boxPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\[[ xX]\\]"));
    return pattern;
}

// Replaces with the range clamped to the text, as every typing rule does.
void replace(MarkdownTextView& view, TextRange range, const QString& replacement) {
    const qsizetype length = view.string().size();
    const qsizetype location = qBound<qsizetype>(0, range.location, length);
    view.performProgrammaticEdit({location, qBound<qsizetype>(0, range.length, length - location)}, replacement);
}

void moveCaret(MarkdownTextView& view, qsizetype caret) {
    view.setSelectedRange({qBound<qsizetype>(0, caret, view.string().size()), 0});
}

struct CaretLine {
    TextRange range;
    QString text;      // with its terminator
    qsizetype contentLength = 0;  // without its terminator
};

CaretLine caretLine(const QString& text, qsizetype location) {
    CaretLine line;
    line.range = text::lineRange(text, {qMin(location, text.size()), 0});
    line.text = text.mid(line.range.location, line.range.length);
    line.contentLength = text::withoutTerminator(line.text).size();
    return line;
}

bool tabRule(MarkdownTextView& view, const QString& text, TextRange edited, const ListStyle& style) {
    const CaretLine line = caretLine(text, edited.location);
    if (!listPattern().match(line.text).hasMatch() && !bareDashPattern().match(line.text).hasMatch())
        return true;
    const int level = indentLevel(leadingBlankPattern().match(line.text).captured(0));
    if (level >= style.maximumNestingLevel)
        return false;
    replace(view, {line.range.location, 0}, QStringLiteral("\t"));
    moveCaret(view, edited.location + 1);
    return false;
}

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Whether `at` lies in an HTML comment that is still open there: one that
// "-->" would close, which an arrow would keep open.
bool inOpenComment(QStringView text, qsizetype at) {
    const QStringView before = text.first(at);
    const qsizetype opened = before.lastIndexOf(u"<!--");
    return opened >= 0 && before.indexOf(u"-->", opened + 4) < 0;
}

// Whether `at` lies in the address of a link or image on its line: after its
// "](" and before the ")" that ends it.
bool inLinkAddress(QStringView text, qsizetype at) {
    const TextRange line = text::lineRange(text, {at, 0});
    const QStringView before = text.sliced(line.location, at - line.location);
    const qsizetype opened = before.lastIndexOf(u"](");
    return opened >= 0 && before.indexOf(u')', opened + 2) < 0;
}

// Whether `at` follows an odd number of backticks on its line: a code span
// being typed, not closed yet, which the tokens do not know as code.
bool inOpenCodeSpan(QStringView text, qsizetype at) {
    const TextRange line = text::lineRange(text, {at, 0});
    return text.sliced(line.location, at - line.location).count(u'`') % 2 == 1;
}

// Whether the line holds nothing before `at` but what a table's separator row
// is made of ("|", ":", "-" and blanks), and some "|".
bool inTableSeparator(QStringView text, qsizetype at) {
    const TextRange line = text::lineRange(text, {at, 0});
    const QStringView before = text.sliced(line.location, at - line.location);
    bool pipe = false;
    for (const QChar c : before) {
        if (c == u'|')
            pipe = true;
        else if (c != u':' && c != u'-' && c != u' ' && c != u'\t')
            return false;
    }
    return pipe;
}

// The run of characters before `at` on its line that holds no blank.
QStringView wordBefore(QStringView text, qsizetype at) {
    qsizetype start = at;
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    return text.sliced(start, at - start);
}

// Whether `at` lies in an address written out: a bare one ("http://…",
// "www.…"), an autolink ("<scheme:…") or a reference definition's line
// ("[label]: …"), where "->" is part of the address.
bool inWrittenAddress(QStringView text, qsizetype at) {
    const QStringView word = wordBefore(text, at);
    if (word.contains(u"://") || word.startsWith(u"www.", Qt::CaseInsensitive))
        return true;
    static const QRegularExpression autolink(QStringLiteral("<[A-Za-z][A-Za-z0-9.+-]{1,31}:[^\\s<>]*$"));
    if (autolink.match(word).hasMatch())
        return true;
    // A footnote's definition ("[^1]: …") holds prose.
    static const QRegularExpression definition(QStringLiteral("^ {0,3}\\[(?!\\^)[^\\]]+\\]:"));
    const TextRange line = text::lineRange(text, {at, 0});
    const QRegularExpressionMatch label = definition.match(text.sliced(line.location, at - line.location));
    return label.hasMatch();
}

// Whether `at` lies in math: inline ("$…", an odd number of single "$" before
// it on its line, none escaped) or display ("$$" opened before it and not
// closed yet), closed or still being typed.
bool inMath(QStringView text, qsizetype at) {
    const TextRange line = text::lineRange(text, {at, 0});
    int single = 0;
    for (qsizetype i = line.location; i < at; ++i) {
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == u'$') {
            if (i + 1 < at && text[i + 1] == u'$')
                ++i;
            else
                ++single;
        }
    }
    if (single % 2 == 1)
        return true;
    bool display = false;
    for (qsizetype b = text.indexOf(u"$$"); b >= 0 && b + 2 <= at; b = text.indexOf(u"$$", b + 2))
        display = !display;
    return display;
}

using MarkdownBlockScanner::indentColumns;

// Whether `at` lies in an indented code block, as other renderers show one: a
// line indented four columns or more, past its indentation, that starts the
// document or follows a blank line (lines of the block before it may come
// between), unless what precedes is a list item this line continues.
bool inIndentedCode(QStringView text, qsizetype at) {
    const TextRange caretLine = text::lineRange(text, {at, 0});
    const QStringView caretText = text.sliced(caretLine.location, at - caretLine.location);
    if (indentColumns(caretText) < 4 || text::trimmedBlanks(caretText).isEmpty())
        return false;
    const auto lineBefore = [&](qsizetype start) {
        return text::lineRange(text, {start - 1, 0});
    };
    const auto content = [&](TextRange line) { return text::withoutTerminator(text.sliced(line.location, line.length)); };
    const auto isBlank = [&](TextRange line) { return text::trimmedBlanks(content(line)).isEmpty(); };
    const auto isItem = [&](TextRange line) { return listPattern().match(content(line)).hasMatch(); };
    // Up over the block's lines to what holds less indentation.
    qsizetype start = caretLine.location;
    bool blankBetween = false;
    for (;;) {
        if (start == 0)
            return true;
        const TextRange line = lineBefore(start);
        if (isBlank(line)) {
            blankBetween = true;
        } else if (indentColumns(content(line)) < 4) {
            if (!blankBetween)
                return false;  // a paragraph's continuation
            break;
        } else {
            blankBetween = false;
        }
        start = line.location;
    }
    // Up again, to the list item whose content this may be: through lines
    // indented as its content and blank lines, or the paragraph a line at the
    // margin is part of.
    for (;;) {
        const TextRange line = lineBefore(start);
        if (isItem(line))
            return false;
        if (!isBlank(line) && indentColumns(content(line)) == 0) {
            for (TextRange above = line; above.location > 0;) {
                above = lineBefore(above.location);
                if (isBlank(above))
                    return true;
                if (isItem(above))
                    return false;
            }
            return true;
        }
        start = line.location;
        if (start == 0)
            return true;
    }
}

// What the opening fence on `line` still lacks: the lines' prefix (the leading
// blanks of a fence in a list item, the markers of one in a quote) and its
// closing run of marks. None when the line opens no fence, lies in the body of
// one opened above, or a later line closes its fence.
struct MissingCloser {
    QString prefix;
    QString closer;
};

std::optional<MissingCloser> missingClosingFence(const QString& text, TextRange line) {
    const QList<Block> blocks = MarkdownBlockScanner::scan(text);
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), line.location,
                                        [](qsizetype at, const Block& b) { return at < b.range.location; });
    if (after == blocks.begin())
        return std::nullopt;
    const Block& block = *(after - 1);
    const QStringView blockText = QStringView(text).mid(block.range.location, block.range.length);
    std::optional<CodeFence> open;
    qsizetype openedAt = -1;
    QString openPrefix;
    for (const TextRange& l : text::lines(blockText)) {
        QStringView raw = blockText.mid(l.location, l.length);
        qsizetype prefix = 0;
        if (block.kind == BlockKind::list) {
            while (prefix < raw.size() && raw[prefix] == u' ')
                ++prefix;
        } else if (block.kind == BlockKind::blockquote) {
            while (prefix < raw.size() && prefix < 3 && raw[prefix] == u' ')
                ++prefix;
            while (prefix < raw.size() && raw[prefix] == u'>') {
                ++prefix;
                if (prefix < raw.size() && raw[prefix] == u' ')
                    ++prefix;
            }
        }
        const QStringView content = raw.mid(prefix);
        const qsizetype at = block.range.location + l.location;
        if (!open) {
            if (at > line.location)
                break;
            open = code_fence::opening(content);
            openedAt = at;
            openPrefix = raw.left(prefix).toString();
        } else if (code_fence::closes(content, *open)) {
            if (openedAt == line.location)
                return std::nullopt;
            open.reset();
        }
    }
    if (!open || openedAt != line.location)
        return std::nullopt;
    return MissingCloser{openPrefix + QString(open->indent, u' '), QString(open->length, QChar(open->mark))};
}

bool returnRule(MarkdownTextView& view, const QString& text, TextRange edited, const ListStyle& style,
                bool inCode) {
    const CaretLine line = caretLine(text, edited.location);
    const qsizetype p = line.range.location;
    const QString nl = text::newlineFor(text);

    // A freshly typed opening fence gets its closing fence, as long as its own.
    if (edited.location >= p + line.contentLength) {
        if (const std::optional<MissingCloser> missing = missingClosingFence(text, line.range)) {
            replace(view, edited, nl + missing->prefix + nl + missing->prefix + missing->closer);
            moveCaret(view, edited.location + nl.size() + missing->prefix.size());
            return false;
        }
    }
    // In a link's address or an open comment, a line break is all Return types:
    // a list marker there would be part of the address or the comment.
    if (!style.helpersEnabled || inCode || inLinkAddress(text, edited.location) || inOpenComment(text, edited.location))
        return true;

    const QRegularExpressionMatch quote = quotePattern().match(line.text);
    if (quote.hasMatch()) {
        const QStringView rest = text::trimmed(QStringView(line.text).mid(quote.capturedEnd(0)));
        if (rest.isEmpty()) {
            replace(view, {p, qMin(quote.capturedLength(0), line.contentLength)}, QString());
            moveCaret(view, p);
        } else {
            replace(view, edited, nl + quote.captured(1) + quote.captured(2) + u' ');
        }
        return false;
    }

    const QRegularExpressionMatch item = listPattern().match(line.text);
    if (!item.hasMatch())
        return true;
    const QStringView rest = text::trimmed(QStringView(line.text).mid(item.capturedEnd(0)));
    if (rest.isEmpty()) {
        replace(view, {p, qMin(item.capturedEnd(0), line.contentLength)}, QString());
        moveCaret(view, p);
        return false;
    }
    const QString leading = leadingBlankPattern().match(line.text).captured(0);
    const QString marker = text::trimmedBlanks(item.capturedView(1)).toString();
    const bool task = boxPattern().match(marker).hasMatch();
    QString prefix;
    bool ok = false;
    const qlonglong number = item.capturedStart(2) >= 0 ? item.captured(2).toLongLong(&ok) : 0;
    if (ok && number < std::numeric_limits<qlonglong>::max()) {
        prefix = QString::number(number + 1) + (task ? QStringLiteral(". [ ] ") : QStringLiteral(". "));
    } else {
        const QString bullet = marker.startsWith(u'•') ? QStringLiteral("-") : marker.left(1);
        prefix = bullet + (task ? QStringLiteral(" [ ] ") : QStringLiteral(" "));
    }
    replace(view, edited, nl + leading + prefix);
    return false;
}

bool isCloser(QChar c) { return c == u')' || c == u']' || c == u'}'; }

}  // namespace

int indentLevel(QStringView leadingWhitespace) {
    int tabs = 0;
    int spaces = 0;
    for (QChar c : leadingWhitespace) {
        if (c == u'\t')
            ++tabs;
        else if (c == u' ')
            ++spaces;
    }
    return tabs + spaces / 2;
}

bool handleReturn(MarkdownTextView& view, TextRange edited, const std::optional<QString>& replacement,
                  const std::optional<QList<MarkdownToken>>& codeTokens) {
    TypedPairs* pairs = view.typedPairs();
    // Backspace right after an opener whose typed closer follows takes both.
    if (pairs && replacement && replacement->isEmpty() && edited.length == 1 &&
        pairs->hasEmptyPairAt(edited.location)) {
        replace(view, {edited.location, 2}, QString());
        moveCaret(view, edited.location);
        return false;
    }
    if (!replacement || replacement->size() != 1)
        return true;
    const QChar typed = (*replacement)[0];
    const QString text = view.string();
    const ListStyle style = view.listStyle();
    const qsizetype l = edited.location;
    const auto inCode = [&] {
        if (codeTokens)
            return MarkdownTokenizer::isLocationInTokens(l, *codeTokens);
        if (!text.contains(u'`'))
            return false;
        QList<MarkdownToken> code;
        for (const MarkdownToken& t : MarkdownTokenizer::tokenize(text)) {
            if (t.kind == MarkdownTokenKind::codeBlock || t.kind == MarkdownTokenKind::inlineCode)
                code.append(t);
        }
        return MarkdownTokenizer::isLocationInTokens(l, code);
    };
    const auto charAt = [&](qsizetype i) { return i >= 0 && i < text.size() ? text[i] : QChar(); };

    // A closer typed where the rule typed it already steps over it.
    if (pairs && isCloser(typed) && edited.length == 0 && charAt(l) == typed && pairs->hasCloserAt(l)) {
        pairs->forgetCloserAt(l);
        moveCaret(view, l + 1);
        return false;
    }

    // "->" becomes an arrow only where it is prose: after "--" it closes an HTML
    // comment ("-->") or draws a longer arrow, and an address, a separator row,
    // math or code mean the characters themselves.
    if (typed == u'>' && edited.length == 0 && l >= 1 && charAt(l - 1) == u'-' && charAt(l - 2) != u'-' &&
        !inOpenComment(text, l) && !inLinkAddress(text, l) && !inWrittenAddress(text, l) &&
        !inTableSeparator(text, l) && !inOpenCodeSpan(text, l) && !inMath(text, l) && !inIndentedCode(text, l) &&
        !inCode()) {
        replace(view, {l - 1, 1}, QStringLiteral("\u2192"));
        moveCaret(view, l);
        return false;
    }
    if (typed == u'[' && l >= 1 && charAt(l - 1) == u'[') {
        if (charAt(l) == u']')
            replace(view, {l - 1, 2}, QStringLiteral("[[]]"));
        else
            replace(view, edited, QStringLiteral("[]]"));
        moveCaret(view, l + 1);
        if (pairs) {
            pairs->add(l - 1, l + 2);
            pairs->add(l, l + 1);
        }
        return false;
    }
    // Before a word the opener is typed alone: it is about to enclose that word.
    if ((typed == u'[' || typed == u'(' || typed == u'{') && style.autoClosePairsEnabled &&
        !isWordCharacter(charAt(edited.end()))) {
        const QString pair = typed == u'[' ? QStringLiteral("[]") : (typed == u'(' ? QStringLiteral("()") : QStringLiteral("{}"));
        replace(view, edited, pair);
        moveCaret(view, l + 1);
        if (pairs)
            pairs->add(l, l + 1);
        return false;
    }
    if (typed == u'\t' && style.helpersEnabled && !inCode())
        return tabRule(view, text, edited, style);
    if (typed == u'\n')
        return returnRule(view, text, edited, style, inCode());
    return true;
}

bool breakAfterBlockToken(MarkdownTextView& view, TextRange edited, const std::optional<QString>& replacement,
                          const QList<MarkdownToken>& blockLatexTokens) {
    if (!replacement || replacement->isEmpty() || *replacement == u"\n")
        return false;
    const QString& s = *replacement;
    const QString text = view.string();
    const QString nl = text::newlineFor(text);
    const qsizetype l = edited.location;
    for (const MarkdownToken& t : blockLatexTokens) {
        if (t.range.end() == l) {
            if (l < text.size() && (text[l] == u'\n' || text[l] == u'\r')) {
                // After the formula's line break (both units of a CR LF).
                const qsizetype breakLength = text.mid(l, 2) == u"\r\n" ? 2 : 1;
                replace(view, {l + breakLength, 0}, s);
                moveCaret(view, l + breakLength + s.size());
            } else {
                replace(view, edited, nl + s);
                moveCaret(view, l + nl.size() + s.size());
            }
            return true;
        }
        if (t.range.location == l) {
            if (l >= 1 && (text[l - 1] == u'\n' || text[l - 1] == u'\r')) {
                const qsizetype breakLength = (l >= 2 && text.mid(l - 2, 2) == u"\r\n") ? 2 : 1;
                replace(view, {l - breakLength, 0}, s);
                moveCaret(view, l - breakLength + s.size());
            } else {
                replace(view, edited, s + nl);
                moveCaret(view, l + s.size());
            }
            return true;
        }
    }
    return false;
}

QString prefixPastedLines(const QString& pasted, qsizetype location, QStringView text) {
    if (!pasted.contains(u'\n') || location < 0 || location > text.size())
        return pasted;
    const TextRange r = text::lineRange(text, {location, 0});
    const QRegularExpressionMatch quote = quotePattern().match(text.mid(r.location, r.length));
    if (!quote.hasMatch())
        return pasted;
    QString out = pasted;
    out.replace(u'\n', u'\n' + quote.captured(1) + quote.captured(2) + u' ');
    return out;
}

std::optional<MarkdownFormattingEdit> pasteOntoEmptyItem(const QString& pasted, TextRange selection, QStringView text) {
    if (selection.length != 0 || selection.location < 0 || selection.location > text.size())
        return std::nullopt;
    const TextRange r = text::lineRange(text, {selection.location, 0});
    const QStringView line = text::withoutTerminator(text.mid(r.location, r.length));
    const QRegularExpressionMatch item = listPattern().match(line);
    if (!item.hasMatch() || item.capturedEnd(0) != line.size() || r.location + line.size() != selection.location)
        return std::nullopt;
    // The pasted lines' own indentation, shared by all that hold something,
    // gives way to the item's.
    QStringList lines = pasted.split(u'\n');
    std::optional<qsizetype> shared;
    for (const QString& l : std::as_const(lines)) {
        if (text::trimmed(QStringView(l)).isEmpty())
            continue;
        const qsizetype indent = leadingBlankPattern().match(l).capturedLength(0);
        shared = shared ? std::min(*shared, indent) : indent;
    }
    if (!shared || !listPattern().match(lines.front().mid(*shared)).hasMatch())
        return std::nullopt;
    const QString indent = line.first(item.capturedStart(1)).toString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool blank = text::trimmed(QStringView(lines[i])).isEmpty();
        lines[i] = blank ? lines[i] : lines[i].mid(*shared);
        if (i > 0 && !blank)
            lines[i].prepend(indent);
    }
    const QString replacement = lines.join(u'\n');
    const TextRange marker{r.location + indent.size(), line.size() - indent.size()};
    return MarkdownFormattingEdit{marker, replacement, {marker.location + replacement.size(), 0}};
}

}  // namespace scrivlet::MarkdownFormatting
