/*
 * Reads highlighted HTML in one pass into plain text and format runs. attributedHighlight() keeps
 * a stack of the classes of the open spans; each tag changes the stack and asks the theme for the
 * format now in force, and each character between tags lengthens the current run. The same pass
 * notes which line starts no span crosses. colouringOf() adds whether the HTML embeds other
 * languages, which can no longer be told from the finished text.
 */
#include "ScrivletCodeBlocks/HighlightMarkup.h"

namespace scrivlet {

namespace {

// The character an entity stands for: highlight.js escapes &, <, >, " and '.
std::optional<char32_t> entity(QStringView name) {
    if (name == u"amp")
        return U'&';
    if (name == u"lt")
        return U'<';
    if (name == u"gt")
        return U'>';
    if (name == u"quot")
        return U'"';
    if (name == u"apos")
        return U'\'';
    // Numeric forms, decimal or hexadecimal: "#x27" and "#39" both give the apostrophe. Surrogates
    // and values past 0x10FFFF are no characters and are refused.
    if (name.startsWith(u'#') && name.size() > 1) {
        bool ok = false;
        const bool hex = name[1] == u'x' || name[1] == u'X';
        const uint value = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
            return char32_t(value);
    }
    return std::nullopt;
}

// The value of the class attribute in the tag text `<span …>`; nothing when the
// tag is not a span.
std::optional<QStringList> spanClasses(QStringView tag) {
    // Size 6 is exactly "<span>"; otherwise a space must follow the name, so a longer tag name
    // beginning with "span" is refused.
    if (!tag.startsWith(u"<span") || !(tag.size() == 6 || tag[5] == u' '))
        return std::nullopt;
    const qsizetype attribute = tag.indexOf(u"class=\"");
    // A span without classes still gives a list, as its closing tag must find an entry to remove.
    if (attribute < 0)
        return QStringList();
    const qsizetype start = attribute + 7;
    const qsizetype end = tag.indexOf(u'"', start);
    if (end < 0)
        return std::nullopt;
    return tag.mid(start, end - start).toString().split(u' ', Qt::SkipEmptyParts);
}

}  // namespace

std::optional<AttributedText> attributedHighlight(const QString& html, const QString& code, const HighlightTheme& theme,
                                                  QList<qsizetype>* cleanLineStarts) {
    AttributedText result;
    result.text.reserve(code.size());
    QList<QStringList> open;
    qsizetype runStart = 0;
    QTextCharFormat runFormat = theme.format(open);

    // Ends the current run where the text has got to, and starts one in the format
    // of the spans now open.
    const auto formatChanged = [&] {
        const QTextCharFormat next = theme.format(open);
        if (next == runFormat)
            return;
        // An empty stretch makes no run. For two adjoining spans of one format around "x" and "y",
        // closing the first stores the run 0..1; opening the second finds nothing in between,
        // takes that run back and goes on from 0, so a single run covers both.
        if (result.text.size() > runStart) {
            result.runs.append({TextRange{runStart, result.text.size() - runStart}, runFormat});
        } else if (!result.runs.isEmpty() && result.runs.last().format == next) {
            // A span closed and one of the same format opened: the run goes on.
            runStart = result.runs.takeLast().range.location;
            runFormat = next;
            return;
        }
        runStart = result.text.size();
        runFormat = next;
    };

    // A line start is clean when no span stays open from its line break to its
    // first character: the fewest spans open in between, while one is pending.
    QList<qsizetype> clean{0};
    bool lineStartPending = false;
    qsizetype fewestOpen = 0;
    const auto append = [&](QChar character) {
        if (lineStartPending && fewestOpen == 0)
            clean.append(result.text.size());
        lineStartPending = character == u'\n';
        if (lineStartPending)
            fewestOpen = open.size();
        result.text += character;
    };

    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        if (c == u'<') {
            const qsizetype close = html.indexOf(u'>', i);
            if (close < 0)
                return std::nullopt;
            const QStringView tag = QStringView(html).mid(i, close - i + 1);
            if (tag == u"</span>") {
                if (open.isEmpty())
                    return std::nullopt;
                open.removeLast();
                // Only a closing tag can lower the minimum. When a span closes after a line break
                // and another opens before the next character, the minimum stays 0 and the line
                // start is clean, although a span is open at that character.
                fewestOpen = std::min(fewestOpen, open.size());
            } else if (const std::optional<QStringList> classes = spanClasses(tag)) {
                open.append(*classes);
            } else {
                return std::nullopt;
            }
            formatChanged();
            i = close + 1;
        } else if (c == u'&') {
            // An ampersand with no known entity ending within ten characters is kept as ordinary
            // text.
            const qsizetype semicolon = html.indexOf(u';', i);
            const std::optional<char32_t> character =
                semicolon > i && semicolon - i <= 10 ? entity(QStringView(html).mid(i + 1, semicolon - i - 1))
                                                     : std::nullopt;
            if (character) {
                const char32_t value = *character;
                // Offsets count UTF-16 code units, so a character above U+FFFF is appended as two.
                for (const QChar unit : QString::fromUcs4(&value, 1))
                    append(unit);
                i = semicolon + 1;
            } else {
                append(c);
                ++i;
            }
        } else {
            append(c);
            ++i;
        }
    }
    if (!open.isEmpty() || result.text != code)
        return std::nullopt;
    // After a final line break no further character comes to settle the pending line start: "a\n"
    // without spans gives 0 and 2.
    if (lineStartPending && fewestOpen == 0)
        clean.append(result.text.size());
    if (cleanLineStarts)
        *cleanLineStarts = std::move(clean);
    if (result.text.size() > runStart)
        result.runs.append({TextRange{runStart, result.text.size() - runStart}, runFormat});
    return result;
}

std::optional<Colouring> colouringOf(const QString& html, const QString& code, const HighlightTheme& theme) {
    Colouring colouring;
    std::optional<AttributedText> coloured = attributedHighlight(html, code, theme, &colouring.cleanLineStarts);
    if (!coloured)
        return std::nullopt;
    colouring.coloured = std::move(*coloured);
    // Looked for in the HTML, where quotes of the code itself are escaped, so code that merely
    // contains this text does not match.
    colouring.embedsLanguages = html.contains(QLatin1String("class=\"language-"));
    return colouring;
}

}  // namespace scrivlet
