#pragma once

#include "OrvelBramil/Slides/QDFDocument.h"

#include <QString>

#include <optional>

namespace orvel::decktool {

// Writes a deck as an Office Open XML presentation (16:9), one slide per
// deck slide: background, title, subtitle, body text, bullets, quote,
// metric, code, table, image (embedded, or its placeholder) and the note of
// keys not drawn, placed as the slide canvas places them, and the slide's
// "notes" as its speaker notes. Relative image paths resolve against
// `baseDirectory`, and only pictures inside it are embedded. Returns the
// error text on failure.
std::optional<QString> writePptx(const QDFDocument& deck, const QString& path,
                                 const std::optional<QString>& baseDirectory);

}  // namespace orvel::decktool
