#pragma once

// Helpers of the agent tests: parts as JSON text, stream parts in one line,
// and an event loop that runs until a condition holds.

#include "OrvelBramil/Agent/StreamPart.h"
#include "OrvelBramil/Conversation/AgentTurn.h"
#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/tests/TestDoubles.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>

#include <functional>
#include <ostream>

inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

namespace orvel::agent::test {

using namespace Qt::StringLiterals;

// The stored JSON of a part list, one compact text.
inline QString partsJson(const ChatParts& parts) {
    ChatMessage message;
    message.role = ChatRole::Assistant;
    message.parts = parts;
    message.createdAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return QString::fromUtf8(encodeJson(messageToJson(message).value("parts"_L1)));
}

inline StreamPart textDelta(const QString& text) {
    StreamPart part = StreamPart::of(StreamPart::Kind::TextDelta);
    part.text = text;
    return part;
}

inline StreamPart reasoningDelta(const QString& text) {
    StreamPart part = StreamPart::of(StreamPart::Kind::ReasoningDelta);
    part.text = text;
    return part;
}

inline StreamPart toolPart(StreamPart::Kind kind, const QString& id, const QString& name,
                           const QJsonValue& value = {}, const QString& text = {}) {
    StreamPart part = StreamPart::of(kind);
    part.toolCallId = id;
    part.toolName = name;
    part.value = value;
    part.text = text;
    return part;
}

// Hands out `token`, or fails with `failure`, from the event loop.
class FakeTokens : public AccessTokenProvider {
public:
    std::optional<QString> failure;
    QString token = u"tok-123"_s;
    void validAccessToken(std::function<void(const AccessTokenResult&)> done) override {
        const AccessTokenResult result =
            failure ? AccessTokenResult{std::nullopt, *failure} : AccessTokenResult{token, QString()};
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done, result] { done(result); }, Qt::QueuedConnection);
    }
};

// The system prompt up to the tab list, as a fixture.
inline QByteArray fixturePrompt() {
    QFile file(QStringLiteral(OB_TEST_DATA_DIR "/system-prompt.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A thread whose earlier turn was stopped while a closeTab call waited for
// approval: the call has no outcome.
inline QList<ChatMessage> historyStoppedAtApproval(const QString& toolCallId) {
    ChatToolPart waiting;
    waiting.type = u"tool-closeTab"_s;
    waiting.toolCallId = toolCallId;
    waiting.toolName = u"closeTab"_s;
    waiting.state = ChatToolState::ApprovalRequested;
    waiting.inputJSON = u"{\"tabId\":\"x\"}"_s;
    ChatMessage stopped;
    stopped.role = ChatRole::Assistant;
    stopped.parts = {waiting};
    return {ChatMessage::userText(u"close it"_s), stopped};
}

// Runs the event loop until `done` holds; false after a generous limit, so a
// hang fails the test instead of blocking the suite. Not a timing assertion.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 20000) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

inline void drainEvents() {
    for (int round = 0; round < 50; ++round)
        QCoreApplication::sendPostedEvents();
}

}  // namespace orvel::agent::test
