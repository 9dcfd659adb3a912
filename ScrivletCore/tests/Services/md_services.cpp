// The default services: what an editor without host providers gets.

#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/MarkdownEditorServices.h"

#include <QFont>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// Pins down what the default services answer and how the services report a change of provider. The
// defaults give empty answers instead of missing providers, so callers can ask without a null
// check. Fingerprints are gathered from the providers on each call and compared as a whole, which
// is how a change inside a provider becomes visible.
TEST(Services, DefaultProvidersAnswerNothingAndLeaveCodeUncoloured) {
    const MarkdownEditorServices services = MarkdownEditorServices::defaults();
    // Stops the test here if a provider is missing, since the lines below dereference them.
    ASSERT_TRUE(services.images && services.linkPreviews && services.latex && services.syntaxHighlighter);
    EXPECT_FALSE(services.images->image({QStringLiteral("photo.png"), {}}).has_value());
    EXPECT_FALSE(services.linkPreviews->preview({QStringLiteral("https://example.com"), QStringLiteral("x"), {}}));
    EXPECT_FALSE(services.latex->render(QStringLiteral("x^2"), 13, MarkdownEditorTheme::defaults()).has_value());
    EXPECT_FALSE(services.syntaxHighlighter->highlight(QStringLiteral("let x"), QStringLiteral("swift")).has_value());
    EXPECT_FALSE(services.syntaxHighlighter->appearanceDidChangeNotification().has_value());
    const QFont code = services.syntaxHighlighter->codeFont(12);
    EXPECT_EQ(code.family(), MarkdownPlatform::systemFont(12, true).family());
    EXPECT_TRUE(code.fixedPitch());
    // Full transparency in both appearances means that code gets no background of its own.
    for (const Appearance a : {Appearance::light, Appearance::dark})
        EXPECT_EQ(services.syntaxHighlighter->backgroundColor().resolved(a).alpha(), 0);
    EXPECT_EQ(services.images->fingerprint(), QVariant(0));
    EXPECT_EQ(services.bus, MarkdownEditorBus());
}

// Gives a fixed answer under a fingerprint the test can change. It is a variant so that the type
// can change as well as the number.
class CountingPreviews final : public LinkPreviewProvider {
public:
    std::optional<LinkPreview> preview(const LinkPreviewRequest&) const override { return LinkPreview::loading(); }
    QVariant fingerprint() const override { return generation; }
    QVariant generation = 0;
};

TEST(Services, FingerprintPairChangesOnlyWhenAProviderSaysSo) {
    MarkdownEditorServices services = MarkdownEditorServices::defaults();
    auto previews = std::make_shared<CountingPreviews>();
    // The test keeps its own pointer to the same object, so later changes show through the
    // services.
    services.linkPreviews = previews;
    const ProviderFingerprints first = services.fingerprints();
    EXPECT_EQ(services.fingerprints(), first);
    previews->generation = 1;
    const ProviderFingerprints second = services.fingerprints();
    EXPECT_NE(second, first);
    // The same number in another type is another fingerprint, where Qt
    // itself calls the two values equal.
    previews->generation = 1.0;
    // Proves the premise first: a plain variant comparison would miss the step from 1 to 1.0, so
    // the fingerprints must compare types too.
    ASSERT_EQ(QVariant(1), QVariant(1.0));
    EXPECT_NE(services.fingerprints(), second);
}

TEST(Services, SharedPreviewValuesCarryOnlyTheirStatus) {
    const LinkPreview loading = LinkPreview::loading();
    const LinkPreview unavailable = LinkPreview::unavailable();
    EXPECT_EQ(loading.status, LinkPreview::Status::loading);
    EXPECT_EQ(unavailable.status, LinkPreview::Status::unavailable);
    EXPECT_FALSE(loading.title || loading.summary || loading.subtitle || loading.icon || loading.image);
    EXPECT_FALSE(unavailable.title || unavailable.icon);
}

}  // namespace
