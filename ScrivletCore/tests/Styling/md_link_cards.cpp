// Link preview cards: widths, content and geometry of the three layouts, and the
// link pass with a provider that records what it is asked.

#include "StylingTestSupport.h"

#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Styling/LinkCards.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// Tests link cards first as plain calculations, then as attributes on a styled document. The
// LinkCards tests pass sizes, previews and content straight to static functions of MarkdownStyler
// and compare exact numbers. The LinkStyling test goes through CardView, which puts a recording
// provider into the configuration before the first restyle, then reads pictures, indents and
// kerning back by character position. The helper attributes() dereferences its parse result, so
// its argument has to be a block that parses.
MarkdownAttributes attributes(const QString& source) { return *MarkdownAttributes::fromSource(source); }

class FakeLinkPreviews final : public LinkPreviewProvider {
public:
    // The destination alone picks the answer: unavailable for gone.md, no preview for none.md, the
    // same ready preview for anything else. The request is recorded first, so refused destinations
    // are counted too.
    std::optional<LinkPreview> preview(const LinkPreviewRequest& request) const override {
        requests.append(request);
        if (request.destination == QLatin1String("gone.md"))
            return LinkPreview::unavailable();
        if (request.destination == QLatin1String("none.md"))
            return std::nullopt;
        LinkPreview preview;
        preview.status = LinkPreview::Status::ready;
        preview.title = QStringLiteral("Guide");
        preview.summary = QStringLiteral("How the parts fit together.");
        return preview;
    }
    QVariant fingerprint() const override { return 1; }
    mutable QList<LinkPreviewRequest> requests;
};

struct CardView : DocumentView {
    explicit CardView(const QString& text, double width = 600) : DocumentView(text, width) {
        config.services.linkPreviews = provider;
    }
    // This initialiser runs after the base constructor and before the constructor body, so the
    // pointer is set when the body hands it to config.services. Sharing it lets a test read the
    // requests afterwards.
    std::shared_ptr<FakeLinkPreviews> provider = std::make_shared<FakeLinkPreviews>();
    // Cards are looked up under latexRenderedImage, which is not theirs alone: true means that
    // some picture is here, not that it is a card.
    bool hasPicture(qsizetype p) const { return at(p).custom.contains(MarkdownAttributeKey::latexRenderedImage); }
    QSizeF pictureSize(qsizetype p) const {
        return at(p).value(MarkdownAttributeKey::latexRenderedImage).value<QImage>().deviceIndependentSize();
    }
};

TEST(LinkCards, WidthsContentAndHostLabels) {
    const LinkPreviewStyle style;
    EXPECT_EQ(MarkdownStyler::linkCardWidth(style, attributes("{width=300}"), 700), 300);
    EXPECT_EQ(MarkdownStyler::linkCardWidth(style, attributes("{.full}"), 700), 700);
    // The available width caps the card, so a small one shrinks to 200 here. With nothing
    // available the result is 1, not 0.
    EXPECT_EQ(MarkdownStyler::linkCardWidth(style, attributes("{.small}"), 200), 200);
    EXPECT_EQ(MarkdownStyler::linkCardWidth(style, attributes("{.preview}"), 0), 1);
    EXPECT_EQ(MarkdownStyler::linkCardWidth(style, attributes("{.preview}"), 700), 480);

    // An empty title falls back to the link text, trimmed from " Docs " to "Docs"; the subtitle is
    // the host without its www prefix.
    LinkPreview empty;
    empty.status = LinkPreview::Status::ready;
    empty.title = QString();
    const LinkCardContent content =
        MarkdownStyler::linkCardContent(empty, {QStringLiteral("https://www.example.org/a"), QStringLiteral(" Docs "), {}});
    EXPECT_EQ(content.title, QStringLiteral("Docs"));
    EXPECT_EQ(content.subtitle, QStringLiteral("example.org"));
    EXPECT_EQ(MarkdownStyler::linkHostLabel(QStringLiteral("docs/My%20Guide.md")), QStringLiteral("My Guide.md"));
    EXPECT_EQ(MarkdownStyler::linkHostLabel(QStringLiteral("docs/guide.md")), QStringLiteral("guide.md"));

    // While the status is loading, a summary that is already filled in is held back. The link text
    // is empty too, so the title falls through to the destination.
    LinkPreview loading = LinkPreview::loading();
    loading.summary = QStringLiteral("not yet");
    EXPECT_EQ(MarkdownStyler::linkCardContent(loading, {QStringLiteral("x.md"), QString(), {}}).summary, std::nullopt);
    EXPECT_EQ(MarkdownStyler::linkCardContent(loading, {QStringLiteral("x.md"), QString(), {}}).title,
              QStringLiteral("x.md"));
}

TEST(LinkCards, GeometryOfTheThreeLayouts) {
    const LinkPreviewStyle style;
    const QFont base = MarkdownPlatform::font(QStringLiteral("system"), 13);
    LinkCardContent content;
    content.title = QStringLiteral("Title");
    content.summary = QStringLiteral("Summary");
    content.subtitle = QStringLiteral("example.org");
    content.image = picture(1600, 400);

    const LinkCardGeometry medium =
        MarkdownStyler::linkCardGeometry(content, MarkdownAttributes::Size::medium, std::nullopt, style, base, 480);
    // The medium layout gives the 4:1 picture a square: 96 high less 10 above and below leaves 76.
    // The title then starts at 10 + 76 + 10 = 96.
    EXPECT_EQ(medium.size, QSizeF(480, 96));
    EXPECT_EQ(medium.image, QRectF(10, 10, 76, 76));
    ASSERT_TRUE(medium.title);
    EXPECT_EQ(medium.title->left(), 96);

    const LinkCardGeometry wide =
        MarkdownStyler::linkCardGeometry(content, MarkdownAttributes::Size::large, std::nullopt, style, base, 480);
    EXPECT_EQ(wide.image, QRectF(0, 0, 480, 120));
    // The wide picture kept its proportions, 480 × 400 / 1600 = 120. This one would come out 1920
    // high, so the cap of 288 applies.
    content.image = picture(400, 1600);
    const LinkCardGeometry tall =
        MarkdownStyler::linkCardGeometry(content, MarkdownAttributes::Size::large, std::nullopt, style, base, 480);
    EXPECT_EQ(tall.image->height(), 288);
    const LinkCardGeometry banded =
        MarkdownStyler::linkCardGeometry(content, MarkdownAttributes::Size::full, 50.0, style, base, 480);
    EXPECT_EQ(banded.image->height(), 50);

    content.subtitle = QString(200, u'w');
    content.icon = picture(16, 16);
    const LinkCardGeometry compact =
        MarkdownStyler::linkCardGeometry(content, MarkdownAttributes::Size::small, std::nullopt, style, base, 360);
    ASSERT_TRUE(compact.subtitle && compact.icon);
    // The room for text is the card less 10 at each edge, the icon and a gap of 6. With an icon 16
    // wide that is 318, of which the subtitle may take 40 percent, 127.2.
    const double room = 360 - (10 + compact.icon->width() + 6) - 10;
    EXPECT_LE(compact.subtitle->width(), 0.4 * room + 1e-9);
    EXPECT_EQ(compact.summary, std::nullopt);

    // The badge text is set at 13 × 0.75 = 9.75 points, and its measures are rounded up before the
    // margins of 12 and 4 are added.
    const QImage badge = MarkdownStyler::unavailableBadgeImage(base, MarkdownEditorTheme::defaults(), Appearance::light);
    const QFont badgeFont = MarkdownPlatform::withPointSize(base, 9.75);
    const QFontMetricsF metrics(badgeFont);
    EXPECT_EQ(badge.deviceIndependentSize(),
              QSizeF(std::ceil(metrics.horizontalAdvance(QStringLiteral("unavailable"))) + 12,
                     std::ceil(metrics.height()) + 4));
}

TEST(LinkStyling, CardsIconsAndBadgesFromTheProvider) {
    {
        CardView view(QStringLiteral("intro\n\n[Docs](docs/guide.md){.preview}\n\nafter"));
        const QString before = view.string();
        view.restyle();
        EXPECT_EQ(view.string(), before);
        const qsizetype d = view.indexOf(QStringLiteral("Docs"));
        // The picture hangs on the first letter of the link text; the other letters and the
        // destination are hidden, so only the card shows.
        ASSERT_TRUE(view.hasPicture(d));
        EXPECT_EQ(view.pictureSize(d), QSizeF(480, 96));
        EXPECT_EQ(view.at(d).paragraphStyle->headIndent, 0);
        EXPECT_TRUE(hidden(view.at(d + 1)));
        EXPECT_TRUE(hidden(view.at(view.indexOf(QStringLiteral("docs/")))));
        ASSERT_EQ(view.provider->requests.size(), 1);
        EXPECT_EQ(view.provider->requests[0].destination, QStringLiteral("docs/guide.md"));
        EXPECT_EQ(view.provider->requests[0].text, QStringLiteral("Docs"));
    }
    {
        // The caret in the link: its source stays, the card is drawn below it.
        CardView view(QStringLiteral("[Docs](docs/guide.md){.preview}\n"));
        view.restyle(2);
        EXPECT_FALSE(hidden(view.at(1)));
        EXPECT_EQ(view.at(0).foregroundColor, view.config.theme.mutedText);
        ASSERT_TRUE(view.hasPicture(0));
        const QFontMetricsF metrics(view.baseFont());
        const double lh = metrics.ascent() + metrics.descent() + metrics.leading();
        // The offset moves the card below one text line plus the image gap. The paragraph spacing
        // reserves the card height of 96, the same gap and 8 more, so the next paragraph stays
        // clear of it.
        EXPECT_EQ(floatValue(view.at(0).value(MarkdownAttributeKey::latexBlockOffsetY)), view.config.images.imageGap + lh);
        EXPECT_EQ(view.at(0).paragraphStyle->paragraphSpacing, 96 + view.config.images.imageGap + 8);
    }
    {
        CardView view(QStringLiteral("[Docs](docs/guide.md){.preview .center}\n"), 700);
        view.restyle();
        // Centring halves the spare width: (700 - 480) / 2 = 110.
        EXPECT_EQ(view.at(1).paragraphStyle->headIndent, 110);
    }
    {
        CardView view(QStringLiteral("See [Docs](docs/guide.md){.icon} here."));
        view.restyle();
        const qsizetype bracket = view.indexOf(QStringLiteral("["));
        ASSERT_TRUE(view.hasPicture(bracket));
        const QFontMetricsF metrics(view.baseFont());
        const double h = metrics.ascent() + metrics.descent();
        const QRectF bounds = view.at(bracket).value(MarkdownAttributeKey::latexImageBounds).toRectF();
        EXPECT_EQ(bounds.height(), h);
        // The bracket keeps its place in the text under the icon, so its own width plus the kern
        // must come to the icon width and a gap of 3, whatever the font.
        EXPECT_NEAR(*view.at(bracket).kern + measuredTextWidth(QStringLiteral("["), *view.at(bracket).font),
                    bounds.width() + 3, 1e-6);
        EXPECT_FALSE(hidden(view.at(bracket + 1)));
    }
    {
        CardView view(QStringLiteral("See [Gone](gone.md){.preview} now."));
        view.restyle();
        const qsizetype brace = view.indexOf(QStringLiteral("{"));
        EXPECT_TRUE(view.hasPicture(brace));
        // The pill sits on the opening brace; the kern on the closing parenthesis before it keeps
        // the two 4 apart.
        EXPECT_EQ(view.at(brace - 1).kern, 4);
        view.restyle(view.indexOf(QStringLiteral("Gone")) + 1);  // the caret in the link: no pill
        EXPECT_FALSE(view.hasPicture(view.indexOf(QStringLiteral("{"))));
    }
    // Sources that must end without a card: a block that only aligns, a provider with no answer, a
    // link inside a table cell, and two links sharing one paragraph.
    const QList<QString> nothing = {
        QStringLiteral("[Docs](docs/guide.md){.left}\n"),
        QStringLiteral("[Docs](none.md){.preview}\n"),
        QStringLiteral("| a | b |\n|---|---|\n| [Docs](docs/guide.md){.preview} | x |\n"),
        QStringLiteral("[A](a.md){.preview} and [B](b.md){.preview}\n"),
    };
    for (const QString& text : nothing) {
        CardView view(text);
        view.restyle();
        for (qsizetype p = 0; p < text.size(); ++p) {
            // A table may itself be drawn as a picture; one that carries either of these keys is
            // not counted as a card.
            if (view.hasPicture(p) && !view.at(p).custom.contains(MarkdownAttributeKey::tableRenderInfo) &&
                !view.at(p).custom.contains(MarkdownAttributeKey::scrollableBlockSourceID))
                ADD_FAILURE() << "a picture at " << p << " in " << text.toStdString();
        }
    }
    // Without a destination there is nothing to look up, so the provider is not asked.
    CardView empty(QStringLiteral("[Docs](){.preview}\n"));
    empty.restyle();
    EXPECT_TRUE(empty.provider->requests.isEmpty());
}

}  // namespace
