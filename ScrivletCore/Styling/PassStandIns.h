#pragma once

// Stand-ins for the passes that are not built yet: source-mode colouring, link
// preview cards, tables and frontmatter chips produce no entries, so their text
// keeps the base attributes (and, in formatted mode, what the other passes give
// it). Replace with the real passes when they land.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Styling/StyleEntry.h"

#include <optional>

namespace scrivlet::MarkdownSourceStyler {

// Source mode's one pass: nothing yet.
StyleEntries style(const QString& text, const QList<MarkdownToken>& tokens, const std::optional<QList<TextRange>>& scope,
                   const MarkdownEditorConfiguration& config, double fontSize);

}  // namespace scrivlet::MarkdownSourceStyler
