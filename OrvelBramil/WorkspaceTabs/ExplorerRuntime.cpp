#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"

#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace orvel {
namespace {

QString listingFailure(const QString& path, int error) {
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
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

struct Listing {
    QList<ExplorerEntry> entries;
    std::optional<QString> error;
};

Listing listFolder(const QString& folder) {
    Listing listing;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        listing.error = listingFailure(folder, errno);
        return listing;
    }
    const QDir base(folder);
    errno = 0;
    while (dirent* item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString path = base.filePath(name);
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            // One unreadable item fails the whole listing, as it would in the
            // file manager's own listing call.
            listing.error = QStringLiteral("The file “%1” couldn’t be read: %2.")
                                .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            listing.entries.clear();
            ::closedir(dir);
            return listing;
        }
        // Hidden on Linux means a name that begins with a dot.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        ExplorerEntry entry;
        entry.url = QUrl::fromLocalFile(path);
        entry.name = name;
        entry.isDirectory = S_ISDIR(status.st_mode);
        const qint64 ms = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
        if (status.st_mtim.tv_sec != 0 || status.st_mtim.tv_nsec != 0)
            entry.modified = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        listing.entries.push_back(std::move(entry));
    }
    ::closedir(dir);

    // The C locale's collation ignores numeric mode, so it borrows English
    // rules, which order names as a person expects.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [&collator](const ExplorerEntry& a, const ExplorerEntry& b) {
                         if (a.isDirectory != b.isDirectory)
                             return a.isDirectory;
                         return collator.compare(a.name, b.name) < 0;
                     });
    return listing;
}

}  // namespace

ExplorerRuntime::ExplorerRuntime(const QUuid& tabID, const QUrl& cwd, ScopedAccess* access, QObject* parent)
    : QObject(parent), tabID_(tabID), access_(access ? access : &defaultScopedAccess()), cwd_(cwd) {
    reload();
}

QUrl ExplorerRuntime::resolvedFolder(const QUrl& url) {
    const QString path = url.toLocalFile();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QUrl::fromLocalFile(canonical.isEmpty() ? QDir::cleanPath(path) : canonical);
}

void ExplorerRuntime::setSelection(const std::optional<QString>& path) {
    if (selection_ == path)
        return;
    selection_ = path;
    emit selectionChanged();
}

void ExplorerRuntime::setCwd(const QUrl& cwd) {
    if (cwd_ == cwd)
        return;
    cwd_ = cwd;
    emit cwdChanged();
}

void ExplorerRuntime::setEntries(const QList<ExplorerEntry>& entries) {
    if (entries_ == entries)
        return;
    entries_ = entries;
    emit entriesChanged();
}

void ExplorerRuntime::setLoadError(const std::optional<QString>& error) {
    if (loadError_ == error)
        return;
    loadError_ = error;
    emit loadErrorChanged();
}

void ExplorerRuntime::reload() {
    setLoadError(std::nullopt);
    Listing listing = listFolder(cwd_.toLocalFile());
    if (listing.error) {
        setEntries({});
        setLoadError(listing.error);
        return;
    }
    setEntries(listing.entries);
}

void ExplorerRuntime::go(const QUrl& to, bool recordHistory) {
    const QUrl target = resolvedFolder(to);
    if (target == cwd_) {
        reload();
        return;
    }
    if (recordHistory) {
        history_.push_back(cwd_);
        emit historyChanged();
    }
    setCwd(target);
    setSelection(std::nullopt);
    reload();
}

void ExplorerRuntime::goBack() {
    if (history_.isEmpty())
        return;
    const QUrl previous = history_.takeLast();
    emit historyChanged();
    setCwd(previous);
    setSelection(std::nullopt);
    reload();
}

void ExplorerRuntime::chooseFolder(const QUrl& folder) {
    releaseAccess();
    if (access_->start(folder)) {
        scoped_ = true;
        scopedURL_ = folder;
    }
    if (!history_.isEmpty()) {
        history_.clear();
        emit historyChanged();
    }
    setCwd(resolvedFolder(folder));
    setSelection(std::nullopt);
    reload();
}

void ExplorerRuntime::releaseAccess() {
    if (!scoped_ || !scopedURL_)
        return;
    access_->stop(*scopedURL_);
    scoped_ = false;
    scopedURL_.reset();
}

}  // namespace orvel
