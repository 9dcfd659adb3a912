#pragma once

#include "OrvelBramil/Workspace/Standins/DocumentBufferBase.h"
#include "OrvelBramil/Workspace/Standins/SpreadsheetFormat.h"
#include "OrvelBramil/Workspace/Standins/Workbook.h"

#include <QByteArray>

namespace orvel {

// Stand-in for the spreadsheet tab's workbook buffer, with the members the
// workspace uses; it reads and writes no real workbook content. Replaced by the
// real buffer of the spreadsheet tab. Main thread only.
class SpreadsheetBuffer : public DocumentBufferBase {
    Q_OBJECT
public:
    explicit SpreadsheetBuffer(const QUuid& tabID) : DocumentBufferBase(tabID), workbook_(Workbook::blank()) {}

    Workbook& workbook() { return workbook_; }
    const Workbook& workbook() const { return workbook_; }
    SpreadsheetFormat format() const { return format_; }
    void setFormat(SpreadsheetFormat format);

    // Untitled xlsx, dirty and loaded; a blank workbook (the stand-in reads no draft content).
    void startUntitled(const std::optional<QByteArray>& draft);
    // Records the file; refuses folders, files over 40 MB and legacy .xls;
    // loads on a later turn of the event loop.
    void open(const QUrl& url, const std::optional<QByteArray>& draft);
    // Writes `exportData` to `fileURL`; nullopt on success, else the description.
    // A file this buffer opened is never written: it holds none of the file's
    // cells, so writing would replace the workbook with an empty one.
    std::optional<QString> save();
    // The workbook serialised in `format`. Returns false and sets `error` when
    // serialising fails.
    bool exportData(QByteArray& bytes, QString& error) const;
    void discardDraft();

private:
    void finishOpen(const std::optional<QByteArray>& draft);

    Workbook workbook_;
    SpreadsheetFormat format_ = SpreadsheetFormat::xlsx;
    bool holdsOpenedFile_ = false;
};

}  // namespace orvel
