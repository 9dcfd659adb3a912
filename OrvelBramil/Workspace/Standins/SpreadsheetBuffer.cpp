/*
 * Keeps a spreadsheet tab's format, flags and blank workbook, without reading cells from a file or
 * a draft. open() picks the format from the extension and makes its checks, then finishOpen() sets
 * the flags on a later turn. holdsOpenedFile_ links opening to saving: only a workbook begun by
 * startUntitled() gets as far as exportData() in save().
 */
#include "OrvelBramil/Workspace/Standins/SpreadsheetBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Workspace/DocumentNames.h"
#include "OrvelBramil/Workspace/Standins/SpreadsheetError.h"

#include <QFile>

namespace orvel {

void SpreadsheetBuffer::setFormat(SpreadsheetFormat format) {
    if (format_ == format)
        return;
    format_ = format;
    emit changed();
}

void SpreadsheetBuffer::startUntitled(const std::optional<QByteArray>&) {
    holdsOpenedFile_ = false;
    setIsUntitled(true);
    setFormat(SpreadsheetFormat::xlsx);
    workbook_ = Workbook::blank();
    setIsDirty(true);
    setLoaded(true);
}

void SpreadsheetBuffer::open(const QUrl& url, const std::optional<QByteArray>& draft) {
    beginOpen(url);
    // Set before the checks, so that save() refuses to write even a file whose opening was
    // refused.
    holdsOpenedFile_ = true;
    // An extension outside the four known names, such as "xls", leaves the current format as it
    // is.
    if (const auto format = spreadsheetFormatFromExtension(documentnames::lowerExtension(url.toLocalFile())))
        setFormat(*format);
    auto refused = refusal(url, 40 * 1024 * 1024, QStringLiteral("Folders can\u2019t be opened as Sheets."),
                           QStringLiteral("This sheet is over 40 MB, so it stays closed."));
    if (!refused && documentnames::isLegacyWorkbookPath(url.toLocalFile()))
        refused = spreadsheetErrorDescription(SpreadsheetError::unsupportedLegacyXLS);
    if (refused) {
        setLoadError(refused);
        return;
    }
    finishLater([this, draft] { finishOpen(draft); });
}

void SpreadsheetBuffer::finishOpen(const std::optional<QByteArray>& draft) {
    setIsDirty(draft.has_value());
    setLoaded(true);
}

std::optional<QString> SpreadsheetBuffer::save() {
    if (holdsOpenedFile_)
        return QStringLiteral("This sheet can\u2019t be saved yet, so the file stays as it was.");
    QByteArray bytes;
    QString error;
    if (!exportData(bytes, error))
        return error;
    auto writeError = writeToFile(bytes);
    if (!writeError)
        discardDraft();
    return writeError;
}

// Nothing here can fail, so the error stays untouched and the result is true. The package bytes
// are a 4-byte signature and 18 zero bytes, 22 in all, the size of that ZIP record without a
// comment.
bool SpreadsheetBuffer::exportData(QByteArray& bytes, QString&) const {
    // The stand-in holds no cells: a delimited file is empty, a package is a
    // ZIP archive with no entries (its end-of-central-directory record alone).
    if (format_ == SpreadsheetFormat::csv || format_ == SpreadsheetFormat::tsv)
        bytes = QByteArray();
    else
        bytes = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    return true;
}

void SpreadsheetBuffer::discardDraft() { QFile::remove(draftSpreadsheetURL(tabID())); }

}  // namespace orvel
