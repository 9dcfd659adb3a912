/*
 * Turns a path into a decoded picture, either in one blocking call or through a cache that keeps
 * the main thread from long reads. picture() stats the path and answers from kept_ while the stamp
 * is unchanged; otherwise it reads and decodes small files on the spot and gives the rest to
 * readBeside(). A pool thread then decodes and posts arrive() back to the cache's own thread, so
 * the cache's maps are touched without a lock. Only the decode watcher, which pool threads also
 * reach, has a mutex.
 */
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>
#include <mutex>
#include <sys/stat.h>

namespace orvel {

namespace {

NamedPicture::Status statusOf(RegularFileRead::Status status) {
    switch (status) {
    case RegularFileRead::Status::Read: return NamedPicture::Status::loaded;
    case RegularFileRead::Status::Folder: return NamedPicture::Status::folder;
    case RegularFileRead::Status::NotRegular: return NamedPicture::Status::notRegular;
    case RegularFileRead::Status::TooLarge: return NamedPicture::Status::tooLarge;
    case RegularFileRead::Status::Failed: break;
    }
    return NamedPicture::Status::unreadable;
}

// `image` at no more than `pixels` pixels, drawn at the same size in points.
QImage withinPixels(QImage image, qint64 pixels) {
    const qint64 has = qint64(image.width()) * image.height();
    if (has <= pixels)
        return image;
    // Both sides shrink by the square root of the excess: 8000 x 4000 against 8,388,608 pixels
    // gives 1.953125, hence 4096 x 2048. The pixel ratio grows from 1 to 1.953125, so the picture
    // is still 8000 points wide.
    const double factor = std::sqrt(double(has) / double(pixels));
    // At least 1, since a very thin picture could otherwise round down to an empty one and the
    // ratio below would divide by zero.
    const int width = std::max(1, int(image.width() / factor));
    const int height = std::max(1, int(image.height() / factor));
    const double ratio = image.devicePixelRatio() * double(image.width()) / width;
    QImage smaller = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    smaller.setDevicePixelRatio(ratio);
    return smaller;
}

std::mutex decodeWatcherMutex;
std::function<void()> decodeWatcher;

}  // namespace

void watchPictureDecodes(std::function<void()> watcher) {
    std::lock_guard lock(decodeWatcherMutex);
    decodeWatcher = std::move(watcher);
}

QImage decodedPicture(const QByteArray& bytes, bool autoTransform) {
    {
        // The watcher runs under the lock, so it must not call watchPictureDecodes() itself: the
        // mutex is not recursive.
        std::lock_guard lock(decodeWatcherMutex);
        if (decodeWatcher)
            decodeWatcher();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(autoTransform);
    return reader.read();
}

NamedPicture readNamedPicture(const QString& path, bool autoTransform) {
    // Asked first because readRegularFile() has no status for a missing file and would report a
    // plain failure.
    if (pathKind(path) == PathKind::Missing)
        return {NamedPicture::Status::missing, {}};
    const RegularFileRead read = readRegularFile(path, largestNamedPicture);
    NamedPicture picture{statusOf(read.status), {}};
    if (picture.status != NamedPicture::Status::loaded)
        return picture;
    picture.image = decodedPicture(read.bytes, autoTransform);
    if (picture.image.isNull())
        picture.status = NamedPicture::Status::unreadable;
    return picture;
}

NamedPictureCache& NamedPictureCache::shared() {
    // The thread of the first call becomes the object's thread, where the queued arrivals run.
    static NamedPictureCache cache;
    return cache;
}

NamedPictureCache::NamedPictureCache() {
    // Reading pictures is no reason to take every core.
    readers_.setMaxThreadCount(2);
}

std::optional<QImage> NamedPictureCache::picture(const QString& path, AwaitedPictures* awaited, bool autoTransform) {
    const Key key{path, autoTransform};
    // One stat, which opens nothing: a FIFO or a device is refused here and
    // never opened; the read below looks again at what it opened.
    struct stat status {};
    if (::stat(systemPath(path).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > largestNamedPicture)
        return std::nullopt;
    // Times become single nanosecond counts: 5 s and 7 ns give 5,000,000,007.
    const Stamp stamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                      qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                      qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
    // A kept answer may be none: a file found to hold no picture is not read again until its stamp
    // changes.
    if (const std::optional<Kept> kept = kept_.find(key); kept && kept->stamp == stamp)
        return kept->image;
    const auto wait = [&] {
        if (awaited)
            awaited->insert(path);
        return std::nullopt;
    };
    // The same state is already being read, so the caller joins that read. A different stamp falls
    // through and starts a newer one.
    if (const auto reading = reading_.constFind(key); reading != reading_.cend() && *reading == stamp)
        return wait();
    if (stamp.size > readInPlaceBytes) {
        readBeside(key, stamp, std::nullopt);
        return wait();
    }
    const RegularFileRead read = readRegularFile(path, readInPlaceBytes);
    if (read.status == RegularFileRead::Status::TooLarge) {
        // It grew since the stat.
        readBeside(key, stamp, std::nullopt);
        return wait();
    }
    // The failure is kept too, so repeated requests do not retry the read.
    if (read.status != RegularFileRead::Status::Read) {
        keep(key, stamp, std::nullopt);
        return std::nullopt;
    }
    // Few bytes may still stand for many pixels: those are decoded beside.
    QBuffer buffer;
    buffer.setData(read.bytes);
    buffer.open(QIODevice::ReadOnly);
    // The size is asked for before any decoding. 2048 x 2048 is still decoded here, 2049 x 2048 is
    // not, and a size the reader cannot tell counts as too many.
    const QSize size = QImageReader(&buffer).size();
    if (!size.isValid() || qint64(size.width()) * size.height() > decodedInPlacePixels) {
        // The bytes go along, which saves the other thread a second read of the file.
        readBeside(key, stamp, read.bytes);
        return wait();
    }
    const QImage image = decodedPicture(read.bytes, autoTransform);
    const std::optional<QImage> answer = image.isNull() ? std::nullopt : std::optional<QImage>(image);
    keep(key, stamp, answer);
    return answer;
}

void NamedPictureCache::keep(const Key& key, const Stamp& stamp, const std::optional<QImage>& image) {
    // The cost is in bytes: 2048 x 2048 at 4 bytes a pixel takes 16 MiB, a sixteenth of keptBytes.
    // An answer of none costs 1.
    kept_.insert(key, Kept{stamp, image}, image ? qsizetype(image->sizeInBytes()) : 1);
}

void NamedPictureCache::readBeside(const Key& key, const Stamp& stamp, std::optional<QByteArray> bytes) {
    // Replaces the stamp of an older read of the same key, which arrive() then ignores when that
    // read ends.
    reading_.insert(key, stamp);
    readers_.start([this, key, stamp, bytes = std::move(bytes)] {
        std::optional<QImage> image;
        if (bytes) {
            if (QImage decoded = decodedPicture(*bytes, key.autoTransform); !decoded.isNull())
                image = withinPixels(std::move(decoded), keptPixels);
        } else if (NamedPicture read = readNamedPicture(key.path, key.autoTransform);
                   read.status == NamedPicture::Status::loaded) {
            image = withinPixels(std::move(read.image), keptPixels);
        }
        QMetaObject::invokeMethod(
            this, [this, key, stamp, image] { arrive(key, stamp, image); }, Qt::QueuedConnection);
    });
}

void NamedPictureCache::arrive(const Key& key, const Stamp& stamp, const std::optional<QImage>& image) {
    // A newer read of the file, started since it changed, answers for it.
    if (const auto reading = reading_.constFind(key); reading == reading_.cend() || *reading != stamp)
        return;
    reading_.remove(key);
    keep(key, stamp, image);
    const std::optional<Stamp> before = readBefore_.find(key);
    readBefore_.insert(key, stamp);
    // With no earlier stamp the optional is empty and compares unequal, so a first arrival is
    // announced.
    if (before == stamp)
        return;
    arrivedPaths_.append(key.path);
    // The first path in the list has already queued the announcement below; later ones only join
    // the list.
    if (arrivedPaths_.size() > 1)
        return;
    // One announcement for the pictures of one turn: each costs a restyle.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Raised before the signal, so that a slot asking for the generation sees the new one.
            // The exchange empties the list, and the next arrival queues a fresh announcement.
            ++generation_;
            emit arrived(std::exchange(arrivedPaths_, {}));
        },
        Qt::QueuedConnection);
}

}  // namespace orvel
