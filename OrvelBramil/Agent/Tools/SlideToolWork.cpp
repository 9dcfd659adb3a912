#include "OrvelBramil/Agent/Tools/SlideToolWork.h"

#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Slides/QdfCLI.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace orvel::slidetools {

using namespace Qt::StringLiterals;

namespace {

QJsonObject error(const QString& text) { return {{"error"_L1, text}}; }
const QString kUnknownTab = u"Unknown slides tab."_s;

SlidesBuffer* bufferOf(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::slides);
    return tab ? &store.runtimes().slidesBuffer(*tab) : nullptr;
}

// Runs a deck tool call that ends with the turn: the gate's interruption cancels it.
template <typename Start>
void runDeckTool(WorkspaceStore& store, QPointer<HumanGate> gate, std::function<void(QJsonObject)> reply, Start start) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    const std::shared_ptr<QdfCancellation> cancellation = start(&store, [reply, connection](const QdfOutcome& outcome) {
        QObject::disconnect(*connection);
        if (!outcome.ok())
            return reply(error(outcome.errorSentence()));
        reply(QJsonDocument::fromJson(outcome.text.toUtf8()).object());
    });
    if (gate)
        *connection = QObject::connect(gate, &HumanGate::interrupted, [cancellation] { cancellation->cancel(); });
}

}  // namespace

QJsonObject readSlides(WorkspaceStore& store, const QString& tabId) {
    SlidesBuffer* buffer = bufferOf(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    return {{"isDirty"_L1, buffer->isDirty()},
            {"isUntitled"_L1, buffer->isUntitled()},
            {"json"_L1, buffer->json()},
            {"tabId"_L1, tabId}};
}

QJsonObject editSlides(WorkspaceStore& store, const QString& tabId, const QString& text) {
    SlidesBuffer* buffer = bufferOf(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    // Its text is not the file's: an edit here could later replace a file
    // that was never shown.
    if (buffer->loadError())
        return error(*buffer->loadError());
    buffer->updateJSON(text, true);
    return {{"length"_L1, qint64(graphemeClusterCount(text))}, {"tabId"_L1, tabId}};
}

QJsonObject saveSlides(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::slides);
    if (!tab)
        return error(kUnknownTab);
    store.setSelection(tab->id);
    SlidesBuffer* existing = store.runtimes().existingSlidesBuffer(tab->id);
    if (tab->isUntitled || !tab->filePath || (existing && existing->isConvertedMarkdown())) {
        store.saveSelectedTab();
        return error(u"needs a save location (defaults to .qdf.json)"_s);
    }
    SlidesBuffer& buffer = store.runtimes().slidesBuffer(*tab);
    QJsonObject failed{{"saved"_L1, false}, {"tabId"_L1, tabId}};
    if (buffer.loadError()) {
        failed.insert("error"_L1, *buffer.loadError());
        return failed;
    }
    if (!buffer.isLoaded()) {
        failed.insert("error"_L1, u"The deck is still loading; nothing was saved."_s);
        return failed;
    }
    const std::optional<QString> reported = workspacetools::saveSelectedTabReportingError(store);
    if (reported || buffer.isDirty()) {
        failed.insert("error"_L1, reported.value_or(store.saveError().value_or(u"The deck was not saved."_s)));
        return failed;
    }
    return {{"saved"_L1, true}, {"tabId"_L1, tabId}};
}

void validateSlides(WorkspaceStore& store, const QString& tabId, QPointer<HumanGate> gate,
                    std::function<void(QJsonObject)> reply) {
    SlidesBuffer* buffer = bufferOf(store, tabId);
    if (!buffer)
        return reply(error(kUnknownTab));
    const QString deck = buffer->json();
    runDeckTool(store, gate, std::move(reply), [&](QObject* context, QdfCLI::Completion done) {
        return QdfCLI::validate(deck, context, std::move(done));
    });
}

void exportSlides(WorkspaceStore& store, const QString& tabId, const QString& format,
                  const std::optional<QString>& outputPath, bool replaceConfirmed, QPointer<HumanGate> gate,
                  std::function<void(QJsonObject)> reply) {
    SlidesBuffer* buffer = bufferOf(store, tabId);
    if (!buffer)
        return reply(error(kUnknownTab));
    const QString deck = buffer->json();
    // Relative images resolve beside the deck file, as on the canvas.
    std::optional<QString> folder;
    if (buffer->fileURL().isLocalFile())
        folder = QFileInfo(buffer->fileURL().toLocalFile()).absolutePath();
    runDeckTool(store, gate, std::move(reply), [&](QObject* context, QdfCLI::Completion done) {
        return QdfCLI::exportDeck(deck, format, outputPath.value_or(QString()), replaceConfirmed, folder, context,
                                  std::move(done));
    });
}

bool exportReplacesFile(const std::optional<QString>& outputPath) {
    return outputPath && !outputPath->isEmpty() && QFileInfo::exists(QdfCLI::resolvedOutputPath(*outputPath));
}

QString exportSummary(const QString& tabId, const QString& format, const std::optional<QString>& outputPath) {
    QString summary = u"Export slides tab "_s + tabId + u" as "_s + format;
    if (outputPath && !outputPath->isEmpty())
        summary += u" to "_s + QdfCLI::resolvedOutputPath(*outputPath);
    if (exportReplacesFile(outputPath))
        summary += u" \u2014 replaces the existing file"_s;
    return summary;
}

}  // namespace orvel::slidetools
