/*
 * Records one model step in two vectors that only grow, one of runs and calls and one of results,
 * and turns them into prompt messages on request. An open run's id maps to its entry's index
 * rather than a pointer, so entries may move as the vector grows. Ending a run removes only that
 * mapping; its text stays. Results are kept apart from calls so that a reserved slot can be filled
 * later.
 */
#include "OrvelBramil/Agent/StepContent.h"

#include "OrvelBramil/Agent/ModelMessages.h"

#include <QJsonObject>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

// Undefined and null both count as nothing sent, so a later part without metadata leaves the
// stored value alone.
void setMetadata(QJsonValue& target, const QJsonValue& metadata) {
    if (!metadata.isUndefined() && !metadata.isNull())
        target = metadata;
}

QJsonObject withProviderOptions(QJsonObject part, const QJsonValue& metadata) {
    if (!metadata.isUndefined() && !metadata.isNull())
        part.insert("providerOptions"_L1, metadata);
    return part;
}

}  // namespace

QString StepContent::Entry::wholeText() const {
    QString whole = QString::fromUtf8(text);
    if (!heldSurrogate.isNull())
        whole += heldSurrogate;
    return whole;
}

void StepContent::startRun(Run run, const QString& id, const QJsonValue& metadata) {
    Entry entry;
    entry.kind = run == Run::Text ? Entry::Kind::Text : Entry::Kind::Reasoning;
    setMetadata(entry.metadata, metadata);
    entries_.push_back(std::move(entry));
    // An id started again points to the new entry from here on; the earlier entry keeps its text
    // and place.
    openRuns(run).insert(id, entries_.size() - 1);
}

void StepContent::appendToRun(Run run, const QString& id, const QString& delta, const QJsonValue& metadata) {
    if (!openRuns(run).contains(id))
        startRun(run, id, QJsonValue(QJsonValue::Undefined));
    // Looked up only after startRun may have grown the vector, since growth would leave an earlier
    // reference dangling.
    Entry& entry = entries_[openRuns(run).value(id)];
    // In place: the entry's text is shared with nobody, so this never copies it.
    QStringView piece = delta;
    // Declared outside the branch because piece may view it until the append below.
    QString joined;
    if (!entry.heldSurrogate.isNull()) {
        joined = entry.heldSurrogate + delta;
        piece = joined;
        entry.heldSurrogate = QChar();
    }
    // An emoji split as D83D and DE00: the first delta holds D83D back and appends nothing, the
    // second joins both and appends the four bytes F0 9F 98 80. Converted separately, each half
    // would be invalid and lost.
    if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
        entry.heldSurrogate = piece.back();
        piece.chop(1);
    }
    entry.text += piece.toUtf8();
    setMetadata(entry.metadata, metadata);
}

void StepContent::endRun(Run run, const QString& id, const QJsonValue& metadata) {
    const auto it = openRuns(run).constFind(id);
    if (it == openRuns(run).cend())
        return;
    setMetadata(entries_[*it].metadata, metadata);
    // A later delta with this id finds no open run and begins a new entry.
    openRuns(run).erase(it);
}

void StepContent::addCall(const QString& toolCallId, const QString& toolName, const QJsonValue& input,
                          const QJsonValue& metadata) {
    Entry entry;
    entry.kind = Entry::Kind::ToolCall;
    entry.toolCallId = toolCallId;
    entry.toolName = toolName;
    entry.input = input;
    setMetadata(entry.metadata, metadata);
    entries_.push_back(std::move(entry));
    ++clientToolCalls_;
}

qsizetype StepContent::reserveResult(const QString& toolCallId, const QString& toolName, const QJsonValue& metadata) {
    // The output is an empty object until setTextResult fills it, and responseMessages sends
    // whatever is there when it is called.
    Result result{toolCallId, toolName, {}, QJsonValue(QJsonValue::Undefined)};
    setMetadata(result.metadata, metadata);
    results_.push_back(std::move(result));
    return qsizetype(results_.size()) - 1;
}

void StepContent::setTextResult(qsizetype slot, const QString& text) {
    // The slot must be one that reserveResult returned; it stays valid because results are only
    // ever added.
    results_[std::size_t(slot)].output = QJsonObject{{"type"_L1, u"text"_s}, {"value"_L1, text}};
}

void StepContent::addErrorResult(const QString& toolCallId, const QString& toolName, const QString& message) {
    results_.push_back(Result{toolCallId, toolName, QJsonObject{{"type"_L1, u"error-text"_s}, {"value"_L1, message}},
                              QJsonValue(QJsonValue::Undefined)});
}

QJsonValue StepContent::promptInputOfInvalidCall(const std::optional<QJsonValue>& parsed) {
    if (parsed && (parsed->isObject() || parsed->isArray() || parsed->isNull()))
        return *parsed;
    return QJsonObject();
}

QJsonArray StepContent::responseMessages() const {
    QJsonArray content;
    for (const Entry& entry : entries_) {
        switch (entry.kind) {
        case Entry::Kind::Text:
            // A held surrogate counts as text, so a run holding nothing else is still sent.
            if (entry.text.isEmpty() && entry.heldSurrogate.isNull() && entry.metadata.isUndefined())
                break;
            content.append(withProviderOptions(QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, entry.wholeText()}}, entry.metadata));
            break;
        case Entry::Kind::Reasoning:
            content.append(
                withProviderOptions(QJsonObject{{"type"_L1, u"reasoning"_s}, {"text"_L1, entry.wholeText()}}, entry.metadata));
            break;
        case Entry::Kind::ToolCall:
            content.append(withProviderOptions(toolCallContent(entry.toolCallId, entry.toolName, entry.input), entry.metadata));
            break;
        }
    }
    QJsonArray results;
    for (const Result& result : results_) {
        QJsonObject part = toolResultContent(result.toolCallId, result.toolName, QString());
        part.insert("output"_L1, result.output);
        results.append(withProviderOptions(part, result.metadata));
    }
    QJsonArray messages;
    appendStepMessages(messages, content, results);
    return messages;
}

}  // namespace orvel::agent
