#include "OrvelBramil/WorkspaceTabs/AttachmentStore.h"

#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvel {
namespace {

using Failure = std::optional<CopyFailure>;

bool isFolder(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

Failure copyFile(const QString& source, const QString& destination) {
    CopyFailure failure;
    if (copyFileAtomically(source, destination, &failure))
        return std::nullopt;
    return failure;
}

// Copies the folder `source` into the new folder `destination`: every file as
// copyFileAtomically copies one, and each folder flushed once it holds all its
// entries. A link to a file is copied as that file; one to a folder is not
// followed (it may lead back up) and fails the copy.
Failure copyFolder(const QString& source, const QString& destination) {
    if (::mkdir(QFile::encodeName(destination).constData(), 0777) != 0)
        return CopyFailure{errno, false};
    // readdir rather than QDir, which lists an unreadable folder as empty.
    DIR* folder = ::opendir(QFile::encodeName(source).constData());
    if (!folder)
        return CopyFailure{errno, true};
    QStringList names;
    while (const dirent* entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.push_back(name);
    }
    ::closedir(folder);
    for (const QString& name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString to = destination + QLatin1Char('/') + name;
        if (Failure failure = isFolder(from) ? copyFolder(from, to) : copyFile(from, to))
            return failure;
    }
    flushFolder(destination);
    return std::nullopt;
}

bool sameItem(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

bool rename(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Puts the item built whole at `built` in place of `destination`; an older
// item there ends up at `built` or `aside`. rename(2) cannot put a folder in
// place of a file nor replace a folder that has contents, so the two are
// exchanged in one step where the file system can, else the older item first
// moves to `aside`, and back when the new one cannot take its place.
Failure place(const QString& built, const QString& destination, const QString& aside) {
    const QByteArray from = QFile::encodeName(built);
    const QByteArray to = QFile::encodeName(destination);
    struct stat older {};
    const bool replacing = ::lstat(to.constData(), &older) == 0;
    const bool exchanged =
        replacing && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
    if (!exchanged) {
        if (replacing && !rename(destination, aside))
            return CopyFailure{errno, false};
        if (!rename(built, destination)) {
            const int error = errno;
            if (replacing)
                rename(aside, destination);
            return CopyFailure{error, false};
        }
    }
    flushFolder(QFileInfo(destination).absolutePath());
    return std::nullopt;
}

// A file replaces an older file in one step. A folder, or a file that
// replaces a folder, is built whole in a folder of its own beside the
// destination (".<name>.XXXXXX", as a file is written) and renamed into
// place; the older item goes with that folder.
Failure storeOne(const QString& source, const QString& destination) {
    const bool folder = isFolder(source);
    if (!folder && !isFolder(destination))
        return copyFile(source, destination);
    const QFileInfo target(destination);
    QByteArray building = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                            QStringLiteral(".XXXXXX"));
    if (!::mkdtemp(building.data()))
        return CopyFailure{errno, false};
    const QString buildingFolder = QFile::decodeName(building);
    const QString built = buildingFolder + QLatin1Char('/') + target.fileName();
    Failure failure = folder ? copyFolder(source, built) : copyFile(source, built);
    if (!failure)
        failure = place(built, destination, built + QStringLiteral(".old"));
    QDir(buildingFolder).removeRecursively();
    return failure;
}

}  // namespace

AttachmentDrop storeDroppedFiles(const std::optional<QUrl>& documentURL, const QList<DroppedFile>& files) {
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
    QStringList links;
    for (const DroppedFile& file : files) {
        QString storedName = file.name();
        storedName.replace(QLatin1Char('/'), QLatin1Char('-'));
        const QString destination = QDir(folder).filePath(storedName);
        const QString source = file.url().toLocalFile();
        if (storedName == QLatin1String(".") || storedName == QLatin1String("..") || storedName.isEmpty()) {
            drop.note = QStringLiteral("Couldn’t store ") + storedName + QLatin1Char('.');
            continue;
        }
        // A file dropped from its own place here is linked, not copied onto itself.
        const Failure failure = sameItem(source, destination) ? std::nullopt : storeOne(source, destination);
        if (failure) {
            drop.note = QStringLiteral("Couldn’t store ") + storedName + QLatin1Char('.');
            continue;
        }
        links.push_back(file.markdownLink(QStringLiteral("_attachments/") + storedName));
    }
    if (!links.isEmpty())
        drop.links = links.join(QLatin1Char('\n'));
    return drop;
}

}  // namespace orvel
