#pragma once

// The Markdown edits behind the context menu's Format, Heading and Lists items
// and the bus's bold, italic and heading requests: each rewrites the source
// around the selection and selects the text it formatted. The pure functions
// compute the edit; `apply` makes it an ordinary text change of the view (asked
// of the delegate first, undoable, the binding written one turn later).
// Main thread only for `apply`; the rest is pure.

#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QList>
#include <QString>

#include <optional>

namespace scrivlet {

class NativeTextView;
class NativeTextViewCoordinator;

namespace MarkdownMenuEdits {

enum class Emphasis { bold, italic };

// The first bold (italic) token, bold-italic included, that encloses `selection`.
std::optional<MarkdownToken> enclosingToken(Emphasis emphasis, const QList<MarkdownToken>& tokens, TextRange selection);

// Removes the enclosing emphasis (one "*" stays on each side of a bold-italic span
// for italic, "**" for bold), or wraps the selection (without its leading and
// trailing white space) in the markers, or inserts an empty pair with the caret
// between. Nothing for a selection of white space only.
std::optional<MarkdownFormattingEdit> toggleEmphasis(Emphasis emphasis, QStringView text,
                                                     const QList<MarkdownToken>& tokens, TextRange selection);
// The selected lines as one heading of `level` (1 to 6; nothing otherwise).
std::optional<MarkdownFormattingEdit> setHeading(int level, QStringView text, TextRange selection);
// The selected lines behind `prefix` ("- " or "1. "), an existing one replaced.
MarkdownFormattingEdit setListPrefix(const QString& prefix, QStringView text, TextRange selection);

// Whether the menu offers heading `level` / a list for the selected line.
bool headingApplies(int level, QStringView text, TextRange selection);
bool listApplies(QStringView text, TextRange selection);

// Makes `edit` a text change of `view` and selects its selection; nothing when the
// view refuses (read-only).
void apply(NativeTextView& view, const MarkdownFormattingEdit& edit);

// The four edits on the coordinator's view, as the menu and the bus run them.
void toggleEmphasis(NativeTextViewCoordinator& coordinator, Emphasis emphasis);
void setHeading(NativeTextViewCoordinator& coordinator, int level);
void setListPrefix(NativeTextViewCoordinator& coordinator, const QString& prefix);

}  // namespace MarkdownMenuEdits

}  // namespace scrivlet
