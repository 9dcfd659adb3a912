/*
 * Makes the two fixed link previews once each and returns copies, and gives the plain highlighter
 * its system font and a background whose alpha is 0.
 */
#include "ScrivletCore/Services/Providers.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"

namespace scrivlet {

LinkPreview LinkPreview::loading() {
    static const LinkPreview value{Status::loading, {}, {}, {}, {}, {}};
    return value;
}

LinkPreview LinkPreview::unavailable() {
    static const LinkPreview value{Status::unavailable, {}, {}, {}, {}, {}};
    return value;
}

QFont PlainTextSyntaxHighlighter::codeFont(double size) const { return MarkdownPlatform::systemFont(size, true); }

MarkdownColor PlainTextSyntaxHighlighter::backgroundColor() const {
    return MarkdownColor::textBackgroundColor().withAlphaComponent(0);
}

}  // namespace scrivlet
