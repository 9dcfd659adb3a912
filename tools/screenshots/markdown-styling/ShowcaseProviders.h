#pragma once

// Providers for the screenshots only: a math renderer that sets the formula's
// text in an italic serif (no typesetting), generated pictures for a few image
// names, and a highlighter that colours a handful of keywords, strings, numbers and
// comments on a grey band.

#include "ScrivletCore/Services/Providers.h"

namespace showcase {

class SketchLatexRenderer final : public scrivlet::LatexRenderer {
public:
    std::optional<scrivlet::LatexRenderResult> render(const QString& latex, double fontSize,
                                                      const scrivlet::MarkdownEditorTheme& theme) const override;
};

class GeneratedImageProvider final : public scrivlet::ImageProvider {
public:
    std::optional<QImage> image(const scrivlet::ImageRequest& request) const override;
    QVariant fingerprint() const override { return QVariant(1); }
};

class KeywordHighlighter final : public scrivlet::SyntaxHighlighter {
public:
    QFont codeFont(double size) const override;
    scrivlet::MarkdownColor backgroundColor() const override;
    std::optional<scrivlet::AttributedText> highlight(const QString& code,
                                                      const std::optional<QString>& language) const override;
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
};

}  // namespace showcase
