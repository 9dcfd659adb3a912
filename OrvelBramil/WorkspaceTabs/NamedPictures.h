#pragma once

// Pictures a document names (a Markdown image, a deck's picture): read only
// from regular files, never waiting on what the path names, and never more
// than largestNamedPicture bytes of them. A FIFO, a device, a socket, a
// folder, a file of /proc or /sys, an unreadable file or one that is too
// large gives no picture, at once; what the path names is looked at once
// (fstat of the descriptor the read uses), so nothing swapped in after a
// check is read either.

#include "ScrivletCore/Services/BoundedCache.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

// The largest picture file read: a photograph of a good camera is a tenth of it.
inline constexpr qint64 largestNamedPicture = 64 * 1024 * 1024;

struct NamedPicture {
    enum class Status { loaded, missing, folder, notRegular, tooLarge, unreadable };
    Status status = Status::unreadable;
    QImage image;  // for loaded
};

// The picture in the file at `path`, its orientation applied when
// `autoTransform`. Any thread; reads and decodes before it returns.
NamedPicture readNamedPicture(const QString& path, bool autoTransform);
// The picture encoded in `bytes`; a null image when they hold none.
QImage decodedPicture(const QByteArray& bytes, bool autoTransform);
// Told of each decodedPicture(), on the thread that decodes: lets a test see
// how often pictures are decoded, and where. None by default.
void watchPictureDecodes(std::function<void()> watcher);

// The paths of pictures one document asked for that were still being read:
// its view restyles when one of them arrives.
using AwaitedPictures = QSet<QString>;

// The pictures the Markdown editors and the slide views show, read once per
// state of their file and kept while they fit in a bound of memory. A small
// file is read and decoded where it is asked for; a larger one (or one of
// many pixels) beside the main thread, and the answer is none until it
// arrives. Main thread.
class NamedPictureCache final : public QObject {
    Q_OBJECT
public:
    static NamedPictureCache& shared();

    // The picture at `path` as its file is now, its orientation applied when
    // `autoTransform`; none when there is none or it is still being read (its
    // path then goes into `awaited`, and arrived() follows).
    std::optional<QImage> picture(const QString& path, AwaitedPictures* awaited = nullptr, bool autoTransform = false);
    // Raised by each batch of arrivals: stands for every answer picture() may give.
    quint64 generation() const { return generation_; }

    // Files up to this size are read where they are asked for, and pictures
    // up to this many pixels decoded there.
    static constexpr qint64 readInPlaceBytes = 256 * 1024;
    static constexpr qint64 decodedInPlacePixels = 4 * 1024 * 1024;
    // What the pictures kept may take together, and how many are kept. A
    // picture of more pixels than keptPixels is kept at a lower resolution,
    // at the same size in points.
    static constexpr qsizetype keptBytes = 256 * 1024 * 1024;
    static constexpr qsizetype keptPictures = 1024;
    static constexpr qint64 keptPixels = 8 * 1024 * 1024;

signals:
    // Pictures being read arrived (once for all that arrive in one turn).
    void arrived(const QStringList& paths);

private:
    NamedPictureCache();
    // One state of a file: its mode and owner changes count too, so that a
    // file made readable is read again.
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Kept {
        Stamp stamp;
        std::optional<QImage> image;  // none: the file holds no picture
    };
    // A file's picture as it is stored, or turned as its orientation says.
    struct Key {
        QString path;
        bool autoTransform = false;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.path, key.autoTransform); }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return qHash(key); }
    };
    void keep(const Key& key, const Stamp& stamp, const std::optional<QImage>& image);
    void readBeside(const Key& key, const Stamp& stamp, std::optional<QByteArray> bytes);
    void arrive(const Key& key, const Stamp& stamp, const std::optional<QImage>& image);

    scrivlet::BoundedCache<Key, Kept, KeyHash> kept_{keptPictures, keptBytes};
    // The state of each file whose picture was read beside: read again (more
    // pictures asked for than the bound keeps), it arrives without a word, so
    // that the restyle an arrival brings cannot bring another read.
    scrivlet::BoundedCache<Key, Stamp, KeyHash> readBefore_{4 * keptPictures, 4 * keptPictures};
    QHash<Key, Stamp> reading_;  // the state of the file each read under way is of
    QStringList arrivedPaths_;
    quint64 generation_ = 0;
    // Last, so that it is gone (its reads finished) before what they report to.
    QThreadPool readers_;
};

}  // namespace orvel
