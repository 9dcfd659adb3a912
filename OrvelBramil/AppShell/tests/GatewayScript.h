/*
 * Builds the compact JSON body that scripts a two-step model answer as lists of typed stream
 * parts. Small helpers each make one part or append a run of parts to an array, and
 * questionThenReplyScript strings them together in stream order. The texts are shared constants,
 * so a test can compare against the same strings the script sends.
 */
#pragma once

// Scripted answers of the stand-in gateway (POST /__test/gateway/script) for
// the end-to-end test and the end-to-end screenshots.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace orvel::test {

// Takes fields by value, so the insert changes only the local copy; a "type" already in fields
// would be overwritten.
inline QJsonObject streamPart(const char* type, QJsonObject fields = {}) {
    fields.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return fields;
}

// All three parts carry the same id, which ties the delta to its start and end; the whole text
// goes out as one delta.
inline void appendText(QJsonArray& parts, const QString& id, const QString& text) {
    parts.append(streamPart("text-start", {{"id", id}}));
    parts.append(streamPart("text-delta", {{"id", id}, {"delta", text}}));
    parts.append(streamPart("text-end", {{"id", id}}));
}

// Only the unified reason varies; raw is a fixed filler and usage stays an empty object.
inline QJsonObject finishPart(const char* unified) {
    return streamPart("finish", {{"finishReason", QJsonObject{{"unified", QString::fromLatin1(unified)}, {"raw", "x"}}},
                                 {"usage", QJsonObject()}});
}

inline const QString kAskedQuestion = QStringLiteral("Which sheet should I use?");
inline const QString kLeadText = QStringLiteral("Let me check with you first.");
inline const QString kFinalText = QStringLiteral("Using the Forecast sheet.");

// First answer: a short text, then ask_question with the options "Budget" and
// "Forecast". Second answer (once the person picked): kFinalText.
inline QByteArray questionThenReplyScript() {
    const QJsonObject input{
        {"questions", QJsonArray{QJsonObject{{"question", kAskedQuestion},
                                             {"options", QJsonArray{QJsonObject{{"label", "Budget"}},
                                                                    QJsonObject{{"label", "Forecast"}}}}}}}};
    QJsonArray first{streamPart("stream-start", {{"warnings", QJsonArray()}})};
    appendText(first, QStringLiteral("t1"), kLeadText);
    first.append(streamPart("tool-input-start", {{"id", "call-ask"}, {"toolName", "ask_question"}}));
    first.append(streamPart("tool-input-end", {{"id", "call-ask"}}));
    // The input travels as a string holding serialized JSON, not as a nested object, and
    // toolCallId repeats the id of the two tool-input parts above.
    first.append(streamPart("tool-call", {{"toolCallId", "call-ask"},
                                          {"toolName", "ask_question"},
                                          {"input", QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact))}}));
    first.append(finishPart("tool-calls"));

    QJsonArray second{streamPart("stream-start", {{"warnings", QJsonArray()}})};
    appendText(second, QStringLiteral("t2"), kFinalText);
    second.append(finishPart("stop"));
    // Array order alone decides which answer is first. Both part lists must be complete here,
    // since the objects take copies.
    return QJsonDocument(QJsonObject{{"steps", QJsonArray{QJsonObject{{"parts", first}}, QJsonObject{{"parts", second}}}}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace orvel::test
