#pragma once

// What one model step said and what its tools answered, kept so that the next
// step's prompt repeats it: the assistant message (text, reasoning and tool
// calls, in the order the runs and calls began) and the tool message (the
// results, in call order).
//
// Text and reasoning runs are told apart by their part id, so interleaved runs
// each keep their own text. The provider's metadata of a run (taken from its
// start and replaced by any later delta or end that carries some), of a call
// and of a call's result goes back as "providerOptions": a provider that
// signs its reasoning checks that signature on the next step. A reasoning run
// with no text is kept (a redacted one has only its metadata); a text run with
// neither text nor metadata is left out. Appending is linear in the length of
// the step. A plain value; one per step.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace orvel::agent {

class StepContent {
public:
    enum class Run { Text, Reasoning };

    // A run's start, delta and end; `metadata` is undefined when the part
    // carried none. A delta for an id that never started starts a run there.
    void startRun(Run run, const QString& id, const QJsonValue& metadata);
    void appendToRun(Run run, const QString& id, const QString& delta, const QJsonValue& metadata);
    void endRun(Run run, const QString& id, const QJsonValue& metadata);

    // A call the client answers. `input` is what the prompt repeats: the
    // decoded input of a valid call; for one that could not be used, see
    // promptInputOfInvalidCall.
    void addCall(const QString& toolCallId, const QString& toolName, const QJsonValue& input,
                 const QJsonValue& metadata);
    // Reserves the place of a call's result so that results stay in call
    // order however late they arrive; `metadata` is the call's.
    qsizetype reserveResult(const QString& toolCallId, const QString& toolName, const QJsonValue& metadata);
    // The handler's answer, as plain text.
    void setTextResult(qsizetype slot, const QString& text);
    // The answer to a call that was never run (unknown tool, unusable input):
    // an error text, without the call's metadata.
    void addErrorResult(const QString& toolCallId, const QString& toolName, const QString& message);

    int clientToolCalls() const { return clientToolCalls_; }
    bool isOpen(Run run, const QString& id) const {
        return (run == Run::Text ? openText_ : openReasoning_).contains(id);
    }
    // The assistant message and then the tool message, each only when it
    // has content.
    QJsonArray responseMessages() const;

    // The input the prompt repeats for a call that could not be used: the
    // parsed value when it is an object, an array or null, else {}.
    static QJsonValue promptInputOfInvalidCall(const std::optional<QJsonValue>& parsed);

private:
    struct Entry {
        enum class Kind { Text, Reasoning, ToolCall } kind = Kind::Text;
        QByteArray text;  // UTF-8
        // A high surrogate that ended the last delta, kept in UTF-16 until
        // the next delta says whether its pair follows.
        QChar heldSurrogate;
        QString wholeText() const;
        QString toolCallId;
        QString toolName;
        QJsonValue input;
        QJsonValue metadata = QJsonValue(QJsonValue::Undefined);
    };
    struct Result {
        QString toolCallId;
        QString toolName;
        QJsonObject output;
        QJsonValue metadata = QJsonValue(QJsonValue::Undefined);
    };

    QHash<QString, std::size_t>& openRuns(Run run) { return run == Run::Text ? openText_ : openReasoning_; }

    std::vector<Entry> entries_;
    std::vector<Result> results_;
    QHash<QString, std::size_t> openText_;       // id -> entry of a text run not yet ended
    QHash<QString, std::size_t> openReasoning_;  // the same for reasoning runs
    int clientToolCalls_ = 0;
};

}  // namespace orvel::agent
