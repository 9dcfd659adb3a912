#include "OrvelBramil/Foundation/AppFolder.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace orvel {

namespace {

QString dataHome() {
    // GenericDataLocation is the XDG data home ($XDG_DATA_HOME or ~/.local/share).
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString legacyDirectory() { return dataHome() + QStringLiteral("/Orvel Computer"); }

// Creates `path` when missing: its parents with the default mode, itself 0700
// from the start (never widened and narrowed after).
void makePrivateFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::mkdir(systemPath(path).constData(), 0700);
}

}  // namespace

QString appSupportDirectory() { return dataHome() + QStringLiteral("/Orvel Bramil"); }

void ensureAppSupportDirectories() {
    const QString target = appSupportDirectory();
    const QString legacy = legacyDirectory();
    // exists() follows links; a dangling link at the target still counts as "something is there".
    const bool targetPresent = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (!targetPresent && (QFileInfo::exists(legacy) || QFileInfo(legacy).isSymLink())) {
        QDir().mkpath(dataHome());
        QDir().rename(legacy, target);
    }
    makePrivateFolder(target);
    makePrivateFolder(threadsDirectory());
    makePrivateFolder(draftsDirectory());
}

void removeUnfinishedAppSaves() {
    // Ids in their stored upper-case form only: any other name is not ours.
    static const QString id = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    removeUnfinishedSaves(appSupportDirectory(), QStringLiteral("workspace\\.json|auth-session\\.json"));
    removeUnfinishedSaves(threadsDirectory(), QStringLiteral("index\\.json|%1\\.jsonl|\\.examples-seeded").arg(id));
    removeUnfinishedSaves(draftsDirectory(), QStringLiteral("%1\\.(txt|xlsx)|chat-(%1|new)\\.json").arg(id));
}

QString threadsDirectory() { return appSupportDirectory() + QStringLiteral("/threads"); }
QString threadsIndexURL() { return threadsDirectory() + QStringLiteral("/index.json"); }
QString threadFileURL(const QUuid& threadID) {
    return threadsDirectory() + QLatin1Char('/') + uuidText(threadID) + QStringLiteral(".jsonl");
}
QString examplesSeededMarkerURL() { return threadsDirectory() + QStringLiteral("/.examples-seeded"); }
QString draftsDirectory() { return appSupportDirectory() + QStringLiteral("/drafts"); }
QString draftTextURL(const QUuid& tabID) {
    return draftsDirectory() + QLatin1Char('/') + uuidText(tabID) + QStringLiteral(".txt");
}
QString draftSpreadsheetURL(const QUuid& tabID) {
    return draftsDirectory() + QLatin1Char('/') + uuidText(tabID) + QStringLiteral(".xlsx");
}
QString workspaceSnapshotURL() { return appSupportDirectory() + QStringLiteral("/workspace.json"); }
QString authSessionURL() { return appSupportDirectory() + QStringLiteral("/auth-session.json"); }
QString legacyGatewayKeyURL() { return appSupportDirectory() + QStringLiteral("/ai-gateway-api-key"); }

}  // namespace orvel
