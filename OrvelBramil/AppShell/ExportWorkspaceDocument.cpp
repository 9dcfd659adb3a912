/*
 * Carries an exported file between memory and disk: read() fills both the bytes and the text,
 * contents() picks one of them by the flag, and write() puts that in place, each handing failure
 * back as a sentence.
 */
#include "OrvelBramil/AppShell/ExportWorkspaceDocument.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Workspace/DocumentNames.h"
#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"

#include <QFile>
#include <QFileInfo>

namespace orvel {

QByteArray ExportWorkspaceDocument::contents() const { return usesBinary ? data : text.toUtf8(); }

std::optional<QString> ExportWorkspaceDocument::write(const QString& path) const {
    // A link the person picked keeps leading to the file it names.
    const QString target = documentnames::resolvedPath(path);
    // Messages name what the person picked, not where a link leads: for notes.md linking to
    // draft.md they say notes.md.
    const QString name = QFileInfo(path).fileName();
    if (DocumentSaveRule::isReadOnly(target))
        return DocumentSaveRule::readOnlySentence(name);
    int error = 0;
    if (!writeFileAtomically(target, contents(), FileAccess::AsBefore, &error))
        return saveFailureSentence(name, error);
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
    // usesBinary stays false here, so contents() encodes this text anew: a lone byte FF comes out
    // as EF BF BD unless the caller sets the flag.
    document.text = QString::fromUtf8(document.data);
    if (error)
        error->clear();
    return document;
}

}  // namespace orvel
