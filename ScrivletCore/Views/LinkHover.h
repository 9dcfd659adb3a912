#pragma once

// What lies under the pointer in the editor's text view: the character whose
// glyph covers a point (not merely the nearest caret position), and the link
// character among them. The text view's link hover hands a plain link under the
// pointer to its marker bar. Main thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QPointF>

#include <optional>

namespace scrivlet {

class NativeTextView;

namespace TextViewHitTest {

// The document point of a point in the view's viewport.
QPointF documentPoint(const NativeTextView& view, QPointF viewportPoint);
// The index of the character drawn at `documentPoint`: inside a line's box and
// within its text; nothing over margins, gaps or past a line's end.
std::optional<qsizetype> characterAt(NativeTextView& view, QPointF documentPoint);
// The index of a link character at `documentPoint`, or nothing.
std::optional<qsizetype> linkCharacterAt(NativeTextView& view, QPointF documentPoint);

}  // namespace TextViewHitTest

}  // namespace scrivlet
