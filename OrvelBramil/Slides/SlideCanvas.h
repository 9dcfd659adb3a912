#pragma once

#include "OrvelBramil/Slides/QDFThemeColors.h"

#include <QImage>
#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace orvel {

// The drawing of one slide as a 16:9 card: title, subtitle, then body text,
// bullets, quote, metric, code, table and image in that order, and a note
// naming the keys it does not draw. Shared by the slide canvas widget and the
// deck tool's pdf, png and pptx renderer, so an export looks like the canvas.
// Lengths are in device-independent pixels; fonts are set in pixels.
//
// Reads the slide only; never fetches anything (http, https and asset sources
// show a placeholder). Thread: any thread with a QGuiApplication (fonts).
struct SlideCanvas {
    QJsonObject slide;
    QDFThemeColors theme;
    bool compact = false;
    // Folder of the deck file; relative image paths resolve against it.
    std::optional<QString> baseDirectory;
    // Pictures come only from inside `baseDirectory` (links resolved): an
    // export reads no file the deck's folder does not hold.
    bool picturesInBaseOnly = false;
    // Pictures come from NamedPictureCache, read and decoded beside the main
    // thread and kept: one not there yet draws its placeholder, and the
    // cache's arrived() says when to paint again. Main thread only. Without
    // it a picture is read and decoded as it is drawn (an export's pages).
    bool picturesBeside = false;

    // The largest 16:9 size that fits in `available`.
    static QSizeF cardSize(const QSizeF& available);
    // The inner padding of a card `width` wide: 0.08 of the width (compact 0.06).
    qreal padding(qreal width) const;

    // Draws the card into `card` (expected at 16:9); nothing outside it is touched.
    void paint(QPainter& painter, const QRectF& card) const;

    // The picture `source` names: "file:" URLs, absolute paths and paths
    // relative to `baseDirectory`. Remote ("http://", "https://") and
    // "asset:" sources, missing and unreadable files give nullopt.
    static std::optional<QImage> loadImage(const QString& source, const std::optional<QString>& baseDirectory);

    // Why a picture was or was not drawn.
    enum class Picture { loaded, remote, noFolder, missing, outsideFolder, unreadable };
    struct FoundPicture {
        Picture outcome = Picture::unreadable;
        std::optional<QImage> image;  // present exactly when `outcome` is loaded
    };
    // loadImage() with its reason; with `inBaseOnly`, a file that does not lie
    // inside `baseDirectory` once links are resolved is outsideFolder.
    static FoundPicture findPicture(const QString& source, const std::optional<QString>& baseDirectory,
                                    bool inBaseOnly);

    // The picture drawn for `source`: as findPicture() finds it, or with
    // `picturesBeside` as NamedPictureCache has it now.
    std::optional<QImage> shownPicture(const QString& source) const;

    // The unrendered keys capitalised and joined by " · " ("Chart · Video");
    // empty when the slide has none.
    static QString notDrawnNote(const QJsonObject& slide);
};

}  // namespace orvel
