#include "OrvelBramil/AppShell/ExportWorkspaceDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orvel {

QByteArray ExportWorkspaceDocument::contents() const { return usesBinary ? data : text.toUtf8(); }

std::optional<QString> ExportWorkspaceDocument::write(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = contents();
    if (file.write(bytes) != bytes.size()) {
        QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QString ExportWorkspaceDocument::corruptFileMessage() {
    return QStringLiteral("The file couldn\u2019t be opened because it isn\u2019t in the correct format.");
}

ExportWorkspaceDocument ExportWorkspaceDocument::read(const QString& path, QString* error) {
    QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = corruptFileMessage();
        return {};
    }
    ExportWorkspaceDocument document;
    document.data = file.readAll();
    document.text = QString::fromUtf8(document.data);
    if (error)
        error->clear();
    return document;
}

}  // namespace orvel
