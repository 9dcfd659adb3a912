#pragma once

// The configuration the Markdown host hands to the live Markdown editor: an
// editor theme made from the application's colours, the reading width, the
// list and checkbox geometry, the rendering mode, and the editor's services
// (pictures of images linked relative to the document, code highlighting and
// math images from the editor bridges, no link previews, the default bus).
// Main thread only: the bridges live on the thread that made them.

#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"
#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace orvel {

// Where the bridges find the scripts they run. Set-up writes them into the
// build tree (docs/editor-bridge-scripts.md); a script that is missing or does
// not load leaves code uncoloured and math as source.
struct MarkdownBridgeScripts {
    QString highlighter;
    QString highlightThemes;  // folder of "<theme>.css"
    QString typesetter;

    // The places set-up writes to.
    static MarkdownBridgeScripts defaults();
};

// The colour scheme's name ("light" or "dark"), "-", and the accent as
// "#AARRGGBB": a new text whenever the editor must restyle for the appearance.
QString markdownAppearanceRevision(ColorScheme scheme, const QColor& accent);

// The editor's default theme with the application's colours for `scheme`.
scrivlet::MarkdownEditorTheme markdownEditorTheme(const AppTheme& theme, ColorScheme scheme);

// The whole configuration, with new bridges. `documentFolder` is the folder of
// the document's file, none for an untitled document; pictures still being read
// are noted in `awaitedPictures`, when given. The engines the bridges
// run on stay loaded for the rest of the application's life once made, so that
// showing a tab or rebuilding its editor does not load them again.
scrivlet::MarkdownEditorConfiguration markdownEditorConfiguration(const AppTheme& theme, ColorScheme scheme,
                                                                  bool sourceMode,
                                                                  const std::optional<QUrl>& documentFolder,
                                                                  const MarkdownBridgeScripts& scripts,
                                                                  std::shared_ptr<AwaitedPictures> awaitedPictures = nullptr);

}  // namespace orvel
