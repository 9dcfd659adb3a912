#include "OrvelBramil/WorkspaceTabs/AttachmentStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace orvel {
namespace {

bool copyRecursively(const QString& source, const QString& destination) {
    const QFileInfo info(source);
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir().mkpath(destination))
            return false;
        const QDir dir(source);
        for (const QString& child : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!copyRecursively(dir.filePath(child), QDir(destination).filePath(child)))
                return false;
        }
        return true;
    }
    return QFile::copy(source, destination);
}

void removeItem(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

bool sameItem(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Copy beside the destination, then rename over it: the older item goes only
// when the new one is whole.
bool storeOne(const QString& source, const QString& destination) {
    const QString folder = QFileInfo(destination).absolutePath();
    const QString temporary =
        QDir(folder).filePath(QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    if (!copyRecursively(source, temporary)) {
        removeItem(temporary);
        return false;
    }
    const QFileInfo existing(destination);
    if (existing.isDir() && !existing.isSymLink()) {
        // rename(2) cannot replace a folder that has contents: move it aside first.
        const QString aside = temporary + QStringLiteral(".old");
        if (std::rename(QFile::encodeName(destination).constData(), QFile::encodeName(aside).constData()) != 0) {
            removeItem(temporary);
            return false;
        }
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0) {
            std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(destination).constData());
            removeItem(temporary);
            return false;
        }
        removeItem(aside);
        return true;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0) {
        removeItem(temporary);
        return false;
    }
    return true;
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
        const bool stored = storedName != QLatin1String(".") && storedName != QLatin1String("..") &&
                            !storedName.isEmpty() && (sameItem(source, destination) || storeOne(source, destination));
        if (!stored) {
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
