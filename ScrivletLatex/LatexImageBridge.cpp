#include "ScrivletLatex/LatexImageBridge.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletLatex/MathCacheFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace scrivlet {

namespace {

// Shortest text that reads back as the same double, with ".0" on whole numbers.
QString sizeText(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// One to three ASCII letters: a lone variable or a short name, whose picture would
// otherwise end at the letters' baseline and look cramped in the line.
bool isShortWord(const QString& source) {
    return source.size() >= 1 && source.size() <= 3 &&
           std::all_of(source.begin(), source.end(), [](QChar c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
           });
}

// Pixels per point of the pictures: the densest screen's, and at least 2 so that
// formulas stay sharp when the editor zooms.
double pixelsPerPoint() {
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const double screen = app ? app->devicePixelRatio() : 1.0;
    return std::max(2.0, std::ceil(screen));
}

// The rightmost column holding a pixel with alpha above 10; nothing when none does.
std::optional<int> rightmostInkColumn(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int best = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = pixels.width() - 1; x > best; --x) {
            if (row[4 * x + 3] > 10) {
                best = x;
                break;
            }
        }
    }
    return best >= 0 ? std::optional<int>(best) : std::nullopt;
}

}  // namespace

LatexImageBridge::LatexImageBridge(double singleLetterPaddingBottom) : LatexImageBridge(singleLetterPaddingBottom, {}) {}

LatexImageBridge::LatexImageBridge(double singleLetterPaddingBottom, Setup setup)
    : singleLetterPaddingBottom_(singleLetterPaddingBottom),
      cache_(setup.memoryCacheEntries, setup.memoryCacheBytes),
      typesetter_(MathTypesetter::shared(setup.typesetterScript)) {}

size_t LatexImageBridge::CacheKeyHash::operator()(const CacheKey& key) const noexcept {
    const double size = key.fontSize == 0 ? 0.0 : key.fontSize;
    return qHashMulti(0, key.latex, size, key.isDarkMode, key.lightColorRGB, key.darkColorRGB);
}

QString LatexImageBridge::cacheKeyText(const CacheKey& key) {
    return key.latex + u'|' + sizeText(key.fontSize) + u'|' +
           (key.isDarkMode ? QStringLiteral("true") : QStringLiteral("false")) + u'|' +
           QString::number(key.lightColorRGB) + u'|' + QString::number(key.darkColorRGB);
}

QString LatexImageBridge::hexString(QByteArrayView digest) {
    return QString::fromLatin1(digest.toByteArray().toHex());
}

QString LatexImageBridge::diskCacheFileName(const CacheKey& key) {
    return hexString(QCryptographicHash::hash(cacheKeyText(key).toUtf8(), QCryptographicHash::Sha256)) +
           QStringLiteral(".mathcache");
}

quint32 LatexImageBridge::packedRGB(const MarkdownColor& color) {
    const std::optional<MarkdownPlatform::RGB> rgb = MarkdownPlatform::rgb(color);
    if (!rgb)
        return 0;
    const auto component = [](double value) -> quint32 {
        const double scaled = std::trunc(value * 255);
        return std::isfinite(scaled) ? quint32(std::clamp(scaled, 0.0, 255.0)) : 0;
    };
    return component(rgb->r) * 65536 + component(rgb->g) * 256 + component(rgb->b);
}

std::optional<QString> LatexImageBridge::diskCacheFolder() const {
    if (!diskCacheDir_) {
        const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (caches.isEmpty()) {
            diskCacheDir_.emplace(std::nullopt);
        } else {
            const QString folder = caches + QStringLiteral("/ScrivletLatex");
            QDir().mkpath(folder);
            diskCacheDir_.emplace(folder);
        }
    }
    return *diskCacheDir_;
}

std::optional<LatexRenderResult> LatexImageBridge::render(const QString& latex, double fontSize,
                                                          const MarkdownEditorTheme& theme) const {
    const QString source = latex.trimmed();
    if (source.isEmpty())
        return std::nullopt;
    const bool dark = MarkdownPlatform::isDarkAppearance();
    const Appearance appearance = dark ? Appearance::dark : Appearance::light;
    const QColor color = MarkdownPlatform::resolvedColor(theme.latexText(appearance), appearance);
    const CacheKey key{source, fontSize, dark, packedRGB(theme.latexLightModeText), packedRGB(theme.latexDarkModeText)};

    if (std::optional<LatexRenderResult> cached = cache_.find(key))
        return cached;
    if (std::optional<LatexRenderResult> stored = loadFromDiskCache(key)) {
        cache_.insert(key, *stored, stored->image.sizeInBytes());
        return stored;
    }
    std::optional<LatexRenderResult> drawn = renderImage(source, color, fontSize);
    if (!drawn)
        return std::nullopt;
    cache_.insert(key, *drawn, drawn->image.sizeInBytes());
    saveToDiskCache(key, *drawn);
    return drawn;
}

std::optional<LatexRenderResult> LatexImageBridge::renderImage(const QString& latex, const QColor& color,
                                                               double fontSize) const {
    if (!std::isfinite(fontSize) || fontSize <= 0)
        return std::nullopt;
    const std::optional<TypesetMath> math = typesetter_->typeset(latex);
    if (!math)
        return std::nullopt;
    ++drawings_;
    const double width = math->width * fontSize;
    const double ascent = math->ascent * fontSize;
    const double descent = math->descent * fontSize;
    if (!(width > 0) || !(ascent + descent > 0))
        return std::nullopt;

    const double padding = isShortWord(latex) ? singleLetterPaddingBottom_ : 0;
    const double height = ascent + descent + padding;
    // One em of slack on the right, for ink that reaches past the typeset width.
    const double frameWidth = std::ceil(fontSize) + std::ceil(width);
    const double scale = pixelsPerPoint();
    const double pixelWidth = std::ceil(frameWidth * scale);
    const double pixelHeight = std::ceil(height * scale);
    if (!(pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= maxMathImageSide && pixelHeight <= maxMathImageSide))
        return std::nullopt;

    // MathJax draws in "currentColor"; the SVG renderer knows no CSS colour.
    QByteArray svg = math->svg;
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return std::nullopt;
    QImage frame(int(pixelWidth), int(pixelHeight), QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull())
        return std::nullopt;
    frame.fill(Qt::transparent);
    {
        // The viewBox is in thousandths of an em and starts at the formula's top:
        // the formula sits at the top left of the frame, its baseline `ascent` down.
        const QRectF viewBox = renderer.viewBoxF();
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setOpacity(color.isValid() ? color.alphaF() : 1.0);
        renderer.render(&painter, QRectF(0, 0, viewBox.width() / 1000 * fontSize, viewBox.height() / 1000 * fontSize));
    }

    double trimmedWidth = std::ceil(width);
    if (const std::optional<int> ink = rightmostInkColumn(frame))
        trimmedWidth = std::max(trimmedWidth, std::ceil((*ink + 1) * frameWidth / pixelWidth));
    const int columns = int(std::min(pixelWidth, std::round(pixelWidth / frameWidth * trimmedWidth)));
    if (columns <= 0)
        return std::nullopt;
    QImage picture = frame.copy(0, 0, columns, frame.height());
    if (picture.isNull())
        return std::nullopt;
    picture.setDevicePixelRatio(scale);
    return LatexRenderResult{picture, QSizeF(trimmedWidth, height), descent};
}

std::optional<LatexRenderResult> LatexImageBridge::loadFromDiskCache(const CacheKey& key) const {
    const std::optional<QString> folder = diskCacheFolder();
    if (!folder)
        return std::nullopt;
    QFile file(*folder + u'/' + diskCacheFileName(key));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxMathCacheFileBytes)
        return std::nullopt;
    const std::optional<MathCacheImage> stored = decodeMathCacheImage(file.read(maxMathCacheFileBytes + 1));
    if (!stored)
        return std::nullopt;
    return LatexRenderResult{stored->image, stored->size, stored->baselineOffset};
}

void LatexImageBridge::saveToDiskCache(const CacheKey& key, const LatexRenderResult& entry) const {
    const std::optional<QString> folder = diskCacheFolder();
    if (!folder)
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!entry.image.save(&buffer, "PNG"))
        return;
    QSaveFile file(*folder + u'/' + diskCacheFileName(key));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(encodeMathCacheFile({png, entry.size.width(), entry.size.height(), entry.baselineOffset}));
    file.commit();
}

void LatexImageBridge::clearCache() {
    cache_.clear();
    if (const std::optional<QString> folder = diskCacheFolder()) {
        QDir(*folder).removeRecursively();
        QDir().mkpath(*folder);
    }
}

}  // namespace scrivlet
