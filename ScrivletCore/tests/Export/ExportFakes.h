#pragma once

// Providers and callbacks with fixed answers for the HTML export's tests.

#include "ScrivletCore/Export/MarkdownHTML.h"

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace scrivlet::test {

// Colours "def" and "return" as keywords and digits as numbers; asked with no
// language it still colours, so tests can tell it was asked.
class FakeHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double) const override { return {}; }
    MarkdownColor backgroundColor() const override { return {}; }
    std::optional<AttributedText> highlight(const QString& code, const std::optional<QString>& language) const override {
        languages.append(language.value_or(QStringLiteral("<none>")));
        AttributedText result{code, {}};
        static const QRegularExpression tokens(QStringLiteral("\\b(def|return)\\b|[0-9]+"));
        QRegularExpressionMatchIterator it = tokens.globalMatch(code);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            QTextCharFormat format;
            QColor keyword(200, 0, 100);
            keyword.setAlphaF(0.5);
            format.setForeground(m.captured(1).isEmpty() ? QColor(0, 128, 0) : keyword);
            result.runs.append({{m.capturedStart(), m.capturedLength()}, format});
        }
        return result;
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }

    mutable QStringList languages;
};

// Renders every formula as the same small image; the size grows with the font.
class FakeLatexRenderer final : public LatexRenderer {
public:
    std::optional<LatexRenderResult> render(const QString& latex, double fontSize,
                                            const MarkdownEditorTheme&) const override {
        fontSizes.append(fontSize);
        if (latex.contains(QStringLiteral("\\fail")))
            return std::nullopt;
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(QColor(20, 40, 60));
        return LatexRenderResult{image, QSizeF(fontSize * 0.61, fontSize * 0.84), fontSize / 15.0 * 4.0};
    }
    mutable QList<double> fontSizes;
};

// Images under "missing/" do not resolve; others are served from a CDN. Cards
// exist for two destinations.
inline MarkdownHTML::Options fakeOptions(std::shared_ptr<QStringList> previewCalls = nullptr) {
    MarkdownHTML::Options options;
    options.resolveImage = [](const QString& source) -> std::optional<QString> {
        if (source.startsWith(QStringLiteral("missing/")))
            return std::nullopt;
        return QStringLiteral("https://cdn.example/") + source;
    };
    options.preview = [previewCalls](const QString& destination) -> std::optional<MarkdownHTML::LinkCard> {
        if (previewCalls)
            previewCalls->append(destination);
        if (destination == QStringLiteral("https://example.com/card"))
            return MarkdownHTML::LinkCard{QStringLiteral("Example & Co"), QStringLiteral("A site \"for\" tests"),
                                          std::nullopt, QStringLiteral("https://example.com/icon.png"),
                                          QStringLiteral("https://example.com/hero.png")};
        if (destination == QStringLiteral("https://example.com/empty"))
            return MarkdownHTML::LinkCard{QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        return std::nullopt;
    };
    options.highlighter = std::make_shared<FakeHighlighter>();
    options.latex = std::make_shared<FakeLatexRenderer>();
    options.theme = MarkdownEditorTheme::defaults();
    options.bodyFontSize = 15;
    options.images = ImageStyle::defaults();
    options.showsProperties = true;
    return options;
}

}  // namespace scrivlet::test
