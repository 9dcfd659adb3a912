/*
 * Builds the default theme on first use and returns copies, so callers may change theirs.
 */
#include "ScrivletCore/Platform/MarkdownEditorTheme.h"

namespace scrivlet {

MarkdownEditorTheme MarkdownEditorTheme::defaults() {
    static const MarkdownEditorTheme theme;
    return theme;
}

}  // namespace scrivlet
