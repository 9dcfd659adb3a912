#pragma once

// Scripted answers of the stand-in gateway (POST /__test/gateway/script) for
// the end-to-end test and the end-to-end screenshots.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace orvel::test {

inline QJsonObject streamPart(const char* type, QJsonObject fields = {}) {
    fields.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return fields;
}

inline void appendText(QJsonArray& parts, const QString& id, const QString& text) {
    parts.append(streamPart("text-start", {{"id", id}}));
    parts.append(streamPart("text-delta", {{"id", id}, {"delta", text}}));
    parts.append(streamPart("text-end", {{"id", id}}));
}

inline QJsonObject finishPart(const char* unified) {
    return streamPart("finish", {{"finishReason", QJsonObject{{"unified", QString::fromLatin1(unified)}, {"raw", "x"}}},
                                 {"usage", QJsonObject()}});
}

// The first step's text, then a call of `toolName` with `input`; the finish
// asks for the tool results. Shared by the scripts below.
inline QJsonArray leadThenToolCall(const QString& lead, const QString& callID, const QString& toolName,
                                   const QJsonObject& input) {
    QJsonArray parts{streamPart("stream-start", {{"warnings", QJsonArray()}})};
    appendText(parts, QStringLiteral("t1"), lead);
    parts.append(streamPart("tool-input-start", {{"id", callID}, {"toolName", toolName}}));
    parts.append(streamPart("tool-input-end", {{"id", callID}}));
    parts.append(streamPart("tool-call", {{"toolCallId", callID},
                                          {"toolName", toolName},
                                          {"input", QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact))}}));
    parts.append(finishPart("tool-calls"));
    return parts;
}

inline QByteArray twoSteps(const QJsonArray& first, const QString& finalText) {
    QJsonArray second{streamPart("stream-start", {{"warnings", QJsonArray()}})};
    appendText(second, QStringLiteral("t2"), finalText);
    second.append(finishPart("stop"));
    return QJsonDocument(QJsonObject{{"steps", QJsonArray{QJsonObject{{"parts", first}}, QJsonObject{{"parts", second}}}}})
        .toJson(QJsonDocument::Compact);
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
    return twoSteps(leadThenToolCall(kLeadText, QStringLiteral("call-ask"), QStringLiteral("ask_question"), input),
                    kFinalText);
}

inline const QString kApprovalLeadText = QStringLiteral("I will start a document for the plan.");
inline const QString kApprovalSummary = QStringLiteral("Create a new Markdown document");
inline const QString kAllowedText = QStringLiteral("The plan document is open.");
inline const QString kDeniedText = QStringLiteral("Understood, no document then.");

// First answer: a short text, then newDocument, which the person must allow.
// Second answer (once allowed or denied): `finalText`.
inline QByteArray approvalThenReplyScript(const QString& finalText) {
    return twoSteps(leadThenToolCall(kApprovalLeadText, QStringLiteral("call-doc"), QStringLiteral("newDocument"), {}),
                    finalText);
}

}  // namespace orvel::test
