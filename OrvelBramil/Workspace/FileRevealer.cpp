/*
 * Asks the desktop's file manager over D-Bus to show a path and falls back to opening a folder
 * when that fails. The call is asynchronous, so its errors are seen only later, in the watcher's
 * handler.
 */
#include "OrvelBramil/Workspace/FileRevealer.h"

#include "OrvelBramil/Foundation/SystemPath.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace orvel {

namespace {

// Asks the file manager without waiting for it: it may take seconds to
// start, or never answer. Where it refuses, or none runs, `otherwise` opens.
void callFileManager(const char* method, const QString& path, const QUrl& otherwise) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(otherwise);
        return;
    }
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QString::fromLatin1(method));
    call << QStringList{fileURLForOthers(path).toString()} << QString();
    // A manager that stays silent for 3000 ms counts as an error and leads to the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    // The fallback is captured by value because the handler runs after this function has returned;
    // the watcher then deletes itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [otherwise](QDBusPendingCallWatcher* done) {
        if (done->isError())
            QDesktopServices::openUrl(otherwise);
        done->deleteLater();
    });
}

}  // namespace

void DesktopFileRevealer::showFile(const QString& path) {
    // The fallback is the parent folder, as opening the file's own address would start the program
    // for it.
    callFileManager("ShowItems", path, fileURLForOthers(QFileInfo(path).absolutePath()));
}

void DesktopFileRevealer::openFolder(const QString& path) {
    callFileManager("ShowFolders", path, fileURLForOthers(path));
}

}  // namespace orvel
