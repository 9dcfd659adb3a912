/*
 * Supplies the starting configuration and resolves the background for the rendering mode.
 */
#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"

namespace scrivlet {

MarkdownEditorConfiguration MarkdownEditorConfiguration::defaults() {
    // Initialized on the first call; C++ makes concurrent first calls wait.
    static const MarkdownEditorConfiguration configuration;
    return configuration;
}

std::optional<MarkdownColor> MarkdownEditorConfiguration::activeBackground() const {
    if (renderingMode == RenderingMode::source && source.background)
        return source.background;
    return theme.background;
}

}  // namespace scrivlet
