/*
 * Defines a source-mode pass that ignores its arguments and returns no entries, so nothing is laid
 * over the base attributes.
 */
#include "ScrivletCore/Styling/PassStandIns.h"

#include "ScrivletCore/Styling/MarkdownStyler.h"

namespace scrivlet {

StyleEntries MarkdownSourceStyler::style(const QString&, const QList<MarkdownToken>&,
                                         const std::optional<QList<TextRange>>&, const MarkdownEditorConfiguration&,
                                         double) {
    return {};
}


}  // namespace scrivlet
