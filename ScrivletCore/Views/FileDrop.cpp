#include "ScrivletCore/Views/FileDrop.h"

#include "ScrivletCore/Platform/NamedFile.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace scrivlet::FileDrop {

namespace {

// What the type of a file is told from: the database looks at no more.
constexpr qint64 typeHeadBytes = 16 * 1024;

// The type of a file that is there, from its name and first bytes; none when
// neither tells (the database's default type). Only a regular file is read,
// without waiting on what the path names.
std::optional<QString> typeOfExistingFile(const QString& path) {
    const NamedFileRead head = readNamedFileHead(path, typeHeadBytes);
    if (head.status != NamedFileRead::Status::read)
        return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(QFileInfo(path).fileName(), head.bytes);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

}  // namespace

std::optional<QList<DroppedFile>> droppedFiles(const QMimeData& data, bool editable, bool hasHook) {
    if (!editable || !hasHook || !data.hasUrls())
        return std::nullopt;
    QList<DroppedFile> files;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        if (const std::optional<QString> type = typeOfExistingFile(url.toLocalFile()))
            files.append(DroppedFile(url, type));
        else
            files.append(DroppedFile(url));
    }
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

void offerCopy(const NativeTextView& view, QDragMoveEvent& event, const Hook& hook) {
    if (!droppedFiles(*event.mimeData(), !view.isReadOnly(), bool(hook)))
        return;
    event.setDropAction(Qt::CopyAction);
    event.accept();
}

bool performDrop(NativeTextView& view, QDropEvent& event, const Hook& hook) {
    const std::optional<QList<DroppedFile>> files = droppedFiles(*event.mimeData(), !view.isReadOnly(), bool(hook));
    if (!files)
        return false;
    const qsizetype location = view.cursorForPosition(event.position().toPoint()).position();
    // The text view's drop caret goes away as after any drag that leaves.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.viewport(), &leave);
    insertDroppedFiles(view, *files, location, hook);
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

void insertDroppedFiles(NativeTextView& view, const QList<DroppedFile>& files, qsizetype location, const Hook& hook) {
    if (!hook)
        return;
    view.setFocus(Qt::OtherFocusReason);
    // A cursor of the document moves with every edit before it while the hook works.
    QTextCursor mark(view.document());
    mark.setPosition(int(std::clamp<qsizetype>(location, 0, view.string().size())));
    const QString actionName = files.size() == 1 ? NativeTextView::tr("Insert File") : NativeTextView::tr("Insert Files");
    QPointer<NativeTextView> weak(&view);
    auto answered = std::make_shared<bool>(false);
    Reply reply = [weak, mark, actionName, answered](const std::optional<QString>& text) {
        if (std::exchange(*answered, true) || !weak || !text || text->isEmpty())
            return;
        const qsizetype at = mark.document() == weak->document() ? mark.position() : weak->string().size();
        weak->replaceText({at, 0}, *text, actionName);
    };
    QTimer::singleShot(0, &view, [hook, files, reply] { hook(files, reply); });
}

}  // namespace scrivlet::FileDrop
