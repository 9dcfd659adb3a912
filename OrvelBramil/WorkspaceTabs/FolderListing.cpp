/*
 * Reads a folder through the system's directory calls and returns its items in name order.
 * listFolder() examines each name relative to the open folder, keeps hidden items but marks them,
 * and sorts at the end. A folder that can't be opened gives a sentence in `error` and no items.
 * sortByName() and compareFileNames() build their collator in the same place, so their orders
 * agree.
 */
#include "OrvelBramil/WorkspaceTabs/FolderListing.h"

#include "OrvelBramil/Foundation/SystemPath.h"

#include <QCollator>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvel {
namespace {

QString listingFailure(const QString& path, int error) {
    const QString name = readableFileName(path).isEmpty() ? readablePath(path) : readableFileName(path);
    switch (error) {
    case ENOENT: return QStringLiteral("The folder “%1” doesn’t exist.").arg(name);
    case EACCES:
    case EPERM:
        return QStringLiteral("The folder “%1” couldn’t be opened because you don’t have permission to see its contents.")
            .arg(name);
    case ENOTDIR: return QStringLiteral("“%1” isn’t a folder.").arg(name);
    default:
        return QStringLiteral("The folder “%1” couldn’t be opened: %2.").arg(name, QString::fromLocal8Bit(std::strerror(error)));
    }
}

QCollator nameCollator() {
    // The C locale's collation ignores numeric mode, so it borrows English
    // rules, which order names as a person expects.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Digits compare as numbers: file2 comes before file10.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace

int compareFileNames(const QString& a, const QString& b) { return nameCollator().compare(a, b); }

void sortByName(QList<FolderItem>& items) {
    // Built once for the whole sort; compareFileNames() would build one for each comparison. Names
    // that compare equal keep their incoming order.
    const QCollator collator = nameCollator();
    std::stable_sort(items.begin(), items.end(),
                     [&collator](const FolderItem& a, const FolderItem& b) { return collator.compare(a.name, b.name) < 0; });
}

FolderListing listFolder(const QString& folder) {
    FolderListing listing;
    DIR* dir = ::opendir(systemPath(folder).constData());
    if (!dir) {
        listing.error = listingFailure(folder, errno);
        return listing;
    }
    // Belongs to `dir`: closedir() closes it too, so it must not be closed on its own.
    const int dirFd = ::dirfd(dir);
    const QDir base(folder);
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Examined through the folder and the name's own bytes.
        struct stat status {};
        // Without flags fstatat() follows links, so a link to a folder counts as a folder.
        bool known = ::fstatat(dirFd, entry->d_name, &status, 0) == 0;
        // A dangling link is still an item, one that is no folder.
        if (!known)
            known = ::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        // The item may have vanished since readdir() named it.
        if (!known)
            continue;
        FolderItem item;
        item.name = pathFromSystem(entry->d_name);
        item.path = base.filePath(item.name);
        item.isDirectory = S_ISDIR(status.st_mode);
        item.isHidden = item.name.startsWith(QLatin1Char('.'));
        // A time of exactly zero is taken as unknown and leaves `modified` unset.
        if (status.st_mtim.tv_sec != 0 || status.st_mtim.tv_nsec != 0) {
            // Nanoseconds are cut down to whole milliseconds: 5 s and 250,900,000 ns give 5250.
            const qint64 ms = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
            item.modified = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        listing.items.push_back(std::move(item));
    }
    ::closedir(dir);
    sortByName(listing.items);
    return listing;
}

}  // namespace orvel
