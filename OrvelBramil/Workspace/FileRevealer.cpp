#include "OrvelBramil/Workspace/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace orvel {

namespace {

bool callFileManager(const char* method, const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QString::fromLatin1(method));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    return bus.send(call);
}

}  // namespace

void DesktopFileRevealer::showFile(const QString& path) {
    if (!callFileManager("ShowItems", path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void DesktopFileRevealer::openFolder(const QString& path) {
    if (!callFileManager("ShowFolders", path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace orvel
