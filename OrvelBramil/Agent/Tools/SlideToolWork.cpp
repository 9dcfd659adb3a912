#include "OrvelBramil/Agent/Tools/SlideToolWork.h"

#include "OrvelBramil/Agent/Tools/DocumentTabs.h"
#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/AnswerCap.h"
#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QdfCLI.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QStringDecoder>

namespace orvel::slidetools {

using namespace Qt::StringLiterals;

namespace {

QJsonObject error(const QString& text) { return ToolOutcome::failure(text); }
const QString kUnknownTab = u"Unknown slides tab."_s;

std::optional<QString> notReady(const SlidesBuffer& buffer) {
    return documenttabs::notReady(buffer, u"The deck is still loading; ask again in a moment."_s);
}

// Runs a deck tool call that ends with the turn: the gate's interruption cancels it.
// A file the export could not write is named with the deck it came from.
template <typename Start>
void runDeckTool(WorkspaceStore& store, QPointer<HumanGate> gate, std::function<void(QJsonObject)> reply, Start start,
                 const QString& deckName = {}) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    const std::shared_ptr<QdfCancellation> cancellation = start(&store, [reply, connection, deckName](const QdfOutcome& outcome) {
        QObject::disconnect(*connection);
        if (outcome.error && outcome.error->kind == QdfCLIError::Kind::notWritten && !deckName.isEmpty())
            return reply(error(deckName + outcome.errorSentence()));
        if (!outcome.ok())
            return reply(error(outcome.errorSentence()));
        reply(QJsonDocument::fromJson(outcome.text.toUtf8()).object());
    });
    if (gate)
        *connection = QObject::connect(gate, &HumanGate::interrupted, [cancellation] { cancellation->cancel(); });
}

}  // namespace

QJsonObject readSlides(WorkspaceStore& store, const QString& tabId) {
    SlidesBuffer* buffer = documenttabs::bufferOf<SlidesBuffer>(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    if (const std::optional<QString> why = notReady(*buffer))
        return error(*why);
    QJsonObject result{{"isDirty"_L1, buffer->isDirty()}, {"isUntitled"_L1, buffer->isUntitled()}, {"tabId"_L1, tabId}};
    // As the browser tools do: the start of a long deck, and what was left out.
    AnswerCap cap(documenttabs::kReadCap);
    const AnswerCap::Taken shown = cap.takeStart(buffer->json());
    // As a page's text length: UTF-16 code units, the unit the cut also
    // counts, so that the length shows how much a cut left out even when the
    // deck is a few enormous characters.
    result.insert("length"_L1, qint64(buffer->json().size()));
    result.insert("truncated"_L1, shown.cut);
    result.insert("json"_L1, shown.text);
    if (shown.cut)
        result.insert("cap"_L1, qint64(cap.characters()));
    documenttabs::AgentView::of(store).noteSeen(store, buffer->tabID(), WorkspaceTab::Kind::slides, shown.cut);
    return result;
}

std::optional<QString> editRefusal(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::slides);
    if (!tab)
        return std::nullopt;
    documenttabs::AgentView& view = documenttabs::AgentView::of(store);
    // The whole deck is replaced: built on an older text, it would throw away
    // what the person changed since.
    if (view.changedSinceSeen(store, tab->id, WorkspaceTab::Kind::slides))
        return u"The deck changed since you last read it (the person may be editing it), so the edit was not "
               u"applied. Read it again with readSlides and edit that text."_s;
    // Built from the start of a long deck, the text would drop every slide
    // the read left out. The read has no way to show the rest.
    if (view.sawOnlyPart(store, tab->id, WorkspaceTab::Kind::slides))
        return u"Your last readSlides answer showed only the start of this deck (it was truncated), so "
               u"replacing the whole deck with that text would drop the slides you have not seen; the edit was "
               u"not applied. readSlides cannot show more of a deck this long: ask the person to make this "
               u"change in the slide view, or to split the deck into smaller decks you can read whole."_s;
    // The whole deck is replaced: slides the agent never saw would go unseen.
    if (!view.sawWhole(store, tab->id, WorkspaceTab::Kind::slides))
        return u"You have not read this deck, so replacing it whole would drop slides you have never seen; "
               u"the edit was not applied. Read it with readSlides and edit that text."_s;
    return std::nullopt;
}

QJsonObject editSlides(WorkspaceStore& store, const QString& tabId, const QString& text) {
    SlidesBuffer* buffer = documenttabs::bufferOf<SlidesBuffer>(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    // A failed deck's text is not the file's: an edit here could later
    // replace a file that was never shown.
    if (const std::optional<QString> why = notReady(*buffer))
        return error(*why);
    if (const std::optional<QString> why = editRefusal(store, tabId))
        return error(*why);
    documenttabs::AgentView& view = documenttabs::AgentView::of(store);
    // Refused now rather than at the save: a deck past the open limit would
    // be written but never open again.
    if (!SlidesBuffer::canHold(text))
        return error(SlidesBuffer::textTooLargeMessage());
    buffer->updateJSON(text, true);
    view.noteSeen(store, buffer->tabID(), WorkspaceTab::Kind::slides);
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
    return documenttabs::saveAnswer(store, tabId, notReady(buffer), [&] { return buffer.isDirty(); },
                                    [&] { return store.saveError().value_or(u"The deck was not saved."_s); });
}

void validateSlides(WorkspaceStore& store, const QString& tabId, QPointer<HumanGate> gate,
                    std::function<void(QJsonObject)> reply) {
    SlidesBuffer* buffer = documenttabs::bufferOf<SlidesBuffer>(store, tabId);
    if (!buffer)
        return reply(error(kUnknownTab));
    // An empty text is no verdict on a deck that has not arrived.
    if (const std::optional<QString> why = notReady(*buffer))
        return reply(error(*why));
    const QString deck = buffer->json();
    runDeckTool(store, gate, std::move(reply), [&](QObject* context, QdfCLI::Completion done) {
        return QdfCLI::validate(deck, context, std::move(done));
    });
}

void exportSlides(WorkspaceStore& store, const QString& tabId, const QString& format,
                  const std::optional<QString>& outputPath, bool replaceConfirmed, QPointer<HumanGate> gate,
                  std::function<void(QJsonObject)> reply) {
    SlidesBuffer* buffer = documenttabs::bufferOf<SlidesBuffer>(store, tabId);
    if (!buffer)
        return reply(error(kUnknownTab));
    // An empty text is no verdict on a deck that has not arrived.
    if (const std::optional<QString> why = notReady(*buffer))
        return reply(error(*why));
    const QString deck = buffer->json();
    // Relative images resolve beside the deck file, as on the canvas.
    std::optional<QString> folder;
    if (buffer->fileURL().isLocalFile())
        folder = QFileInfo(buffer->fileURL().toLocalFile()).absolutePath();
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::slides);
    const QString named = u"\u201C"_s + tab->title + u"\u201D couldn\u2019t be exported as "_s + format.toLower() + u": "_s;
    runDeckTool(
        store, gate, std::move(reply),
        [&](QObject* context, QdfCLI::Completion done) {
            return QdfCLI::exportDeck(deck, format, outputPath.value_or(QString()), replaceConfirmed, folder, context,
                                      std::move(done));
        },
        named);
}

namespace {

// The deck text's number of slides, or nullopt for a text that is not a deck.
std::optional<qsizetype> slideCount(const QString& text) {
    const QDFDocument deck(text);
    if (deck.parseError())
        return std::nullopt;
    return deck.slides().size();
}

// The slides of the deck file at `path`, read as the deck view would read
// it: nullopt for a file it would not open or that is not a deck. Only a
// regular file, opened without waiting: a FIFO or a device swapped in for
// the deck would hold up the approval.
std::optional<qsizetype> fileSlideCount(const QString& path) {
    const RegularFileRead read = readRegularFile(path, SlidesBuffer::largestDeck);
    if (read.status != RegularFileRead::Status::Read)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(read.bytes);
    if (decoder.hasError())
        return std::nullopt;
    return slideCount(text);
}

QString slidesText(qsizetype count) {
    return QLocale(QLocale::English).toString(qint64(count)) + (count == 1 ? u" slide"_s : u" slides"_s);
}

QString quoted(const QString& name) { return u"\u201C"_s + name + u"\u201D"_s; }

// The loaded deck of a slides tab the id names, with the tab.
std::optional<std::pair<WorkspaceTab, const SlidesBuffer*>> loadedDeck(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::slides);
    if (!tab)
        return std::nullopt;
    const SlidesBuffer* buffer = store.runtimes().existingSlidesBuffer(tab->id);
    return std::pair{*tab, buffer && !notReady(*buffer) ? buffer : nullptr};
}

}  // namespace

QString editSummary(WorkspaceStore* store, const QString& tabId, const QString& text) {
    const auto deck = store ? loadedDeck(*store, tabId) : std::nullopt;
    if (!deck)
        return u"Edit slides tab "_s + tabId;
    const QString name = quoted(deck->first.title);
    const std::optional<qsizetype> coming = slideCount(text);
    const QString with = coming ? slidesText(*coming) : u"text that is not a deck"_s;
    if (!deck->second) {
        // The deck view has not read its file yet: the count comes from the
        // file, which the view will show, when it is a deck it can open.
        if (const std::optional<qsizetype> going = deck->first.filePath ? fileSlideCount(*deck->first.filePath) : std::nullopt)
            return u"Replace the "_s + slidesText(*going) + u" of "_s + name + u" with "_s + with;
        return u"Replace the whole of "_s + name + u" with "_s + with;
    }
    if (const std::optional<qsizetype> going = slideCount(deck->second->json()))
        return u"Replace the "_s + slidesText(*going) + u" of "_s + name + u" with "_s + with;
    return u"Replace the text of "_s + name + u", which is not a deck, with "_s + with;
}

bool exportReplacesFile(const QString& format, const std::optional<QString>& outputPath) {
    return outputPath && !outputPath->isEmpty() &&
           !QdfCLI::existingExportFiles(QdfCLI::resolvedOutputPath(*outputPath), format).isEmpty();
}

QString exportSummary(WorkspaceStore* store, const QString& tabId, const QString& format,
                      const std::optional<QString>& outputPath) {
    const std::optional<WorkspaceTab> tab =
        store ? workspacetools::findTab(*store, tabId, WorkspaceTab::Kind::slides) : std::nullopt;
    const bool hasPath = outputPath && !outputPath->isEmpty();
    const QString path = hasPath ? QdfCLI::resolvedOutputPath(*outputPath) : QString();
    if (!tab) {
        QString summary = u"Export slides tab "_s + tabId + u" as "_s + format;
        if (hasPath)
            summary += u" to "_s + path;
        if (exportReplacesFile(format, outputPath))
            summary += u" \u2014 replaces the existing file"_s;
        return summary;
    }
    const QString deck = quoted(tab->title) + u" as "_s + format;
    const QStringList replaced = hasPath ? QdfCLI::existingExportFiles(path, format) : QStringList();
    if (replaced.size() == 1)
        return u"Replace the existing file "_s + quoted(replaced.constFirst()) + u" with "_s + deck;
    if (replaced.size() > 1)
        return u"Replace the existing files "_s + quoted(replaced.constFirst()) + u" and "_s +
               QLocale(QLocale::English).toString(qint64(replaced.size() - 1)) + u" more with "_s + deck;
    return u"Export "_s + deck + (hasPath ? u" to "_s + path : QString());
}

}  // namespace orvel::slidetools
