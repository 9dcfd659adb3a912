#pragma once

// Source mode's one pass: the Markdown shown exactly as written in one font, its
// syntax only coloured (headings, markers, lists, emphasis fonts, links and their
// destinations, quotes, code through the highlighter, tables and their formula
// cells, frontmatter). Nothing is hidden or drawn. Main thread (fonts).

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Styling/StyleEntry.h"

#include <optional>

namespace scrivlet::MarkdownSourceStyler {

// The entries of every block that meets `scope` (the whole text without one), in
// the order they apply; `fontSize` is the configured size before the source scale.
// `blocks`, when given, are the text's blocks that the scope meets (in order).
StyleEntries style(const QString& text, const QList<MarkdownToken>& tokens, const std::optional<QList<TextRange>>& scope,
                   const MarkdownEditorConfiguration& config, double fontSize,
                   const std::optional<QList<Block>>& blocks = std::nullopt);

}  // namespace scrivlet::MarkdownSourceStyler
