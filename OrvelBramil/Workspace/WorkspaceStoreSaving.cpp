// Saving documents, the save-before-close flow and the exporter's completion.
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Workspace/AssignIfChanged.h"
#include "OrvelBramil/Workspace/DocumentNames.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include <QFileInfo>

namespace orvel {

namespace {

struct BufferState {
    bool exists = false;
    bool isLoaded = false;
    std::optional<QString> loadError;
};

template <typename Buffer>
BufferState stateOf(const Buffer* buffer) {
    if (!buffer)
        return {};
    return {true, buffer->isLoaded(), buffer->loadError()};
}

BufferState existingBufferState(const RuntimeRegistry& registry, const WorkspaceTab& tab) {
    switch (tab.kind) {
    case WorkspaceTab::Kind::editor: return stateOf(registry.existingEditorBuffer(tab.id));
    case WorkspaceTab::Kind::slides: return stateOf(registry.existingSlidesBuffer(tab.id));
    case WorkspaceTab::Kind::spreadsheet: return stateOf(registry.existingSpreadsheetBuffer(tab.id));
    default: return {};
    }
}

bool endsWithIgnoringCase(const QString& text, const QString& suffix) {
    return text.endsWith(suffix, Qt::CaseInsensitive);
}

// Decks and workbooks are proposed under "Untitled" for any untitled number.
QString documentBase(const QString& title) {
    return title.startsWith(QLatin1String("Untitled")) ? QStringLiteral("Untitled") : title;
}

// A deck converted from Markdown is saved to a new JSON file, never over the Markdown.
template <typename Buffer>
bool needsNewFile(const Buffer&) {
    return false;
}
bool needsNewFile(const SlidesBuffer& buffer) { return buffer.isConvertedMarkdown(); }
// A workbook cut short by the read's cell limit is saved under a new name,
// never over the file that holds the rest.
bool needsNewFile(const SpreadsheetBuffer& buffer) { return buffer.holdsPartialFile(); }

// Whether the buffer's last save was refused only for what its format drops
// or its encoding cannot hold.
template <typename Buffer>
bool refusedForLoss(const Buffer&) {
    return false;
}
bool refusedForLoss(const SpreadsheetBuffer& buffer) { return buffer.refusedForLoss() || buffer.refusedForEncoding(); }

// Re-points a buffer at the file it was just exported to.
template <typename Buffer>
void rebind(Buffer* buffer, const QUrl& file) {
    if (!buffer)
        return;
    buffer->setFileURL(file);
    buffer->setIsUntitled(false);
    buffer->setIsDirty(false);
}

}  // namespace

bool WorkspaceStore::canSave(const QUuid& id) const {
    const auto found = tab(id);
    if (!found || !found->isDocument())
        return false;
    const BufferState state = existingBufferState(*runtimes_, *found);
    if (state.exists)
        return state.isLoaded && !state.loadError;
    return found->isUntitled;
}

void WorkspaceStore::saveTab(QUuid id) {
    if (const auto found = tab(id); found && found->isDocument())
        saveDocument(*found);
}

void WorkspaceStore::saveDocument(const WorkspaceTab& tab) {
    // One shape for the three kinds: a buffer that is not ready stops the save
    // silently, a buffer without a file goes to the exporter, else it is
    // written in place.
    const auto save = [&](auto& buffer, const auto& prepare) {
        if (!buffer.isLoaded() || buffer.loadError())
            return;
        if (buffer.isUntitled() || buffer.fileURL().isEmpty() || needsNewFile(buffer)) {
            prepare(buffer);
            return;
        }
        const std::optional<QString> error = buffer.save();
        // Set before the error, so that its alert offers to save anyway.
        saveAnywayTabID_ = error && refusedForLoss(buffer) ? std::optional<QUuid>(tab.id) : std::nullopt;
        cutCopy_.reset();
        finishSaveInPlace(tab.id, error);
    };
    switch (tab.kind) {
    case WorkspaceTab::Kind::editor: {
        EditorBuffer* existing = runtimes_->existingEditorBuffer(tab.id);
        // A new file gets the keys typed this turn too, as a save in place does.
        if (existing)
            existing->takePendingEdits();
        save(existing ? *existing : runtimes_->editorBuffer(tab), [&](EditorBuffer& buffer) {
            const bool markdown = tab.prefersMarkdown || WorkspaceTab::defaultPrefersMarkdown(tab.filePath);
            prepareExporter(tab, buffer.text(), {}, markdown, false, std::nullopt);
        });
        return;
    }
    case WorkspaceTab::Kind::slides: {
        SlidesBuffer* existing = runtimes_->existingSlidesBuffer(tab.id);
        save(existing ? *existing : runtimes_->slidesBuffer(tab), [&](SlidesBuffer& buffer) {
            // A new file that would not open as a deck waits for the person's word, as a save in place does.
            if (const std::optional<QString> refusal = buffer.refuseInvalidText(tab.title)) {
                setSaveError(refusal);
                setCloseAfterExport(false);
                return;
            }
            prepareExporter(tab, buffer.json(), {}, false, true, std::nullopt);
        });
        return;
    }
    case WorkspaceTab::Kind::spreadsheet: {
        SpreadsheetBuffer* existing = runtimes_->existingSpreadsheetBuffer(tab.id);
        save(existing ? *existing : runtimes_->spreadsheetBuffer(tab), [&](SpreadsheetBuffer& buffer) {
            // A macro workbook is offered as xlsx: the exporter writes no macros.
            const SpreadsheetFormat format =
                buffer.format() == SpreadsheetFormat::csv || buffer.format() == SpreadsheetFormat::tsv
                    ? buffer.format()
                    : SpreadsheetFormat::xlsx;
            QByteArray bytes;
            QString error;
            if (!buffer.exportData(bytes, error)) {
                setSaveError(error);
                setCloseAfterExport(false);
                return;
            }
            WorkspaceTab proposed = tab;
            // Part of a larger file: a name of its own, so the file is not replaced by accident.
            if (buffer.holdsPartialFile())
                proposed.title = QFileInfo(tab.title).completeBaseName() + QStringLiteral(" copy");
            prepareExporter(proposed, QString(), bytes, false, false, format);
        });
        return;
    }
    default: return;
    }
}

bool WorkspaceStore::savesAnywayAsUTF8() const {
    const SpreadsheetBuffer* buffer = saveAnywayTabID_ ? runtimes_->existingSpreadsheetBuffer(*saveAnywayTabID_) : nullptr;
    return buffer && buffer->refusedForEncoding();
}

bool WorkspaceStore::savesAnywayCutCopy() const { return saveAnywayTabID_ && cutCopy_ && cutCopy_->tab == *saveAnywayTabID_; }

void WorkspaceStore::saveAnyway(const QUuid& id) {
    SpreadsheetBuffer* buffer = runtimes_->existingSpreadsheetBuffer(id);
    if (!buffer || !tab(id))
        return;
    if (cutCopy_ && cutCopy_->tab == id) {
        // A copy: the tab stays on its own file, which holds every cell.
        const CutCopy copy = *std::exchange(cutCopy_, std::nullopt);
        QByteArray bytes;
        QString error;
        int failure = 0;
        if (!buffer->exportData(copy.format, bytes, error, SpreadsheetBuffer::Loss::accept) ||
            !writeFileAtomically(copy.path, bytes, FileAccess::AsBefore, &failure))
            setSaveError(failure != 0 ? saveFailureSentence(readableFileName(copy.path), failure)
                                      : error);
        return;
    }
    if (buffer->refusedForEncoding()) {
        // What the format would lose is asked about next, as for any save.
        const std::optional<QString> error = buffer->saveAsUTF8();
        saveAnywayTabID_ = error && buffer->refusedForLoss() ? std::optional<QUuid>(id) : std::nullopt;
        finishSaveInPlace(id, error);
        return;
    }
    finishSaveInPlace(id, buffer->save(SpreadsheetBuffer::Loss::accept));
}

void WorkspaceStore::prepareExporter(const WorkspaceTab& tab, QString text, QByteArray data, bool markdown,
                                     bool slides, std::optional<SpreadsheetFormat> workbookFormat) {
    QString filename;
    if (workbookFormat) {
        filename = documentBase(tab.title);
        const QString suffix = QLatin1Char('.') + spreadsheetFormatName(*workbookFormat);
        if (!endsWithIgnoringCase(filename, suffix))
            filename += suffix;
    } else if (slides) {
        filename = documentBase(tab.title);
        if (endsWithIgnoringCase(filename, QStringLiteral(".qdf.md")))
            filename.chop(7);
        if (!endsWithIgnoringCase(filename, QStringLiteral(".qdf.json")))
            filename += QStringLiteral(".qdf.json");
    } else {
        filename = tab.title;
        if (markdown && !endsWithIgnoringCase(filename, QStringLiteral(".md")))
            filename += QStringLiteral(".md");
    }

    // Every field is assigned, so no test may stop at the first change.
    bool changed = assignIfChanged(exportText_, text);
    changed |= assignIfChanged(exportData_, data);
    changed |= assignIfChanged(exportUsesMarkdown_, markdown);
    changed |= assignIfChanged(exportUsesSlides_, slides);
    changed |= assignIfChanged(exportUsesSpreadsheet_, workbookFormat.has_value());
    if (workbookFormat)
        changed |= assignIfChanged(exportSpreadsheetFormat_, *workbookFormat);
    changed |= assignIfChanged(exportFilename_, filename);
    changed |= assignIfChanged(exportTabID_, std::optional<QUuid>(tab.id));
    if (changed)
        emit exportContentChanged();
    setSelection(tab.id);
    setExporterPresented(true);
}

void WorkspaceStore::finishSaveInPlace(const QUuid& id, const std::optional<QString>& error) {
    if (error) {
        setSaveError(*error);
        setCloseAfterExport(false);
        return;
    }
    if (closeAfterExport_) {
        setCloseAfterExport(false);
        closeTab(id);
    }
}

QString WorkspaceStore::exportContentType() const {
    if (exportUsesSpreadsheet_)
        return spreadsheetFormatContentType(exportSpreadsheetFormat_);
    if (exportUsesSlides_)
        return QStringLiteral("application/json");
    if (exportUsesMarkdown_)
        return QStringLiteral("text/markdown");
    return QStringLiteral("text/plain");
}

void WorkspaceStore::saveSelectedTab() {
    if (!selection_)
        return;
    setCloseAfterExport(false);
    saveTab(*selection_);
}

void WorkspaceStore::closeSelectedTab() {
    if (!selection_)
        return;
    if (runtimes_->hasUnsavedWork(*selection_))
        setPendingCloseID(selection_);
    else
        closeTab(*selection_);
}

std::optional<QString> WorkspaceStore::whyNotSavable(const QUuid& id) const {
    const auto found = tab(id);
    if (!found)
        return std::nullopt;
    const BufferState state = existingBufferState(*runtimes_, *found);
    if (!state.exists)
        return std::nullopt;
    if (state.loadError)
        return QStringLiteral("\u201C%1\u201D couldn\u2019t be loaded, so there is nothing to save.").arg(found->title);
    if (!state.isLoaded)
        return QStringLiteral("\u201C%1\u201D is still loading, so it wasn\u2019t saved. Try again in a moment.")
            .arg(found->title);
    return std::nullopt;
}

void WorkspaceStore::savePendingClose() {
    if (!pendingCloseID_)
        return;
    const QUuid id = *pendingCloseID_;
    setPendingCloseID(std::nullopt);
    // A buffer that cannot be saved yet would make the prompt's "Save" vanish
    // without a word and leave a close armed for a later save: say why instead.
    if (const auto reason = whyNotSavable(id)) {
        setSaveError(reason);
        return;
    }
    setCloseAfterExport(true);
    saveTab(id);
}

void WorkspaceStore::handleExportResult(const ExportResult& result) {
    const std::optional<QUuid> exported = exportTabID_;
    setExporterPresented(false);
    if (result.outcome == ExportResult::Outcome::cancelled) {
        // Nothing was written and nothing went wrong: no message, no close.
        if (assignIfChanged(exportTabID_, std::optional<QUuid>()))
            emit exportContentChanged();
        setCloseAfterExport(false);
        return;
    }
    if (!exported || indexOf(*exported) < 0)
        return;
    if (assignIfChanged(exportTabID_, std::optional<QUuid>()))
        emit exportContentChanged();
    const QUuid id = *exported;
    if (result.outcome == ExportResult::Outcome::failed || !result.url.isLocalFile()) {
        setSaveError(result.errorDescription.isEmpty() ? QStringLiteral("Couldn\u2019t save the file.")
                                                       : result.errorDescription);
        setCloseAfterExport(false);
        return;
    }

    const QString givenPath = pathOfFileURL(result.url);
    const QString newPath = documentnames::resolvedPath(givenPath);
    const SpreadsheetFormat exportedFormat = exportSpreadsheetFormat_;
    runtimes_->beginScopedAccess(id, result.url);

    WorkspaceTab updated = *tab(id);
    updated.filePath = newPath;
    updated.title = readableFileName(givenPath);
    updated.isUntitled = false;
    if (updated.kind == WorkspaceTab::Kind::editor && WorkspaceTab::defaultPrefersMarkdown(newPath))
        updated.prefersMarkdown = true;
    replaceTab(updated);

    const QUrl file = QUrl::fromLocalFile(newPath);
    if (EditorBuffer* buffer = runtimes_->existingEditorBuffer(id)) {
        rebind(buffer, file);
        buffer->discardDraft();
    }
    if (SlidesBuffer* buffer = runtimes_->existingSlidesBuffer(id)) {
        rebind(buffer, file);
        buffer->discardDraft();
    }
    if (SpreadsheetBuffer* buffer = runtimes_->existingSpreadsheetBuffer(id)) {
        const auto format = spreadsheetFormatFromExtension(documentnames::lowerExtension(givenPath));
        if (format && *format != exportedFormat) {
            // The person named another format than the bytes written: the file
            // gets that format's content, or it could not be opened again.
            QByteArray bytes;
            QString error;
            int failure = 0;
            if (!buffer->exportData(*format, bytes, error) ||
                !writeFileAtomically(newPath, bytes, FileAccess::AsBefore, &failure)) {
                // Cells past a package's grid: the alert offers a copy without them.
                if (failure == 0 && buffer->holdsCellsPastGrid() &&
                    (*format == SpreadsheetFormat::xlsx || *format == SpreadsheetFormat::xlsm)) {
                    saveAnywayTabID_ = id;
                    cutCopy_ = CutCopy{id, newPath, *format};
                }
                setSaveError(failure != 0 ? saveFailureSentence(readableFileName(givenPath), failure)
                                          : error);
                setCloseAfterExport(false);
                return;
            }
        }
        rebind(buffer, file);
        if (format)
            buffer->setFormat(*format);
        buffer->discardDraft();
    }

    if (closeAfterExport_) {
        setCloseAfterExport(false);
        closeTab(id);
    }
}

}  // namespace orvel
