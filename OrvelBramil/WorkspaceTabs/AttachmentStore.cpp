#include "OrvelBramil/WorkspaceTabs/AttachmentStore.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvel {
namespace {

// Why an item was not stored, as the end of the sentence "Couldn’t store
// <name>"; empty when the drop was cancelled; none when it was stored.
using Refusal = std::optional<QString>;

// What is left of a drop's bounds while its items are stored.
struct Budget {
    qint64 bytes = maxDroppedBytes;
    qsizetype entries = maxDroppedEntries;
    const std::atomic<bool>* cancelled = nullptr;
    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
};

QString bytesBound() {
    return QStringLiteral(" because this drop holds more than %1 GiB, the most one drop stores")
        .arg(maxDroppedBytes >> 30);
}

QString entriesBound() {
    return QStringLiteral(" because this drop holds more than %1 files and folders, the most one drop stores")
        .arg(QLocale(QLocale::English).toString(qlonglong(maxDroppedEntries)));
}

// What the sentence says the item is: the dropped item itself, or an entry in it.
QString subject(const QString& inside) {
    return inside.isEmpty() ? QStringLiteral("it") : u'\u201C' + inside + QStringLiteral("\u201D in it");
}

// A source that could not be read, in copyFailureReason()'s words about it.
QString unreadable(int error, const QString& inside) {
    QString reason = copyFailureReason({error, true});
    const QString aboutIt = QStringLiteral(" because it ");
    if (!inside.isEmpty() && reason.startsWith(aboutIt))
        reason = QStringLiteral(" because ") + subject(inside) + reason.mid(aboutIt.size() - 1);
    return reason;
}

// What a path names that is neither a file nor a folder.
QString kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("something other than a file");
}

bool isFolder(const QString& path) {
    struct stat status {};
    return ::lstat(systemPath(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Walks the item at `source` (`inside` is its path within the dropped item,
// empty for the item itself), taking its files and folders out of `budget`;
// with a `destination`, it copies the item there on the way: every file as
// copyFileAtomically copies one, and each folder made new and flushed once it
// holds all its entries. A link to a file counts as that file; one to a
// folder is not followed (it may lead back up) and refuses the item, as
// anything that is neither a file nor a folder does.
Refusal walk(const QString& source, const QString& inside, const std::optional<QString>& destination, int depth,
             Budget& budget) {
    if (budget.isCancelled())
        return QString();
    if (--budget.entries < 0)
        return entriesBound();
    const QByteArray path = systemPath(source);
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0)
        return unreadable(errno, inside);
    struct stat status = link;
    if (S_ISLNK(link.st_mode) && ::stat(path.constData(), &status) != 0)
        return unreadable(errno, inside);
    if (S_ISDIR(status.st_mode)) {
        if (S_ISLNK(link.st_mode))
            return QStringLiteral(" because ") + subject(inside) + QStringLiteral(" is a link to a folder");
        if (depth >= maxDroppedFolderDepth)
            return QStringLiteral(" because its folders lie more than %1 deep").arg(maxDroppedFolderDepth);
        if (destination && ::mkdir(systemPath(*destination).constData(), 0777) != 0)
            return copyFailureReason({errno, false});
        // readdir rather than QDir, which lists an unreadable folder as empty.
        DIR* folder = ::opendir(path.constData());
        if (!folder)
            return unreadable(errno, inside);
        QStringList names;
        while (const dirent* entry = ::readdir(folder)) {
            const QString name = pathFromSystem(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names.push_back(name);
            // Past the bound the walk stops at the next entry anyway.
            if (names.size() > budget.entries)
                break;
        }
        ::closedir(folder);
        for (const QString& name : std::as_const(names)) {
            const std::optional<QString> to =
                destination ? std::optional(*destination + QLatin1Char('/') + name) : std::nullopt;
            if (Refusal refusal = walk(source + QLatin1Char('/') + name,
                                       inside.isEmpty() ? name : inside + QLatin1Char('/') + name, to, depth + 1,
                                       budget))
                return refusal;
        }
        if (destination)
            flushFolder(*destination);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode))
        return QStringLiteral(" because ") + subject(inside) + QStringLiteral(" is ") + kindOf(status.st_mode) +
               QStringLiteral(", not a file");
    if (status.st_size > budget.bytes)
        return bytesBound();
    if (!destination) {
        budget.bytes -= status.st_size;
        return std::nullopt;
    }
    CopyFailure failure;
    if (!copyFileAtomically(source, *destination, &failure, {budget.bytes, budget.cancelled})) {
        if (failure.error == ECANCELED)
            return QString();
        if (failure.readingSource && failure.error == EFBIG)
            return bytesBound();
        return failure.readingSource ? unreadable(failure.error, inside) : copyFailureReason(failure);
    }
    // The copy is as long as the source was when it was opened.
    struct stat copied {};
    budget.bytes -= ::stat(systemPath(*destination).constData(), &copied) == 0 ? copied.st_size : status.st_size;
    return std::nullopt;
}

bool sameItem(const QString& a, const QString& b) {
    const QString ca = canonicalPath(a);
    return !ca.isEmpty() && ca == canonicalPath(b);
}

bool rename(const QString& from, const QString& to) {
    return std::rename(systemPath(from).constData(), systemPath(to).constData()) == 0;
}

// Puts the item built whole at `built` in place of `destination`; an older
// item there ends up at `built` or `aside`. rename(2) cannot put a folder in
// place of a file nor replace a folder that has contents, so the two are
// exchanged in one step where the file system can, else the older item first
// moves to `aside`, and back when the new one cannot take its place.
Refusal place(const QString& built, const QString& destination, const QString& aside) {
    const QByteArray from = systemPath(built);
    const QByteArray to = systemPath(destination);
    struct stat older {};
    const bool replacing = ::lstat(to.constData(), &older) == 0;
    const bool exchanged =
        replacing && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
    if (!exchanged) {
        if (replacing && !rename(destination, aside))
            return copyFailureReason({errno, false});
        if (!rename(built, destination)) {
            const int error = errno;
            if (replacing)
                rename(aside, destination);
            return copyFailureReason({error, false});
        }
    }
    flushFolder(QFileInfo(destination).absolutePath());
    return std::nullopt;
}

// A file replaces an older file in one step. A folder, or a file that
// replaces a folder, is built whole in a folder of its own beside the
// destination (".<name>.XXXXXX", as a file is written) and renamed into
// place; the older item goes with that folder.
Refusal storeOne(const QString& source, const QString& destination, Budget& budget) {
    const bool folder = isFolder(source);
    if (!folder && !isFolder(destination))
        return walk(source, QString(), destination, 0, budget);
    const QFileInfo target(destination);
    QByteArray building = systemPath(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                            QStringLiteral(".XXXXXX"));
    if (!::mkdtemp(building.data()))
        return copyFailureReason({errno, false});
    const QString buildingFolder = pathFromSystem(building);
    const QString built = buildingFolder + QLatin1Char('/') + target.fileName();
    Refusal refusal = walk(source, QString(), built, 0, budget);
    if (!refusal)
        refusal = place(built, destination, built + QStringLiteral(".old"));
    QDir(buildingFolder).removeRecursively();
    return refusal;
}

// Every refusal's sentence; past the first two, how many more there were.
QString refusalNote(const QStringList& sentences) {
    QStringList shown = sentences.mid(0, 2);
    if (sentences.size() > 2)
        shown.append(QStringLiteral("%1 more couldn’t be stored either.").arg(sentences.size() - 2));
    return shown.join(QLatin1Char(' '));
}

// Threads of the copies' own, so that long copies keep no other work waiting.
// At the end of the process it waits for the copies, which their editors'
// going has cancelled by then.
struct CopyThreads : QThreadPool {
    CopyThreads() { setMaxThreadCount(2); }
};

QThreadPool& copyThreads() {
    static CopyThreads threads;
    return threads;
}

}  // namespace

AttachmentDrop storeDroppedFiles(const std::optional<QUrl>& documentURL, const QList<DroppedFile>& files,
                                 const std::atomic<bool>* cancelled) {
    AttachmentDrop drop;
    if (!documentURL || documentURL->isEmpty()) {
        drop.note = QStringLiteral("Save this Markdown file before dropping attachments.");
        return drop;
    }
    const QString folder = QFileInfo(documentURL->toLocalFile()).absoluteDir().filePath(QStringLiteral("_attachments"));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        drop.note = QStringLiteral("Couldn’t create _attachments folder.");
        return drop;
    }
    Budget budget;
    budget.cancelled = cancelled;
    QStringList links;
    QStringList refused;
    for (const DroppedFile& file : files) {
        if (budget.isCancelled())
            return {};
        QString storedName = file.name();
        storedName.replace(QLatin1Char('/'), QLatin1Char('-'));
        const QString destination = QDir(folder).filePath(storedName);
        const QString source = file.url().toLocalFile();
        if (storedName == QLatin1String(".") || storedName == QLatin1String("..") || storedName.isEmpty()) {
            refused.append(QStringLiteral("Couldn’t store “%1” because no file can have that name.").arg(storedName));
            continue;
        }
        // A file dropped from its own place here is linked, not copied onto itself.
        if (!sameItem(source, destination)) {
            // Measured whole first, so that an item past a bound is refused
            // before any of it is copied.
            Budget trial = budget;
            Refusal refusal = walk(source, QString(), std::nullopt, 0, trial);
            if (!refusal)
                refusal = storeOne(source, destination, budget);
            if (refusal && refusal->isEmpty())
                return {};
            if (refusal) {
                refused.append(QStringLiteral("Couldn’t store ") + storedName + *refusal + QLatin1Char('.'));
                continue;
            }
        }
        links.push_back(file.markdownLink(QStringLiteral("_attachments/") + storedName));
    }
    if (!links.isEmpty())
        drop.links = links.join(QLatin1Char('\n'));
    if (!refused.isEmpty())
        drop.note = refusalNote(refused);
    return drop;
}

QString storingNote(const QList<DroppedFile>& files) {
    if (files.size() == 1)
        return QStringLiteral("Storing %1…").arg(files.front().name());
    return QStringLiteral("Storing %1 items…").arg(files.size());
}

std::shared_ptr<std::atomic<bool>> storeDroppedFilesInBackground(const std::optional<QUrl>& documentURL,
                                                                 const QList<DroppedFile>& files, QObject* context,
                                                                 std::function<void(const AttachmentDrop&)> done) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto promise = std::make_shared<QPromise<AttachmentDrop>>();
    // The watcher goes with `context`, and with it the answer.
    auto* watcher = new QFutureWatcher<AttachmentDrop>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, cancelled, done = std::move(done)] {
        const QFuture<AttachmentDrop> future = watcher->future();
        watcher->deleteLater();
        if (!cancelled->load() && future.resultCount() > 0)
            done(future.result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    copyThreads().start([promise, documentURL, files, cancelled] {
        promise->addResult(storeDroppedFiles(documentURL, files, cancelled.get()));
        promise->finish();
    });
    return cancelled;
}

}  // namespace orvel
