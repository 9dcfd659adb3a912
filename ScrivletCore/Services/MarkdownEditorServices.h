#pragma once

// What a host lends the editor: the four providers and the notification bus.
// A plain value: providers are shared, immutable once handed over, and called as
// Providers.h says.

#include "ScrivletCore/Services/Providers.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace scrivlet {

// Host-chosen notification names through which a host drives the editor and hears
// about its selection; an absent name is neither observed nor posted.
struct MarkdownEditorBus {
    std::optional<QString> applyBoldRequest;
    std::optional<QString> applyItalicRequest;
    std::optional<QString> applyHeadingRequest;       // userInfo "level": integer
    std::optional<QString> selectionBoldDidChange;    // userInfo "isBold": bool
    std::optional<QString> selectionItalicDidChange;  // userInfo "isItalic": bool
    std::optional<QString> findScrollToRange;         // "range", "currentIndex", "allRanges"
    std::optional<QString> findClearHighlights;

    // Every name absent.
    static MarkdownEditorBus defaults() { return {}; }

    friend bool operator==(const MarkdownEditorBus&, const MarkdownEditorBus&) = default;
};

// The pair the editor compares on every host update to know whether a provider's
// answers may have changed. Fingerprints of different types differ even when Qt
// would convert one into the other (the number 1 and the text "1").
struct ProviderFingerprints {
    QVariant images;
    QVariant linkPreviews;

    static bool same(const QVariant& a, const QVariant& b) { return a.metaType() == b.metaType() && a == b; }
    friend bool operator==(const ProviderFingerprints& a, const ProviderFingerprints& b) {
        return same(a.images, b.images) && same(a.linkPreviews, b.linkPreviews);
    }
};

struct MarkdownEditorServices {
    std::shared_ptr<const ImageProvider> images;
    std::shared_ptr<const SyntaxHighlighter> syntaxHighlighter;
    std::shared_ptr<const LatexRenderer> latex;
    std::shared_ptr<const LinkPreviewProvider> linkPreviews;
    MarkdownEditorBus bus;

    // The do-nothing providers and the default bus (shared; each call returns a copy).
    static MarkdownEditorServices defaults();

    // The image provider's fingerprint, then the link-preview provider's.
    ProviderFingerprints fingerprints() const;
};

}  // namespace scrivlet
