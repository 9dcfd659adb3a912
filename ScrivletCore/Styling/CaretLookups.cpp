// The caret lookups the editor views ask on every selection change, to switch a
// bullet, a task box or a rule between its drawn and its typed form: the range of
// the bullet marker, of the marker and box of a task line, and of a rule line at a
// location. Pure functions over the text; patterns compiled once and shared.

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <cstdlib>

namespace scrivlet::MarkdownStyler {

namespace {

QRegularExpression compiledOrAbort(const QString& pattern, QRegularExpression::PatternOptions options) {
    QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        std::abort();  // a constant pattern: failing to compile is a programming error
    expression.optimize();
    return expression;
}

const QRegularExpression& bulletPattern() {
    static const QRegularExpression pattern = compiledOrAbort(
        QStringLiteral("^([ \\t]*)([-*+])([ \\t]+)(?!\\[[ xX]\\])"), QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression& thematicBreakPattern() {
    static const QRegularExpression pattern =
        compiledOrAbort(QStringLiteral("^[ \\t]*(-{3,}|\\*{3,}|_{3,})[ \\t]*$"), QRegularExpression::NoPatternOption);
    return pattern;
}

TextRange lineAt(qsizetype location, const QString& text) {
    const qsizetype clamped = std::clamp<qsizetype>(location, 0, text.size());
    return text::lineRange(text, {clamped, 0});
}

}  // namespace

const QRegularExpression& taskCheckboxRegex() {
    static const QRegularExpression pattern =
        compiledOrAbort(QStringLiteral("^([ \\t]*)([-•*+]|\\d+\\.)([ \\t]+)(\\[[ xX]\\])(?=[ \\t])"),
                        QRegularExpression::MultilineOption);
    return pattern;
}

std::optional<TextRange> bulletMarkerRange(qsizetype location, const QString& text) {
    const TextRange line = lineAt(std::min(location, text.size()), text);
    const QRegularExpressionMatch match = bulletPattern().match(QStringView(text).mid(line.location, line.length));
    if (!match.hasMatch() || match.capturedStart(2) < 0 || match.capturedStart(3) < 0)
        return std::nullopt;
    const qsizetype start = line.location + match.capturedStart(2);
    const qsizetype end = line.location + match.capturedEnd(3);
    if (start <= location && location < end)
        return TextRange{start, end - start};
    return std::nullopt;
}

std::optional<TextRange> taskCheckboxRange(qsizetype location, const QString& text) {
    const TextRange line = lineAt(location, text);
    const QRegularExpressionMatch match = taskCheckboxRegex().match(QStringView(text).mid(line.location, line.length));
    if (!match.hasMatch() || match.capturedStart(2) < 0 || match.capturedStart(4) < 0)
        return std::nullopt;
    const qsizetype start = line.location + match.capturedStart(2);
    const qsizetype end = line.location + match.capturedEnd(4);
    if ((start <= location && location < end) || location == end)
        return TextRange{start, end - start};
    return std::nullopt;
}

std::optional<TextRange> thematicBreakRange(qsizetype location, const QString& text) {
    const TextRange line = lineAt(location, text);
    const QStringView trimmed = text::trimmed(QStringView(text).mid(line.location, line.length));
    if (thematicBreakPattern().match(trimmed).hasMatch())
        return line;
    return std::nullopt;
}

}  // namespace scrivlet::MarkdownStyler
