/*
 * Builds the do-nothing services once and hands out copies that share its providers, and gathers
 * the two fingerprints.
 */
#include "ScrivletCore/Services/MarkdownEditorServices.h"

namespace scrivlet {

MarkdownEditorServices MarkdownEditorServices::defaults() {
    static const MarkdownEditorServices services{
        std::make_shared<NoOpImageProvider>(), std::make_shared<PlainTextSyntaxHighlighter>(),
        std::make_shared<NoOpLatexRenderer>(), std::make_shared<NoOpLinkPreviewProvider>(), MarkdownEditorBus::defaults()};
    return services;
}

ProviderFingerprints MarkdownEditorServices::fingerprints() const {
    // A null provider gives an invalid QVariant, which does not compare as the same as a no-op
    // provider's 0.
    return {images ? images->fingerprint() : QVariant(), linkPreviews ? linkPreviews->fingerprint() : QVariant()};
}

}  // namespace scrivlet
