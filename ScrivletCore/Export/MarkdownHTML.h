#pragma once

// A Markdown document as an HTML fragment: block elements one after another, each
// ending in one "\n", with no document wrapper and no style sheet; elements that
// need styling carry "qvn-" class names. Every text and attribute value taken from
// the document or from a callback is escaped; raw HTML is never passed through, and
// only http, https and mailto links become anchors. Never fails.
//
// Runs on the caller's thread and calls the options' callbacks and providers there,
// in document order. Holds nothing between calls but two compiled patterns.

#include "ScrivletCore/Configuration/ImageStyle.h"
#include "ScrivletCore/Platform/MarkdownEditorTheme.h"
#include "ScrivletCore/Services/Providers.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace scrivlet::MarkdownHTML {

struct LinkCard {
    QString title;
    std::optional<QString> summary;
    std::optional<QString> subtitle;
    std::optional<QString> iconSource;   // written (escaped) into a src attribute
    std::optional<QString> imageSource;  // likewise
};

struct Options {
    // An image source as written to the text of its src attribute; nothing marks
    // the image missing. An empty function resolves nothing.
    std::function<std::optional<QString>(const QString& source)> resolveImage;
    // The card of a link marked "preview"; nothing shows it as a link.
    std::function<std::optional<LinkCard>(const QString& destination)> preview;
    std::shared_ptr<const SyntaxHighlighter> highlighter;  // may be null: code stays plain
    std::shared_ptr<const LatexRenderer> latex;            // may be null: math stays source
    MarkdownEditorTheme theme;                             // handed to the LaTeX renderer
    double bodyFontSize = 15;                              // points; math is drawn relative to it
    ImageStyle images;                                     // bounds of the size classes
    bool showsProperties = true;                           // frontmatter as property chips
};

QString body(const QString& markdown, const Options& options);

// `text` with "&", "<", ">" and the double quote replaced by their entities (the
// apostrophe is kept). Characters HTML forbids in a document (controls other than
// tab and line ends, noncharacters, lone surrogates) become U+FFFD.
QString escape(QStringView text);

}  // namespace scrivlet::MarkdownHTML
