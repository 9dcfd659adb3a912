#pragma once

// The one value a host hands to the Markdown editor to say how it looks and
// behaves. A host starts from defaults(), changes what it wants and hands the whole
// value over on every update; the editor keeps a copy.

#include "ScrivletCore/Configuration/EditorStyles.h"
#include "ScrivletCore/Configuration/ImageStyle.h"
#include "ScrivletCore/Platform/MarkdownEditorTheme.h"
#include "ScrivletCore/Services/MarkdownEditorServices.h"

#include <QString>

#include <optional>

namespace scrivlet {

struct MarkdownEditorConfiguration {
    MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    MarkdownEditorServices services = MarkdownEditorServices::defaults();
    MarkerStyle markers;
    CodeBlockStyle codeBlock;
    InlineCodeStyle inlineCode;
    ListStyle lists;
    HeadingStyle headings;
    ImageStyle images;
    LinkPreviewStyle linkPreviews;
    BlockLatexStyle blockLatex;
    InlineLatexStyle inlineLatex;
    CheckboxStyle checkbox;
    LinkStyle link;
    ParagraphStyle paragraph;
    OverscrollPolicy overscroll;
    DragSelectionPolicy dragSelection;
    SafeAreaInsets safeAreaInsets;
    ScrollersPolicy scrollers = ScrollersPolicy::defaults();
    TextInsets textInsets;
    // Changed by the host whenever the look it wants changes in a way the editor
    // cannot see by comparing values; a change restyles the whole document.
    QString appearanceRevision;
    std::optional<double> readingWidth;  // points
    SpellCheckingPolicy spellChecking;
    RenderingMode renderingMode = RenderingMode::formatted;
    SourceModeStyle source;

    // The composition of every sub-style's defaults (built once; each call returns a copy).
    static MarkdownEditorConfiguration defaults();

    // In source mode `source.background` when set, else the theme's background.
    std::optional<MarkdownColor> activeBackground() const;
};

}  // namespace scrivlet
