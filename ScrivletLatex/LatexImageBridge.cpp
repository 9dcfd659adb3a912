#include "ScrivletLatex/LatexImageBridge.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/NotificationCenter.h"
#include "ScrivletLatex/MathCacheFile.h"
#include "ScrivletLatex/MathWorker.h"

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

// How a typeset formula is drawn: decided on the bridge's thread, used on any.
struct Drawing {
    QColor color;
    double fontSize;
    double padding;  // points below the formula
    double scale;    // pixels per point
};

double padding(const QString& latex, double singleLetterPaddingBottom) {
    return isShortWord(latex) ? singleLetterPaddingBottom : 0;
}

// The typeset formula drawn at the top left of a frame one em wider than its box,
// then trimmed to its ink. Safe on any thread.
std::optional<LatexRenderResult> drawMath(const TypesetMath& math, const Drawing& drawing) {
    const double fontSize = drawing.fontSize;
    const QColor& color = drawing.color;
    const double width = math.width * fontSize;
    const double ascent = math.ascent * fontSize;
    const double descent = math.descent * fontSize;
    if (!(width > 0) || !(ascent + descent > 0))
        return std::nullopt;

    const double height = ascent + descent + drawing.padding;
    // One em of slack on the right, for ink that reaches past the typeset width.
    const double frameWidth = std::ceil(fontSize) + std::ceil(width);
    const double scale = drawing.scale;
    const double pixelWidth = std::ceil(frameWidth * scale);
    const double pixelHeight = std::ceil(height * scale);
    if (!(pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= maxMathImageSide && pixelHeight <= maxMathImageSide))
        return std::nullopt;

    // MathJax draws in "currentColor"; the SVG renderer knows no CSS colour.
    QByteArray svg = math.svg;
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

}  // namespace

LatexImageBridge::LatexImageBridge(double singleLetterPaddingBottom) : LatexImageBridge(singleLetterPaddingBottom, {}) {}

LatexImageBridge::LatexImageBridge(double singleLetterPaddingBottom, Setup setup)
    : singleLetterPaddingBottom_(singleLetterPaddingBottom),
      caps_(setup.caps),
      deadline_(setup.typesettingDeadline),
      pictures_(std::make_shared<Pictures>(setup.memoryCacheEntries, setup.memoryCacheBytes)),
      worker_(MathWorker::shared(setup.typesetterScript)) {
    // Made here, on the editor's thread, before the worker first posts through it.
    MarkdownNotificationCenter::defaultCenter();
}

LatexImageBridge::~LatexImageBridge() = default;

struct LatexImageBridge::Request {
    CacheKey key;
    QColor color;
};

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

auto LatexImageBridge::request(const QString& latex, double fontSize, const MarkdownEditorTheme& theme) const
    -> std::optional<Request> {
    const QString source = latex.trimmed();
    if (source.isEmpty())
        return std::nullopt;
    const bool dark = MarkdownPlatform::isDarkAppearance();
    const Appearance appearance = dark ? Appearance::dark : Appearance::light;
    return Request{{source, fontSize, dark, packedRGB(theme.latexLightModeText), packedRGB(theme.latexDarkModeText)},
                   MarkdownPlatform::resolvedColor(theme.latexText(appearance), appearance)};
}

std::optional<LatexRenderResult> LatexImageBridge::lookUp(const CacheKey& key) const {
    if (std::optional<LatexRenderResult> cached = pictures_->cache.find(key))
        return cached;
    std::optional<LatexRenderResult> stored = loadFromDiskCache(key);
    if (stored)
        pictures_->cache.insert(key, *stored, stored->image.sizeInBytes());
    return stored;
}

std::optional<LatexRenderResult> LatexImageBridge::render(const QString& latex, double fontSize,
                                                          const MarkdownEditorTheme& theme) const {
    const std::optional<Request> asked = request(latex, fontSize, theme);
    if (!asked)
        return std::nullopt;
    const CacheKey& key = asked->key;
    if (std::optional<LatexRenderResult> found = lookUp(key))
        return found;
    if (mathCapNote(key.latex, caps_) || worker_->wentOverDeadline(key.latex))
        return std::nullopt;
    std::optional<LatexRenderResult> drawn = renderImage(key.latex, asked->color, fontSize);
    if (!drawn)
        return std::nullopt;
    pictures_->cache.insert(key, *drawn, drawn->image.sizeInBytes());
    saveToDiskCache(diskCacheFolder(), key, *drawn);
    return drawn;
}

LatexRenderAnswer LatexImageBridge::renderWithoutWaiting(const QString& latex, double fontSize,
                                                        const MarkdownEditorTheme& theme) const {
    const std::optional<Request> asked = request(latex, fontSize, theme);
    if (!asked)
        return {};
    const CacheKey& key = asked->key;
    if (std::optional<LatexRenderResult> found = lookUp(key))
        return {found, {}};
    if (std::optional<QString> note = mathCapNote(key.latex, caps_))
        return {std::nullopt, *note};
    if (worker_->wentOverDeadline(key.latex))
        return {std::nullopt, mathDeadlineNote()};
    if (!std::isfinite(fontSize) || fontSize <= 0)
        return {};

    // The worker keeps the picture where the next request finds it, then says so:
    // in this bridge's memory while it lives, and on disk for every bridge.
    const Drawing drawing{asked->color, fontSize, padding(key.latex, singleLetterPaddingBottom_), pixelsPerPoint()};
    const std::weak_ptr<Pictures> pictures = pictures_;
    const std::optional<QString> folder = diskCacheFolder();
    const QString notification = *picturesDidChangeNotification();
    worker_->submit(cacheKeyText(key), key.latex, deadline_,
                    [key, drawing, pictures, folder, notification](const MathWorker::Result& typeset) {
                        std::optional<LatexRenderResult> drawn;
                        if (typeset.math)
                            drawn = drawMath(*typeset.math, drawing);
                        if (drawn) {
                            if (const std::shared_ptr<Pictures> kept = pictures.lock()) {
                                ++kept->drawings;
                                kept->cache.insert(key, *drawn, drawn->image.sizeInBytes());
                            }
                            saveToDiskCache(folder, key, *drawn);
                        }
                        // A formula past its deadline changes too: it now shows its note.
                        if (drawn || typeset.overDeadline)
                            MarkdownNotificationCenter::defaultCenter().post(notification);
                    });
    return {};
}

std::optional<QString> LatexImageBridge::picturesDidChangeNotification() const {
    return QStringLiteral("ScrivletLatexPicturesDidChange");
}

std::optional<LatexRenderResult> LatexImageBridge::renderImage(const QString& latex, const QColor& color,
                                                               double fontSize) const {
    if (!std::isfinite(fontSize) || fontSize <= 0)
        return std::nullopt;
    const MathWorker::Result typeset = worker_->typesetAndWait(latex, deadline_);
    if (!typeset.math)
        return std::nullopt;
    ++pictures_->drawings;
    return drawMath(*typeset.math, {color, fontSize, padding(latex, singleLetterPaddingBottom_), pixelsPerPoint()});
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

void LatexImageBridge::saveToDiskCache(const std::optional<QString>& folder, const CacheKey& key,
                                       const LatexRenderResult& entry) {
    if (!folder)
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!entry.image.save(&buffer, "PNG"))
        return;
    // Qt's atomic write, this library's only one: a reader never sees half an
    // entry, and an entry lost to a crash is only drawn again, so the folder
    // is not flushed as the application's documents are.
    QSaveFile file(*folder + u'/' + diskCacheFileName(key));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(encodeMathCacheFile({png, entry.size.width(), entry.size.height(), entry.baselineOffset}));
    file.commit();
}

void LatexImageBridge::clearCache() {
    pictures_->cache.clear();
    if (const std::optional<QString> folder = diskCacheFolder()) {
        QDir(*folder).removeRecursively();
        QDir().mkpath(*folder);
    }
}

}  // namespace scrivlet
