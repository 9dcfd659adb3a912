#pragma once

// The four providers through which the editor obtains images, link previews,
// typeset math and code colours, and their do-nothing defaults. The editor calls
// them synchronously on the main thread while it styles; the HTML export calls them
// on its caller's thread. A provider that learns something later makes the editor
// ask again by changing its fingerprint (images, previews) or by posting its
// appearance notification (highlighter).

#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/TextRange.h"
#include "ScrivletCore/Platform/MarkdownColor.h"
#include "ScrivletCore/Platform/MarkdownEditorTheme.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <QVariant>

#include <optional>

namespace scrivlet {

struct ImageRequest {
    QString source;                  // the destination as written: not resolved, not decoded
    MarkdownAttributes attributes;   // the block after the image; empty when none
    friend bool operator==(const ImageRequest&, const ImageRequest&) = default;
};

struct LinkPreviewRequest {
    QString destination;  // as written
    QString text;         // the link's text
    MarkdownAttributes attributes;
    friend bool operator==(const LinkPreviewRequest&, const LinkPreviewRequest&) = default;
};

struct LinkPreview {
    enum class Status { ready, loading, unavailable };

    Status status = Status::loading;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QString> subtitle;
    std::optional<QImage> icon;
    std::optional<QImage> image;

    // Shared values with every field but the status absent.
    static LinkPreview loading();
    static LinkPreview unavailable();
};

struct LatexRenderResult {
    QImage image;           // the typeset formula
    QSizeF size;            // the size it is laid out at, points
    double baselineOffset;  // how far it reaches below the text baseline, points
};

// What the editor gets for a formula without waiting for it to be typeset.
struct LatexRenderAnswer {
    std::optional<LatexRenderResult> result;  // the picture, when there is one now
    // Why no picture will come, in a few words the editor shows beside the source
    // (the formula is too large to typeset, say). Empty when a picture may still
    // come, or when the formula simply does not read.
    QString note;
};

// Text with formatting runs, the result of highlighting: runs are positions in
// `text`; a later run wins where two overlap; text outside every run is plain.
struct AttributedText {
    struct Run {
        TextRange range;
        QTextCharFormat format;
    };
    QString text;
    QList<Run> runs;
    // Which of its highlighter's answers this is, for differenceBetween(); 0 when
    // the highlighter does not tell.
    quint64 answer = 0;
};

// What the editor knows of a text whose colours it asks for: it is the text of
// `before` (an earlier answer of the same highlighter) with `replaced` (of that
// text) replaced by `inserted` code units.
struct EditOfAnswer {
    const AttributedText* before = nullptr;
    TextRange replaced;
    qsizetype inserted = 0;
};

class ImageProvider {
public:
    virtual ~ImageProvider() = default;
    // The image for a Markdown image; nothing when it is not (or not yet) available.
    // Its size is the natural size for the display-size rules.
    virtual std::optional<QImage> image(const ImageRequest& request) const = 0;
    // Stands for every answer image() may give: changes whenever one may have changed.
    virtual QVariant fingerprint() const = 0;
};

class LinkPreviewProvider {
public:
    virtual ~LinkPreviewProvider() = default;
    // The preview of a link that asks for one; nothing shows it as a plain link.
    virtual std::optional<LinkPreview> preview(const LinkPreviewRequest& request) const = 0;
    virtual QVariant fingerprint() const = 0;
};

class LatexRenderer {
public:
    virtual ~LatexRenderer() = default;
    // One formula (the text between its dollar signs) at `fontSize` points in the
    // theme's math colour for the appearance in force; nothing leaves it as source.
    virtual std::optional<LatexRenderResult> render(const QString& latex, double fontSize,
                                                    const MarkdownEditorTheme& theme) const = 0;
    // What the editor asks while it styles: the same picture, but never waiting for
    // typesetting. A formula still being typeset gives nothing now, and the renderer
    // posts picturesDidChangeNotification() once its picture is ready. The default
    // asks render().
    virtual LatexRenderAnswer renderWithoutWaiting(const QString& latex, double fontSize,
                                                   const MarkdownEditorTheme& theme) const {
        return {render(latex, fontSize, theme), {}};
    }
    // The name posted (from any thread) when pictures asked for without waiting are
    // ready; nothing when the renderer never posts.
    virtual std::optional<QString> picturesDidChangeNotification() const { return std::nullopt; }
};

class SyntaxHighlighter {
public:
    virtual ~SyntaxHighlighter() = default;
    // The font of code blocks at `size` points.
    virtual QFont codeFont(double size) const = 0;
    // The colour behind code spans and code blocks.
    virtual MarkdownColor backgroundColor() const = 0;
    // `code` with colours; the result must hold exactly `code` (the editor places
    // its runs at the same offsets, and clips runs that reach past it). Nothing
    // leaves the block uncoloured. `language` is the fence's info word, if any.
    virtual std::optional<AttributedText> highlight(const QString& code,
                                                    const std::optional<QString>& language) const = 0;
    // The notification the highlighter posts when its colours change; nothing when
    // they never do.
    virtual std::optional<QString> appearanceDidChangeNotification() const = 0;
    // The notification posted when colours highlight() gave for the time being
    // (a long block's earlier colours, moved by an edit) are ready exactly; its
    // userInfo "code" is the text they are for. Nothing when the highlighter
    // always answers exactly.
    virtual std::optional<QString> coloursDidChangeNotification() const { return std::nullopt; }
    // highlight() for the parts of `code` in `within` (ascending, apart): runs
    // elsewhere may be left out, so that a key in a long block costs what the
    // editor looks at. The default answers highlight().
    virtual std::optional<AttributedText> highlightWithin(const QString& code, const std::optional<QString>& language,
                                                          const QList<TextRange>& within) const {
        (void)within;
        return highlight(code, language);
    }
    // highlightWithin() for `code` said to be `edit.before`'s text so edited: a
    // highlighter that keeps its answers may start from that one without
    // comparing the texts to find the edit. It answers for `code` all the same:
    // an edit that does not fit what it holds is ignored, never answered from.
    // The default ignores it.
    virtual std::optional<AttributedText> highlightEdited(const QString& code, const std::optional<QString>& language,
                                                          const QList<TextRange>& within, const EditOfAnswer& edit) const {
        (void)edit;
        return highlightWithin(code, language, within);
    }
    // For two answers of this highlighter (`now` for a text edited from `before`'s,
    // or the same text coloured since): the stretch of `now`'s text outside of
    // which its colours are `before`'s, moved by the edit between their texts.
    // Nothing when it cannot tell without comparing them run by run.
    virtual std::optional<TextRange> differenceBetween(const AttributedText& before, const AttributedText& now) const {
        (void)before;
        (void)now;
        return std::nullopt;
    }
};

class NoOpImageProvider final : public ImageProvider {
public:
    std::optional<QImage> image(const ImageRequest&) const override { return std::nullopt; }
    QVariant fingerprint() const override { return QVariant(0); }
};

class NoOpLinkPreviewProvider final : public LinkPreviewProvider {
public:
    std::optional<LinkPreview> preview(const LinkPreviewRequest&) const override { return std::nullopt; }
    QVariant fingerprint() const override { return QVariant(0); }
};

class NoOpLatexRenderer final : public LatexRenderer {
public:
    std::optional<LatexRenderResult> render(const QString&, double, const MarkdownEditorTheme&) const override {
        return std::nullopt;
    }
};

// Monospaced system font, a transparent background, no colours.
class PlainTextSyntaxHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) const override;
    MarkdownColor backgroundColor() const override;
    std::optional<AttributedText> highlight(const QString&, const std::optional<QString>&) const override {
        return std::nullopt;
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
};

}  // namespace scrivlet
