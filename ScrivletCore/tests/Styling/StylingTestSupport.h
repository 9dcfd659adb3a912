/*
 * Lets styling be tested without a widget. The view owns a document, its layout and a bridge, and
 * serves both as the styler's target and as the layout's host. A restyle tokenizes the text, hands
 * tokens, caret and active set to the styler, and leaves attributes in the layout's storage, where
 * the tests read them by position. The scoped restyle reuses the caret and active set left by the
 * whole-document one, so that one comes first. The fake providers give predictable sizes and log
 * their requests.
 */
#pragma once

// A text view over a QTextDocument and the Markdown document layout, without a
// widget, and fakes of the providers that record what they are asked.

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownLayoutHost.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Styling/StyledTextView.h"

#include <QImage>
#include <QTextDocument>

#include <memory>

namespace scrivlet::styletest {

class DocumentView : public StyledTextView, public MarkdownLayoutHost {
public:
    // The steps depend on each other: the layout needs the document and the bridge needs the
    // layout. The host is set last, once the rest exists. Host calls made during this constructor
    // reach this class's versions, not the overrides of a derived class.
    explicit DocumentView(const QString& text, double width = 600) {
        document.setPlainText(text);
        layout = new MarkdownDocumentLayout(&document);
        document.setTextWidth(width);
        bridge = std::make_unique<LayoutBridge>(layout);
        layout->setHost(this);
    }
    // Detaches while the members still exist, so the layout cannot call back into a view that is
    // being torn down.
    virtual ~DocumentView() { layout->setHost(nullptr); }

    // The whole-document road with `caret` (and the tokens it makes active).
    void restyle(qsizetype caret = -1) {
        this->caret = caret;
        tokens = MarkdownTokenizer::tokenize(string());
        // A caret of -1 stands for no caret: the selection is clamped to {0, 0} and the read-only
        // flag is set instead.
        active = MarkdownTokenizer::activeTokenIndices({std::max<qsizetype>(caret, 0), 0}, tokens, string(), caret < 0,
                                                       std::nullopt, false);
        MarkdownStyler::restyleWholeDocument(*this, bridge.get(), fontName, fontSize, caret, active, tokens, config);
    }
    // The incremental road over `scope` with the caret of the last restyle.
    void restyle(const QList<TextRange>& scope) {
        const MarkdownStyler::BaseStyle base = MarkdownStyler::baseFontAndParagraphStyle(fontName, config, fontSize);
        // Tokens are read afresh but the active set is kept. It holds indices into the token list,
        // so it fits only while the text still gives the same numbering.
        tokens = MarkdownTokenizer::tokenize(string());
        MarkdownStyler::applyStyling(*this, bridge.get(), scope, base.font, base.paragraphStyle, fontSize, caret, active,
                                     tokens, config);
    }
    const TextAttributes& at(qsizetype position) const { return layout->textStorage().attributes(position); }
    qsizetype indexOf(const QString& needle, qsizetype from = 0) const { return string().indexOf(needle, from); }

    // StyledTextView
    QString string() const override {
        // The raw text keeps characters such as no-break spaces, which toPlainText would replace.
        // Swapping each paragraph separator for one newline keeps positions equal to those in the
        // document.
        QString text = document.toRawText();
        text.replace(QChar::ParagraphSeparator, u'\n');
        return text;
    }
    void setTypingAttributes(const TextAttributes& attributes) override { typing = attributes; }
    MarkdownTextStorage* textStorage() override { return &layout->textStorage(); }
    void setNeedsDisplayInVisibleRect() override { ++displays; }
    MarkdownDocumentLayout* editorLayout() override { return layout; }
    // Fixed, and independent of the width given to the constructor.
    QRectF visibleRect() const override { return {0, 0, 600, 400}; }

    // MarkdownLayoutHost
    const MarkdownEditorConfiguration& configuration() const override { return config; }
    QFont baseFont() const override { return MarkdownStyler::baseFontAndParagraphStyle(fontName, config, fontSize).font; }
    QFont font() const override { return baseFont(); }
    QList<TextRange> selectedRanges() const override { return selection; }
    std::optional<double> backingScaleFactor() const override { return 2.0; }

    // Declared before the bridge and therefore destroyed after it.
    QTextDocument document;
    MarkdownDocumentLayout* layout = nullptr;
    std::unique_ptr<LayoutBridge> bridge;
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    QString fontName = QStringLiteral("system");
    double fontSize = 14;
    qsizetype caret = -1;
    QList<MarkdownToken> tokens;
    QSet<qsizetype> active;
    TextAttributes typing;
    QList<TextRange> selection;
    int displays = 0;
};

// A picture `width` × `height` points, drawn at scale 2, filled with `colour`.
inline QImage picture(double width, double height, const QColor& colour = Qt::red) {
    // Two pixels per point: 300 × 150 points become 600 × 300 pixels, and the pixel ratio set
    // below makes the image report its size in points again. Fractions of a pixel are cut off.
    QImage image(QSize(int(width * 2), int(height * 2)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(colour);
    return image;
}

struct LatexCall {
    QString latex;
    double fontSize = 0;
    MarkdownEditorTheme theme;
};

// Renders every formula as a box 10 points per character wide and 12 high that
// reaches 3 below the baseline; the formula \fail renders nothing, and \huge
// nothing with the note `hugeNote` when asked without waiting. Records every call.
class RecordingLatexRenderer final : public LatexRenderer {
public:
    std::optional<LatexRenderResult> render(const QString& latex, double fontSize,
                                            const MarkdownEditorTheme& theme) const override {
        // Logged before the failure check, so formulas that render nothing are recorded too.
        calls.append({latex, fontSize, theme});
        if (latex == QLatin1String("\\fail") || latex.trimmed() == QLatin1String("\\huge"))
            return std::nullopt;
        // For example, "x^2" has three characters and gives a box of 30 × 12.
        const QSizeF size(10.0 * latex.size(), 12);
        return LatexRenderResult{picture(size.width(), size.height()), size, 3};
    }
    LatexRenderAnswer renderWithoutWaiting(const QString& latex, double fontSize,
                                           const MarkdownEditorTheme& theme) const override {
        // Goes through render, so a formula asked for this way is logged once as well.
        LatexRenderAnswer answer{render(latex, fontSize, theme), {}};
        if (latex.trimmed() == QLatin1String("\\huge"))
            answer.note = hugeNote;
        return answer;
    }
    static inline const QString hugeNote = QStringLiteral("Too many matrix cells to typeset: over 400");
    // Mutable because the provider interface is const while the fake has to record.
    mutable QList<LatexCall> calls;
};

// Answers every source listed in `sizes` with a picture of that size.
class RecordingImageProvider final : public ImageProvider {
public:
    std::optional<QImage> image(const ImageRequest& request) const override {
        // Logged before the lookup, so requests for unknown sources count too.
        requests.append(request);
        const auto it = sizes.constFind(request.source);
        if (it == sizes.constEnd())
            return std::nullopt;
        return picture(it->width(), it->height(), Qt::blue);
    }
    // Constant, so changing `sizes` does not show up as a change of provider.
    QVariant fingerprint() const override { return QVariant(7); }
    QHash<QString, QSizeF> sizes;
    mutable QList<ImageRequest> requests;
};

// Text without a colour of its own does not count as hidden; the clear colour must be set
// explicitly.
inline bool hidden(const TextAttributes& attributes) {
    return attributes.foregroundColor && *attributes.foregroundColor == MarkdownColor::clearColor();
}

// Takes both signs together: the marker font's size and a kern. The kern's value does not matter,
// so a kern of 0 counts too.
inline bool collapsed(const TextAttributes& attributes, const QFont& markerFont) {
    return attributes.font && MarkdownPlatform::pointSize(*attributes.font) == MarkdownPlatform::pointSize(markerFont) &&
           attributes.kern.has_value();
}

}  // namespace scrivlet::styletest
