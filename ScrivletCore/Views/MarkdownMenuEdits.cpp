/*
 * Turns a formatting command into one replacement of source text plus the selection to set
 * afterwards. The functions that take plain text work out an edit from text, tokens and selection;
 * the overloads that take a coordinator read these from its view and hand the result to `apply`.
 * An edit's range counts in the text before the change, its selection in the text after it, so the
 * text must not change between computing an edit and applying it. An empty optional means there is
 * nothing to do, and the view is left alone.
 */
#include "ScrivletCore/Views/MarkdownMenuEdits.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

namespace scrivlet::MarkdownMenuEdits {

namespace {

bool isWhite(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c.isSpace(); }

// Returns a copy of the text `lineRange` finds for the selection and stores that range in `line`,
// which the callers then replace as a whole. The copy may still carry its line ending.
QString lineText(QStringView text, TextRange selection, TextRange* line) {
    *line = text::lineRange(text, selection);
    return text.mid(line->location, line->length).toString();
}

bool endsWithNewline(const QString& line) { return line.endsWith(u'\n') || line.endsWith(u'\r'); }

}  // namespace

// Both ends are inclusive, so a caret touching the edge of a span counts as inside it: a token
// covering 4 to 12 matches a caret at 4 and at 12. The first match in list order wins.
std::optional<MarkdownToken> enclosingToken(Emphasis emphasis, const QList<MarkdownToken>& tokens, TextRange selection) {
    const MarkdownTokenKind own = emphasis == Emphasis::bold ? MarkdownTokenKind::bold : MarkdownTokenKind::italic;
    for (const MarkdownToken& token : tokens) {
        if ((token.kind == own || token.kind == MarkdownTokenKind::boldItalic) &&
            token.range.location <= selection.location && token.range.end() >= selection.end())
            return token;
    }
    return std::nullopt;
}

std::optional<MarkdownFormattingEdit> toggleEmphasis(Emphasis emphasis, QStringView text,
                                                     const QList<MarkdownToken>& tokens, TextRange selection) {
    const QString marker = emphasis == Emphasis::bold ? QStringLiteral("**") : QStringLiteral("*");
    if (const std::optional<MarkdownToken> token = enclosingToken(emphasis, tokens, selection)) {
        // A bold-italic span keeps the other emphasis.
        const QString kept = token->kind != MarkdownTokenKind::boldItalic ? QString()
                             : emphasis == Emphasis::bold             ? QStringLiteral("*")
                                                                      : QStringLiteral("**");
        // Worked through for bold on "***a***" at 0: the content is "a", `kept` is "*", the result
        // is "*a*" and the selection {1, 1}. A plain bold span has an empty `kept`, so just its
        // content remains.
        const QString content = text.mid(token->contentRange.location, token->contentRange.length).toString();
        return MarkdownFormattingEdit{token->range, kept + content + kept,
                                      {token->range.location + kept.size(), content.size()}};
    }
    // For bold at 10 this inserts "****" and puts the caret at 12, between the pairs.
    if (selection.length == 0)
        return MarkdownFormattingEdit{selection, marker + marker, {selection.location + marker.size(), 0}};
    const QStringView selected = text.mid(selection.location, selection.length);
    // White space stays outside the markers, because Markdown does not read "** word **" as
    // emphasis. Selecting " word " for bold gives lead 1, trail 1 and " **word** ", with "word"
    // selected from three characters after the old start.
    qsizetype lead = 0;
    while (lead < selected.size() && isWhite(selected[lead]))
        ++lead;
    if (lead == selected.size())
        return std::nullopt;  // nothing to format
    qsizetype trail = 0;
    while (trail < selected.size() - lead && isWhite(selected[selected.size() - 1 - trail]))
        ++trail;
    const QStringView core = selected.mid(lead, selected.size() - lead - trail);
    const QString replacement =
        selected.left(lead).toString() + marker + core.toString() + marker + selected.right(trail).toString();
    return MarkdownFormattingEdit{selection, replacement, {selection.location + lead + marker.size(), core.size()}};
}

std::optional<MarkdownFormattingEdit> setHeading(int level, QStringView text, TextRange selection) {
    // Markdown knows six levels; "#######" would be a paragraph, no "#" no heading.
    if (level < 1 || level > 6)
        return std::nullopt;
    TextRange line;
    const QString before = lineText(text, selection, &line);
    // Existing markers go first, so a heading changes level instead of gaining more signs. With
    // level 3, "## Title\n" becomes "### Title\n", and the selection starts 4 characters into the
    // line and covers "Title".
    QStringView heading = text::trimmed(before);
    while (heading.startsWith(u'#'))
        heading = heading.mid(1);
    heading = text::trimmedBlanks(heading);
    const QString replacement = QString(level, u'#') + u' ' + heading.toString() +
                                (endsWithNewline(before) ? QStringLiteral("\n") : QString());
    return MarkdownFormattingEdit{line, replacement, {line.location + level + 1, heading.size()}};
}

// An identical prefix is taken off before it is put back, so running the same command twice leaves
// one. Line breaks are stripped from both ends first, and a single "\n" is added again if the line
// had an ending.
MarkdownFormattingEdit setListPrefix(const QString& prefix, QStringView text, TextRange selection) {
    TextRange line;
    const QString before = lineText(text, selection, &line);
    qsizetype start = 0;
    qsizetype end = before.size();
    while (start < end && (before[start] == u'\n' || before[start] == u'\r'))
        ++start;
    while (end > start && (before[end - 1] == u'\n' || before[end - 1] == u'\r'))
        --end;
    QString rest = before.mid(start, end - start);
    if (rest.startsWith(prefix))
        rest.remove(0, prefix.size());
    const QString replacement = prefix + rest + (endsWithNewline(before) ? QStringLiteral("\n") : QString());
    return MarkdownFormattingEdit{line, replacement, {line.location + prefix.size(), rest.size()}};
}

// Compares with exactly `level` signs and a space, so "### x" still offers level 2: its third
// character is a sign where "## " has the space.
bool headingApplies(int level, QStringView text, TextRange selection) {
    const TextRange line = text::lineRange(text, selection);
    const QStringView trimmedLine = text::trimmed(text.mid(line.location, line.length));
    return !trimmedLine.startsWith(QString(level, u'#') + u' ');
}

// The line is not trimmed here, so a marker counts only in the first column; an indented item
// still reads as a line without one.
bool listApplies(QStringView text, TextRange selection) {
    const TextRange line = text::lineRange(text, selection);
    const QStringView lineText = text.mid(line.location, line.length);
    for (const QString& prefix : {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("+ "),
                                  QStringLiteral("\t\u2022 "), QStringLiteral("1. ")}) {
        if (lineText.startsWith(prefix))
            return false;
    }
    return true;
}

void apply(NativeTextView& view, const MarkdownFormattingEdit& edit) {
    if (view.isReadOnly())
        return;
    const QString before = view.string();
    view.performProgrammaticEdit(edit.range, edit.replacement);
    // A refusal shows itself as unchanged text although the replacement differs from what stood
    // there. If the two are equal, unchanged text is the expected outcome and the selection is
    // still set.
    if (view.string() == before && !edit.replacement.isEmpty() &&
        QStringView(before).mid(edit.range.location, edit.range.length) != edit.replacement)
        return;  // refused
    view.setSelectedRange(edit.selection);
}

void toggleEmphasis(NativeTextViewCoordinator& coordinator, Emphasis emphasis) {
    NativeTextView* view = coordinator.textView();
    if (!view)
        return;
    // The tokens are parsed from this same string, so their ranges fit the text the edit is
    // computed on.
    const QString text = view->string();
    // A token enclosing the selection lies in the blocks it meets.
    const QList<MarkdownToken> tokens = coordinator.parsedDocument(text).tokensNear({view->selectedRange()}).tokens;
    if (const std::optional<MarkdownFormattingEdit> edit = toggleEmphasis(emphasis, text, tokens, view->selectedRange()))
        apply(*view, *edit);
}

void setHeading(NativeTextViewCoordinator& coordinator, int level) {
    NativeTextView* view = coordinator.textView();
    if (!view)
        return;
    if (const std::optional<MarkdownFormattingEdit> edit = setHeading(level, view->string(), view->selectedRange()))
        apply(*view, *edit);
}

void setListPrefix(NativeTextViewCoordinator& coordinator, const QString& prefix) {
    if (NativeTextView* view = coordinator.textView())
        apply(*view, setListPrefix(prefix, view->string(), view->selectedRange()));
}

}  // namespace scrivlet::MarkdownMenuEdits
