// Renders a document with frontmatter, a link card, a task list and tables (one
// wider than the page) through the editor's styling and document layout into PNG
// files, light and dark; the tables are drawn where the editor views put their
// overlays, the wide one clipped to the page with a scroller, at two scroll
// offsets. Also writes the three card sizes, a chip strip and a table picture
// alone. Usage: markdown-pictures-screenshots <output folder>

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownLayoutHost.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/LinkCards.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Styling/StyledTextView.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cstdio>
#include <memory>

using namespace scrivlet;

namespace {

// The text and the code below depend on each other. main() finds the first table by its "| Item"
// header, and Previews treats the link into notes/ differently from the other one. The ten columns
// of the second table are there to exceed the page width, which brings out the scroller in
// Page::render().
const QString document = QStringLiteral(
    "---\n"
    "title: Quarterly plan\n"
    "tags: [planning, \"#q3\", team]\n"
    "pinned: true\n"
    "owner: Ada Lovelace\n"
    "---\n"
    "# Quarterly plan\n"
    "The reference guide has the details:\n"
    "\n"
    "[Design guide](https://www.example.org/guide){.preview}\n"
    "\n"
    "- [x] Draft the budget\n"
    "- [ ] Review with the team\n"
    "- [ ] Send the summary\n"
    "\n"
    "| Item | Owner | Cost | Done |\n"
    "|:-----|:-----:|-----:|:----:|\n"
    "| Servers | **Ops** and the facilities team | 1200 | ☑ |\n"
    "| Licences | *Legal* | 300 | ☐ |\n"
    "| Total | `sum` | [?](#SUM(C1:C2)) | ☐ |\n"
    "| Ratio | — | [?](#C1/0) | ☐ |\n"
    "{cols=\"auto,130,auto,auto\"}\n"
    "\n"
    "A wide table scrolls sideways:\n"
    "\n"
    "| Region | January | February | March | April | May | June | July | August | September |\n"
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
    "| North | 10 | 12 | 14 | 16 | 18 | 20 | 22 | 24 | 26 |\n"
    "| South | 11 | 13 | 15 | 17 | 19 | 21 | 23 | 25 | [?](#SUM(B2:I2)) |\n"
    "\n"
    "See [the changelog](notes/Change%20Log.md){.icon} for history.\n");

class Previews final : public LinkPreviewProvider {
public:
    // Answers at once with a ready preview, so nothing has to load. Destinations under notes/ get
    // one without title, summary or image, which shows how a link looks when nothing is known
    // about its target.
    std::optional<LinkPreview> preview(const LinkPreviewRequest& request) const override {
        LinkPreview preview;
        preview.status = LinkPreview::Status::ready;
        if (request.destination.startsWith(QLatin1String("notes/")))
            return preview;
        preview.title = QStringLiteral("Design guide: layouts, colour and type");
        preview.summary = QStringLiteral(
            "How the parts of the interface fit together, with examples for every component and the reasons "
            "behind each choice.");
        preview.image = thumbnail();
        return preview;
    }
    // Constant, since the answer for a given destination never changes.
    QVariant fingerprint() const override { return 1; }

    // Static because cards() also uses the picture, without having a provider.
    static QImage thumbnail() {
        QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 320, 200);
        gradient.setColorAt(0, QColor(70, 130, 200));
        gradient.setColorAt(1, QColor(240, 190, 120));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(QColor(255, 255, 255, 120));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(230, 70), 40, 40);
        return image;
    }
};

// A widgetless editor view: the document, its layout and what the styling asks of a view.
class Page final : public StyledTextView, public MarkdownLayoutHost {
public:
    // The order matters: the text and the width must be in the document before anything is
    // measured, and the bridge and the host must be in place before the styler runs, since it is
    // handed this page and the bridge. The font name and size given to the styler repeat those of
    // baseFont() and must stay equal to them.
    Page(const QString& text, const MarkdownEditorConfiguration& configuration, double width) : config(configuration) {
        doc.setPlainText(text);
        layout = new MarkdownDocumentLayout(&doc);
        doc.setTextWidth(width);
        bridge = std::make_unique<LayoutBridge>(layout);
        layout->setHost(this);
        const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(string());
        MarkdownStyler::restyleWholeDocument(*this, bridge.get(), QStringLiteral("system"), 15, -1, {}, tokens, config);
        // A limit far below the end of the text has the whole document laid out now, so that
        // render() can rely on its size and on the line rectangles.
        layout->ensureLayout(1e9);
    }
    // The layout still exists while the members are being destroyed, so it is detached first and
    // cannot call back into a page that is partly gone.
    ~Page() { layout->setHost(nullptr); }

    // Raw text separates blocks with U+2029. Replacing it with a newline swaps one character for
    // one, so an index into this string is also a position in the document and in the text
    // storage. render() depends on that.
    QString string() const override { return doc.toRawText().replace(QChar::ParagraphSeparator, u'\n'); }
    void setTypingAttributes(const TextAttributes&) override {}
    MarkdownTextStorage* textStorage() override { return &layout->textStorage(); }
    void setNeedsDisplayInVisibleRect() override {}
    MarkdownDocumentLayout* editorLayout() override { return layout; }
    // The whole page counts as visible, because there is no viewport that could hide a part of it.
    QRectF visibleRect() const override { return {0, 0, doc.textWidth(), 1e9}; }
    const MarkdownEditorConfiguration& configuration() const override { return config; }
    QFont baseFont() const override { return MarkdownPlatform::font(QStringLiteral("system"), 15); }
    QFont font() const override { return baseFont(); }
    QList<TextRange> selectedRanges() const override { return {}; }
    // Matches the device pixel ratio of 2 that render() sets on its image, so pictures made by the
    // styler are not scaled when drawn.
    std::optional<double> backingScaleFactor() const override { return 2.0; }

    // The page with each table drawn where the views lay its overlay: clipped to
    // the page, shifted by `scroll` when wider, with a scroller under it.
    QImage render(const QColor& background, double scroll) {
        // Leaves a margin of 24 on each side. A page 620 wide becomes 668 units and, at two pixels
        // per unit, an image 1336 pixels wide.
        const QSizeF size(doc.textWidth() + 48, layout->documentSize().height() + 48);
        QImage image((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(24, 24);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(QPointF(0, 0), layout->documentSize());
        layout->draw(&painter, context);
        const MarkdownTextStorage& storage = layout->textStorage();
        const QString text = string();
        // Looks at each character position for the attribute that marks a scrollable block, then
        // draws the picture stored there at the rectangle of that character.
        for (qsizetype p = 0; p < text.size(); ++p) {
            const TextAttributes& attributes = storage.attributes(p);
            if (!attributes.custom.contains(MarkdownAttributeKey::scrollableBlockSourceID))
                continue;
            const QImage table = attributes.value(MarkdownAttributeKey::latexRenderedImage).value<QImage>();
            const QRectF line = bridge->boundingRect({p, 1});
            const double width = doc.textWidth();
            // The size in layout units, not pixels: a picture with a pixel ratio of 2 measures
            // half its pixel width here.
            const QSizeF natural = table.deviceIndependentSize();
            // The shift stops where the table's right edge meets the page's. For a table 900 wide
            // on a page of 620, a scroll of 400 becomes 280. A table that fits is not shifted at
            // all.
            const double offset = natural.width() > width ? std::min(scroll, natural.width() - width) : 0;
            const double left = layout->lineFragmentPadding();
            painter.save();
            // Keeps a wide or shifted table from painting over the margins. The clip is lifted
            // again before the scroller is drawn.
            painter.setClipRect(QRectF(left, line.top(), width, natural.height() + 14));
            painter.drawImage(QRectF(QPointF(left - offset, line.top()), natural), table);
            painter.restore();
            if (natural.width() > width) {
                // The thumb takes the same share of the track as the page takes of the table. With
                // 620 and 900 it is about 427 long, and at the largest shift of 280 it starts
                // about 193 along, so it ends exactly at the track's end.
                const double bar = width * width / natural.width();
                const QRectF track(left, line.top() + natural.height() + 3, width, 8);
                const QRectF thumb(left + offset / natural.width() * width, track.top(), bar, 8);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(128, 128, 128, 40));
                painter.drawRoundedRect(track, 4, 4);
                painter.setBrush(QColor(128, 128, 128, 150));
                painter.drawRoundedRect(thumb, 4, 4);
            }
        }
        // Painting is finished before the image is handed to the caller.
        painter.end();
        return image;
    }

    // Members are destroyed in reverse order, so the bridge goes before the document whose layout
    // it was built on.
    QTextDocument doc;
    MarkdownDocumentLayout* layout = nullptr;
    std::unique_ptr<LayoutBridge> bridge;
    MarkdownEditorConfiguration config;
};

// Replaces the appearance source for the whole process. The function keeps its own copy of the
// value, so it remains valid after this call returns.
void setAppearance(Appearance appearance) {
    MarkdownPlatform::setAppearanceSource([appearance] { return std::optional<Appearance>(appearance); });
}

bool save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Draws the link card in its three sizes, each at the width the default style gives for it, and
// the badge for an unavailable link below them, all stacked on one background.
QImage cards(const MarkdownEditorTheme& theme, Appearance appearance, const QColor& background) {
    LinkPreview preview;
    preview.status = LinkPreview::Status::ready;
    preview.title = QStringLiteral("Design guide: layouts, colour and type");
    preview.summary = QStringLiteral("How the parts of the interface fit together, with examples for every component.");
    preview.image = Previews::thumbnail();
    // scaled() ignores the aspect ratio by default, so the 320 by 200 picture is squeezed into a
    // square.
    preview.icon = Previews::thumbnail().scaled(32, 32);
    const LinkPreviewRequest request{QStringLiteral("https://www.example.org/guide"), QStringLiteral("Guide"), {}};
    const LinkCardContent content = MarkdownStyler::linkCardContent(preview, request);
    const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 15);
    const LinkPreviewStyle style;
    QList<QImage> pictures;
    for (const auto size : {MarkdownAttributes::Size::small, MarkdownAttributes::Size::medium,
                            MarkdownAttributes::Size::large})
        pictures.append(MarkdownStyler::linkCardImage(content, size, std::nullopt, style, font,
                                                      size == MarkdownAttributes::Size::small    ? style.smallWidth
                                                      : size == MarkdownAttributes::Size::medium ? style.mediumWidth
                                                                                                 : style.largeWidth,
                                                      theme, appearance));
    pictures.append(MarkdownStyler::unavailableBadgeImage(font, theme, appearance));
    // Adds up the same steps that the drawing loop takes, so the two must change together. Four
    // pictures of height 100 would give 24 + 4 * 124 = 520; the last one would end at 496, leaving
    // 24 below it.
    double height = 24;
    for (const QImage& picture : pictures)
        height += picture.deviceIndependentSize().height() + 24;
    QImage out(QSize(688 * 2, int(height * 2)), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(2);
    out.fill(background);
    QPainter painter(&out);
    double y = 24;
    for (const QImage& picture : pictures) {
        painter.drawImage(QRectF(QPointF(24, y), picture.deviceIndependentSize()), picture);
        y += picture.deviceIndependentSize().height() + 24;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: markdown-pictures-screenshots <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    bool ok = true;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // Set before the configuration and the page are made, so that whatever asks the platform
        // for the appearance while styling gets the one of this round.
        setAppearance(appearance);
        const QString name = appearance == Appearance::light ? QStringLiteral("light") : QStringLiteral("dark");
        const QColor background = appearance == Appearance::light ? QColor(255, 255, 255) : QColor(30, 30, 32);
        MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
        config.services.linkPreviews = std::make_shared<Previews>();
        config.theme.tableCornerRadius = 6;
        // The page is styled once per appearance and rendered twice, since the scroll offset
        // affects nothing but the drawing.
        Page page(document, config, 620);
        // The &= operator does not short-circuit, so a failed write is remembered for the exit
        // code while the remaining pictures are still made.
        ok &= save(page.render(background, 0), out.filePath(QStringLiteral("document-%1.png").arg(name)));
        // An offset of 400 may be more than the wide table can move; render() limits it.
        ok &= save(page.render(background, 400), out.filePath(QStringLiteral("document-%1-scrolled.png").arg(name)));
        ok &= save(cards(config.theme, appearance, background), out.filePath(QStringLiteral("cards-%1.png").arg(name)));

        // The first table's picture alone, as the views' overlay and grid editor get it.
        const qsizetype table = document.indexOf(QStringLiteral("| Item"));
        const SharedTableRenderInfo info =
            tableRenderInfo(page.layout->textStorage().attributes(table).value(MarkdownAttributeKey::tableRenderInfo));
        // A table without render information means that it was not styled as one, and counts as a
        // failure like a picture that cannot be written.
        if (info)
            ok &= save(info->image, out.filePath(QStringLiteral("table-%1.png").arg(name)));
        else
            ok = false;
    }
    return ok ? 0 : 1;
}
