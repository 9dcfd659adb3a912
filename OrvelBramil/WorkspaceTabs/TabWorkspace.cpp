/*
 * Decides from a path's ending, in any letter case, whether a document prefers Markdown.
 */
#include "OrvelBramil/WorkspaceTabs/TabWorkspace.h"

#include <QFileInfo>

namespace orvel {

bool defaultPrefersMarkdown(const std::optional<QString>& path) {
    if (!path)
        return false;
    const QString lower = path->toLower();
    // Checked before the suffix, because "plan.qdf.md" also has the suffix "md" and would pass.
    for (const char* deck : {".qdf.json", ".qdf.json.txt", ".qdf.md"})
        if (lower.endsWith(QLatin1String(deck)))
            return false;
    const QString suffix = QFileInfo(lower).suffix();
    return suffix == QLatin1String("md") || suffix == QLatin1String("markdown") || suffix == QLatin1String("mdown");
}

}  // namespace orvel
