/*
 * Draws the math images, pictures and code colours that the screenshots need, using only the
 * formula, image name or code passed in. A formula goes through readable(), which calls
 * scripted(), and the resulting plain text is painted once into a bitmap with its baseline data.
 * Pictures are chosen by exact name, and an unknown name yields no value. The classes hold no
 * state of their own. Formula and token colours are resolved for the platform's current appearance
 * at the time of the call, so the appearance has to be set before anything is rendered.
 */
#include "ShowcaseProviders.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

using namespace scrivlet;

namespace showcase {

namespace {

// "^{…}" and "_{…}" in Unicode super- and subscripts where they exist.
QString scripted(QString latex) {
    // The three strings run in parallel: a character's index in this one picks its raised or
    // lowered form in the next two, so they must keep the same length and order. For example, '2'
    // is at index 2, which gives ² or ₂.
    static const QString plain = QStringLiteral("0123456789+-=()ni");
    static const QString superscripts = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹⁺⁻⁼⁽⁾ⁿⁱ");
    static const QString subscripts = QStringLiteral("₀₁₂₃₄₅₆₇₈₉₊₋₌₍₎ₙᵢ");
    // Groups 1 and 2 hold the sign and body of a braced script, groups 3 and 4 those of a
    // single-character one. The braced body ends at the first closing brace.
    static const QRegularExpression script(QStringLiteral("([\\^_])\\{([^}]*)\\}|([\\^_])([0-9a-z])"));
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = script.globalMatch(latex);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += latex.mid(done, match.capturedStart() - done);
        // Only one alternative takes part in a match and the other's groups are empty, so joining
        // the pairs gives the sign and the body in either case.
        const bool up = (match.captured(1) + match.captured(3)) == QLatin1String("^");
        const QString body = match.captured(2) + match.captured(4);
        for (const QChar c : body) {
            const qsizetype at = plain.indexOf(c);
            // A character with no scripted form stays at normal size: ^{iπ} becomes ⁱπ.
            out += at >= 0 ? (up ? superscripts : subscripts).at(at) : c;
        }
        done = match.capturedEnd();
    }
    // Adds the text after the last match; with no match at all, this is the whole input.
    return out + latex.mid(done);
}

// Turns a formula into one line of text. The order matters: fractions and scripts are recognised
// by their braces, so leftover braces go last. For example, \sum_{i=0}^{n} i = \frac{n(n+1)}{2}
// ends as Σᵢ₌₀ⁿ i = (n(n+1))/(2).
QString readable(QString latex) {
    static const std::pair<const char*, const char*> symbols[] = {
        {"\\alpha", "α"}, {"\\beta", "β"}, {"\\pi", "π"}, {"\\sum", "Σ"}, {"\\int", "∫"}, {"\\infty", "∞"},
        {"\\cdot", "·"}, {"\\le", "≤"}, {"\\ge", "≥"}, {"\\to", "→"}, {"\\sqrt", "√"}, {"\\,", " "}};
    for (const auto& [from, to] : symbols)
        latex.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    static const QRegularExpression fraction(QStringLiteral("\\\\frac\\{([^}]*)\\}\\{([^}]*)\\}"));
    // The parentheses keep numerator and denominator grouped once the braces are gone.
    latex.replace(fraction, QStringLiteral("(\\1)/(\\2)"));
    latex = scripted(latex);
    latex.remove(u'{').remove(u'}');
    return latex.simplified();
}

}  // namespace

std::optional<LatexRenderResult> SketchLatexRenderer::render(const QString& latex, double fontSize,
                                                             const MarkdownEditorTheme& theme) const {
    const QString shown = readable(latex);
    // simplified() trims the text, so a formula of spaces alone also ends here.
    if (shown.isEmpty())
        return std::nullopt;
    QFont font = MarkdownPlatform::font(QStringLiteral("DejaVu Serif"), fontSize * 1.05);
    font.setItalic(true);
    const QFontMetricsF metrics(font);
    // The two extra units leave one on each side of the text, which is why it is drawn at x = 1.
    // Both sides are rounded up to whole numbers, so doubling them below gives an exact pixel
    // size.
    const QSizeF size(std::ceil(metrics.horizontalAdvance(shown)) + 2, std::ceil(metrics.ascent() + metrics.descent()));
    const double scale = 2;
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // The bitmap has twice as many pixels each way, and this ratio lets the painter keep working
    // in logical units: a size of 50 × 20 is stored as 100 × 40 pixels.
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, so it must be cleared before text is drawn over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(theme.latexText(MarkdownPlatform::currentAppearance()).resolved(MarkdownPlatform::currentAppearance()));
    // drawText() takes the baseline, not the top, so the ascent moves the text fully into the
    // image. The descent returned below tells the caller how far the text reaches under that
    // baseline.
    painter.drawText(QPointF(1, metrics.ascent()), shown);
    painter.end();
    return LatexRenderResult{image, size, metrics.descent()};
}

std::optional<QImage> GeneratedImageProvider::image(const ImageRequest& request) const {
    QSize size;
    QColor from;
    QColor to;
    if (request.source == QLatin1String("mountains.png")) {
        size = {960, 400};
        from = QColor(70, 130, 200);
        to = QColor(240, 190, 120);
    } else if (request.source == QLatin1String("diagram.png")) {
        size = {360, 180};
        from = QColor(120, 200, 160);
        to = QColor(40, 110, 90);
    } else if (request.source == QLatin1String("star.png")) {
        size = {64, 64};
        from = QColor(255, 200, 40);
        to = QColor(255, 140, 0);
    } else {
        return std::nullopt;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    if (request.source == QLatin1String("star.png")) {
        QPainterPath star;
        // Ten points, 36 degrees apart, alternate between the outer radius 31 and the inner radius
        // 13. The first is at 90 degrees, so it lands at (32, 2), the top tip; the sine is
        // subtracted because y grows downwards.
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? 31 : 13;
            const double angle = M_PI / 2 + i * M_PI / 5;
            const QPointF point(32 + radius * std::cos(angle), 33 - radius * std::sin(angle));
            i == 0 ? star.moveTo(point) : star.lineTo(point);
        }
        star.closeSubpath();
        painter.fillPath(star, gradient);
    } else {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), size), 18, 18);
        painter.fillPath(rounded, gradient);
        QPainterPath hills;
        // The points are fractions of the size, so one outline serves both pictures. At 960 × 400
        // the peaks are at (288, 180) and (720, 120), with a dip at (480, 280) between them.
        hills.moveTo(0, size.height());
        hills.lineTo(size.width() * 0.3, size.height() * 0.45);
        hills.lineTo(size.width() * 0.5, size.height() * 0.7);
        hills.lineTo(size.width() * 0.75, size.height() * 0.3);
        hills.lineTo(size.width(), size.height());
        hills.closeSubpath();
        // The hills reach both bottom corners of the rectangle; without the clip they would paint
        // over the transparent area outside the rounded corners.
        painter.setClipPath(rounded);
        painter.fillPath(hills, QColor(255, 255, 255, 90));
    }
    painter.end();
    return image;
}

QFont KeywordHighlighter::codeFont(double size) const { return MarkdownPlatform::systemFont(size, true); }

MarkdownColor KeywordHighlighter::backgroundColor() const {
    // Both shades are handed back unresolved, unlike the token colours in highlight(), which are
    // fixed to one shade at once.
    return MarkdownColor::dynamic(QColor(242, 242, 245), QColor(44, 44, 50));
}

// The language is ignored, so Python and JavaScript share one set of rules. The text is returned
// unchanged, which keeps the run positions valid as offsets into the code.
std::optional<AttributedText> KeywordHighlighter::highlight(const QString& code, const std::optional<QString>&) const {
    // The search moves from left to right and a match uses up its text, so a quote inside a
    // comment or a # inside a string starts no token of its own. The word boundaries keep the
    // digit in a name such as x2 from counting as a number.
    static const QRegularExpression token(QStringLiteral(
        "(?<comment>#[^\\n]*)|(?<string>\"[^\"\\n]*\"|'[^'\\n]*')|(?<number>\\b\\d+(?:\\.\\d+)?\\b)"
        "|(?<keyword>\\b(?:def|return|for|in|if|else|import|from|let|const|print|while|class)\\b)"),
        QRegularExpression::UseUnicodePropertiesOption);
    AttributedText result;
    result.text = code;
    const auto colour = [](const QColor& light, const QColor& dark) {
        QTextCharFormat format;
        format.setForeground(MarkdownColor::dynamic(light, dark).resolved(MarkdownPlatform::currentAppearance()));
        return format;
    };
    QRegularExpressionMatchIterator it = token.globalMatch(code);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QTextCharFormat format;
        // Each alternative needs at least one character and a group that took no part has length
        // zero, so exactly one group is non-empty and the last branch can only be a keyword.
        if (match.capturedLength(QStringLiteral("comment")))
            format = colour(QColor(120, 120, 128), QColor(140, 140, 150));
        else if (match.capturedLength(QStringLiteral("string")))
            format = colour(QColor(196, 26, 22), QColor(252, 106, 93));
        else if (match.capturedLength(QStringLiteral("number")))
            format = colour(QColor(28, 0, 207), QColor(208, 191, 105));
        else
            format = colour(QColor(155, 35, 147), QColor(252, 95, 163));
        result.runs.append({{match.capturedStart(0), match.capturedLength(0)}, format});
    }
    return result;
}

}  // namespace showcase
