/*
 * Loads a text file into an editor tab and writes it back as UTF-8 bytes. open() turns down what
 * it can before reading, then a pool thread reads, probes and decodes the file into a LoadOutcome.
 * That outcome is queued to the application's thread, where applyLoadResult() makes it the content
 * or a failure. save() goes the other way: it takes in pending edits, encodes the text and hands
 * the bytes to saveBytes(). Both directions share one size limit and the byte-order mark flag.
 */
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

namespace orvel {
namespace {

// Counted in bytes of the file, mark included. The messages below say “1 MB” in words, so they
// have to change along with this number.
constexpr qint64 kLargestOpenableFile = 1'000'000;
// A NUL past this many leading bytes is not looked for; such a file only has to decode as UTF-8.
constexpr qsizetype kTextProbeLength = 8192;

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

// The default reader, run on the pool thread. Each status but Read fills *error before nullopt is
// returned, so `error` must not be null.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error) {
    RegularFileRead read = readRegularFile(path, kLargestOpenableFile);
    switch (read.status) {
    case RegularFileRead::Status::Read: return std::move(read.bytes);
    case RegularFileRead::Status::Folder: *error = EditorBuffer::folderMessage(); break;
    case RegularFileRead::Status::NotRegular: *error = EditorBuffer::notRegularMessage(); break;
    case RegularFileRead::Status::TooLarge: *error = EditorBuffer::tooLargeMessage(); break;
    // Both values go into one arg() call, so a “%2” within the file name is not taken for the
    // placeholder of the error.
    case RegularFileRead::Status::Failed:
        *error = QStringLiteral("The file “%1” couldn’t be opened: %2.").arg(readableFileName(path), read.error);
        break;
    }
    return std::nullopt;
}

}  // namespace

QString EditorBuffer::folderMessage() { return QStringLiteral("Folders can’t be opened in the editor."); }
QString EditorBuffer::tooLargeMessage() {
    return QStringLiteral("This file is over 1 MB, so it stays closed in the editor.");
}
QString EditorBuffer::notTextMessage() {
    return QStringLiteral("This file isn’t text, so it stays closed in the editor.");
}
QString EditorBuffer::notUtf8Message() {
    return QStringLiteral("This file isn’t UTF-8 text, so it stays closed in the editor.");
}
QString EditorBuffer::notRegularMessage() {
    return QStringLiteral("This item isn’t a regular file, so it stays closed in the editor.");
}
QString EditorBuffer::saveWithoutFileMessage() { return QStringLiteral("The file couldn’t be saved."); }
QString EditorBuffer::textTooLargeMessage() {
    return QStringLiteral("The text is over 1 MB, which the editor can’t open again, so it wasn’t kept.");
}
QString EditorBuffer::tooLargeToSaveMessage(const QString& name) {
    return QStringLiteral("“%1” is over 1 MB, which the editor can’t open again, so it wasn’t saved.").arg(name);
}
QString EditorBuffer::changedOnDiskMessage(const QString& name) { return DocumentSaveRule::changedOnDiskSentence(name); }

EditorBuffer::EditorBuffer(const QUuid& tabID, QObject* parent) : EditorBuffer(tabID, Environment{}, parent) {}

// The base class is initialised before env_, so it gets access and scheduler before the move
// empties `environment`.
EditorBuffer::EditorBuffer(const QUuid& tabID, Environment environment, QObject* parent)
    : TextDocumentBuffer(tabID, environment.access, environment.scheduler, parent), env_(std::move(environment)) {
    connect(this, &EditorBuffer::textChanged, this, &EditorBuffer::changed);
    if (!env_.readFile)
        env_.readFile = readWholeFile;
}

EditorBuffer::~EditorBuffer() = default;

void EditorBuffer::contentDidChange() { emit textChanged(); }

void EditorBuffer::open(const QUrl& file, const std::optional<QString>& draft) {
    beginOpen(file);
    const QString path = file.toLocalFile();
    if (const auto refusal =
            refusalBeforeRead(path, kLargestOpenableFile, {folderMessage(), notRegularMessage(), tooLargeMessage()})) {
        // The draft is kept as unshown text, so closing the tab still asks.
        failLoad(*refusal, draft);
        return;
    }

    startLoading();
    // The tab may be closed during the read. The worker only carries this pointer along and leaves
    // testing it to the queued call.
    QPointer<EditorBuffer> self(this);
    // Copied, so that the worker never reaches into env_ of a buffer that may be gone.
    FileReader reader = env_.readFile;
    QThreadPool::globalInstance()->start([self, reader, path, draft] {
        LoadOutcome outcome;
        QString error;
        // Taken before the read: a change during the read makes the next save ask.
        outcome.stamp = fileStamp(path);
        std::optional<QByteArray> bytes = reader(path, &error);
        if (!bytes) {
            outcome.error = error;
        } else if (bytes->left(kTextProbeLength).contains('\0')) {
            outcome.error = notTextMessage();
        } else {
            // The mark is the file's, not the text's: it is written back on save.
            outcome.byteOrderMark = bytes->startsWith(kByteOrderMark);
            if (outcome.byteOrderMark)
                bytes->remove(0, kByteOrderMark.size());
            // Stateless makes a sequence cut off at the end of the file an error.
            // ConvertInitialBom keeps a second mark as a character of the text; the first was
            // removed above, and dropping another would lose it on save.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            QString decoded = decoder.decode(*bytes);
            if (decoder.hasError())
                outcome.error = notUtf8Message();
            else
                outcome.text = std::move(decoded);
        }
        // Posted to the application object, which does not depend on the buffer's lifetime. The
        // buffer is then tested and used on that object's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome, draft] {
                if (self)
                    self->applyLoadResult(outcome, draft);
            },
            Qt::QueuedConnection);
    });
}

void EditorBuffer::applyLoadResult(const LoadOutcome& outcome, const std::optional<QString>& draft) {
    // Comes before the outcome is looked at, because a failed load needs the unsaved text too:
    // failLoad() receives it.
    const std::optional<QString> unsaved = finishLoading(draft);
    if (!outcome.text) {
        failLoad(outcome.error, unsaved);
        return;
    }
    noteRead(outcome.stamp);
    byteOrderMark_ = outcome.byteOrderMark;
    // Unsaved text wins over the file's, even when it is empty: its presence decides, not its
    // length. The same test makes the buffer dirty.
    setContent(unsaved.value_or(*outcome.text));
    setDirty(unsaved.has_value());
    setLoaded(true);
    bumpRevision();
}

void EditorBuffer::startUntitled(const std::optional<QString>& draft) { startUntitledWith(draft.value_or(QString())); }

QByteArray EditorBuffer::fileBytes(const QString& text) const {
    return byteOrderMark_ ? kByteOrderMark + text.toUtf8() : text.toUtf8();
}

bool EditorBuffer::canHold(const QString& text) const {
    // UTF-8 takes at most three bytes per UTF-16 unit: most texts pass unencoded.
    const qint64 mark = byteOrderMark_ ? kByteOrderMark.size() : 0;
    // Without a mark, 333,333 units need at most 999,999 bytes and pass here. With the three-byte
    // mark the bound is 1,000,002, so the text is encoded and measured below.
    if (mark + qint64(text.size()) * 3 <= kLargestOpenableFile)
        return true;
    return mark + qint64(text.toUtf8().size()) <= kLargestOpenableFile;
}

std::optional<QString> EditorBuffer::save(SaveMode mode) {
    if (fileURL().isEmpty())
        return saveWithoutFileMessage();
    // Has to run before text() is read, or the bytes and the size test would leave those edits
    // out.
    takePendingEdits();
    // A file the editor could not open again is not written at all.
    const QByteArray bytes = fileBytes(text());
    // Exactly 1,000,000 bytes still pass, the same bound canHold() uses.
    if (bytes.size() > kLargestOpenableFile)
        return tooLargeToSaveMessage(readableFileName(fileURL().toLocalFile()));
    return saveBytes(bytes, mode);
}

// Unshown text, such as the draft of a file that open() refused, counts whatever the dirty flag
// says. An untitled document is dirty from its start, so an empty one is left out here and closes
// without a question.
bool EditorBuffer::hasUnsavedChanges() const {
    if (unshownText())
        return true;
    return isDirty() && (!isUntitled() || !text().isEmpty());
}

}  // namespace orvel
